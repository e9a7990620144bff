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
// integer, REAL (double precision) where every value is a number with a
// decimal comma or point, else TEXT; and, when deleted records are written
// too, a last column "удалена" (1 for a deleted record, 0 for a live one).
// Names and text are UTF-8.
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
// The type of each field's column, from every value.
std::vector<Type> columnTypes(const Rows& rows);

// The columns' names: "№ записи", the titles (an empty one as "Поле N", a
// repeated one with " (2)", " (3)", ...), then "удалена" when asked for.
std::vector<std::string> columnNames(const Rows& rows);

// Called every few thousand rows with the rows written and the rows in all;
// returning false cancels.
using Progress = std::function<bool(long long done, long long total)>;

// Writes a SQLite database holding one table `table` (UTF-8) to `target`,
// beside it and then renamed into place. Returns false when cancelled, leaving
// nothing. Throws StoreError, also for two records of one number.
bool writeSqlite(const Rows& rows, const std::string& table, const std::string& target,
                 const Progress& progress = {});

// The psql script: the client encoding, then in one transaction CREATE TABLE
// with quoted names and COPY ... FROM stdin of every row. `out` takes it in pieces.
bool writePgsql(const Rows& rows, const std::string& table, const std::function<void(std::string_view)>& out,
                const Progress& progress = {});
// The same into the file `target`, beside it and then renamed into place.
bool writePgsqlFile(const Rows& rows, const std::string& table, const std::string& target,
                    const Progress& progress = {});

} // namespace DatabaseExport
} // namespace morvane
