#include "GridRows.h"
#include "ValueTransposition.h"
#include "CsvImport.h"
#include "DataViewData.h"
#include "Export.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "Table.h"
#include "TableFile.h"
#include "TableOperations.h"
#include "TempDir.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using namespace morvane;
using tablefile::field;

namespace {

const std::string NumberTitle(qtb::RecordNumberTitle);

// Examines `bytes` as the content of a CSV file. Each call writes a file of
// its own, kept until the tests end, so a later write() can read it again.
CsvImport::Source examined(const std::string& bytes)
{
    static TempDir dir;
    static int files = 0;
    const std::string path = dir.file("examined" + std::to_string(++files) + ".csv");
    TempDir::write(path, bytes);
    CsvImport::Source s;
    EXPECT_TRUE(CsvImport::examine(path, s));
    return s;
}

// Lists every live record of the table at `path` as "Показать все" does.
GridData listing(const std::string& path)
{
    Workspace ws;
    DataViewData view;
    TableOperations ops(ws, view, [](const std::string& m) { ADD_FAILURE() << m; });
    EXPECT_TRUE(ops.loadMainHeader(path));
    ops.listAll();
    // The rows are read from the table while it is held: copied into cells
    // before the workspace lets it go.
    GridData cells(view.Grid1.columnCount());
    for (int c = 0; c < cells.columnCount(); ++c)
        cells.setHeader(c, view.Grid1.header(c));
    view.Grid1.scanRows(1, view.Grid1.rowCount() - 1, [&](int r, const std::vector<std::string_view>& row) {
        if (r > 1)
            cells.addRow();
        cells.setLastRow(row.data(), static_cast<int>(row.size()));
        return true;
    });
    return cells;
}

// The titles and then the data rows of a grid.
Rows cellsOf(const GridData& g)
{
    Rows out{std::vector<std::string>()};
    for (int c = 0; c < g.columnCount(); ++c)
        out.front().push_back(g.header(c));
    for (auto& row : rows(g))
        out.push_back(std::move(row));
    return out;
}

} // namespace

TEST(CsvImportTest, EncodingAndSeparatorAreFound)
{
    const struct {
        std::string bytes;
        CsvImport::Encoding kind;
        char separator;
        std::vector<std::string> titles; // UTF-8
    } cases[] = {
        {"\xEF\xBB\xBF" "a;b\r\n1;2\r\n", CsvImport::Encoding::Utf8, ';', {"a", "b"}},
        {"\xD0\xB0,\xD0\xB1\n1,2\n", CsvImport::Encoding::Utf8, ',', {"\xD0\xB0", "\xD0\xB1"}},
        {"\xE0;\xE1\n1;2\n", CsvImport::Encoding::Cp1251, ';', {"\xD0\xB0", "\xD0\xB1"}},
        {"a\tb\tc\n1\t2\t3\n", CsvImport::Encoding::Cp1251, '\t', {"a", "b", "c"}},
        // Commas inside quotes and in decimals do not outvote the separator.
        {"a;b\n\"x,y,z\";1,5\n2;3,5\n", CsvImport::Encoding::Cp1251, ';', {"a", "b"}},
        {"one\nvalue\n", CsvImport::Encoding::Cp1251, ';', {"one"}},
    };
    for (const auto& c : cases) {
        const CsvImport::Source s = examined(c.bytes);
        EXPECT_EQ(s.Kind, c.kind) << c.bytes;
        EXPECT_EQ(s.Separator, c.separator) << c.bytes;
        std::vector<std::string> titles;
        for (const auto& col : s.Columns)
            titles.push_back(col.Title);
        EXPECT_EQ(titles, c.titles) << c.bytes;
    }
}

