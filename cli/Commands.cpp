/*
 * Runs one subcommand of a command-line tool over QTB table files: picks it from a table of
 * commands, sorts its arguments into words and options, and calls its handler. Handlers open the
 * table through the same workspace and operations objects as the data view, and put text into one
 * shared output buffer. Refusals travel as exceptions up to a single place, which flushes that
 * buffer before it prints the message and chooses the exit status. Text arrives as UTF-8, is
 * turned into Windows-1251 for the tables, and is turned back on output. Listings are formatted by
 * several threads and written in record order.
 */
#include "Commands.h"

#include "Check.h"
#include "CsvImport.h"
#include "Export.h"
#include "Cp1251Text.h"
#include "DataViewData.h"
#include "DatabaseExport.h"
#include "NewTable.h"
#include "Pack.h"
#include "Parts.h"
#include "RecordPlaces.h"
#include "Repair.h"
#include "SixToEight.h"
#include "StoreError.h"
#include "Table.h"
#include "TableOperations.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"
#include "Workspace.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace morvane::cli {

namespace {

// A refusal: one Russian sentence on standard error, exit status 1 (or 2 for
// a command line that cannot be read).
struct Stop {
    int status;
    std::string message;
};

// Throws instead of exiting, so destructors run on the way and run() can still write what the
// command had buffered before it prints this message.
[[noreturn]] void refuse(const std::string& message)
{
    throw Stop{Refused, message};
}

// Differs from refuse() in its status, which also makes run() print the command's synopsis after
// the message.
[[noreturn]] void usage(const std::string& message)
{
    throw Stop{Usage, message};
}

// Standard output, written in large pieces: a listing of a million records
// costs a few hundred writes.
class Out {
public:
    // Covers the normal return of a command: its last lines may still sit in the buffer when run()
    // leaves.
    ~Out() { flush(); }
    TextBuffer& buffer() { return buffer_; }
    void line(std::string_view text)
    {
        buffer_.append(text);
        buffer_.append('\n');
        maybeFlush();
    }
    void maybeFlush()
    {
        // The limit is 1 << 20 = 1,048,576 bytes. It is tested only after a whole line or record
        // is in, so the buffer can go over it by the length of that last one.
        if (buffer_.size() >= (1 << 20))
            flush();
    }
    // Writes `text` after what is buffered, straight from where it lies.
    void write(std::string_view text)
    {
        // The buffered text is older than `text`, so it has to go out first or the output would
        // change order.
        flush();
        if (!text.empty())
            std::fwrite(text.data(), 1, text.size(), stdout);
    }
    void flush()
    {
        if (buffer_.size() != 0)
            std::fwrite(buffer_.text().data(), 1, buffer_.size(), stdout);
        buffer_.clear();
        // Pushes the bytes out of stdio's own buffer as well, so that a message then written to
        // standard error comes after them.
        std::fflush(stdout);
    }

private:
    TextBuffer buffer_;
};

// The command line of one subcommand: its words and its options.
struct Args {
    // The positional arguments in order, without the command's name: words[0] is the first
    // argument after it.
    std::vector<std::string> words;
    std::set<std::string> flags;
    // Every value given for an option, in command-line order. create reads the whole list for
    // --field; other readers go through value().
    std::map<std::string, std::vector<std::string>> values;

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const
    {
        const auto it = values.find(option);
        if (it == values.end())
            return std::nullopt;
        // The last value wins when an option is repeated: --format csv --format json gives json.
        // The list has at least one entry, because parse() creates it only by adding a value.
        return it->second.back();
    }
};

// One row of the command table. parse() reads the option lists and word limits, help() reads the
// texts, and run() calls the handler.
struct Command {
    const char* name;
    const char* synopsis; // after "qtb "
    const char* summary;
    // Option names are kept with their leading dashes, because parse() and Args::has() compare
    // them as typed.
    std::vector<std::string> flags;        // options without a value
    std::vector<std::string> valued;       // options with a value
    // Both limits are inclusive and count positional words only. parse() enforces them, so a
    // handler may index words[0] up to words[minWords - 1] without a check of its own.
    std::size_t minWords;
    std::size_t maxWords;
    std::function<int(const Args&, Out&)> run;
};

// Goes through the words once, sorting them into flags, option values and positional words, and
// checks the word count at the end. An option unknown to this command is a usage error, whatever
// other commands accept.
Args parse(const Command& c, const std::vector<std::string>& words)
{
    Args a;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A bare -- makes all later words positional, so a field value that itself begins with two
        // dashes can be given. Only the first one is dropped; a second is kept as a word.
        if (!optionsEnd && w == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && w.size() > 2 && w.compare(0, 2, "--") == 0) {
            std::string name = w, value;
            const auto eq = w.find('=');
            const bool inlineValue = eq != std::string::npos;
            // Splits at the first equals sign, so a value may hold more of them: --sizes=10,20
            // gives the name --sizes and the value 10,20.
            if (inlineValue) {
                name = w.substr(0, eq);
                value = w.substr(eq + 1);
            }
            // A flag written with an inline value, such as --yes=1, fails this test on purpose and
            // ends as an unknown option instead of being quietly accepted.
            if (std::find(c.flags.begin(), c.flags.end(), name) != c.flags.end() && !inlineValue) {
                a.flags.insert(name);
            } else if (std::find(c.valued.begin(), c.valued.end(), name) != c.valued.end()) {
                if (!inlineValue) {
                    if (i + 1 == words.size())
                        usage("Ключу " + name + " нужно значение.");
                    // Takes the next word whatever it looks like, even one with leading dashes,
                    // and moves i past it so that it is not read again as a word of its own.
                    value = words[++i];
                }
                a.values[name].push_back(value);
            } else {
                usage("Неизвестный ключ " + w + " команды " + c.name + ".");
            }
        } else {
            a.words.push_back(w);
        }
    }
    if (a.words.size() < c.minWords)
        usage("Не хватает аргументов команды " + std::string(c.name) + ".");
    // With maxWords = 1 and two words given, words[1] is the first surplus one, and the message
    // names it.
    if (a.words.size() > c.maxWords)
        usage("Лишний аргумент «" + a.words[c.maxWords] + "» команды " + c.name + ".");
    return a;
}

