#include "DataViewData.h"
#include "Export.h"
#include "StoreError.h"
#include "TableFile.h"
#include "Unzip.h"
#include "TableOperations.h"
#include "TempDir.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <random>
#include <regex>

using namespace morvane;

namespace {

GridData gridOf(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows)
{
    GridData g(static_cast<int>(titles.size()));
    for (std::size_t c = 0; c < titles.size(); ++c)
        g.setHeader(static_cast<int>(c), titles[c]);
    g.reset();
    bool first = true;
    for (const auto& row : rows) {
        if (!first)
            g.addRow();
        first = false;
        std::vector<std::string_view> cells(row.begin(), row.end());
        g.setLastRow(cells.data(), static_cast<int>(cells.size()));
    }
    return g;
}

// The cells of a sheet written by the export: reference -> ("s" text | "n" number, content).
std::map<std::string, std::pair<std::string, std::string>> sheetCells(const std::string& xml)
{
    std::map<std::string, std::pair<std::string, std::string>> cells;
    static const std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*)>(.*?)</c>)re");
    static const std::regex inlineText(R"(<is><t[^>]*>(.*?)</t></is>)");
    static const std::regex number(R"(<v>(.*?)</v>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[3];
        std::smatch m;
        if ((*it)[2].str().find("inlineStr") != std::string::npos && std::regex_search(body, m, inlineText))
            cells[(*it)[1]] = {"s", m[1]};
        else if (std::regex_search(body, m, number))
            cells[(*it)[1]] = {"n", m[1]};
    }
    return cells;
}

} // namespace

TEST(ExportTest, CsvFieldsAreQuotedAsRfc4180SaysAndFormulasKeptAsText)
{
    const struct {
        std::string value;
        char separator;
        std::string written;
    } cases[] = {
        {"plain", ';', "plain"},
        {"a;b", ';', "\"a;b\""},
        {"a,b", ';', "a,b"},
        {"a,b", ',', "\"a,b\""},
        {"say \"hi\"", ';', "\"say \"\"hi\"\"\""},
        {"two\nlines", ';', "\"two\nlines\""},
        {"cr\rhere", ';', "\"cr\rhere\""},
        {"", ';', ""},
        // A spreadsheet would run these as formulas: an apostrophe makes them text.
        {"=1+2", ';', "'=1+2"},
        {"+7 495 123", ';', "'+7 495 123"},
        {"-x", ';', "'-x"},
        {"@SUM(A1)", ';', "'@SUM(A1)"},
        {"=a;b", ';', "\"'=a;b\""},
        {"'=1", ';', "''=1"}, // doubled, so the import takes the value back whole
        // Numbers and other apostrophes are written as they are.
        {"-5", ';', "-5"},
        {"-1,5", ';', "-1,5"},
        {"-1 250,00", ';', "-1 250,00"},
        {"'plain", ';', "'plain"},
        // What the number rule does not take is kept as text like any other.
        {"+5", ';', "'+5"},
        {"-1e3", ';', "'-1e3"},
    };
    for (const auto& c : cases) {
        std::string out;
        Export::appendCsvField(c.value, c.separator, out);
        EXPECT_EQ(out, c.written) << c.value;
    }
}

