#pragma once

#include <stdexcept>
#include <string>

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
    };

    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace morvane
