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
    GridData g(static_cast<int>(titles.size()) + 1);
    for (std::size_t c = 0; c < titles.size(); ++c)
        g.setHeader(static_cast<int>(c), titles[c]);
    g.setHeader(static_cast<int>(titles.size()), "\xB9 \xE7\xE0\xEF\xE8\xF1\xE8"); // "№ записи"
    g.reset();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            g.addRow();
        std::vector<std::string_view> cells(rows[r].begin(), rows[r].end());
        g.setLastRow(cells.data(), static_cast<int>(cells.size()));
    }
    return g;
}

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
    using T = DatabaseExport::Type;
    using C = DatabaseExport::ColumnType;
    const struct {
        std::vector<std::string> values;
        C type;
    } cases[] = {
        {{"1", "-20", "0"}, C{T::Integer, 0, 0}},
        {{"1", "2,5", "3.25"}, C{T::Real, 3, 2}},
        {{"125,50", "", "0,10"}, C{T::Real, 5, 2}}, // an empty value is NULL, not text
        {{"", "7", ""}, C{T::Integer, 0, 0}},
        {{"", ""}, C{T::Text, 0, 0}},               // no value at all
        {{"1 250,00", "-3 000 000", "12"}, C{T::Real, 9, 2}},
        {{"1\xA0" "250"}, C{T::Integer, 0, 0}},   // a no-break space parts thousands too
        {{"1", "0012"}, C{T::Text, 0, 0}},          // a code keeps its zeros
        {{"0,5", "-0,25"}, C{T::Real, 3, 2}},
        {{"-0"}, C{T::Text, 0, 0}},
        {{"+5"}, C{T::Text, 0, 0}},
        {{"1E3"}, C{T::Text, 0, 0}},
        {{"1,"}, C{T::Text, 0, 0}},
        {{",5"}, C{T::Text, 0, 0}},
        {{"1,5,0"}, C{T::Text, 0, 0}},
        {{"1 50"}, C{T::Text, 0, 0}},
        {{"1250 000"}, C{T::Text, 0, 0}},
        {{"1  250"}, C{T::Text, 0, 0}},
        {{"1 250 "}, C{T::Text, 0, 0}},
        {{" 5"}, C{T::Text, 0, 0}},
        {{"9223372036854775807"}, C{T::Integer, 0, 0}},
        // Beyond a 64-bit integer still a number: PostgreSQL keeps it exact.
        {{"9223372036854775808"}, C{T::Real, 19, 0}},
        {{"1 000", "-12 500"}, C{T::Integer, 0, 0}}, // grouped in thousands
        {{"12 34"}, C{T::Text, 0, 0}},
        {{"1 000", "007"}, C{T::Text, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t r = 0; r < c.values.size(); ++r)
            rows.push_back({c.values[r], std::to_string(r + 1)});
        const GridData g = listingOf({"A"}, rows);
        const std::vector<C> types = DatabaseExport::columnTypes(DatabaseExport::gridRows(g));
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].Kind, c.type.Kind) << c.values.back();
        EXPECT_EQ(types[0].Precision, c.type.Precision) << c.values.back();
        EXPECT_EQ(types[0].Scale, c.type.Scale) << c.values.back();
    }
}