TEST(CsvImportTest, ProposalTakesLongestValuesAndLeavesTheRecordNumber)
{
    // "№ записи" in UTF-8.
    const CsvImport::Source s =
        examined("name;;\xE2\x84\x96 \xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB8\r\nab;  x  ;1\r\nabcd;y;2\r\n");
    const CsvImport::Plan plan = CsvImport::propose(s);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_TRUE(plan[0].Take);
    EXPECT_EQ(plan[0].Title, "name");
    EXPECT_EQ(plan[0].Size, 4 + CsvImport::MinimumMargin);
    EXPECT_TRUE(plan[1].Take);
    EXPECT_EQ(plan[1].Title, "\xCA\xEE\xEB\xEE\xED\xEA\xE0 2"); // "Колонка 2" for an empty title
    EXPECT_EQ(plan[1].Size, 1 + CsvImport::MinimumMargin); // the value is trimmed
    EXPECT_FALSE(plan[2].Take);
    EXPECT_EQ(plan[2].Title, NumberTitle);
    EXPECT_EQ(s.Records, 2);

    // A title holding a zero byte is proposed as "Колонка N": it could not be read back.
    const CsvImport::Source zero = examined(std::string("a\0b;c\nx;y\n", 10));
    const CsvImport::Plan zeroPlan = CsvImport::propose(zero);
    EXPECT_EQ(zeroPlan.at(0).Title, "\xCA\xEE\xEB\xEE\xED\xEA\xE0 1");
    EXPECT_EQ(CsvImport::refusal(zero, zeroPlan), "");

    // Field 1 is proposed at most 70 wide; the check then names the long value.
    const CsvImport::Source wide = examined("a\n" + std::string(80, 'x') + "\n");
    EXPECT_EQ(CsvImport::propose(wide)[0].Size, 70);
    EXPECT_NE(CsvImport::refusal(wide, CsvImport::propose(wide)).find("\xD0\xA1\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0 2"),
              std::string::npos); // "Строка 2"
}

TEST(CsvImportTest, ProposedSizesLeaveRoomToGrowWithinTheFormat)
{
    const struct {
        std::vector<std::size_t> longest; // of each column
        std::vector<int> sizes;           // proposed
    } cases[] = {
        {{1, 16, 40}, {5, 20, 50}},    // at least 4 more, else a quarter more
        {{68, 2}, {70, 6}},            // field 1 at most 70
        {{10, 480, 480}, {10, 499, 499}}, // the margins give way for a record of at most 1024 bytes
    };
    for (const auto& c : cases) {
        std::string csv;
        for (std::size_t i = 0; i < c.longest.size(); ++i)
            csv += (i ? ";" : "") + std::string("c") + std::to_string(i);
        csv += "\n";
        for (std::size_t i = 0; i < c.longest.size(); ++i)
            csv += (i ? ";" : "") + std::string(c.longest[i], 'x');
        csv += "\n";
        const CsvImport::Source s = examined(csv);
        const CsvImport::Plan plan = CsvImport::propose(s);
        std::vector<int> sizes;
        for (const auto& choice : plan)
            sizes.push_back(choice.Size);
        EXPECT_EQ(sizes, c.sizes) << csv.size();
        EXPECT_EQ(CsvImport::refusal(s, plan), "");
    }
}

