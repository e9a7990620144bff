#pragma once

#include "QtbFormat.h"

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

namespace Xlsx {
struct Sheet;
}

// A CSV file (UTF-8 or Windows-1251, its separator found by looking) turned
// into a new table. Each value is taken as the editor takes it: trimmed, with
// each line break and tab as a blank (ValueChecks' table form), and without
// the apostrophe that an export puts before a value a spreadsheet would read
// as a formula. The file is examined once: its titles, its first rows and,
// for every column, what the checks of any size the user may choose need to
// know. The checks then name the first line and column that a table with the
// chosen titles and sizes could not hold, before anything is written.
// Lines are counted as in the file, the title line being line 1; a record
// whose quoted value runs over several lines is named by its first line.
namespace CsvImport {

enum class Encoding { Utf8, Cp1251 };
// What the file is: CSV text, or an XLSX workbook whose sheet is read as
// its rows (XlsxImport), each line of the checks then a row of the sheet.
enum class FileKind { Csv, Xlsx };

struct Column {
    std::string Title;       // line 1's field, UTF-8
    std::size_t Longest = 0; // characters of the longest value, trimmed
    // Every line where a value longer than all before it appears, with its length.
    std::vector<std::pair<long long, std::size_t>> Growth;
    long long BadCharLine = 0; // the first value holding a character Windows-1251 cannot hold
    std::string BadChar;       // that character, UTF-8
    // The lines of the first BadLinesShown values holding such a character, in order.
    std::vector<long long> BadLines;
    long long ControlLine = 0;  // the first value holding a control character other than a line break or tab
    unsigned char Control = 0;  // that character
};

struct Source {
    // The file, read again by write(): it is never held whole in memory, only
    // in pieces of about a megabyte that end at a line's end, read and
    // examined on all cores and taken in order.
    std::string Path;
    FileKind File = FileKind::Csv;
    std::string Sheet;                          // an XLSX workbook's sheet that was read
    std::shared_ptr<const Xlsx::Sheet> Rows;    // and its rows, which write() takes
    long long Size = 0;          // its size when examined, byte order mark included
    long long ModifiedNs = 0;    // and when it was last changed then
    Encoding Kind = Encoding::Cp1251;
    bool Bom = false;
    char Separator = ';';
    std::vector<Column> Columns;
    std::vector<std::vector<std::string>> Preview; // the first data rows, UTF-8
    long long Records = 0;   // data rows
    long long ExtraLine = 0; // the first line holding a value beyond the titles' columns
    // The lines holding a character Windows-1251 cannot hold, counted by the
    // set of columns that hold one there (bit i for column i, columns past
    // the 64th sharing the last bit), so the lines of any columns taken can
    // be counted without keeping every line.
    std::map<std::uint64_t, long long> BadLineSets;
    // The records whose values held line breaks or tabs, taken as blanks: how
    // many, and the lines of the first ReplacedShown of them.
    long long Replaced = 0;
    std::vector<long long> ReplacedLines;
    // Where write() may begin reading the file, each piece on its own, all
    // at the start of a record: the byte offset, the data rows before it and
    // the number of its first line. The first is where the title line begins.
    struct Start {
        long long Offset = 0;
        long long Records = 0;
        long long Line = 1;
    };
    std::vector<Start> Starts;
};

constexpr std::size_t ReplacedShown = 20;
// How many lines holding a character Windows-1251 cannot hold a refusal names.
constexpr std::size_t BadLinesShown = 10;

// Bytes read and bytes in all; returning false cancels.
using Progress = std::function<bool(long long done, long long total)>;

constexpr std::size_t PreviewRows = 20;

// Reads and examines the file at `path`: an XLSX workbook (a ZIP archive)
// through XlsxImport, its first sheet; anything else as CSV. Throws
// StoreError(Layout) for a file that is neither (one holding a zero byte in
// its first 64 KB, as no text does), StoreError(FileOpen) for a
// file that cannot be opened or is no regular file (a named pipe, a device),
// and StoreError(Layout), naming the line, for a line longer than 4 MB (no
// table holds it) or a quote left open at the end of the file. Returns false
// when cancelled.
// The file is read in pieces of about `pieceSize` bytes each (at most 4 MB);
// whatever their size, the Source is the same but for its Starts. The write
// reads the same pieces again. Small enough that twice as many pieces as the
// processor has cores (the pieces in hand at once, each with its records
// coded) stay within a few tens of megabytes whatever the file's size.
constexpr std::size_t DefaultPieceSize = 256 << 10;
// The separator is told from the lines of the file's first megabyte.
constexpr std::size_t SeparatorSampleBytes = 1 << 20;
bool examine(const std::string& path, Source& out, const Progress& progress = {},
             std::size_t pieceSize = DefaultPieceSize);

// What becomes of each column of the file.
struct Choice {
    bool Take = true;
    std::string Title; // Windows-1251, at most 30 characters
    int Size = 1;
};
using Plan = std::vector<Choice>;

// The least room left beyond a column's longest value in its proposed size.
constexpr int MinimumMargin = 4;

// Every column taken under its own title with its longest value and a margin
// as its size: a quarter more, at least MinimumMargin characters (field 1 at
// most 70, and the margins made smaller
// where the record would pass 1024 bytes), but a column titled "№ записи", which the
// table gives each record by itself. A title that Windows-1251 cannot hold,
// an empty one, or one holding a zero byte, is proposed as "Колонка N".
Plan propose(const Source& source);

// The first reason (Russian, UTF-8) why the plan cannot be written, or an
// empty text: the fields (at least 1, at most 8, titles of at most 30
// characters, field 1 at most 70, a record at most 1024 bytes), then the
// first value, by line and then column, that the table could not hold.
std::string refusal(const Source& source, const Plan& plan);

// The import dialog's own refusals (UTF-8), which it shows as they come: no
// name for the new table; a file of that name (`name`) already in the
// folder; column `column`'s title (counted from 1) holding `character`,
// which Windows-1251 lacks.
inline constexpr const char* NoTableName = "Не задано имя новой таблицы!";
std::string existingTableRefusal(std::string_view name);
std::string unencodableTitleRefusal(std::size_t column, std::string_view character);

// The new table's header: the taken columns in order, the other fields not in
// use as a new table's structure dialog leaves them.
Header header(const Plan& plan);

// Writes the table to `target` (beside it, then taking a name no file has:
// a file made under that name meanwhile is never replaced, the import is
// refused then) and returns true with the number of records, or false when
// cancelled, leaving nothing. Throws StoreError, StoreError(Layout) for a refused plan, and
// StoreError(FileRead) when the file changed since it was examined.
bool write(const Source& source, const Plan& plan, const std::string& target, long long& records,
           const Progress& progress = {});

// For a reader of rows other than the CSV parser (the XLSX sheet's): what
// its rows tell the checks, gathered as examine() gathers a CSV file's
// records. The source's Columns (the titles) and Kind are set first; rows
// of parts read apart are told to a tally each and added in order.
class RowTally {
public:
    explicit RowTally(const Source& source);
    ~RowTally();
    RowTally(RowTally&&) noexcept;
    RowTally& operator=(RowTally&&) noexcept;
    // A record: the first `count` fields of line (row) `line`.
    void add(long long line, std::vector<std::string>& fields, std::size_t count);
    // Adds what the rows told to `source`, after the rows added before.
    void addTo(Source& source) const;

private:
    struct Data;
    const Source* source_;
    std::unique_ptr<Data> data_;
};

// The table's field of each column of the file under `plan`, or -1 for a
// column not taken.
std::vector<int> fieldsOf(const Plan& plan);

// For a writer of the checked rows (the CSV file's or the XLSX sheet's): the
// table's values of a record, its first `count` fields each taken into the
// field fieldOf names, as the table takes a value (Windows-1251, trimmed,
// line breaks and tabs as blanks). `scratch` is room for one value.
void recordValues(const Source& source, const std::vector<int>& fieldOf, const std::vector<std::string>& fields,
                  std::size_t count, std::array<std::string, qtb::MaxFields>& values, std::string& scratch);

} // namespace CsvImport
} // namespace morvane
