#pragma once

#include "ImportSource.h"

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

// Writes the table to `target` (beside it, then taking a name no file has:
// a file made under that name meanwhile is never replaced, the import is
// refused then) and returns true with the number of records, or false when
// cancelled, leaving nothing. Throws StoreError, StoreError(Layout) for a refused plan, and
// StoreError(FileRead) when the file changed since it was examined.
bool write(const Source& source, const Plan& plan, const std::string& target, long long& records,
           const Progress& progress = {});

} // namespace CsvImport
} // namespace morvane