TEST(ExportTest, XlsxNumberCellsOnlyForNumbersShownAsWritten)
{
    // One rule whatever the locale: a decimal comma or a decimal point.
    const struct {
        std::string text;
        bool number;
        double value;
        int decimals;
        bool grouped = false;
    } cases[] = {
        {"125,50", true, 125.5, 2},
        {"125", true, 125, 0},
        {"-7,5", true, -7.5, 1},
        {"0", true, 0, 0},
        {"0,05", true, 0.05, 2},
        {"125.50", true, 125.5, 2},
        {"-0.5", true, -0.5, 1},
        {"1.000,5", false, 0, 0}, // a group separator and a decimal one
        {"1,2,3", false, 0, 0},
        {"0012", false, 0, 0},    // a code with leading zeros
        {"+5", false, 0, 0},      // a sign a number cell drops
        {"-0", false, 0, 0},
        {"1 000", true, 1000, 0, true},           // grouped in thousands
        {"1\xA0" "250,00", true, 1250, 2, true}, // by a no-break space
        {"12 34", false, 0, 0},                   // no grouping
        {"-0,00", false, 0, 0},
        {" 5", false, 0, 0},                      // blanks around would be lost
        {"1E3", false, 0, 0},     // shown as 1000
        {"12,", false, 0, 0},
        {",5", false, 0, 0},
        {".5", false, 0, 0},
        {"1234567890123456", false, 0, 0}, // beyond a double's 15 digits
        {"123456789012345", true, 123456789012345.0, 0},
        {"abc", false, 0, 0},
    };
    for (const auto& c : cases) {
        const Export::Cell cell = Export::xlsxCell(c.text);
        EXPECT_EQ(cell.IsNumber, c.number) << c.text;
        if (c.number) {
            EXPECT_DOUBLE_EQ(cell.Value, c.value) << c.text;
            EXPECT_EQ(cell.Decimals, c.decimals) << c.text;
            EXPECT_EQ(cell.Grouped, c.grouped) << c.text;
        }
    }
}

TEST(ExportTest, XlsxNumberCellsHoldTheDoubleTheTextReadsAs)
{
    // Every digit count a number cell takes, with the integer part and the
    // decimals split every way and digits drawn at random, against the
    // general reading of the same text.
    std::mt19937 random(20240611);
    auto digit = [&] { return static_cast<char>('0' + random() % 10); };
    int checked = 0;
    for (const char decimal : {',', '.'})
        for (int intDigits = 0; intDigits <= 15; ++intDigits)
            for (int decimals = 0; decimals + intDigits <= 15; ++decimals)
                for (int round = 0; round < 40; ++round) {
                    std::string text = round % 2 ? "-" : "";
                    if (intDigits == 0) {
                        text += '0';
                    } else {
                        text += static_cast<char>('1' + random() % 9);
                        for (int k = 1; k < intDigits; ++k)
                            text += digit();
                    }
                    if (decimals > 0) {
                        text += decimal;
                        for (int k = 0; k < decimals; ++k)
                            // Runs of zeros and nines, where rounding goes wrong first.
                            text += round % 5 == 0 ? '0' : round % 5 == 1 ? '9' : digit();
                    }
                    if (text[0] == '-' && text.find_first_of("123456789") == std::string::npos)
                        continue; // "-0" stays text
                    // The standard conversion of the same digits with a point.
                    std::string pointed = text;
                    std::replace(pointed.begin(), pointed.end(), ',', '.');
                    double expected = 0;
                    const auto read = std::from_chars(pointed.data(), pointed.data() + pointed.size(), expected);
                    ASSERT_TRUE(read.ec == std::errc() && read.ptr == pointed.data() + pointed.size()) << text;
                    const Export::Cell cell = Export::xlsxCell(text);
                    ASSERT_TRUE(cell.IsNumber) << text;
                    EXPECT_EQ(cell.Decimals, decimals) << text;
                    EXPECT_EQ(std::memcmp(&cell.Value, &expected, sizeof expected), 0)
                        << text << ": " << cell.Value << " against " << expected;
                    ++checked;
                }
    EXPECT_GT(checked, 10000);
}

TEST(ExportTest, TsvHoldsTitlesAndTheRowsAsked)
{
    const GridData g = gridOf({"A", "B"}, {{"1", "x\ty"}, {"2", "z"}, {"3", "w"}});
    EXPECT_EQ(Export::tsv(g, 2, 3), "A\tB\n2\tz\n3\tw\n");
    EXPECT_EQ(Export::tsv(g, 1, 1), "A\tB\n1\t\"x\ty\"\n");
}

