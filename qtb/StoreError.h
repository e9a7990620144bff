#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

// An error that ends the current user command. The text is Russian (UTF-8) and
// names the file and the reason, ready to be shown in the one error box of the
// forms layer.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        FileOpen,     // a table file cannot be opened (missing, locked, a folder)
        FileCreate,   // a file cannot be created
        FileWrite,    // a write transferred fewer bytes than asked (full disk)
        FileRead,     // the system refused a read
        Number,       // a text that is not a number where one is needed
        Layout,       // a layout that cannot be read or written
        Limit,        // record numbers ran out
        Damaged,      // a cut or damaged file that a write would damage further
        Replaced,     // the file was moved or replaced under the held table
        Changed,      // another program changed the record a write was to go into
    };

    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// An edit refused because the record it was to be written into no longer
// holds the bytes it was read with: another program changed or deleted it
// meanwhile, and nothing was written. It says what changed, so that the
// store can word it with the fields' titles: each field (its place 0..7)
// whose value changed, with the value before and now (decoded, Windows-1251).
class RecordChanged : public StoreError {
public:
    struct Field {
        int field = 0;
        std::string before;
        std::string now;
    };
    RecordChanged(const std::string& message, long long number, bool deleted, std::vector<Field> fields)
        : StoreError(Kind::Changed, message), number_(number), deleted_(deleted), fields_(std::move(fields))
    {
    }
    long long number() const { return number_; }
    // The record was deleted meanwhile.
    bool deleted() const { return deleted_; }
    const std::vector<Field>& fields() const { return fields_; }

private:
    long long number_;
    bool deleted_;
    std::vector<Field> fields_;
};

} // namespace morvane
