#pragma once

// What an import reads and what it is told to write, shared by the CSV and
// the XLSX import: the examined Source (its columns and what the checks
// need to know of them), the Plan of the columns taken, the header it gives
// the new table, the tally of rows that the checks read, and the values a
// writer takes from a checked record.

#include "QtbFormat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

namespace Xlsx {
struct Sheet;
}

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

// What becomes of each column of the file.
struct Choice {
    bool Take = true;
    std::string Title; // Windows-1251, at most 30 characters
    int Size = 1;
};
using Plan = std::vector<Choice>;

// The least room left beyond a column's longest value in its proposed size.
constexpr int MinimumMargin = 4;

// The new table's header: the taken columns in order, the other fields not in
// use as a new table's structure dialog leaves them.
Header header(const Plan& plan);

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