TEST(CsvImportTest, RefusalNamesTheFirstLineAndColumnAndWritesNothing)
{
    // Lines are the file's: a quoted value over two lines and an empty line count.
    const std::string head = "id;text\r\n1;\"two\r\nlines\"\r\n\r\n";
    const struct {
        std::string rest;
        std::string where; // UTF-8
        std::string why;   // a part of the reason
    } cases[] = {
        {"2;\xC3\xA4\r\n", "Строка 5, колонка 2", "\xC3\xA4"},                        // "ä": no Windows-1251 code
        {"2;ok\r\n3;a\x07" "b\r\n", "Строка 6, колонка 2", "(код 7)"},                    // a control character
        {"2;ok\r\n12345;x\r\n", "Строка 6, колонка 1", "длиннее поля (4)"},            // longer than the size asked
        {"2;a\x01" "b\r\n12345;x\r\n", "Строка 5, колонка 2", "(код 1)"},                // the earliest line wins
        {"2;ok;extra\r\n", "Строка 5", "больше значений"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // UTF-8 with a BOM, so "ä" is a character and not two Windows-1251 letters.
        const CsvImport::Source s = examined("\xEF\xBB\xBF" + head + c.rest);
        CsvImport::Plan plan = CsvImport::propose(s);
        plan[0].Size = 4;
        const std::string refused = CsvImport::refusal(s, plan);
        EXPECT_NE(refused.find(c.where), std::string::npos) << refused;
        EXPECT_NE(refused.find(c.why), std::string::npos) << refused;
        long long records = 0;
        EXPECT_THROW(CsvImport::write(s, plan, dir.file("t.qtb"), records), StoreError);
        EXPECT_TRUE(dir.fileNames().empty()) << c.rest;
    }
    // A column not taken is not checked.
    const CsvImport::Source s = examined("\xEF\xBB\xBF" + head + "2;\xC3\xA4\r\n");
    CsvImport::Plan plan = CsvImport::propose(s);
    plan[1].Take = false;
    EXPECT_EQ(CsvImport::refusal(s, plan), "");
}

TEST(CsvImportTest, RefusalNamesEveryLineWithACharacterWindows1251CannotHoldUpToTenThenHowManyMore)
{
    // "ä" has no Windows-1251 code; the file is UTF-8 with a BOM. Line 1 holds the titles.
    const std::string bad = "\xC3\xA4";
    const auto file = [&](int lines, const std::function<std::string(int)>& row) {
        std::string out = "\xEF\xBB\xBFid;text\r\n";
        for (int line = 2; line <= lines; ++line)
            out += row(line) + "\r\n";
        return out;
    };
    const std::string first = "Строка 2, колонка 2 («text»): знак «ä» не может храниться в таблице (Windows-1251)!";
    const struct {
        const char* what;
        std::string bytes;
        bool takeId; // the id column taken
        std::string refusal;
    } cases[] = {
        {"one more line", file(4, [&](int l) { return "1;" + std::string(l % 2 == 0 ? bad : "ok"); }), true,
         first + " Такие знаки есть также в строке 4."},
        {"two more lines", file(4, [&](int) { return "1;" + bad; }), true,
         first + " Такие знаки есть также в строках 3 и 4."},
        {"ten named, then how many more", file(15, [&](int) { return "1;" + bad; }), true,
         first + " Такие знаки есть также в строках 3, 4, 5, 6, 7, 8, 9, 10, 11 и ещё 4."},
        // A line holding such characters in both columns is one line; the
        // first refusal names the least column.
        {"lines counted once across columns",
         file(12, [&](int l) { return (l <= 7 ? bad : std::string("1")) + ";" + (l >= 5 ? bad : std::string("ok")); }),
         true,
         "Строка 2, колонка 1 («id»): знак «ä» не может храниться в таблице (Windows-1251)!"
         " Такие знаки есть также в строках 3, 4, 5, 6, 7, 8, 9, 10, 11 и ещё 1."},
        {"a column not taken is not named",
         file(12, [&](int l) { return (l <= 7 ? bad : std::string("1")) + ";" + (l >= 5 ? bad : std::string("ok")); }),
         false, "Строка 5, колонка 2 («text»): знак «ä» не может храниться в таблице (Windows-1251)!"
                " Такие знаки есть также в строках 6, 7, 8, 9, 10, 11 и 12."},
        {"another refusal first",
         file(4, [&](int l) { return (l == 2 ? std::string("12345") : std::string("1")) + ";" + (l > 2 ? bad : std::string("ok")); }),
         true,
         "Строка 2, колонка 1 («id»): значение длиной 5 знаков длиннее поля (4)!"
         " Знаки, которых нет в Windows-1251, есть в строках 3 и 4."},
        {"only the first", file(3, [&](int l) { return "1;" + std::string(l == 2 ? bad : "ok"); }), true, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("in.csv");
        TempDir::write(path, c.bytes);
        // Read in one piece and in pieces of a few bytes, the same lines are named.
        for (std::size_t piece : {CsvImport::DefaultPieceSize, std::size_t(16)}) {
            CsvImport::Source s;
            ASSERT_TRUE(CsvImport::examine(path, s, {}, piece));
            CsvImport::Plan plan = CsvImport::propose(s);
            plan[0].Size = 4;
            plan[0].Take = c.takeId;
            if (!c.takeId)
                plan[1].Size = 4;
            EXPECT_EQ(CsvImport::refusal(s, plan), c.refusal) << piece;
        }
    }
}

TEST(CsvImportTest, FieldRulesOfANewTable)
{
    const CsvImport::Source s = examined("a;b;c;d;e;f;g;h;i\n1;2;3;4;5;6;7;8;9\n");
    CsvImport::Plan plan = CsvImport::propose(s);
    EXPECT_NE(CsvImport::refusal(s, plan).find("8"), std::string::npos); // nine columns
    plan[8].Take = false;
    EXPECT_EQ(CsvImport::refusal(s, plan), "");
    plan[0].Size = 71;
    EXPECT_EQ(CsvImport::refusal(s, plan), "Длина поля 1 не задана или больше 70!");
    plan[0].Size = 70;
    plan[1].Size = 1000;
    EXPECT_NE(CsvImport::refusal(s, plan).find("1024"), std::string::npos);
    for (auto& c : plan)
        c.Take = false;
    EXPECT_EQ(CsvImport::refusal(s, plan), "Не выбрано ни одной колонки!");
}

// A table listed, exported to CSV and imported again with the same sizes is
// the same table, byte for byte, whichever encoding and separator.
TEST(CsvImportTest, ExportedTableImportsBackByteForByte)
{
    TempDir dir;
    // "Товар" 12, "Цена" 8, "Примечание" 20; values with the separator, quotes,
    // a comma decimal, Cyrillic, an empty value; values a spreadsheet would
    // run as formulas, which the export writes after an apostrophe; "Лак 3",
    // stored with a no-break space.
    const Header h = tablefile::header({field("\xD2\xEE\xE2\xE0\xF0", 12), field("\xD6\xE5\xED\xE0", 8),
                                        field("\xCF\xF0\xE8\xEC\xE5\xF7\xE0\xED\xE8\xE5", 20)});
    const std::vector<QtbFile::Values> records = {
        {"\xEC\xFB\xEB\xEE", "12,50", "a;b \"c\""}, {"0012", "-3", ""}, {"x", "", "\xB9 7, \xE4\xE0"},
        {"=1+2", "-x", "\xCB\xE0\xEA 3"}, {"'=1", "+5", "@A1"}, {"-", "'plain", "=a;b"}};
    const std::string original = dir.file("orig.qtb");
    {
        FileStream f = FileStream::create(original);
        QtbFile::create(f, h);
        RecordLayout layout = RecordLayout::build({"1", "1", "1", "0", "0", "0", "0", "0"},
                                                  {"12", "8", "20", "20", "20", "20", "20", "20"});
        for (const auto& r : records)
            QtbFile::append(f, layout, r);
    }
    const GridData listed = listing(original);
    for (const auto kind : {Export::Format::CsvUtf8, Export::Format::CsvCp1251}) {
        for (const char sep : {';', ','}) {
            Export::Options o;
            o.Kind = kind;
            o.ListSeparator = sep;
            const std::string csv = dir.file("out.csv");
            ASSERT_TRUE(Export::write(listed, csv, o));
            CsvImport::Source s;
            ASSERT_TRUE(CsvImport::examine(csv, s));
            EXPECT_EQ(s.Separator, sep);
            CsvImport::Plan plan = CsvImport::propose(s);
            ASSERT_EQ(plan.size(), 4u);
            EXPECT_FALSE(plan[3].Take); // "№ записи"
            plan[0].Size = 12;
            plan[1].Size = 8;
            plan[2].Size = 20;
            long long count = 0;
            const std::string back = dir.file("back.qtb");
            ASSERT_TRUE(CsvImport::write(s, plan, back, count));
            EXPECT_EQ(count, 6);
            EXPECT_EQ(TempDir::read(back), TempDir::read(original));
            EXPECT_EQ(cellsOf(listing(back)), cellsOf(listed));
            std::filesystem::remove(back);
        }
    }
    // Taking "№ записи" when asked makes it a field of its own.
    CsvImport::Source s;
    ASSERT_TRUE(CsvImport::examine(dir.file("out.csv"), s));
    CsvImport::Plan plan = CsvImport::propose(s);
    plan[3].Take = true;
    long long count = 0;
    ASSERT_TRUE(CsvImport::write(s, plan, dir.file("numbered.qtb"), count));
    const GridData numbered = listing(dir.file("numbered.qtb"));
    ASSERT_EQ(numbered.columnCount(), 5);
    EXPECT_EQ(numbered.header(3), NumberTitle);
    EXPECT_EQ(numbered.cell(3, 3), "3");
}

TEST(CsvImportTest, TitlesOnlyMakeATableWithoutRecords)
{
    TempDir dir;
    const CsvImport::Source s = examined("a;b\r\n");
    long long count = -1;
    ASSERT_TRUE(CsvImport::write(s, CsvImport::propose(s), dir.file("t.qtb"), count));
    EXPECT_EQ(count, 0);
    const std::string bytes = TempDir::read(dir.file("t.qtb"));
    EXPECT_EQ(bytes.size(), 321u);
    EXPECT_EQ(bytes.substr(307), std::string(qtb::Placeholder));
    EXPECT_NE(CsvImport::refusal(examined(""), {}).find("\xD0\xBF\xD1\x83\xD1\x81\xD1\x82"), std::string::npos); // "пуст"
}

TEST(CsvImportTest, TextCodecRoundTripsEveryWindows1251Byte)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)
            all.push_back(static_cast<char>(b));
    const std::string utf8 = cp1251ToUtf8(all);
    EXPECT_TRUE(isUtf8(utf8));
    std::string appended = "\xD0\xAF:"; // "Я:" already there stays in front
    appendUtf8(all, appended);
    EXPECT_EQ(appended, "\xD0\xAF:" + utf8);
    std::string back, bad;
    ASSERT_TRUE(utf8ToCp1251(utf8, back));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(utf8ToCp1251("ok \xE4\xB8\xAD", back, &bad)); // a Chinese character
    EXPECT_EQ(bad, "\xE4\xB8\xAD");
    EXPECT_FALSE(isUtf8("\xE0\xE1"));
    EXPECT_FALSE(isUtf8("\xC0\x80")); // an overlong zero
}