// Turns command-line text into the Windows-1251 bytes that tables hold. Text with a character
// outside that set is refused as a whole, and `what` tells the user which argument it was.
std::string encode(const std::string& utf8, const std::string& what)
{
    std::string out, bad;
    if (!toCp1251(utf8, out, &bad))
        refuse(unencodableRefusal(what, bad));
    return out;
}

// A record number given on the command line.
long long numberArg(const std::string& text)
{
    long long n = 0;
    // The whole range check is n < 1: zero and negative numbers are usage errors, while a number
    // beyond the last record passes here and is refused by the lookup in the handler.
    if (!tryToInt(text, n) || n < 1)
        usage("Номер записи «" + text + "» не является целым числом больше нуля.");
    return n;
}

// Where a walk found the table damaged: told after what it could read, as
// the data view tells it, and the command fails.
void refuseDamage(const std::optional<std::string>& damage)
{
    if (damage)
        refuse(*damage);
}

// A table opened as the data view opens it: the same header loader, with its
// refusals and errors.
struct Loaded {
    // Members are initialised in the order they are declared, so ws, view and refusal exist before
    // ops is built from them. Moving ops above them would hand it objects not yet constructed.
    Workspace ws;
    DataViewData view;
    std::string refusal;
    // The callback only stores the message, and a later one replaces an earlier one. It captures
    // `this`, so a Loaded has to stay where it was built; helpers take it by reference.
    TableOperations ops{ws, view, [this](const std::string& m) { refusal = m; }};

    explicit Loaded(const std::string& path)
    {
        // The path must be set before the header is loaded, because the loader gets no path as an
        // argument. A failed load throws out of the constructor, so handlers hold only tables
        // whose header was read.
        ws.MainTable.Path = path;
        if (!ops.loadMainHeader())
            refuse(refusal);
    }

    // After a listing or a search: the only message the data view gives
    // then is where the table is damaged, after showing what it could read.
    void refuseDamage()
    {
        // The constructor has already refused any message from loading the header, so one found
        // here comes from a later operation on this table.
        if (!refusal.empty())
            refuse(refusal);
    }

    TableSlot& slot() { return ws.MainTable; }
    Table& table() { return ws.MainTable.table(); }
    RecordLayout layout() const { return ws.MainTable.layout(); }
    // The titles of the fields in use (Windows-1251, trimmed), in order.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        // Fields holds zero-based positions among all the fields of the table, so it indexes
        // Titles directly even when some fields are not in use.
        for (int k : layout().Fields)
            out.push_back(trim(ws.MainTable.Titles[k]));
        return out;
    }
    std::string fieldName(int k) const
    {
        const std::string t = toUtf8(trim(ws.MainTable.Titles[k]));
        // A field with a blank title is called by its number counted from 1: k = 0 gives "1".
        return t.empty() ? std::to_string(k + 1) : t;
    }
};

// Listing output: tab-separated, CSV or JSON rows of UTF-8 values. Titles and
// values come as Windows-1251 and are written as UTF-8; the record number is
// written as its bytes are. Every escape a format makes is of an ASCII byte,
// and no UTF-8 form of a Windows-1251 letter holds one, so each byte is
// converted and escaped in one step through a table of its forms.
class Listing {
public:
    Listing(Out& out, const std::string& format, const std::vector<std::string>& titles) : out_(out)
    {
        // The format is checked before anything goes into the buffer, so an unknown one leaves no
        // partial heading in the output.
        if (format == "tsv")
            format_ = Format::Tsv;
        else if (format == "csv")
            format_ = Format::Csv;
        else if (format == "json")
            format_ = Format::Json;
        else
            usage("Неизвестный формат «" + format + "»: допустимы tsv, csv и json.");
        // Identity forms: each byte stands for itself. Record numbers use them in place of the
        // UTF-8 conversion.
        ByteForms asIs;
        for (int c = 0; c < 256; ++c)
            asIs[static_cast<std::size_t>(c)] = {{static_cast<char>(c)}, 1};
        text_ = formsFor(format_, utf8Forms());
        number_ = formsFor(format_, asIs);

        TextBuffer& b = out_.buffer();
        if (format_ == Format::Json) {
            // Opens the object and its records array and leaves both open: row() adds the elements
            // and finish() writes the closing brackets.
            b.append("{\"fields\": [");
            for (std::size_t i = 0; i < titles.size(); ++i) {
                if (i)
                    b.append(", ");
                cell(b, titles[i], text_);
            }
            b.append("], \"records\": [");
            return;
        }
        for (const std::string& title : titles) {
            cell(b, title, text_);
            b.append(separator());
        }
        // In the tab-separated and CSV forms the record number is the last column, which is why
        // each title before it is followed by a separator. JSON has no heading for it, since each
        // record carries its own "number" key.
        cell(b, qtb::RecordNumberTitle, text_);
        b.append('\n');
    }

    // One record: its values and its number text.
    void row(const std::vector<std::string_view>& values, std::string_view number)
    {
        // A comma is needed once an earlier record has been written, so the test uses rows_ before
        // it is raised.
        row(out_.buffer(), rows_ != 0, values, number);
        ++rows_;
        out_.maybeFlush();
    }
    // One record into `b`, after `more` records (in JSON a comma comes between
    // two). Safe in several threads at once, one buffer a thread.
    void row(TextBuffer& b, bool more, const std::vector<std::string_view>& values, std::string_view number) const
    {
        // The line break stands before each JSON record, not after it, so the text of a record
        // that is not the first begins with the comma. list() relies on that comma being the very
        // first byte.
        if (format_ == Format::Json) {
            b.append(more ? ",\n  " : "\n  ");
            b.append("{\"number\": ");
            // The number comes out as a JSON string, not a JSON number, because cell() quotes all
            // text in this format.
            cell(b, number, number_);
            b.append(", \"values\": [");
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i)
                    b.append(", ");
                cell(b, values[i], text_);
            }
            b.append("]}");
        } else {
            for (const std::string_view value : values) {
                cell(b, value, text_);
                b.append(separator());
            }
            cell(b, number, number_);
            b.append('\n');
        }
    }
    // Takes in `count` records written to the output past row().
    void wrote(long long count) { rows_ += count; }
    long long rows() const { return rows_; }

    // Must be called once after the last record, or JSON output stays unclosed. With records the
    // closing bracket goes on its own line; without any the array ends as "records": []}. The
    // other formats need no ending.
    void finish()
    {
        if (format_ == Format::Json)
            out_.buffer().append(rows_ ? "\n]}\n" : "]}\n");
    }

