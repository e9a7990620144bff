/*
 * Exports listings to a database file and reads the result back through SQLite itself, so the
 * checks do not rest on the exporter's own view of what it wrote. The grids are built with the
 * record number as their last column, which the export moves to the front of the table. Column
 * types are also checked directly, without a file. The failure cases look at the whole directory,
 * so a leftover temporary file would count as well as a leftover target.
 */
#include "DatabaseExport.h"
#include "Export.h"
#include "StoreError.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

using namespace morvane;

namespace {

// A grid as a listing fills it: the fields, then the record number column.
GridData listingOf(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows)
{
    // One column more than there are titles, for the record number. Rows passed in must carry that
    // number as their last text: with the single title "A", a row is {"x", "7"}.
    GridData g(static_cast<int>(titles.size()) + 1);
    for (std::size_t c = 0; c < titles.size(); ++c)
        g.setHeader(static_cast<int>(c), titles[c]);
    g.setHeader(static_cast<int>(titles.size()), "\xB9 \xE7\xE0\xEF\xE8\xF1\xE8"); // "№ записи"
    g.reset();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // reset() leaves one empty row, which takes the first record; rows are added from the
        // second on.
        if (r > 0)
            g.addRow();
        std::vector<std::string_view> cells(rows[r].begin(), rows[r].end());
        g.setLastRow(cells.data(), static_cast<int>(cells.size()));
    }
    return g;
}

// Returns each result row as one string, its columns joined by "|" and a null shown as NULL. If
// the statement cannot be prepared, s stays null: the loop is skipped, the expectation has already
// reported the error, and finalizing a null statement does nothing.
std::vector<std::string> query(const std::string& path, const std::string& sql)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            // SQLite owns this text and may release it at the next step, so it is copied into row
            // at once.
            const unsigned char* t = sqlite3_column_text(s, c);
            row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

} // namespace

TEST(DatabaseExportTest, ColumnTypesTakeEveryValueIntoAccount)
{
    // A single value that does not fit turns the column into text, as "0012" does beside "1". A
    // decimal comma and a decimal point may be mixed within a Real column. The two long values are
    // the largest signed 64-bit integer and that number plus one, which no longer fits and becomes
    // text.
    const struct {
        std::vector<std::string> values;
        DatabaseExport::Type type;
    } cases[] = {
        {{"1", "-20", "0"}, DatabaseExport::Type::Integer},
        {{"1", "2,5", "3.25"}, DatabaseExport::Type::Real},
        {{"1", "0012"}, DatabaseExport::Type::Text}, // a code keeps its zeros
        {{"1", ""}, DatabaseExport::Type::Text},     // an empty value is no number
        {{"-0"}, DatabaseExport::Type::Text},
        {{"+5"}, DatabaseExport::Type::Text},
        {{"1E3"}, DatabaseExport::Type::Text},
        {{"9223372036854775807"}, DatabaseExport::Type::Integer},
        {{"9223372036854775808"}, DatabaseExport::Type::Text},
        {{"1 000"}, DatabaseExport::Type::Text},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t r = 0; r < c.values.size(); ++r)
            rows.push_back({c.values[r], std::to_string(r + 1)});
        const GridData g = listingOf({"A"}, rows);
        // One type is expected although the grid has two columns: the record number column is not
        // among the types returned.
        EXPECT_EQ(DatabaseExport::columnTypes(DatabaseExport::gridRows(g)), std::vector<DatabaseExport::Type>{c.type})
            << c.values.back();
    }
}

// More rows than go into one statement or one batch, with a remainder: every
// row arrives once, in order, typed.
TEST(DatabaseExportTest, SqliteHoldsEveryRowOnce)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= 2500; ++n)
        rows.push_back({"\xF2" + std::to_string(n), std::to_string(n) + ",5", std::to_string(n * 10), std::to_string(n)}); // "т1"...
    const GridData g = listingOf({"\xC8\xEC\xFF", "A", "A"}, rows); // "Имя", a title twice
    Export::Options o;
    o.Kind = Export::Format::Sqlite;
    o.TableName = "t";
    const std::string path = dir.file("t.sqlite");
    ASSERT_TRUE(Export::write(g, path, o));
    // The number column comes first although it is last in the grid. Of two equal titles the
    // second gets " (2)", since a table cannot have two columns of one name.
    EXPECT_EQ(query(path, "SELECT name, type FROM pragma_table_info('t')"),
              (std::vector<std::string>{"№ записи|INTEGER", "Имя|TEXT", "A|REAL", "A (2)|INTEGER"}));
    // The totals expose a lost or doubled row. The numbers 1 to 2500 add up to 3126250; times 10
    // that is 31262500, and with 2500 halves added it is 3127500.
    EXPECT_EQ(query(path, "SELECT count(*), min(\"№ записи\"), max(\"№ записи\"), sum(\"A (2)\"), sum(A) FROM t"),
              std::vector<std::string>{"2500|1|2500|31262500|3127500.0"});
    EXPECT_EQ(query(path, "SELECT * FROM t WHERE \"№ записи\" IN (1, 1024, 2500)"),
              (std::vector<std::string>{"1|т1|1.5|10", "1024|т1024|1024.5|10240", "2500|т2500|2500.5|25000"}));
}

TEST(DatabaseExportTest, TwoRecordsOfOneNumberOrACancelLeaveNoFile)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    // Row 2000 repeats the number of row 7, so the two equal numbers lie far apart and comparing
    // neighbouring rows would not find them.
    for (int n = 1; n <= 3000; ++n)
        rows.push_back({"x", std::to_string(n == 2000 ? 7 : n)});
    const GridData twice = listingOf({"A"}, rows);
    Export::Options o;
    o.Kind = Export::Format::Sqlite;
    try {
        Export::write(twice, dir.file("t.sqlite"), o);
        ADD_FAILURE() << "written";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("две записи № 7"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{});

    // The progress is told every few thousand rows: a cancel there leaves nothing.
    rows.clear();
    for (int n = 1; n <= 10000; ++n)
        rows.push_back({"x", std::to_string(n)});
    const GridData g = listingOf({"A"}, rows);
    for (const auto kind : {Export::Format::Sqlite, Export::Format::Pgsql}) {
        o.Kind = kind;
        long long calls = 0;
        // The callback agrees once and refuses the second time, and write() answers a cancel with
        // false rather than an exception. The 10000 rows must therefore bring at least two
        // progress calls; with fewer, the export would finish and return true.
        EXPECT_FALSE(Export::write(g, dir.file("t.out"), o, [&](long long, long long) { return ++calls < 2; }));
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{});
    }
}