// Lines without quotes are split without the parser; they must read as the
// parser reads them, next to lines that need it.
TEST(CsvImportTest, PlainAndQuotedLinesReadAlike)
{
    const CsvImport::Source s = examined("a;b;c\r\n"
                                         "1;;\r\n"            // empty fields, a trailing separator
                                         "\"2\";\" x \";y\n"  // quoted, blanks kept inside
                                         " 3 ; 4 ;5\r\n"      // blanks around unquoted values
                                         "6;\"a\r\nb\";7\r\n" // a line break inside quotes
                                         "8\r9;1;2\n"         // a lone carriage return ends a record
                                         "last;;end");        // no line break at the end
    const std::vector<std::vector<std::string>> expected = {
        {"1", "", ""}, {"2", " x ", "y"}, {" 3 ", " 4 ", "5"}, {"6", "a b", "7"}, {"8"}, {"9", "1", "2"},
        {"last", "", "end"}};
    EXPECT_EQ(s.Preview, expected);
    EXPECT_EQ(s.Records, 7);
    // Line numbers of the records after the one that spans two lines.
    CsvImport::Plan plan = CsvImport::propose(s);
    plan[1].Size = 2; // "a\r\nb" is taken as "a b", three characters, on line 5
    EXPECT_NE(CsvImport::refusal(s, plan).find("Строка 5, колонка 2"), std::string::npos) << CsvImport::refusal(s, plan);
    // A record after a lone carriage return is on that line too: its faults are named, not lost.
    const CsvImport::Source cr = examined(std::string("a;b\rx;y\0z\n", 11));
    EXPECT_NE(CsvImport::refusal(cr, CsvImport::propose(cr)).find("Строка 1, колонка 2"), std::string::npos)
        << CsvImport::refusal(cr, CsvImport::propose(cr));
}