private:
    enum class Format { Tsv, Csv, Json };

    // The forms of a cell's bytes: `plain` outside quotes (CSV), `escaped`
    // where the format escapes (a tab-separated cell, a quoted CSV cell, a JSON string).
    struct Forms {
        ByteForms plain;
        ByteForms escaped;
    };

    // Starts both tables as copies of `base` and then replaces only the entries of `escaped` that
    // the format must escape; `plain` stays as it came.
    static Forms formsFor(Format format, const ByteForms& base)
    {
        Forms f{base, base};
        // Overwrites one byte's form together with its size; a stale size would cut the escape
        // short or add leftover bytes. The longest form made here is JSON's six bytes, and Bytes
        // must have room for them.
        const auto escape = [&](int c, std::string_view by) {
            ByteForm& form = f.escaped[static_cast<std::size_t>(c)];
            std::copy(by.begin(), by.end(), form.Bytes.begin());
            form.Size = static_cast<std::uint8_t>(by.size());
        };
        switch (format) {
        case Format::Tsv:
            // A tab, a line break or a backslash inside a value is escaped.
            escape('\t', "\\t");
            // Line breaks become two visible characters, so one record stays on one line and a
            // reader can split on tabs and line ends alone.
            escape('\n', "\\n");
            escape('\r', "\\r");
            escape('\\', "\\\\");
            break;
        case Format::Csv:
            // A quote is doubled; commas and line breaks need no form of their own because cell()
            // puts quotes around a value that holds them.
            escape('"', "\"\"");
            break;
        case Format::Json:
            for (int c = 0; c < 0x20; ++c) {
                static const char* hex = "0123456789abcdef";
                escape(c, std::string("\\u00") + hex[c >> 4] + hex[c & 0xF]);
            }
            escape('"', "\\\"");
            escape('\\', "\\\\");
            break;
        }
        return f;
    }

    // Asked only for the tab-separated and CSV forms; JSON writes its own commas.
    char separator() const { return format_ == Format::Csv ? ',' : '\t'; }

    // Writes one value with the quoting of its format. In CSV the value a,b becomes "a,b" and a"b
    // becomes "a""b", while ab stays bare. JSON text is quoted in every case, tab-separated text
    // in none.
    void cell(TextBuffer& b, std::string_view text, const Forms& forms) const
    {
        switch (format_) {
        case Format::Tsv:
            b.appendForms(text, forms.escaped);
            return;
        case Format::Csv:
            // The test looks at the bytes before conversion. That is enough, because these four
            // characters have the same single byte in Windows-1251 and in UTF-8.
            if (std::none_of(text.begin(), text.end(),
                             [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
                b.appendForms(text, forms.plain);
                return;
            }
            break;
        case Format::Json:
            break;
        }
        b.append('"');
        b.appendForms(text, forms.escaped);
        b.append('"');
    }

    Out& out_;
    Format format_ = Format::Tsv;
    Forms text_;
    Forms number_;
    // Counts records from both row() and wrote(). It decides whether a comma is due and how
    // finish() closes the array.
    long long rows_ = 0;
};

std::string formatOf(const Args& a)
{
    return a.value("--format").value_or("tsv");
}

// The values of the fields in use, given on the command line in field order,
// checked as the editor checks them.
QtbFile::Values valuesFrom(Loaded& t, const std::vector<std::string>& given)
{
    // Pairs the given words with the fields in use by position but stores each under the field's
    // own index. With fields 0 and 2 in use, two words go to values[0] and values[2].
    const RecordLayout layout = t.layout();
    // The count must match exactly: a missing value is refused, not taken as blank, and a field is
    // cleared by giving an empty word.
    if (given.size() != layout.Fields.size())
        refuse("В таблице полей: " + std::to_string(layout.Fields.size()) + ", а значений дано: " +
               std::to_string(given.size()) + ".");
    QtbFile::Values values;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const int k = layout.Fields[i];
        const std::string name = t.fieldName(k);
        std::string bytes = encode(given[i], name);
        // A line break or tab becomes a blank, as the editor and the import take them.
        toTableForm(bytes);
        // Checked after toTableForm(), so the test sees the bytes that will be stored. The width
        // is compared in Windows-1251 form, not in the longer UTF-8 the user typed. An empty
        // answer means the value is accepted.
        if (const std::string r = valueRefusal(name, bytes, layout.Widths[i]); !r.empty())
            refuse(r);
        values[k] = std::move(bytes);
    }
    return values;
}

int info(const Args& a, Out& out)
{
    Loaded t(a.words[0]);
    TableSlot& s = t.slot();
    out.line("Файл: " + a.words[0]);
    for (int k = 0; k < qtb::MaxFields; ++k) {
        const FieldDescriptor d = t.table().descriptor(k);
        // The first descriptor with neither of the two markers ends the list of fields, so the
        // loop may print fewer than MaxFields lines.
        if (d.Marker != qtb::OrdinaryMarker && d.Marker != qtb::KeyMarker)
            break;
        std::string line = "Поле " + std::to_string(k + 1) + ": «" + toUtf8(trim(d.Title)) + "», размер " +
                           toUtf8(trim(d.Size)) + ", " + (s.InUse[k] == "1" ? "используется" : "не используется");
        if (d.Marker == qtb::KeyMarker)
            line += ", ключ";
        out.line(line);
    }
    out.line("Длина записи: " + std::to_string(s.RecordLength));
    long long live = 0, deleted = 0;
    std::string last;
    // Damage is kept aside until the totals are printed, so the user sees what could be counted
    // before the command fails.
    std::optional<std::string> damage;
    if (!t.table().isEmpty()) {
        QtbFile::RecordWalker w = t.table().walk(t.layout(), true);
        while (w.next()) {
            // The conditional picks which counter to raise. The number below is taken from deleted
            // records too, so the last number shown may belong to one.
            ++(w.live() ? live : deleted);
            last = w.number();
        }
        damage = w.damage();
    }
    out.line("Записей действующих: " + std::to_string(live));
    out.line("Записей удалённых: " + std::to_string(deleted));
    // A table without records has no last number and shows 0.
    out.line("Последний номер: " + (last.empty() ? std::string("0") : toUtf8(last)));
    refuseDamage(damage);
    return Done;
}

