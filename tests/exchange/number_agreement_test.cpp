// One table of number forms through every caller of the number rule, on a
// listing read from a table file as the data view lists it: the sort, the
// sum, the quick filter, the XLSX export and the database exports (SQLite
// read back by libsqlite3, the psql script's rows). Each caller must give
// the form the same verdict and the same value; the exports write a number
// whose text a number would not give back ("007", "-0", more digits than a
// double keeps) in its own documented way: XLSX as text, and the databases
// keep a code or "-0" as text.
#include "DatabaseExport.h"
#include "DataViewCommands.h"
#include "Export.h"
#include "GridRows.h"
#include "Number.h"
#include "OperationsFixture.h"
#include "TableFile.h"
#include "Unzip.h"
#include "TextCodec.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using namespace morvane;
using tablefile::field;

namespace {

using Type = DatabaseExport::Type;

struct Form {
    std::string text; // as typed, Windows-1251
    bool number;
    double value = 0;
    bool xlsxNumber = false;    // an XLSX number cell
    Type database = Type::Text; // its column's type
};

const std::vector<Form>& forms()
{
    static const std::vector<Form> all = {
        {"125,50", true, 125.5, true, Type::Real},
        {"125.50", true, 125.5, true, Type::Real},
        {"-7,25", true, -7.25, true, Type::Real},
        {"1 250,00", true, 1250, true, Type::Real},
        {"1\xA0" "250,5", true, 1250.5, true, Type::Real}, // a no-break space
        {"12 500 000", true, 12500000, true, Type::Integer},
        {"-12 500", true, -12500, true, Type::Integer},
        {"42", true, 42, true, Type::Integer},
        {"0", true, 0, true, Type::Integer},
        {"1234567890123456", true, 1234567890123456.0, false, Type::Integer}, // 16 digits
        {"007", true, 7, false, Type::Text},                                  // a code
        {"00,5", true, 0.5, false, Type::Text},
        {"-0", true, 0, false, Type::Text},
        {"0,1234567890123456", true, 0.1234567890123456, false, Type::Real},   // PostgreSQL keeps it exact
        {"9223372036854775808", true, 9223372036854775808.0, false, Type::Real}, // beyond 64 bits
        {"1e3", false},
        {"+5", false},
        {",5", false},
        {"5,", false},
        {"12 34", false},
        {"1.250,5", false},
        {"1,2,3", false},
        {"- 5", false},
        {"abc", false},
        {"12 \xEA\xE3", false}, // "12 кг"
    };
    return all;
}

// A value as the listing shows it: a no-break space reads as a blank.
std::string asListed(std::string text)
{
    std::replace(text.begin(), text.end(), '\xA0', ' ');
    return text;
}

class NumberAgreementTest : public OperationsFixture {
protected:
    // Lists a table whose one field holds "10", the form and "9" (records 1, 2, 3).
    void list(const Form& f)
    {
        openMain(writeTable("forms.qtb", tablefile::header({field("\xD6\xE5\xED\xE0", 40)}), // "Цена"
                            {{"10"}, {f.text}, {"9"}}));
        ops.listAll();
        ASSERT_EQ(view.Grid1.listedCount(), 3u);
        ASSERT_EQ(view.Grid1.cell(2, 0), asListed(f.text));
    }
};

} // namespace