// A file of several megabytes is read in pieces that end at a line's end:
// a quoted line break and a long line across a piece's end, line numbers
// counted on across pieces, and a file changed after it was examined.
TEST(CsvImportTest, BigFilesAreReadInPiecesAsOneText)
{
    TempDir dir;
    std::string csv = "n;text\n";
    long long line = 1;
    const auto add = [&](const std::string& row) {
        csv += row;
        line += static_cast<long long>(std::count(row.begin(), row.end(), '\n'));
    };
    // A quoted value with a line break where the first piece ends.
    while (csv.size() < (1u << 20) - 10)
        add(std::to_string(line) + ";v\n");
    add("q;\"multi\nline\"\n");
    const long long afterQuote = line + 1;
    // A line longer than a piece, then more lines past it.
    add("long;" + std::string((1u << 20) + 5000, 'x') + "\n");
    while (csv.size() < (3u << 20))
        add(std::to_string(line) + ";v\n");
    const long long twoWords = line + 1;
    add("odd;a\x01" "b\n"); // a control character: the refusal names this line
    add("end;z");
    const std::string path = dir.file("big.csv");
    TempDir::write(path, csv);

    CsvImport::Source s;
    ASSERT_TRUE(CsvImport::examine(path, s));
    // Lines: "line" ended by a line break, and "end;z"; less the title line and the quoted value's second line.
    EXPECT_EQ(s.Records, line + 1 - 1 - 1);
    EXPECT_EQ(s.Columns.at(1).Longest, (1u << 20) + 5000);
    CsvImport::Plan plan = CsvImport::propose(s);
    plan[1].Size = 10;
    const std::string refused = CsvImport::refusal(s, plan);
    // The first value too long for the field: the long line, right after the quoted one.
    EXPECT_NE(refused.find("Строка " + std::to_string(afterQuote) + ","), std::string::npos) << refused;

    // Without the long line, the first refusal is the control character on its own line.
    std::string shorter = csv;
    const std::size_t longAt = shorter.find("long;");
    shorter.erase(longAt, shorter.find('\n', longAt) + 1 - longAt);
    TempDir::write(path, shorter);
    ASSERT_TRUE(CsvImport::examine(path, s));
    plan = CsvImport::propose(s);
    EXPECT_NE(CsvImport::refusal(s, plan).find("Строка " + std::to_string(twoWords - 1) + ","), std::string::npos)
        << CsvImport::refusal(s, plan);

    // Without it, the table is written; the quoted line break is taken as a blank.
    const std::size_t oddAt = shorter.find("odd;a\x01" "b\n");
    shorter.erase(oddAt, 8);
    TempDir::write(path, shorter);
    ASSERT_TRUE(CsvImport::examine(path, s));
    plan = CsvImport::propose(s);
    ASSERT_EQ(CsvImport::refusal(s, plan), "");
    long long count = 0;
    ASSERT_TRUE(CsvImport::write(s, plan, dir.file("big.qtb"), count));
    EXPECT_EQ(count, s.Records);
    const std::string table = TempDir::read(dir.file("big.qtb"));
    EXPECT_NE(table.find(encodeValue("multi line")), std::string::npos);
    EXPECT_EQ(s.Replaced, 1);
    EXPECT_EQ(s.ReplacedLines, std::vector<long long>{afterQuote - 2});

    // A file changed since it was examined is not imported.
    TempDir::write(path, shorter + "\nmore;w");
    EXPECT_THROW(CsvImport::write(s, plan, dir.file("changed.qtb"), count), StoreError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("changed.qtb")));
}