// The record area of a listing is cut into pieces of about this many bytes,
// formatted in parallel a window of pieces at a time and written in order:
// small, so that a million records make many times the window's pieces and
// most pieces reuse the memory of one before instead of touching new.
constexpr std::int64_t ListPieceBytes = 128 << 10;

// Cuts the record area into pieces, lets worker threads format them into reusable slots, and
// writes them in order. No thread but the one running `take` changes the listing's record count or
// the output, so the workers share only data they read.
int list(const Args& a, Out& out)
{
    Loaded t(a.words[0]);
    Listing listing(out, formatOf(a), t.titles());
    const bool deletedOnly = a.has("--deleted");
    std::optional<std::string> damage;
    if (!t.table().isEmpty()) {
        const RecordLayout layout = t.layout();
        const auto length = static_cast<std::size_t>(layout.RecordLength);
        QtbFile::WalkParts plan = QtbFile::WalkParts::of(t.table(), layout);
        // One piece for each 131,072 bytes of records, and at least one. A million records of 200
        // bytes give 200,000,000 / 131,072 = 1525 pieces; a thousand of 100 bytes divide to 0 and
        // are raised to 1.
        plan.count = static_cast<std::size_t>(
            std::max<std::int64_t>(1, plan.slotCount * layout.RecordLength / ListPieceBytes));
        const std::size_t threads = coreThreads();
        // Twice as many slots as threads, so workers can go on to later pieces while earlier ones
        // wait their turn to be written.
        const std::size_t window = 2 * threads;
        // What each slot of the window holds: a piece's output, its records and
        // where its walk met damage, and the buffer its walk reads through;
        // kept from piece to piece, so most pieces touch no new memory.
        struct Piece {
            TextBuffer text;
            long long rows = 0;
            std::optional<std::string> damage;
            std::string read;
        };
        std::vector<Piece> pieces(window);
        // Runs on worker threads: k says which piece of the table to read, `slot` which memory to
        // use. The slot still holds its previous piece, so text and row count are reset first.
        const auto make = [&](std::size_t k, std::size_t slot) {
            Piece& piece = pieces[slot];
            piece.text.clear();
            piece.rows = 0;
            QtbFile::RecordWalker walker = plan.walker(t.table(), k, deletedOnly);
            // Lends the slot's read buffer to the walker; the second swap below takes it back, so
            // the next piece in this slot can reuse the memory.
            walker.swapBuffer(piece.read);
            std::vector<std::string> cells;
            std::vector<std::string_view> values(layout.Fields.size());
            QtbFile::forEachLiveSlot(
                walker, layout,
                [&](const char* slot, std::uint64_t) {
                    // cells receives the field values in order and then the record number, which
                    // is why it is read with back() and `values` is one shorter. The views point
                    // into cells and hold only until the next record is decoded.
                    QtbFile::decodeRecord(layout, std::string_view(slot, length), cells);
                    for (std::size_t i = 0; i < values.size(); ++i)
                        values[i] = cells[i];
                    // In JSON every record but the listing's first comes after a comma;
                    // the first piece's comma is dropped when it is written.
                    listing.row(piece.text, true, values, cells.back());
                    ++piece.rows;
                },
                deletedOnly);
            piece.damage = walker.damage();
            walker.swapBuffer(piece.read);
        };
        // Receives the pieces in table order, whichever thread finished first, so the count and
        // the output need no lock.
        const auto take = [&](std::size_t, std::size_t slot) {
            Piece& piece = pieces[slot];
            std::string_view text = piece.text.text();
            // Drops the comma in front of the listing's first record: ",\n  {" becomes "\n  {".
            // Pieces without matching records have empty text and are passed over, so the comma is
            // cut from the first piece that has any.
            if (listing.rows() == 0 && piece.rows != 0 && formatOf(a) == "json")
                text.remove_prefix(1);
            out.write(text);
            listing.wrote(piece.rows);
            // The text read before the damage has been written by now. Returning false then ends
            // the listing, so no records from beyond the damage follow.
            if (piece.damage) {
                damage = std::move(piece.damage);
                return false;
            }
            return true;
        };
        runInOrder(plan.count, threads, window, make, take);
    }
    // Comes before the damage is told, so JSON output is closed properly even when the command
    // then fails.
    listing.finish();
    refuseDamage(damage);
    return Done;
}

int find(const Args& a, Out& out)
{
    Loaded t(a.words[0]);
    // Trimmed after encoding, like the titles it is compared with, so blanks around the argument
    // do not matter.
    const std::string column = trim(encode(a.words[1], a.words[1]));
    const std::string value = trim(encode(a.words[2], a.words[2]));
    if (column.empty())
        refuse("Не выбрана колонка поиска!");
    if (value.empty())
        refuse("Не выбрано значение поиска!");
    // The record number column is not among the table's fields, so it is accepted by its own
    // title.
    bool known = column == qtb::RecordNumberTitle;
    for (int k : t.layout().Fields)
        known = known || trim(t.slot().Titles[k]) == column;
    if (!known)
        refuse("В таблице нет колонки «" + toUtf8(column) + "»!");

    // The data view's search itself, with its matching rules.
    t.ops.listFound(column, value,
                    a.has("--equals") ? DataViewData::SearchMode::Equals : DataViewData::SearchMode::Contains);

    Listing listing(out, formatOf(a), t.titles());
    const GridData& grid = t.view.Grid1;
    const int columns = grid.columnCount();
    // The grid's last column is the record number, so the values are one fewer than the columns: a
    // grid of 4 columns gives 3 values and a number.
    std::vector<std::string_view> values(static_cast<std::size_t>(columns - 1));
    // Records are read from grid row 1 up to ListedCount; row 0 is not a record. The views into
    // the grid are used at once, before anything changes it.
    for (long long r = 1; r <= t.ws.ListedCount; ++r) {
        for (int c = 0; c + 1 < columns; ++c)
            values[static_cast<std::size_t>(c)] = grid.cell(static_cast<int>(r), c);
        listing.row(values, grid.cell(static_cast<int>(r), columns - 1));
    }
    listing.finish();
    // The search stops where the table is damaged, as the data view's does.
    t.refuseDamage();
    return Done;
}