TEST_F(NumberAgreementTest, EveryCallerGivesAFormTheSameVerdictAndValue)
{
    const bool haveUnzip = std::system("command -v unzip >/dev/null 2>&1") == 0;
    for (const Form& f : forms()) {
        SCOPED_TRACE("\"" + cp1251ToUtf8(f.text) + "\"");
        list(f);
        GridData& g = view.Grid1;

        // The rule itself.
        const std::optional<Number> n = readNumber(g.cell(2, 0));
        ASSERT_EQ(n.has_value(), f.number);
        if (n)
            EXPECT_EQ(n->Value, f.value);

        // The sort: a number column orders "9" before "10" and the form by its value.
        g.setSort(0, false);
        std::vector<std::pair<double, std::string>> byValue = {{10, "1"}, {f.value, "2"}, {9, "3"}};
        std::stable_sort(byValue.begin(), byValue.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> expectedOrder;
        for (const auto& [value, record] : byValue)
            expectedOrder.push_back(record);
        if (f.number) {
            EXPECT_EQ(numbers(g), expectedOrder);
        } else {
            const std::vector<std::string> order = numbers(g);
            EXPECT_LT(std::find(order.begin(), order.end(), "1"), std::find(order.begin(), order.end(), "3"))
                << "a text column puts \"10\" before \"9\"";
        }
        g.setSort(-1, false);

        // The sum: the total, or the form's record named.
        const ColumnSum sum = sumColumn(g, 0, ',');
        if (f.number) {
            EXPECT_EQ(sum.Refusal, "");
            EXPECT_EQ(sum.Total, formatGeneral(19 + f.value, ','));
        } else {
            EXPECT_EQ(sum.Refusal, "Запись № 2: «" + cp1251ToUtf8(asListed(f.text)) + "» — не число");
        }

        // The quick filter finds the form as the user types it, a blank for a no-break space.
        g.setFilter(asListed(f.text));
        const std::vector<std::string> found = numbers(g);
        EXPECT_NE(std::find(found.begin(), found.end(), "2"), found.end());
        g.setFilter({});

        // XLSX: a number cell holding the value, or the text as written.
        EXPECT_EQ(Export::xlsxCell(g.cell(2, 0)).IsNumber, f.xlsxNumber);
        if (haveUnzip) {
            Export::Options o;
            o.Kind = Export::Format::Xlsx;
            const std::string path = dir.file("forms.xlsx");
            ASSERT_TRUE(Export::write(g, path, o));
            const std::string sheet = unzip(path, "xl/worksheets/sheet1.xml");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(sheet, m, std::regex(R"re(<c r="A3"([^>]*)>(.*?)</c>)re")));
            const std::string body = m[2];
            if (f.xlsxNumber) {
                ASSERT_TRUE(std::regex_search(body, m, std::regex("<v>(.*?)</v>"))) << body;
                EXPECT_EQ(std::strtod(m[1].str().c_str(), nullptr), f.value) << body;
            } else {
                EXPECT_NE(body.find("<t>" + cp1251ToUtf8(asListed(f.text)) + "</t>"), std::string::npos) << body;
            }
        }

        // SQLite: the column's type and the value read back.
        const DatabaseExport::Rows rows = DatabaseExport::gridRows(g);
        const std::vector<DatabaseExport::ColumnType> types = DatabaseExport::columnTypes(rows);
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].Kind, f.database);
        const std::string db = dir.file("forms.sqlite");
        std::remove(db.c_str());
        ASSERT_TRUE(DatabaseExport::writeSqlite(rows, "forms", db));
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT * FROM forms WHERE rowid = 2", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        switch (f.database) {
        case Type::Integer:
            EXPECT_EQ(sqlite3_column_type(s, 1), SQLITE_INTEGER);
            EXPECT_EQ(static_cast<double>(sqlite3_column_int64(s, 1)), f.value);
            break;
        case Type::Real:
            EXPECT_EQ(sqlite3_column_type(s, 1), SQLITE_FLOAT);
            EXPECT_EQ(sqlite3_column_double(s, 1), f.value);
            break;
        case Type::Text:
            EXPECT_EQ(sqlite3_column_type(s, 1), SQLITE_TEXT);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))),
                      cp1251ToUtf8(asListed(f.text)));
            break;
        }
        sqlite3_finalize(s);
        sqlite3_close(handle);

        // The psql script: the plain number a database reads, or the text.
        std::string script;
        ASSERT_TRUE(DatabaseExport::writePgsql(rows, "forms", [&](std::string_view piece) { script += piece; }));
        const std::size_t line = script.find("\n2\t");
        ASSERT_NE(line, std::string::npos);
        const std::string value = script.substr(line + 3, script.find('\n', line + 3) - line - 3);
        if (f.database == Type::Text) {
            EXPECT_EQ(value, cp1251ToUtf8(asListed(f.text)));
        } else {
            std::string plain;
            appendPlainNumber(f.text, plain);
            EXPECT_EQ(value, plain);
            EXPECT_EQ(std::strtod(value.c_str(), nullptr), f.value);
        }
    }
}

// The sum of a column of every number form at once, exact to the last
// decimal, as a database would add them.
TEST_F(NumberAgreementTest, TheSumOfEveryNumberFormIsExact)
{
    std::vector<std::vector<std::string>> records;
    for (const Form& f : forms())
        if (f.number && f.value < 1e15)
            records.push_back({f.text});
    openMain(writeTable("all.qtb", tablefile::header({field("\xD6\xE5\xED\xE0", 40)}), records));
    ops.listAll();
    // 125,5 + 125,5 − 7,25 + 1250 + 1250,5 + 12500000 − 12500 + 42 + 0 + 7 + 0,5 + 0 + 0,1234567890123456
    const ColumnSum sum = sumColumn(view.Grid1, 0, ',');
    EXPECT_EQ(sum.Refusal, "");
    EXPECT_EQ(sum.Total, "12490293,8734568");
}