// Every name a database is given is one it keeps apart from the others:
// within the 63 bytes PostgreSQL keeps, and in any letter case of its Latin
// letters, as SQLite compares names.
TEST(DatabaseExportTest, ColumnNamesAreUniqueAsBothDatabasesCompareThem)
{
    const std::string cyr30(30, '\xC6');        // "ЖЖЖ…", 30 letters: 60 bytes in UTF-8
    std::string zh30;
    for (int i = 0; i < 30; ++i)
        zh30 += "Ж";
    std::string zh29 = zh30.substr(0, 58);
    const std::string n21(21, '\xB9'); // "№" 21 times
    const auto utf8N = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "№";
        return out;
    };
    const struct {
        std::vector<std::string> titles;
        bool deleted;
        std::vector<std::string> names;
    } cases[] = {
        {{"Name", "NAME", "name"}, false, {"№ записи", "Name", "NAME (2)", "name (3)"}},
        {{"A", "A", "A (2)"}, false, {"№ записи", "A", "A (2)", "A (2) (2)"}},
        {{"", "\xCF\xEE\xEB\xE5 1"}, false, // "Поле 1"
         {"№ записи", "Поле 1", "Поле 1 (2)"}},
        {{"\xB9 \xE7\xE0\xEF\xE8\xF1\xE8", "\xF3\xE4\xE0\xEB\xE5\xED\xE0"}, true, // "№ записи", "удалена"
         {"№ записи", "№ записи (2)", "удалена", "удалена (2)"}},
        // A suffix is made room for at a character's end, within 63 bytes.
        {{cyr30, cyr30, cyr30}, false, {"№ записи", zh30, zh29 + " (2)", zh29 + " (3)"}},
        // Titles that differ only past the 63 bytes PostgreSQL keeps ("№" is 3 bytes).
        {{n21 + "ab", n21 + "ac"}, false, {"№ записи", utf8N(21), utf8N(19) + " (2)"}},
    };
    for (const auto& c : cases) {
        DatabaseExport::Rows rows;
        rows.Titles = c.titles;
        rows.WithDeleted = c.deleted;
        rows.Scan = [](const DatabaseExport::RowVisitor&) { return true; };
        const std::vector<std::string> names = DatabaseExport::columnNames(rows);
        EXPECT_EQ(names, c.names);
        for (const std::string& n : names)
            EXPECT_LE(n.size(), DatabaseExport::MaxNameBytes) << n;
    }
    // A table's name is cut the same way; a Windows-1251 one is read as such.
    std::string longName;
    for (int i = 0; i < 40; ++i)
        longName += "Ж";
    EXPECT_EQ(DatabaseExport::tableName(longName), longName.substr(0, 62));
    EXPECT_EQ(DatabaseExport::tableName("\xF1\xEA\xEB\xE0\xE4"), "склад");
    EXPECT_EQ(DatabaseExport::tableName(""), "table");
}

// "Цена" of 125,50, (empty), 0,10: REAL values and a NULL, so the sum is
// 125.6; an empty text is NULL too.
TEST(DatabaseExportTest, SqliteHoldsNullsAndSumsAColumnWithGaps)
{
    TempDir dir;
    const GridData g = listingOf({"\xD6\xE5\xED\xE0", "\xCA\xEE\xE4", "N"}, // "Цена", "Код"
                                 {{"125,50", "0012", "1 250", "1"},
                                  {"", "", "", "2"},
                                  {"0,10", "x", "-3", "3"},
                                  {"1 250,00", "", "7", "4"}});
    Export::Options o;
    o.Kind = Export::Format::Sqlite;
    o.TableName = "t";
    const std::string path = dir.file("t.sqlite");
    ASSERT_TRUE(Export::write(g, path, o));
    EXPECT_EQ(query(path, "SELECT name, type FROM pragma_table_info('t')"),
              (std::vector<std::string>{"№ записи|INTEGER", "Цена|REAL", "Код|TEXT", "N|INTEGER"}));
    EXPECT_EQ(query(path, "SELECT typeof(\"Цена\"), typeof(\"Код\"), typeof(N), N FROM t ORDER BY \"№ записи\""),
              (std::vector<std::string>{"real|text|integer|1250", "null|null|null|NULL", "real|text|integer|-3",
                                        "real|null|integer|7"}));
    EXPECT_EQ(query(path, "SELECT sum(\"Цена\"), count(\"Цена\"), sum(N), count(\"Код\") FROM t"),
              std::vector<std::string>{"1375.6|3|1254|2"});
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
    EXPECT_EQ(query(path, "SELECT name, type FROM pragma_table_info('t')"),
              (std::vector<std::string>{"№ записи|INTEGER", "Имя|TEXT", "A|REAL", "A (2)|INTEGER"}));
    EXPECT_EQ(query(path, "SELECT count(*), min(\"№ записи\"), max(\"№ записи\"), sum(\"A (2)\"), sum(A) FROM t"),
              std::vector<std::string>{"2500|1|2500|31262500|3127500.0"});
    EXPECT_EQ(query(path, "SELECT * FROM t WHERE \"№ записи\" IN (1, 1024, 2500)"),
              (std::vector<std::string>{"1|т1|1.5|10", "1024|т1024|1024.5|10240", "2500|т2500|2500.5|25000"}));
}

TEST(DatabaseExportTest, TwoRecordsOfOneNumberOrACancelLeaveNoFile)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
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
        EXPECT_FALSE(Export::write(g, dir.file("t.out"), o, [&](long long, long long) { return ++calls < 2; }));
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{});
    }
}

namespace {

void execute(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

GridData numbered(int count, const std::string& value)
{
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= count; ++n)
        rows.push_back({value, std::to_string(n)});
    return listingOf({"A"}, rows);
}

} // namespace