// A child record with an empty key lists under no parent record.
void refuseEmptyKey(Loaded& t, const QtbFile::Values& values)
{
    // Only field 0 is looked at, because that is where a key stands: create() puts the key taken
    // from a parent table there. Tables whose first field is ordinary pass unchecked.
    if (t.table().descriptor(0).Marker == qtb::KeyMarker && trimView(values[0]).empty())
        refuse("Не задан ключ (поле «" + t.fieldName(0) + "»): такая запись не видна ни под одной записью главной таблицы!");
}

int add(const Args& a, Out& out)
{
    Loaded t(a.words[0]);
    // Everything after the table's path is a value. Count, encoding, width and key are all checked
    // before append() touches the file, so a refused command adds nothing.
    const QtbFile::Values values = valuesFrom(t, {a.words.begin() + 1, a.words.end()});
    refuseEmptyKey(t, values);
    // The new record's number is the only output, so a script can read it directly.
    out.line(std::to_string(t.table().append(t.layout(), values)));
    return Done;
}

int edit(const Args& a, Out&)
{
    Loaded t(a.words[0]);
    const long long n = numberArg(a.words[1]);
    // The new values replace the whole record, so all the fields in use must be given, not just
    // the changed ones. They are checked before the record is looked up.
    const QtbFile::Values values = valuesFrom(t, {a.words.begin() + 2, a.words.end()});
    refuseEmptyKey(t, values);
    // Only live records match: a deleted one is reported as missing and has to be recalled before
    // it can be edited.
    const std::optional<Table::Record> r = t.table().find(t.layout(), n, Table::Which::Live);
    if (!r)
        refuse("В таблице нет действующей записи № " + std::to_string(n) + "!");
    t.table().change(t.layout(), *r, values);
    return Done;
}

// The handler of the delete command; the word delete is reserved in C++. The record is only
// marked, so recall can bring it back until the table is packed.
int remove(const Args& a, Out&)
{
    Loaded t(a.words[0]);
    const long long n = numberArg(a.words[1]);
    // Looks for a live record first, so an unknown number and one already deleted are both refused
    // instead of reported as done.
    if (!t.table().find(t.layout(), n, Table::Which::Live))
        refuse("В таблице нет действующей записи № " + std::to_string(n) + "!");
    t.table().markDeleted(t.layout(), n);
    return Done;
}

int recall(const Args& a, Out&)
{
    Loaded t(a.words[0]);
    const long long n = numberArg(a.words[1]);
    // Searches live and deleted records alike, unlike edit and delete, so the two refusals below
    // can tell a missing record from one that was not deleted.
    const std::optional<Table::Record> r = t.table().find(t.layout(), n);
    if (!r)
        refuse("В таблице нет записи № " + std::to_string(n) + "!");
    if (r->live)
        refuse("Запись № " + std::to_string(n) + " не удалена!");
    t.table().markLive(t.layout(), n);
    return Done;
}

int create(const Args& a, Out&)
{
    const std::string& path = a.words[0];
    // at() is reached only when the option was given; value() would return just the last --field.
    const auto fields = a.values.count("--field") ? a.values.at("--field") : std::vector<std::string>();
    const std::optional<std::string> parent = a.value("--parent");
    const std::optional<std::string> key = a.value("--key");
    // A parent without a key field, or the reverse, cannot describe a key, so one given alone is a
    // usage error.
    if (parent.has_value() != key.has_value())
        usage("Ключи --parent и --key задаются вместе.");
    if (fields.empty() && !parent)
        usage("Нужно хотя бы одно поле: --field \"Заголовок:размер\".");

    NewTable nt;
    nt.Used.fill(false);
    // The index of the next field to fill. The key, if there is one, takes 0, and the fields from
    // --field follow it.
    int k = 0;
    if (parent) {
        Table p = Table::open(*parent, Table::Access::Read);
        if (!p.isQtb())
            refuse(NotQtbMessage);
        const std::string wanted = trim(encode(*key, *key));
        // Stops at the first field in use whose trimmed title matches, so of two equal titles the
        // earlier is taken. Its title and size are copied as they stand in the parent, untrimmed.
        for (int j = 0; j < qtb::MaxFields && !nt.Key; ++j) {
            const FieldDescriptor d = p.descriptor(j);
            if (d.InUse == "1" && trim(d.Title) == wanted) {
                nt.Key = true;
                nt.Titles[0] = d.Title;
                nt.Sizes[0] = d.Size;
            }
        }
        if (!nt.Key)
            refuse("В родительской таблице нет поля «" + *key + "»!");
        nt.Used[0] = true;
        k = 1;
    }
    // The key counts towards the limit: with a parent, eight --field options make 1 + 8 = 9 and
    // are refused, while without one eight fit. Checking here also keeps k inside the arrays in
    // the loop below.
    if (k + fields.size() > static_cast<std::size_t>(qtb::MaxFields))
        refuse("Полей не может быть больше 8!");
    for (const std::string& f : fields) {
        // Splits at the last colon, so a title may contain colons: A:B:10 is the title A:B with
        // size 10.
        const auto colon = f.rfind(':');
        if (colon == std::string::npos)
            usage("Поле «" + f + "» задаётся как \"Заголовок:размер\".");
        const std::string title = encode(f.substr(0, colon), f.substr(0, colon));
        // Measured after encoding, where each character is one byte, so the limit counts
        // characters and not UTF-8 bytes.
        if (title.size() > static_cast<std::size_t>(qtb::TitleWidth))
            refuse("Заголовок поля " + std::to_string(k + 1) + " длиннее 30 знаков!");
        nt.Titles[k] = title;
        // The size stays text here, as the user typed it; fieldsRefusal() is asked about the
        // fields once all of them are filled in.
        nt.Sizes[k] = f.substr(colon + 1);
        nt.Used[k] = true;
        ++k;
    }
    // The remaining fields get a numbered title and size 20 but stay marked as not used. With two
    // fields given, the third gets number 3.
    for (int j = k; j < qtb::MaxFields; ++j) {
        nt.Titles[j] = encode("Заголовок " + std::to_string(j + 1), "");
        nt.Sizes[j] = "20";
    }
    if (FileStream::nameTaken(path))
        refuse("Файл " + path + " уже существует!");
    if (const std::string r = nt.fieldsRefusal(); !r.empty())
        refuse(r);
    Table::create(path, nt.header());
    return Done;
}

