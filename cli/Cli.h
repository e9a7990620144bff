#pragma once

// What every command of qtb shares: its refusals, its output, a table opened
// as the data view opens it, and the definitions of the command line (one
// CLI11 subcommand a command, its options and its arguments), which the
// parser, the help, the completion and its tests all read.

#include "Commands.h"
#include "DataViewData.h"
#include "Table.h"
#include "TableOperations.h"
#include "TextCodec.h"
#include "Workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace morvane::cli {

// A refusal: one Russian sentence on standard error, exit status 1 (or 2 for
// a command line that cannot be read).
struct Stop {
    int status;
    std::string message;
};

[[noreturn]] void refuse(const std::string& message);
[[noreturn]] void usage(const std::string& message);

// Standard output, written in large pieces: a listing of a million records
// costs a few hundred writes.
class Out {
public:
    ~Out() { flush(); }
    TextBuffer& buffer() { return buffer_; }
    void line(std::string_view text);
    void maybeFlush()
    {
        if (buffer_.size() >= (1 << 20))
            flush();
    }
    // Writes `text` after what is buffered, straight from where it lies.
    void write(std::string_view text);
    void flush();

private:
    TextBuffer buffer_;
};

// `utf8` in Windows-1251; a character it lacks is refused, naming `what`.
std::string encode(const std::string& utf8, const std::string& what);

// A record number given on the command line.
long long numberArg(const std::string& text);

// Where a walk found the table damaged: told after what it could read, as
// the data view tells it, and the command fails.
void refuseDamage(const std::optional<std::string>& damage);

// "-": standard output (or input) instead of a file.
inline bool isStandardStream(const std::string& name)
{
    return name == "-";
}

// A listing goes to standard output only: its optional argument at `at`, if
// given, must be "-".
void refuseOutputOtherThanStandard(const std::vector<std::string>& words, std::size_t at, const std::string& command);

// A table opened as the data view opens it: the same header loader, with its
// refusals and errors. A command that only reads opens it for reading, so a
// table the user may only read is read all the same.
struct Loaded {
    Workspace ws;
    DataViewData view;
    std::string refusal;
    TableOperations ops{ws, view, [this](const std::string& m) { refusal = m; }};

    explicit Loaded(const std::string& path, Table::Access access = Table::Access::ReadWrite);

    // After a listing or a search: the only message the data view gives
    // then is where the table is damaged, after showing what it could read.
    void refuseDamage()
    {
        if (!refusal.empty())
            refuse(refusal);
    }

    TableSlot& slot() { return ws.MainTable; }
    Table& table() { return ws.MainTable.table(); }
    RecordLayout layout() const { return ws.MainTable.layout(); }
    // The titles of the fields in use (Windows-1251, trimmed), in order.
    std::vector<std::string> titles() const;
    // A field's title in UTF-8, or its number when it has none.
    std::string fieldName(int k) const;
};

// The values of the fields in use, given on the command line in field order,
// checked as the editor checks them.
QtbFile::Values valuesFrom(Loaded& t, const std::vector<std::string>& given);

// A child record with an empty key lists under no parent record.
void refuseEmptyKey(Loaded& t, const QtbFile::Values& values);

// Asks on the terminal; false when there is none to ask on or the answer is not yes.
bool confirm(const std::string& question);

// One command: its subcommand of the parser, what its help says, and what it does.
struct Command {
    std::string name;
    std::string synopsis; // after "qtb "
    std::size_t minWords = 0;
    std::size_t maxWords = 0;
    std::vector<std::string> words; // its arguments, as given
    CLI::App* app = nullptr;
    std::function<int(const std::vector<std::string>& words, Out& out)> run;
};

// Every command of qtb, defined on one parser.
class Definitions {
public:
    Definitions();
    ~Definitions();
    Definitions(const Definitions&) = delete;
    Definitions& operator=(const Definitions&) = delete;

    CLI::App& app() { return *app_; }
    const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
    Command* command(const std::string& name) const;

    // A new command taking minWords..maxWords arguments.
    Command& add(const std::string& name, const std::string& synopsis, const std::string& summary,
                 std::size_t minWords, std::size_t maxWords,
                 std::function<int(const std::vector<std::string>&, Out&)> run);

    // The words an option takes when it takes only some: what the parser
    // refuses others by and what the completion offers.
    const std::vector<std::string>* choicesOf(const CLI::Option* option) const;
    // An option taking one of `words` ("формат" names them in the refusal).
    CLI::Option* addChoice(CLI::App& app, const std::string& names, std::string& into,
                           const std::vector<std::string>& words, const std::string& description);
    // An option with a value; given twice, the last is taken.
    static CLI::Option* addValue(CLI::App& app, const std::string& names, std::string& into,
                                 const std::string& placeholder, const std::string& description);
    // An option that may be given several times, each with one value.
    static CLI::Option* addValues(CLI::App& app, const std::string& names, std::vector<std::string>& into,
                                  const std::string& placeholder, const std::string& description);

private:
    std::unique_ptr<CLI::App> app_;
    std::vector<std::unique_ptr<Command>> commands_;
    std::vector<std::pair<const CLI::Option*, std::vector<std::string>>> choices_;
};

// The formats of a listing (list, find) and of a report (info, check).
const std::vector<std::string>& listingFormats();
const std::vector<std::string>& reportFormats();

// Each command's definition, in the order the help lists them.
void defineInfo(Definitions& d);
void defineList(Definitions& d);
void defineFind(Definitions& d);
void defineAdd(Definitions& d);
void defineEdit(Definitions& d);
void defineDelete(Definitions& d);
void defineRecall(Definitions& d);
void defineCreate(Definitions& d);
void defineConvert(Definitions& d);
void defineCheck(Definitions& d);
void defineRepair(Definitions& d);
void defineExport(Definitions& d);
void defineImport(Definitions& d);
void definePack(Definitions& d);
void defineAlter(Definitions& d);

} // namespace morvane::cli