// The pieces of a file are read on all cores, each as though a record began
// with it: records whose quoted values run over the line ends where pieces
// begin, and one value running over more than a whole piece, must still be
// read as one parser reading the whole file reads them, with the same lines.
TEST(CsvImportTest, RecordsRunningOverTheEndsOfPiecesAreReadWhole)
{
    TempDir dir;
    constexpr std::size_t Piece = 1u << 20;
    std::string csv = "n;text\r\n";
    long long line = 1;
    std::vector<std::pair<std::string, std::string>> expected; // as the table takes them
    std::vector<long long> multiLines;                          // where the values with line breaks begin
    const auto add = [&](const std::string& row, const std::string& n, const std::string& text) {
        csv += row;
        expected.emplace_back(n, text);
        line += static_cast<long long>(std::count(row.begin(), row.end(), '\n'));
    };
    unsigned seed = 7;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fffu;
    };
    while (csv.size() < 5 * Piece) {
        const std::string n = std::to_string(expected.size() + 1);
        // Just before a piece's share ends, a value of many short lines.
        if (csv.size() % Piece > Piece - 120) {
            std::string text, value;
            for (int i = 0; i < 40; ++i) {
                text += (i ? "\n" : "") + std::string("ab");
                value += (i ? " " : "") + std::string("ab");
            }
            multiLines.push_back(line + 1);
            add(n + ";\"" + text + "\"\n", n, value);
            continue;
        }
        const unsigned kind = next() % 6;
        const std::string v = "v" + std::to_string(next());
        if (kind == 0) {
            add(n + ";\"q \"\"x\"\";y\"\r\n", n, "q \"x\";y");
        } else if (kind == 1) {
            csv += "\n"; // an empty line makes no record
            ++line;
        } else if (kind == 2) {
            add(n + ";\"two\r\nlines\"\n", n, "two lines");
        } else {
            add(n + ";" + v + "\n", n, v);
        }
    }
    add("end;\"last\"", "end", "last"); // no line end at the end
    const std::string path = dir.file("pieces.csv");
    TempDir::write(path, csv);

    CsvImport::Source s;
    ASSERT_TRUE(CsvImport::examine(path, s));
    ASSERT_GE(multiLines.size(), 4u);
    EXPECT_EQ(s.Records, static_cast<long long>(expected.size()));
    EXPECT_EQ(s.Replaced, static_cast<long long>(multiLines.size() +
                                                 std::count_if(expected.begin(), expected.end(), [](const auto& e) {
                                                     return e.second == "two lines";
                                                 })));
    EXPECT_EQ(s.Columns.at(1).Longest, 40u * 3 - 1);
    CsvImport::Plan plan = CsvImport::propose(s);
    // The first value longer than 20 is the first of many lines, named by its first line.
    plan[1].Size = 20;
    EXPECT_NE(CsvImport::refusal(s, plan).find("Строка " + std::to_string(multiLines.front()) + ", колонка 2"),
              std::string::npos)
        << CsvImport::refusal(s, plan);
    plan = CsvImport::propose(s);
    long long count = 0;
    ASSERT_TRUE(CsvImport::write(s, plan, dir.file("pieces.qtb"), count));
    const Rows got = cellsOf(listing(dir.file("pieces.qtb")));
    ASSERT_EQ(got.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(got[i + 1].at(0), expected[i].first) << "record " << i + 1;
        ASSERT_EQ(got[i + 1].at(1), expected[i].second) << "record " << i + 1;
    }

    // One value of short lines longer than a piece, and a fault after it:
    // the line is counted through it.
    std::string longValue;
    while (longValue.size() < Piece + Piece / 2)
        longValue += "x\n";
    const long long faultLine = 2 + static_cast<long long>(std::count(longValue.begin(), longValue.end(), '\n')) + 1;
    TempDir::write(path, "n;text\n1;\"" + longValue + "\"\n2;a\x01" "b\n3;c\n");
    ASSERT_TRUE(CsvImport::examine(path, s));
    EXPECT_EQ(s.Records, 3);
    plan = CsvImport::propose(s);
    plan[1].Size = 100;
    EXPECT_NE(CsvImport::refusal(s, plan).find("Строка 2, колонка 2"), std::string::npos) << CsvImport::refusal(s, plan);
    EXPECT_EQ(s.Columns.at(1).ControlLine, faultLine);
}