int convert(const Args& a, Out& out)
{
    const std::string& from = a.words[0];
    std::string to;
    if (a.words.size() > 1) {
        to = a.words[1];
    } else {
        // Paths are native (UTF-8) bytes here.
        const std::filesystem::path p(from);
        // Without a second argument the new table goes into the old one's folder; only the file
        // name is changed.
        to = (p.parent_path() / SixToEight::newName(p.filename().string())).string();
    }
    Table source = Table::open(from, Table::Access::Read);
    // The structure is checked before the target name, and both before anything is written, so a
    // refusal leaves no new file.
    if (!source.isSixField())
        refuse("Эта структура имеет больше 6-ти полей или не QTB формат!");
    if (FileStream::nameTaken(to))
        refuse("Файл " + to + " уже существует!");
    Table::convertSixField(source, to);
    out.line(to);
    return Done;
}

// One line for each entry, with its position in the file first. checkCommand() uses it for faults
// and for leftovers.
void report(Out& out, const std::vector<Fault>& faults)
{
    for (const Fault& f : faults)
        out.line("смещение " + std::to_string(f.offset) + ": " + f.text);
}

int checkCommand(const Args& a, Out& out)
{
    Table t = Table::open(a.words[0], Table::Access::Read);
    // Works on the raw stream and not through Loaded, so a table whose header the data view would
    // refuse can still be examined.
    const CheckReport r = check(t.stream());
    report(out, r.faults);
    // Leftovers are printed in the same form as faults but are not in the count on the last line.
    // Whether the table passes is decided by sound() alone.
    if (r.leftovers)
        report(out, {*r.leftovers});
    if (r.sound()) {
        out.line("Таблица исправна: записей действующих " + std::to_string(r.live) + ", удалённых " +
                 std::to_string(r.deleted) + ".");
        return Done;
    }
    out.line("Неисправностей: " + std::to_string(r.faults.size()) + ".");
    // Returned and not thrown: the findings are the command's normal output, and scripts learn of
    // the damage from the exit status.
    return Refused;
}

int repairCommand(const Args& a, Out& out)
{
    // An existing target is refused before the repair begins unless --replace was given.
    if (!a.has("--replace") && FileStream::nameTaken(a.words[1]))
        refuse("Файл «" + a.words[1] + "» уже существует: восстановленная таблица пишется в новый файл "
               "(или заменяет его с ключом --replace, прежний файл сохраняется как «" + a.words[1] + ".bak»).");
    const RepairReport r = repair(a.words[0], a.words[1], a.has("--replace"));
    for (const std::string& line : r.lines)
        out.line(line);
    std::string summary = "Записано в «" + a.words[1] + "»: записей действующих " + std::to_string(r.live) +
                          ", удалённых " + std::to_string(r.deleted);
    // Placeholder records are mentioned only when some were written.
    if (r.fillers)
        summary += ", пустых удалённых на месте нечитаемых " + std::to_string(r.fillers);
    out.line(summary + ".");
    if (!r.backup.empty())
        out.line("Прежний файл «" + a.words[1] + "» сохранён как «" + r.backup + "».");
    return Done;
}

// Asks on the terminal; false when there is none to ask on or the answer is not yes.
bool confirm(const std::string& question)
{
    // Without a terminal there is nobody to answer, so a script that forgot --yes is refused at
    // once instead of waiting for input.
    if (!::isatty(STDIN_FILENO))
        return false;
    // The question goes to standard error, so redirecting standard output neither hides it nor
    // mixes it into the results.
    std::cerr << question << " (да/нет) " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    answer = trim(answer);
    // Anything outside this list counts as no, an empty line included.
    return answer == "да" || answer == "Да" || answer == "д" || answer == "y" || answer == "yes";
}

int packCommand(const Args& a, Out& out)
{
    const std::string& path = a.words[0];
    // --yes is tested first, so with it nothing is asked.
    if (!a.has("--yes") &&
        !confirm("Удалённые записи будут удалены навсегда, а номера записей изменятся (записи будут пронумерованы "
                 "заново от 1). Сжать таблицу «" + path + "»?"))
        refuse("Таблица не сжата: сжатие меняет номера записей, его надо подтвердить (ключ --yes).");
    const PackResult r = pack(path);
    // With no deleted records the table was left as it was, so the command succeeds without
    // speaking of a backup.
    if (r.removed == 0) {
        out.line("Удалённых записей нет: таблица не изменена.");
        return Done;
    }
    out.line("Удалено записей: " + std::to_string(r.removed) + "; осталось: " + std::to_string(r.kept) +
             ", номера от 1 до " + std::to_string(r.kept) + ". Прежний файл сохранён как «" + r.backup + "».");
    return Done;
}

// Every record of the table, deleted ones included, as rows of a database
// export with their "удалена" column.
DatabaseExport::Rows allRecords(Loaded& t)
{
    DatabaseExport::Rows rows;
    rows.Titles = t.titles();
    rows.WithDeleted = true;
    const RecordLayout layout = t.layout();
    if (!t.table().isEmpty()) {
        // A first walk only counts, since Count has to be known before Scan hands out any rows;
        // Scan then walks the table again from the start.
        QtbFile::RecordWalker w = t.table().walk(layout, true);
        while (w.next())
            ++rows.Count;
    }
    // The table is captured by reference and the layout by copy, so the Loaded must outlive the
    // returned rows. exportCommand() keeps both in the same call.
    rows.Scan = [&t, layout](const DatabaseExport::RowVisitor& visit) {
        if (t.table().isEmpty())
            return true;
        std::vector<std::string> cells;
        std::vector<std::string_view> values(layout.Fields.size());
        QtbFile::RecordWalker w = t.table().walk(layout, true);
        while (w.next()) {
            QtbFile::decodeRecord(layout, w.record(), cells);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = cells[i];
            // The third argument marks deleted records. A visitor that returns false ends the scan
            // early, and damage is then not looked at.
            if (!visit(values, cells.back(), !w.live()))
                return false;
        }
        // Damage is told only after the readable rows were handed over. The refusal is thrown
        // through whatever writer is running the scan.
        if (const std::optional<std::string> damage = w.damage())
            refuse(*damage);
        return true;
    };
    return rows;
}

