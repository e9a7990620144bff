#pragma once

#include "ExportRows.h"
#include "GridData.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// Copying and exporting the rows a grid lists, with its column titles. The
// grid's cells are Windows-1251; what leaves the program is written here.
namespace Export {

enum class Format { CsvUtf8, CsvCp1251, Xlsx, Sqlite, Pgsql };

// The format a file name asks for by its extension, in any case: ".csv"
// (CsvUtf8), ".xlsx", ".sqlite", ".sqlite3" and ".db" (Sqlite), ".sql"
// (Pgsql); nothing for any other name.
std::optional<Format> formatForName(std::string_view name);
// The extension a format's files take, without the dot.
const char* extensionOf(Format format);

struct Options {
    Format Kind = Format::CsvUtf8;
    // The database table's name (UTF-8), for Sqlite and Pgsql: the table
    // file's name without its extension.
    std::string TableName = "table";
    // For Sqlite and Pgsql: a table of that name already in the database is
    // replaced (else an export into a database holding one is refused).
    bool ReplaceTable = false;
    // The regional list separator that divides CSV fields (";" where the
    // decimal separator is a comma).
    char ListSeparator = ';';
};

// Rows a sheet holds, the title row included.
constexpr long long XlsxMaxRows = 1048576;

// The list separator that goes with a decimal separator.
char listSeparatorFor(char decimalSeparator);

// Rows first..last (grid rows, counted from 1) with the titles above them as
// tab-separated Windows-1251 text, one line ("\n") per row, for the clipboard.
// A cell holding a tab, a line break or a quote is quoted.
std::string tsv(const GridData& grid, int first, int last);

// One CSV field as the export writes it: after an apostrophe where
// csvNeedsApostrophe says, and as RFC 4180 quotes it: in quotes, with quotes
// doubled, when it holds the separator, a quote or a line break; otherwise as it is.
void appendCsvField(std::string_view value, char separator, std::string& out);

// How a value goes into an XLSX cell, whatever the machine's locale: a
// number when the one number rule (readNumber) takes it and a number cell
// shows it as written, its decimals and its grouping in thousands kept by the
// cell's format ("125,50", "1 250,00"); text otherwise: what the rule refuses
// ("+5", "1E3", "1.000,5"), a leading zero ("0012"), "-0", more than 15 digits.
struct Cell {
    bool IsNumber = false;
    double Value = 0;
    int Decimals = 0;
    bool Grouped = false;
};
Cell xlsxCell(std::string_view text);

// Whether a CSV cell is written with a leading apostrophe, so that a
// spreadsheet shows it as text rather than running it as a formula: it is no
// number and starts, after any apostrophes, with = + - @, a tab or a carriage
// return ("=1+2", "-x", "'=1" but not "-5").
bool csvNeedsApostrophe(std::string_view cell);
// A CSV cell as the import takes it back: without the apostrophe the export
// put before it. Every other cell is as it is.
std::string_view withoutCsvApostrophe(std::string_view cell);

// A refusal (Russian, UTF-8) of exporting `grid` as `options` says, or an
// empty text when it can be done: a sheet holds at most XlsxMaxRows rows.
std::string refusal(const GridData& grid, const Options& options);
// The refusal of a target named as a table file (".qtb" in any case): an
// export never writes over a table.
inline constexpr const char* QtbTargetRefused = "Экспорт в файл таблицы QTB невозможен: задайте другое имя!";

// Called every few thousand rows (after each piece of 32,768 in a big CSV
// export) with the rows written and the rows in all;
// returning false cancels the export.
using Progress = std::function<bool(long long done, long long total)>;

// Writes the listed rows with their titles to `target`: the file is written
// beside it and renamed into place when complete. Returns false when the
// progress callback cancelled; then nothing is left behind. Throws
// StoreError for a file that cannot be written, and for a refusal.
bool write(const GridData& grid, const std::string& target, const Options& options, const Progress& progress = {});

// The same rows as CSV (options.Kind CsvUtf8 or CsvCp1251) handed to `out`
// piece by piece, in order, for a stream that is no file to rename into place
// (standard output). Returns false when the progress callback cancelled.
bool writeCsvTo(const GridData& grid, const Options& options, const std::function<void(std::string_view)>& out,
                const Progress& progress = {});

} // namespace Export
} // namespace morvane