TEST(ExportTest, CsvInBothEncodingsWithTitlesAndNoRowForAnEmptyListing)
{
    TempDir dir;
    // "Товар" and "Цена" in Windows-1251.
    const std::string tovar = "\xD2\xEE\xE2\xE0\xF0", cena = "\xD6\xE5\xED\xE0";
    const GridData g = gridOf({tovar, cena}, {{"\xEC\xFB\xEB\xEE", "12,5"}, {"a;b", "\"q\""}});
    Export::Options o;
    o.Kind = Export::Format::CsvCp1251;
    o.ListSeparator = ';';
    ASSERT_TRUE(Export::write(g, dir.file("w.csv"), o));
    EXPECT_EQ(TempDir::read(dir.file("w.csv")),
              tovar + ";" + cena + "\r\n\xEC\xFB\xEB\xEE;12,5\r\n\"a;b\";\"\"\"q\"\"\"\r\n");
    o.Kind = Export::Format::CsvUtf8;
    o.ListSeparator = ',';
    ASSERT_TRUE(Export::write(g, dir.file("u.csv"), o));
    EXPECT_EQ(TempDir::read(dir.file("u.csv")),
              "\xEF\xBB\xBF\xD0\xA2\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80,\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0\r\n"
              "\xD0\xBC\xD1\x8B\xD0\xBB\xD0\xBE,\"12,5\"\r\na;b,\"\"\"q\"\"\"\r\n");

    // A grid that lists nothing holds one empty row, which is no record.
    GridData empty = gridOf({"A", "B"}, {});
    ASSERT_TRUE(Export::write(empty, dir.file("e.csv"), o));
    EXPECT_EQ(TempDir::read(dir.file("e.csv")), "\xEF\xBB\xBF" "A,B\r\n");
}

// Every byte in a cell, in both encodings and with separators of both kinds
// (one a lead byte of UTF-8 letters), is written and quoted as appendCsvField
// writes the cell's text in the file's encoding.
TEST(ExportTest, CsvWritesEveryByteAsItsFieldRuleSays)
{
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (int b = 1; b < 256; ++b)
        rows.push_back({"a" + std::string(1, static_cast<char>(b)) + "b", std::string(1, static_cast<char>(b))});
    const GridData g = gridOf({"A", "B"}, rows);
    for (const Export::Format kind : {Export::Format::CsvUtf8, Export::Format::CsvCp1251})
        for (const char separator : {';', ',', '\xD0'}) {
            Export::Options o;
            o.Kind = kind;
            o.ListSeparator = separator;
            ASSERT_TRUE(Export::write(g, dir.file("all.csv"), o));
            const bool utf8 = kind == Export::Format::CsvUtf8;
            std::string expected = utf8 ? "\xEF\xBB\xBF" "A" : "A";
            expected += std::string(1, separator) + "B\r\n";
            for (const auto& row : rows) {
                for (std::size_t c = 0; c < row.size(); ++c) {
                    if (c > 0)
                        expected += separator;
                    Export::appendCsvField(utf8 ? cp1251ToUtf8(row[c]) : row[c], separator, expected);
                }
                expected += "\r\n";
            }
            EXPECT_EQ(TempDir::read(dir.file("all.csv")), expected) << utf8 << " " << separator;
        }
}