// The listing of "Показать все", exported as the data view exports it: CSV
// (UTF-8 with a byte order mark, or Windows-1251 with --cp1251), XLSX, a
// SQLite database or a psql script, by --format or else by the target's
// extension in any case. A psql script without a target goes to standard output.
int exportCommand(const Args& a, Out& out)
{
    const std::string target = a.words.size() > 1 ? a.words[1] : std::string();
    std::optional<Export::Format> format;
    // A named format goes before the target's extension, so an export named data.txt works with
    // --format csv.
    if (const auto named = a.value("--format")) {
        static const std::map<std::string, Export::Format> formats{{"csv", Export::Format::CsvUtf8},
                                                                   {"xlsx", Export::Format::Xlsx},
                                                                   {"sqlite", Export::Format::Sqlite},
                                                                   {"pgsql", Export::Format::Pgsql}};
        const auto it = formats.find(*named);
        if (it == formats.end())
            usage("Неизвестный формат «" + *named + "»: допустимы csv, xlsx, sqlite и pgsql.");
        format = it->second;
    } else if (!target.empty()) {
        format = Export::formatForName(target);
    }
    if (!format)
        usage("Файл выгрузки должен оканчиваться на .csv, .xlsx, .sqlite, .db или .sql (или задайте --format).");
    Export::Options options;
    options.Kind = *format;
    // --cp1251 only changes CSV; with other formats it has no effect.
    if (options.Kind == Export::Format::CsvUtf8 && a.has("--cp1251"))
        options.Kind = Export::Format::CsvCp1251;
    const bool database = options.Kind == Export::Format::Sqlite || options.Kind == Export::Format::Pgsql;
    if (target.empty() && options.Kind != Export::Format::Pgsql)
        usage("Не задан файл выгрузки: без него выводится только сценарий psql (--format pgsql).");
    if (a.has("--deleted") && !database)
        usage("Ключ --deleted — только для выгрузки в базу данных (sqlite, pgsql).");
    if (const auto separator = a.value("--separator")) {
        // One byte, not one character: a separator outside ASCII takes several bytes in UTF-8 and
        // is refused here.
        if (separator->size() != 1)
            usage("Разделитель — один символ, например «;» или «,».");
        options.ListSeparator = separator->front();
    }
    // The name of the table's file without folder and extension: data/orders.qtb gives orders.
    options.TableName = std::filesystem::path(a.words[0]).stem().string();
    // Opened only after the command line has been checked, so a wrong option is reported before
    // any trouble with the file.
    Loaded t(a.words[0]);
    if (database) {
        DatabaseExport::Rows rows;
        if (a.has("--deleted")) {
            rows = allRecords(t);
        } else {
            // Fills the grid that gridRows() reads, so it has to come first. This way carries live
            // records only; --deleted goes past the grid to the table itself.
            t.ops.listAll();
            rows = DatabaseExport::gridRows(t.view.Grid1);
        }
        if (target.empty()) {
            // The script is written straight to stdout, past the buffer, so anything buffered has
            // to leave first to keep the order. No count line follows, as it would end up inside
            // the script.
            out.flush();
            DatabaseExport::writePgsql(rows, options.TableName, [](std::string_view piece) {
                std::fwrite(piece.data(), 1, piece.size(), stdout);
            });
            std::fflush(stdout);
            return Done;
        }
        if (options.Kind == Export::Format::Sqlite)
            DatabaseExport::writeSqlite(rows, options.TableName, target);
        else
            DatabaseExport::writePgsqlFile(rows, options.TableName, target);
        out.line("Выгружено записей: " + std::to_string(rows.Count) + ".");
        return Done;
    }
    t.ops.listAll();
    if (const std::string refused = Export::refusal(t.view.Grid1, options); !refused.empty())
        refuse(refused);
    Export::write(t.view.Grid1, target, options);
    out.line("Выгружено записей: " + std::to_string(Export::listedRows(t.view.Grid1)) + ".");
    // Comes last, so a damaged table still yields a file with the records that could be read, and
    // the exit status then tells that it is incomplete.
    t.refuseDamage();
    return Done;
}

// A CSV file becomes a new table, with the checks of the import dialog; each
// column is taken under its title with its longest value as its size unless
// --sizes gives the sizes of the taken columns.
int importCommand(const Args& a, Out& out)
{
    CsvImport::Source source;
    // The steps depend on each other: examine() fills the source, propose() makes a plan from it,
    // --sizes may change the plan, and refusal() judges the result before write() creates the
    // table.
    CsvImport::examine(a.words[0], source);
    CsvImport::Plan plan = CsvImport::propose(source);
    if (const auto sizes = a.value("--sizes")) {
        std::vector<int> given;
        std::size_t at = 0;
        // For 10,20 the first round reads up to the comma at 2 and sets at = 3; the second finds
        // no comma, reads to the end at 5 and sets at = 6, which stops the loop. Using <= also
        // brings an empty piece after a trailing comma to the check.
        while (at <= sizes->size()) {
            const std::size_t comma = std::min(sizes->find(',', at), sizes->size());
            long long n = 0;
            if (!tryToInt(sizes->substr(at, comma - at), n) || n < 1 || n > 1024)
                usage("Размеры в --sizes — целые числа от 1 до 1024 через запятую.");
            given.push_back(static_cast<int>(n));
            at = comma + 1;
        }
        std::size_t k = 0;
        // Sizes go to the taken columns in order, and skipped columns use none up. The bound on k
        // prevents reading past a list that is too short; the count check below then refuses it.
        for (CsvImport::Choice& c : plan)
            if (c.Take && k < given.size())
                c.Size = given[k++];
        const auto taken = static_cast<std::size_t>(std::count_if(plan.begin(), plan.end(), [](const auto& c) { return c.Take; }));
        if (given.size() != taken)
            usage("В --sizes " + std::to_string(given.size()) + " размеров, а полей берётся " + std::to_string(taken) + ".");
    }
    if (const std::string refused = CsvImport::refusal(source, plan); !refused.empty())
        refuse(refused);
    if (FileStream::nameTaken(a.words[1]))
        refuse("Файл «" + a.words[1] + "» уже существует.");
    long long records = 0;
    CsvImport::write(source, plan, a.words[1], records);
    out.line("Создана таблица «" + a.words[1] + "»; записей: " + std::to_string(records) + ".");
    return Done;
}