// However small the pieces, a file is examined as one parser reading it
// whole would examine it, or refused with the same words.
TEST(CsvImportTest, PiecesOfAnySizeReadAlike)
{
    TempDir dir;
    const std::string path = dir.file("small.csv");
    const auto outcome = [&](std::size_t pieceSize) {
        CsvImport::Source s;
        try {
            CsvImport::examine(path, s, {}, pieceSize);
        } catch (const StoreError& e) {
            return std::string("refused: ") + e.what();
        }
        std::string out = std::to_string(s.Records) + " records, sep " + s.Separator + ", extra " +
                          std::to_string(s.ExtraLine) + ", replaced " + std::to_string(s.Replaced) + ":";
        for (const long long l : s.ReplacedLines)
            out += " " + std::to_string(l);
        for (const auto& c : s.Columns) {
            out += " | " + c.Title + " " + std::to_string(c.Longest) + " bad@" + std::to_string(c.BadCharLine) +
                   " ctl@" + std::to_string(c.ControlLine);
            for (const auto& [line, length] : c.Growth)
                out += " " + std::to_string(line) + ":" + std::to_string(length);
        }
        for (const auto& row : s.Preview) {
            out += " /";
            for (const auto& v : row)
                out += " [" + v + "]";
        }
        return out;
    };
    for (const std::string& csv : {
             std::string("a;b;c\r\n1;x;\r\n\"2\";\" "),         // a quote left open at the end
             std::string("a;b\n\"x\ny\";2\n\n3;\"\"\"q\"\"\"\r\n4;5"), // quoted line breaks and quotes
             std::string("\xEF\xBB\xBF" "a,b\r\n\"1\r\n\r\n2\",3\r\n\r\n4,\"5\"\r\n"),
             std::string("t\r1\r2\n\"3\n\"\r4\n"), // lone carriage returns end records
             std::string("a;b\n1;\x01\n\"2\n\";\n3;4;5\n"),
         }) {
        TempDir::write(path, csv);
        const std::string whole = outcome(CsvImport::DefaultPieceSize);
        for (std::size_t size = 1; size <= 9; ++size)
            EXPECT_EQ(outcome(size), whole) << "pieces of " << size << " bytes of " << ::testing::PrintToString(csv);
    }
}