// An export into a database the user already has adds its table and keeps
// every other; a table of its name (in any case of its Latin letters) is
// refused, or replaced when asked, and a cancel leaves the database as it was.
TEST(DatabaseExportTest, AnExistingDatabaseGainsTheTableAndKeepsTheRest)
{
    TempDir dir;
    const std::string path = dir.file("shop.sqlite");
    execute(path, "CREATE TABLE other (x); INSERT INTO other VALUES (1), (2);");
    Export::Options o;
    o.Kind = Export::Format::Sqlite;
    o.TableName = "Goods";
    ASSERT_TRUE(Export::write(numbered(3, "a"), path, o));
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              (std::vector<std::string>{"Goods", "other"}));
    EXPECT_EQ(query(path, "SELECT sum(x) FROM other"), std::vector<std::string>{"3"});
    EXPECT_TRUE(DatabaseExport::sqliteHasTable(path, "goods"));
    EXPECT_FALSE(DatabaseExport::sqliteHasTable(path, "goods2"));

    o.TableName = "GOODS";
    try {
        Export::write(numbered(5, "b"), path, o);
        ADD_FAILURE() << "written over the table";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), "В базе данных «" + path + "» уже есть таблица «GOODS».");
    }
    EXPECT_EQ(query(path, "SELECT count(*), min(A) FROM Goods"), std::vector<std::string>{"3|a"});

    // A cancel in the middle of a replace: the old table stays whole.
    o.ReplaceTable = true;
    EXPECT_FALSE(Export::write(numbered(10000, "c"), path, o, [](long long, long long) { return false; }));
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              (std::vector<std::string>{"Goods", "other"}));
    EXPECT_EQ(query(path, "SELECT count(*), min(A) FROM Goods"), std::vector<std::string>{"3|a"});

    ASSERT_TRUE(Export::write(numbered(5, "b"), path, o));
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              (std::vector<std::string>{"GOODS", "other"}));
    EXPECT_EQ(query(path, "SELECT count(*), min(A) FROM GOODS"), std::vector<std::string>{"5|b"});
    EXPECT_EQ(query(path, "SELECT sum(x) FROM other"), std::vector<std::string>{"3"});
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"shop.sqlite"});

    // An empty file is an empty database to SQLite: it gains the table.
    TempDir::write(dir.file("empty.db"), "");
    ASSERT_TRUE(Export::write(numbered(2, "d"), dir.file("empty.db"), o));
    EXPECT_EQ(query(dir.file("empty.db"), "SELECT count(*) FROM GOODS"), std::vector<std::string>{"2"});
}

// Names are data, never SQL: a title or a table name holding quotes and
// statements is kept as it is, and the table "x" beside it survives.
TEST(DatabaseExportTest, HostileNamesAreQuotedWithTheirQuotesDoubled)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    execute(path, "CREATE TABLE x (y); INSERT INTO x VALUES (42);");
    const GridData g = listingOf({"a\"; DROP TABLE x; --", "\"", "b\"\"c"}, {{"1", "2", "3", "1"}});
    Export::Options o;
    o.Kind = Export::Format::Sqlite;
    o.TableName = "t\"; DROP TABLE x; --";
    ASSERT_TRUE(Export::write(g, path, o));
    EXPECT_EQ(query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              (std::vector<std::string>{"t\"; DROP TABLE x; --", "x"}));
    EXPECT_EQ(query(path, "SELECT name FROM pragma_table_info('t\"; DROP TABLE x; --')"),
              (std::vector<std::string>{"№ записи", "a\"; DROP TABLE x; --", "\"", "b\"\"c"}));
    EXPECT_EQ(query(path, "SELECT * FROM x"), std::vector<std::string>{"42"});
    // Replaced by the same name: the drop quotes it too.
    o.ReplaceTable = true;
    ASSERT_TRUE(Export::write(g, path, o));
    EXPECT_EQ(query(path, "SELECT count(*) FROM \"t\"\"; DROP TABLE x; --\""), std::vector<std::string>{"1"});
    EXPECT_EQ(query(path, "SELECT * FROM x"), std::vector<std::string>{"42"});

    // The script says the same names the same way.
    std::string script;
    DatabaseExport::writePgsql(DatabaseExport::gridRows(g), o.TableName, [&](std::string_view p) { script += p; }, {},
                               DatabaseExport::Existing::Replace);
    EXPECT_NE(script.find("DROP TABLE IF EXISTS \"t\"\"; DROP TABLE x; --\";\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\"a\"\"; DROP TABLE x; --\" bigint"), std::string::npos) << script;
    EXPECT_NE(script.find("\"\"\"\" bigint"), std::string::npos) << script;
    EXPECT_NE(script.find("\"b\"\"\"\"c\" bigint"), std::string::npos) << script;
}