// Built once, on first use, and kept for the whole run, so run() may hold a pointer to an entry.
// help() lists the commands in this order. Adding one takes a handler above and an entry here.
const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        {"info", "info ТАБЛИЦА", "поля таблицы, длина записи, число действующих и удалённых записей, последний номер",
         {}, {}, 1, 1, info},
        {"list", "list ТАБЛИЦА [--deleted] [--format tsv|csv|json]",
         "действующие записи (с --deleted — только удалённые), как их показывает «Показать все»",
         {"--deleted"}, {"--format"}, 1, 1, list},
        {"find", "find ТАБЛИЦА КОЛОНКА ЗНАЧЕНИЕ [--equals] [--format tsv|csv|json]",
         "записи, у которых значение в колонке содержит ЗНАЧЕНИЕ (с --equals — равно ему); колонка «№ записи» — номер",
         {"--equals"}, {"--format"}, 3, 3, find},
        {"add", "add ТАБЛИЦА ЗНАЧЕНИЕ…", "добавляет запись (значения полей по порядку) и выводит её номер", {}, {}, 1,
         1 + qtb::MaxFields, add},
        {"edit", "edit ТАБЛИЦА НОМЕР ЗНАЧЕНИЕ…", "заменяет значения действующей записи", {}, {}, 2, 2 + qtb::MaxFields,
         edit},
        {"delete", "delete ТАБЛИЦА НОМЕР", "помечает запись удалённой", {}, {}, 2, 2, remove},
        {"recall", "recall ТАБЛИЦА НОМЕР", "восстанавливает удалённую запись", {}, {}, 2, 2, recall},
        {"create", "create ТАБЛИЦА --field \"Заголовок:размер\"… [--parent РОДИТЕЛЬ --key ПОЛЕ]",
         "создаёт пустую таблицу; с --parent поле 1 — ключ, взятый из поля родительской таблицы", {},
         {"--field", "--parent", "--key"}, 1, 1, create},
        {"convert", "convert СТАРАЯ [НОВАЯ]",
         "преобразует таблицу из 6 полей в таблицу из 8 полей (по умолчанию рядом, с «8» в имени)", {}, {}, 1, 2,
         convert},
        {"check", "check ТАБЛИЦА", "проверяет таблицу и перечисляет неисправности со смещениями; 0 — исправна", {}, {},
         1, 1, checkCommand},
        {"repair", "repair ТАБЛИЦА НОВАЯ [--replace]",
         "пишет в НОВАЯ таблицу со всеми читаемыми записями и сообщает, что отброшено; ТАБЛИЦА не меняется; "
         "существующий файл НОВАЯ заменяется только с --replace (прежний — НОВАЯ.bak)",
         {"--replace"}, {}, 2, 2, repairCommand},
        {"export",
         "export ТАБЛИЦА [ФАЙЛ.csv|.xlsx|.sqlite|.sql] [--format csv|xlsx|sqlite|pgsql] [--cp1251] [--separator ;] "
         "[--deleted]",
         "выгружает действующие записи с заголовками в CSV (UTF-8, с --cp1251 — Windows-1251), XLSX, базу SQLite или "
         "сценарий psql для PostgreSQL (без ФАЙЛА — на стандартный вывод); с --deleted в базу идут и удалённые записи "
         "с колонкой «удалена»",
         {"--cp1251", "--deleted"}, {"--separator", "--format"}, 1, 2, exportCommand},
        {"import", "import ФАЙЛ.csv ТАБЛИЦА [--sizes N,N,…]",
         "создаёт таблицу из CSV (UTF-8 или Windows-1251); размеры полей — по самому длинному значению или из --sizes",
         {}, {"--sizes"}, 2, 2, importCommand},
        {"pack", "pack ТАБЛИЦА [--yes]",
         "удаляет удалённые записи навсегда и нумерует записи заново; прежний файл — ТАБЛИЦА.bak", {"--yes"}, {}, 1, 1,
         packCommand},
    };
    return all;
}

void help(std::ostream& to)
{
    to << "qtb — работа с таблицами QTB из командной строки.\n\nКоманды:\n";
    for (const Command& c : commands())
        to << "  qtb " << c.synopsis << "\n      " << c.summary << "\n";
    to << "\nqtb КОМАНДА --help — справка по команде, qtb --version — версия. Коды выхода: 0 — выполнено, 1 — отказ или таблица повреждена, "
          "2 — ошибка в командной строке.\n";
}

} // namespace

// Handles help and version first, then finds the command, parses its words and runs it. Help asked
// for goes to standard output with success; a missing or unknown command is told on standard error
// as a usage error.
int run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        help(std::cerr);
        return Usage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        help(std::cout);
        return Done;
    }
    if (args[0] == "--version") {
        std::cout << "qtb " << MORVANE_VERSION << "\n";
        return Done;
    }
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (args[0] == c.name)
            command = &c;
    if (!command) {
        std::cerr << "qtb: неизвестная команда «" << args[0] << "». Список команд: qtb --help.\n";
        return Usage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked for before parse(), so help for a command works even when its required words are
    // missing.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        std::cout << "qtb " << command->synopsis << "\n  " << command->summary << "\n";
        return Done;
    }
    // Declared outside the try block so the handlers below can still flush it; inside, it would be
    // gone by the time they run.
    Out out;
    try {
        const Args a = parse(*command, rest);
        return command->run(a, out);
    } catch (const Stop& s) {
        // What the command had written comes out before the message, so a damaged listing shows
        // its records first and the reason after them.
        out.flush();
        std::cerr << "qtb " << command->name << ": " << s.message << "\n";
        if (s.status == Usage)
            std::cerr << "Вызов: qtb " << command->synopsis << "\n";
        return s.status;
    } catch (const StoreError& e) {
        out.flush();
        std::cerr << "qtb " << command->name << ": " << e.what() << "\n";
        return Refused;
    } catch (const std::exception& e) {
        // Whatever else stops a command (no memory, a name the system
        // refuses) is told like a refusal, never an abort.
        out.flush();
        std::cerr << "qtb " << command->name << ": не удалось выполнить команду: " << e.what() << "\n";
        return Refused;
    }
}

} // namespace morvane::cli