TEST(CsvImportTest, OnlyRegularFilesOfBoundedLinesAndClosedQuotesAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.csv").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.file("folder.csv"));
    // A line that no table could hold is refused by its number as soon as it is seen.
    TempDir::write(dir.file("long.csv"), "A;B\n1;2\n3;" + std::string(5 << 20, 'x') + "\n5;6\n");
    TempDir::write(dir.file("longquoted.csv"), "A;B\n1;\"" + std::string(3 << 20, 'x') + "\n" +
                                                   std::string(3 << 20, 'x') + "\"\n");
    TempDir::write(dir.file("open.csv"), "A;B\n1;2\n3;\"4\n5;6\n");
    struct Case {
        const char* file;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"pipe.csv", "это не обычный файл"},
             {"/dev/zero", "это не обычный файл"},
             {"folder.csv", "это папка, а не файл"},
             {"long.csv", "Строка 3: в ней больше 4 МБ"},
             {"longquoted.csv", "Строка 2: в ней больше 4 МБ"},
             {"open.csv", "Строка 3: кавычка, открытая в значении, не закрыта до конца файла!"},
         }) {
        const std::string path = c.file[0] == '/' ? std::string(c.file) : dir.file(c.file);
        CsvImport::Source s;
        try {
            CsvImport::examine(path, s);
            ADD_FAILURE() << c.file << " was read";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
        }
    }
}

TEST(CsvImportTest, ATableMadeUnderItsNameDuringTheImportIsKept)
{
    TempDir dir;
    std::string csv = "A;B\n";
    for (int i = 0; i < 200000; ++i)
        csv += std::to_string(i) + ";value\n";
    const std::string source = dir.file("in.csv");
    TempDir::write(source, csv);
    CsvImport::Source s;
    ASSERT_TRUE(CsvImport::examine(source, s));
    const std::string target = dir.file("race.qtb");
    const Header other = tablefile::header({field("Name", 8)});
    bool made = false;
    long long records = 0;
    // While the import writes, another program makes a table of that name
    // and saves a record in it.
    EXPECT_THROW(CsvImport::write(s, CsvImport::propose(s), target, records,
                                  [&](long long, long long) {
                                      if (!made) {
                                          made = true;
                                          Table t = Table::create(target, other);
                                          QtbFile::Values v;
                                          v[0] = "saved";
                                          t.append(RecordLayout::build({"1", "0", "0", "0", "0", "0", "0", "0"},
                                                                       {"8", "20", "20", "20", "20", "20", "20", "20"}),
                                                   v);
                                      }
                                      return true;
                                  }),
                 StoreError);
    ASSERT_TRUE(made) << "the file is big enough to report progress";
    EXPECT_EQ(TempDir::read(target), tablefile::bytes(other, {{"saved"}}));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}
