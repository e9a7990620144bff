#pragma once

#include "GridData.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// A table's records written into a database: a SQLite file (libsqlite3) or a
// script that psql loads into PostgreSQL. One table named after the table
// file; its first column, "№ записи", is the record number and the primary
// key; then a column for each field, INTEGER (bigint) where every value is an
// integer, a decimal number (SQLite's REAL, PostgreSQL's exact numeric with
// the column's largest count of decimals) where every value is a number and
// some have decimals, else TEXT; and, when deleted records are written too, a
// last column "удалена" (1 for a deleted record, 0 for a live one). An empty
// value is NULL, and the types look only at the values that are not empty.
// Names and text are UTF-8; every name is quoted, its quotes doubled.
namespace DatabaseExport {

// One row: the field values (Windows-1251), the record number text, and
// whether the record is deleted. Returning false stops the scan.
using RowVisitor = std::function<bool(const std::vector<std::string_view>& values, std::string_view number, bool deleted)>;

struct Rows {
    std::vector<std::string> Titles; // the fields' titles, Windows-1251, trimmed
    bool WithDeleted = false;        // a column "удалена"
    long long Count = 0;
    // Calls the visitor for every row in order; false when it stopped.
    std::function<bool(const RowVisitor&)> Scan;
};

// The rows a grid lists: every column but the last is a field, the last the
// record number ("№ записи"); every row a live record.
Rows gridRows(const GridData& grid);

enum class Type { Integer, Real, Text };
struct ColumnType {
    Type Kind = Type::Text;
    // For a Real column, PostgreSQL's numeric(Precision, Scale): the most
    // integer digits and the most decimals among its values.
    int Precision = 0;
    int Scale = 0;
    bool operator==(const ColumnType&) const = default;
};
// The type of each field's column, from every value that is not empty; a
// column with no value at all is TEXT. A number is one by the program's one
// number rule (readNumber, store/Number): an optional minus, digits (the
// thousands parted by blanks or not), a decimal comma or point; "+5" and
// "1E3" are none, and a code with a leading zero ("0012") and "-0" are text.
std::vector<ColumnType> columnTypes(const Rows& rows);

// The longest name PostgreSQL keeps, in bytes; a longer one it cuts.
constexpr std::size_t MaxNameBytes = 63;

// The columns' names: "№ записи", the titles (an empty one as "Поле N"),
// then "удалена" when asked for. Each is cut to MaxNameBytes at a character's
// end, and a name that another one before it already has, in any letter case
// of its Latin letters (as SQLite compares names), takes " (2)", " (3)", ...
// (its text cut so the whole fits).
std::vector<std::string> columnNames(const Rows& rows);

// The database table's name from the table file's: UTF-8 (a name that is
// not, copied from Windows, read as Windows-1251), "table" for none, cut to
// MaxNameBytes at a character's end.
std::string tableName(std::string_view name);

// Whether the SQLite database `path` holds a table named `table` (in any
// letter case, as SQLite compares names). False for a file that does not
// exist or is empty.
bool sqliteHasTable(const std::string& path, const std::string& table);

// Called every few thousand rows with the rows written and the rows in all;
// returning false cancels.
using Progress = std::function<bool(long long done, long long total)>;

// What to do with a table of the same name already in the database.
enum class Existing { Refuse, Replace };

// Writes the table `table` (UTF-8) into the SQLite database `target`. A
// target that does not exist, or is no SQLite database, becomes a database
// holding this one table: written beside it and then renamed into place. An
// existing database (an empty file included) gains the table in one
// transaction of its own, every other table kept; a table of that name there
// is refused (StoreError(FileCreate)) or, with Existing::Replace, dropped in the
// same transaction. Returns false when cancelled, leaving nothing changed.
// Throws StoreError, also for two records of one number.
bool writeSqlite(const Rows& rows, const std::string& table, const std::string& target,
                 const Progress& progress = {}, Existing existing = Existing::Refuse);

// The psql script: the client encoding, then in one transaction (with
// Existing::Replace first DROP TABLE IF EXISTS) CREATE TABLE with quoted
// names and COPY ... FROM stdin of every row. `out` takes it in pieces.
bool writePgsql(const Rows& rows, const std::string& table, const std::function<void(std::string_view)>& out,
                const Progress& progress = {}, Existing existing = Existing::Refuse);
// The same into the file `target`, beside it and then renamed into place.
bool writePgsqlFile(const Rows& rows, const std::string& table, const std::string& target,
                    const Progress& progress = {}, Existing existing = Existing::Refuse);

} // namespace DatabaseExport
} // namespace morvane