TEST(ExportTest, XlsxCellsReadBack)
{
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed";
    TempDir dir;
    const GridData g = gridOf({"\xCA\xEE\xE4", "\xD1\xF3\xEC\xEC\xE0", "N"}, // "Код", "Сумма"
                              {{"0012", "125,50", "1"}, {"a<b&c", "7", "2"}, {"", "1 000", "3"}, {"=1+2", "-x", "4"}});
    Export::Options o;
    o.Kind = Export::Format::Xlsx;
    const std::string path = dir.file("t.xlsx");
    ASSERT_TRUE(Export::write(g, path, o));
    const auto cells = sheetCells(unzip(path, "xl/worksheets/sheet1.xml"));
    using C = std::pair<std::string, std::string>;
    EXPECT_EQ(cells.at("A1"), C("s", "\xD0\x9A\xD0\xBE\xD0\xB4"));
    EXPECT_EQ(cells.at("B1"), C("s", "\xD0\xA1\xD1\x83\xD0\xBC\xD0\xBC\xD0\xB0"));
    EXPECT_EQ(cells.at("A2"), C("s", "0012"));
    EXPECT_EQ(cells.at("B2"), C("n", "125.5"));
    EXPECT_EQ(cells.at("C2"), C("n", "1"));
    EXPECT_EQ(cells.at("A3"), C("s", "a&lt;b&amp;c"));
    EXPECT_EQ(cells.at("B3"), C("n", "7"));
    EXPECT_EQ(cells.count("A4"), 0u);
    EXPECT_EQ(cells.at("B4"), C("n", "1000")); // shown grouped by its format
    // What a spreadsheet would run as a formula stays a text cell.
    EXPECT_EQ(cells.at("A5"), C("s", "=1+2"));
    EXPECT_EQ(cells.at("B5"), C("s", "-x"));
    EXPECT_EQ(unzip(path, "xl/worksheets/sheet1.xml").find("<f>"), std::string::npos);
    // The number keeps its two decimals through its cell's format.
    EXPECT_NE(unzip(path, "xl/styles.xml").find("formatCode=\"0.00\""), std::string::npos);
    EXPECT_NE(unzip(path, "xl/styles.xml").find("formatCode=\"#,##0\""), std::string::npos);
}

// A number goes into its cell as the shortest text that reads back as the
// same double: 89.9, not the 89.90000000000001 of sixteen digits.
TEST(ExportTest, XlsxNumbersAreWrittenInTheirShortestForm)
{
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unzip is not installed";
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"89,9", "89.9"},         {"0,1", "0.1"},
        {"-0,3", "-0.3"},         {"1234567,891", "1234567.891"},
        {"0,000001", "1e-06"},    {"123456789012345", "123456789012345"},
        {"1 250,10", "1250.1"},   {"99999999999,9999", "99999999999.9999"},
        {"7", "7"},
    };
    TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({cases[i].value, std::to_string(i + 1)});
    const GridData g = gridOf({"A", "N"}, rows);
    Export::Options o;
    o.Kind = Export::Format::Xlsx;
    const std::string path = dir.file("n.xlsx");
    ASSERT_TRUE(Export::write(g, path, o));
    const auto cells = sheetCells(unzip(path, "xl/worksheets/sheet1.xml"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& cell = cells.at("A" + std::to_string(i + 2));
        EXPECT_EQ(cell, (std::pair<std::string, std::string>("n", cases[i].written))) << cases[i].value;
        EXPECT_EQ(std::stod(cell.second), Export::xlsxCell(cases[i].value).Value) << cases[i].value;
    }
}

TEST(ExportTest, MoreRowsThanASheetHoldsIsRefusedAndNothingWritten)
{
    TempDir dir;
    GridData g(1);
    g.setHeader(0, "N");
    const std::string_view one = "1";
    for (long long r = 0; r < Export::XlsxMaxRows; ++r) {
        if (r > 0)
            g.addRow();
        g.setLastRow(&one, 1);
    }
    Export::Options o;
    o.Kind = Export::Format::Xlsx;
    EXPECT_NE(Export::refusal(g, o).find("1048575"), std::string::npos);
    EXPECT_THROW(Export::write(g, dir.file("big.xlsx"), o), StoreError);
    EXPECT_TRUE(dir.fileNames().empty());
    // One row fewer fits under the title row.
    g.removeLastRow();
    EXPECT_EQ(Export::refusal(g, o), "");
}

TEST(ExportTest, CancelOrFailureLeavesTheTargetAsItWas)
{
    TempDir dir;
    GridData g(1);
    g.setHeader(0, "N");
    const std::string_view one = "1";
    for (int r = 0; r < 20000; ++r) {
        if (r > 0)
            g.addRow();
        g.setLastRow(&one, 1);
    }
    TempDir::write(dir.file("old.csv"), "old");
    for (const auto kind : {Export::Format::CsvUtf8, Export::Format::Xlsx}) {
        Export::Options o;
        o.Kind = kind;
        long long calls = 0;
        EXPECT_FALSE(Export::write(g, dir.file("old.csv"), o, [&](long long done, long long total) {
            EXPECT_EQ(total, 20000);
            EXPECT_GT(done, 0);
            return ++calls < 2;
        }));
        EXPECT_EQ(TempDir::read(dir.file("old.csv")), "old");
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"old.csv"});
    }
    // A folder that does not exist: an error, no file anywhere.
    EXPECT_THROW(Export::write(g, dir.file("none/x.csv"), {}), StoreError);
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"old.csv"});
}

// A listing of many rows is exported in pieces in parallel: the file is the
// same as one pass over a copy of its cells writes, sorted and filtered too,
// and a cancel leaves nothing behind.
TEST(ExportTest, ManyListedRowsAreWrittenInTheOrderShown)
{
    TempDir dir;
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 200000; ++i)
        records.push_back({(i % 3 == 0 ? "a,\"" : "=") + std::to_string(i * 7919 % 200000), i % 5 == 0 ? "" : "\xEC;x"});
    const std::string path = dir.file("big.qtb");
    TempDir::write(path, tablefile::bytes(tablefile::header({tablefile::field("Name", 10), tablefile::field("Note", 5)}),
                                          records, {2, 100001, 199999}));
    Workspace ws;
    DataViewData view;
    TableOperations ops(ws, view, [](const std::string& m) { ADD_FAILURE() << m; });
    ASSERT_TRUE(ops.loadMainHeader(path));
    ops.listAll();
    GridData& listed = view.Grid1;
    ASSERT_EQ(Export::listedRows(listed), 199997);
    struct View {
        int sortColumn;
        std::string filter;
    };
    for (const View& v : {View{-1, ""}, View{0, ""}, View{2, "1"}}) {
        if (v.sortColumn >= 0)
            listed.setSort(v.sortColumn, true);
        listed.setFilter(v.filter);
        // The same rows as cells, which one pass writes.
        GridData cells(listed.columnCount());
        for (int c = 0; c < cells.columnCount(); ++c)
            cells.setHeader(c, listed.header(c));
        listed.scanRows(1, static_cast<int>(Export::listedRows(listed)), [&](int r, const std::vector<std::string_view>& row) {
            if (r > 1)
                cells.addRow();
            cells.setLastRow(row.data(), static_cast<int>(row.size()));
            return true;
        });
        ASSERT_GT(Export::listedRows(cells), 1 << 16);
        for (const auto kind : {Export::Format::CsvUtf8, Export::Format::CsvCp1251}) {
            Export::Options o;
            o.Kind = kind;
            long long last = 0;
            ASSERT_TRUE(Export::write(listed, dir.file("parts.csv"), o, [&](long long done, long long total) {
                EXPECT_GT(done, last);
                EXPECT_EQ(total, Export::listedRows(listed));
                last = done;
                return true;
            }));
            EXPECT_EQ(last, Export::listedRows(listed));
            ASSERT_TRUE(Export::write(cells, dir.file("one.csv"), o));
            EXPECT_EQ(TempDir::read(dir.file("parts.csv")), TempDir::read(dir.file("one.csv")))
                << v.sortColumn << " " << v.filter;
        }
    }
    std::filesystem::remove(dir.file("parts.csv"));
    std::filesystem::remove(dir.file("one.csv"));
    long long calls = 0;
    EXPECT_FALSE(Export::write(listed, dir.file("cancelled.csv"), {}, [&](long long, long long) { return ++calls < 2; }));
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"big.qtb"});
}
