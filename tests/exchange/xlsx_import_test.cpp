/*
 * Drives the workbook import end to end: a workbook is made by a Python script or by the program's
 * own export, examined, turned into a plan, checked for refusals, written as a table file, and
 * then listed again through TableOperations to compare the rows. imported() runs that chain for
 * workbooks that must succeed and tableRows() reads the result back. The refusal tests stop
 * earlier, at the exception or the message. One test bypasses files and checks the number
 * formatting alone. Each test that needs files makes them in its own TempDir.
 */
#include "CsvImport.h"
#include "DataViewData.h"
#include "Export.h"
#include "StoreError.h"
#include "TableOperations.h"
#include "TempDir.h"
#include "TextCodec.h"
#include "XlsxImport.h"
#include "XlsxReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace morvane;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every live record of the table at `path`, titles first, UTF-8.
Rows tableRows(const std::string& path)
{
    Workspace ws;
    DataViewData view;
    // A message reported while the table is opened or listed counts as a test failure, so a table
    // that opens with a complaint cannot pass on its rows alone.
    TableOperations ops(ws, view, [](const std::string& m) { ADD_FAILURE() << m; });
    EXPECT_TRUE(ops.loadMainHeader(path));
    ops.listAll();
    // Starts with one empty row for the titles, so out[0] is the title row and out[n] is the n-th
    // record listed.
    Rows out(1);
    const GridData& g = view.Grid1;
    for (int c = 0; c < g.columnCount(); ++c)
        out[0].push_back(cp1251ToUtf8(g.header(c)));
    // Records start at grid row 1, hence the range 1 to rowCount() - 1; the titles were taken from
    // header() above. The cells are Windows-1251 views and are converted to owned UTF-8 strings
    // before the callback ends.
    g.scanRows(1, g.rowCount() - 1, [&](int, const std::vector<std::string_view>& cells) {
        std::vector<std::string> row;
        for (const auto cell : cells)
            row.push_back(cp1251ToUtf8(cell));
        out.push_back(row);
        return true;
    });
    return out;
}

// Imports the workbook at `path` (its sheet `sheet`) as examine() proposes it.
Rows imported(const std::string& path, const std::string& target, const std::string& sheet = {})
{
    CsvImport::Source s;
    // Without a sheet name the general entry point has to recognise the workbook by itself; with a
    // name the XLSX reader is asked for that sheet directly. Both fill the same Source, so the
    // steps after this line are shared.
    EXPECT_TRUE(sheet.empty() ? CsvImport::examine(path, s) : XlsxImport::examine(path, sheet, s));
    EXPECT_EQ(s.File, CsvImport::FileKind::Xlsx);
    const CsvImport::Plan plan = CsvImport::propose(s);
    // An empty refusal means the plan may be written. It is checked before write(), so a refused
    // plan is reported with its message and not just as a failed write.
    EXPECT_EQ(CsvImport::refusal(s, plan), "");
    long long records = 0;
    EXPECT_TRUE(CsvImport::write(s, plan, target, records));
    // The count found by examine() and the count written must agree; a record dropped or added
    // between the two passes shows here, before any values are compared.
    EXPECT_EQ(records, s.Records);
    return tableRows(target);
}

// Runs a Python script with Debian's openpyxl; false when it failed.
bool python(const TempDir& dir, const std::string& script)
{
    // Each call overwrites the same make.py, so a test may run several scripts in one directory,
    // one after another. An uncaught Python exception gives a non-zero exit status, which becomes
    // false here.
    const std::string file = dir.file("make.py");
    TempDir::write(file, script);
    return std::system(("\"" MORVANE_SYSTEM_PYTHON "\" \"" + file + "\"").c_str()) == 0;
}

} // namespace

// Numbers as a Russian spreadsheet shows them under the cell's format.
TEST(XlsxImportTest, NumbersAndDatesAreShownAsTheirFormatSays)
{
    // Dates are day counts with the time as a fraction: 45356.4375 is 05.03.2024 plus 0.4375 × 24
    // = 10.5 hours, so 10:30. The 1900 count includes a 29 February 1900 that never existed, as
    // serial 60, which puts 1 March at 61. The 1904 count starts 1462 days later, so 43894 there
    // is the same day as 45356 here. Dates come out as dd.mm.yyyy even for codes such as mm-dd-yy,
    // colours and quoted text in a code are dropped, and -0.001 rounded to two decimals loses its
    // minus.
    const struct {
        double value;
        const char* code;
        bool from1904;
        const char* shown;
    } cases[] = {
        {99.9, "General", false, "99,9"},
        {89.9, "General", false, "89,9"},
        {0.1 + 0.2, "General", false, "0,3"},
        {10, "General", false, "10"},
        {-3, "0", false, "-3"},
        {125.5, "0.00", false, "125,50"},
        {1250, "#,##0.00", false, "1 250,00"},
        {-1234567.891, "#,##0.00", false, "-1 234 567,89"},
        {999, "#,##0", false, "999"},
        {-0.001, "0.00", false, "0,00"},
        {125.5, "[Red]0.00;[Blue]-0.00", false, "125,50"},
        {7, "0.00\" руб.\"", false, "7,00"},
        {0.25, "0%", false, "25%"},
        {0.125, "0.0%", false, "12,5%"},
        {1e20, "General", false, "1E20"},
        {45356, "dd.mm.yyyy", false, "05.03.2024"},
        {45356, "mm-dd-yy", false, "05.03.2024"},
        {45356.4375, "dd.mm.yyyy hh:mm", false, "05.03.2024 10:30"},
        {0.4375, "h:mm:ss", false, "10:30:00"},
        {1, "d-mmm-yy", false, "01.01.1900"},
        {59, "dd.mm.yyyy", false, "28.02.1900"},
        {60, "dd.mm.yyyy", false, "29.02.1900"},
        {61, "dd.mm.yyyy", false, "01.03.1900"},
        {0, "dd.mm.yyyy", true, "01.01.1904"},
        {43894, "yyyy-mm-dd", true, "05.03.2024"},
        {12.5, "@", false, "12,5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Xlsx::shownNumber(c.value, c.code, c.from1904), c.shown) << c.value << " " << c.code;
}

// A workbook written by openpyxl: shared strings, numbers in their formats,
// a boolean, dates, empty cells, and a second sheet taken by its name.
TEST(XlsxImportTest, AWorkbookWrittenByOpenpyxlImportsWithTheValuesItShows)
{
    TempDir dir;
    const std::string book = dir.file("prices.xlsx");
    // The literal is raw, so its backslashes reach Python unchanged and Python's own escapes turn
    // them into plain quotes and a single backslash. It is split around `book` to put the path
    // into wb.save(). The formats are set cell by cell: 125.5 in B3 has two decimals, while 99.9
    // in B2 keeps the General format.
    ASSERT_TRUE(python(dir, R"(
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Склад"
ws.append(["Товар", "Цена", "Кол-во", "Дата", "Есть", "Код", "Сумма"])
ws.append(["Гвозди", 99.9, 10, datetime.date(2024, 3, 5), True, "0012", 1250])
ws.append(["Лак", 125.5, 3.0, datetime.datetime(2024, 3, 5, 10, 30), False, None, -1234.5])
ws.append(["", None, -2, None, None, "x", 0.1 + 0.2])
ws.append([None, None, None, None, None, None, None])
ws.append(["Краска \"Б\"; <тест> & C:\\", 1e-7, 89.9, None, None, None, None])
ws["B3"].number_format = "0.00"
ws["G2"].number_format = "#,##0.00"
ws["G3"].number_format = "#,##0.00"
ws["D3"].number_format = "dd.mm.yyyy hh:mm"
other = wb.create_sheet("Цены")
other.append(["Наименование", "Цена"])
other.append(["Олифа", 230.75])
wb.save(")" + book + R"(")
)"));
    const Rows rows = imported(book, dir.file("sklad.qtb"));
    // The row of None values gives no record, so the row after it becomes record 4, not 5. The
    // last column is not in the workbook; the table numbers its records itself. "0012" was a text
    // cell and keeps its zeros, and 0.1 + 0.2, which a double holds as 0.30000000000000004, reads
    // as 0,3.
    const Rows expected{
        {"Товар", "Цена", "Кол-во", "Дата", "Есть", "Код", "Сумма", "№ записи"},
        {"Гвозди", "99,9", "10", "05.03.2024", "ИСТИНА", "0012", "1 250,00", "1"},
        {"Лак", "125,50", "3", "05.03.2024 10:30", "ЛОЖЬ", "", "-1 234,50", "2"},
        {"", "", "-2", "", "", "x", "0,3", "3"},
        {"Краска \"Б\"; <тест> & C:\\", "1E-7", "89,9", "", "", "", "", "4"},
    };
    EXPECT_EQ(rows, expected);

    EXPECT_EQ(imported(book, dir.file("ceny.qtb"), "Цены"),
              (Rows{{"Наименование", "Цена", "№ записи"}, {"Олифа", "230,75", "1"}}));
    CsvImport::Source s;
    // ADD_FAILURE() is reached only if examine() returns normally. The message must name the
    // sheets the book does have, in workbook order, so that the user can pick one.
    try {
        XlsxImport::examine(book, "Нет такого", s);
        ADD_FAILURE() << "a sheet that is not there";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "В книге «" + book + "» нет листа «Нет такого»; листы в ней: «Склад», «Цены».");
    }
}

// Morvane's own XLSX export, read back: the same titles and values, the
// record numbers given again.
TEST(XlsxImportTest, MorvanesOwnExportImportsBackAsTheSameRecords)
{
    TempDir dir;
    GridData g(4);
    g.setHeader(0, "\xD2\xEE\xE2\xE0\xF0");     // "Товар"
    g.setHeader(1, "\xD6\xE5\xED\xE0");         // "Цена"
    g.setHeader(2, "\xCA\xEE\xE4");             // "Код"
    g.setHeader(3, "\xB9 \xE7\xE0\xEF\xE8\xF1\xE8"); // "№ записи"
    g.reset();
    const std::vector<std::vector<std::string>> values{
        {"\xEC\xFB\xEB\xEE", "12,50", "0012", "1"}, // "мыло"
        {"a;b \"c\" <&>", "7", "", "2"},
        {"", "-3", "15", "5"},
        {"\xEB\xE0\xEA\xA0\x33", "1.5", "x", "6"}, // "лак 3" with a no-break space
        {"89,9", "1 250,00", "-12 500", "7"},
    };
    for (std::size_t r = 0; r < values.size(); ++r) {
        // setLastRow() fills the row at the end of the grid, and the first record uses the one
        // present after reset(). Calling addRow() for it as well would put an empty row ahead of
        // the data.
        if (r > 0)
            g.addRow();
        // These views point into `values`, which outlives the loop, but the vector holding them
        // lasts for one pass only.
        std::vector<std::string_view> cells(values[r].begin(), values[r].end());
        g.setLastRow(cells.data(), static_cast<int>(cells.size()));
    }
    Export::Options o;
    o.Kind = Export::Format::Xlsx;
    const std::string book = dir.file("out.xlsx");
    ASSERT_TRUE(Export::write(g, book, o));
    const Rows rows = imported(book, dir.file("back.qtb"));
    // Numbers come back in the Russian form, so "1.5" returns as "1,5", while "12,50" keeps its
    // last zero and "0012" its leading ones. The exported number column is not imported as an
    // ordinary field beside the new one: records 5, 6 and 7 return as 3, 4 and 5.
    EXPECT_EQ(rows, (Rows{{"Товар", "Цена", "Код", "№ записи"},
                          {"мыло", "12,50", "0012", "1"},
                          {"a;b \"c\" <&>", "7", "", "2"},
                          {"", "-3", "15", "3"},
                          {"лак 3", "1,5", "x", "4"},
                          {"89,9", "1 250,00", "-12 500", "5"}}));
}

// What is no workbook and no CSV is refused as such, and so is a damaged
// workbook; nothing is written.
TEST(XlsxImportTest, WhatIsNeitherCsvNorXlsxIsRefused)
{
    TempDir dir;
    const std::string png = dir.file("picture.csv");
    // The explicit length of 16 is needed because the bytes contain NULs, at which a plain C
    // string would end after eight. The .csv name shows that the content decides, not the
    // extension.
    TempDir::write(png, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    const std::string zip = dir.file("notes.xlsx");
    ASSERT_TRUE(python(dir, "import zipfile\nwith zipfile.ZipFile('" + zip + "', 'w') as z: z.writestr('a.txt', 'x')\n"));
    // A ZIP archive keeps its directory at the end, so cutting the file in half loses it and the
    // archive cannot be opened at all.
    const std::string cut = dir.file("cut.xlsx");
    ASSERT_TRUE(python(dir, "import openpyxl\nwb = openpyxl.Workbook()\nwb.active.append(['a'])\nwb.save('" + cut +
                                "')\nb = open('" + cut + "', 'rb').read()\nopen('" + cut + "', 'wb').write(b[:len(b) // 2])\n"));
    // Here the archive is sound and the XML is not: the cell's is element is still open when the
    // row's end tag arrives, which the parser reports as a mismatched tag.
    const std::string xml = dir.file("badxml.xlsx");
    ASSERT_TRUE(python(dir, "import zipfile\nwith zipfile.ZipFile('" + xml + "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "  z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></workbook>')\n"
                            "  z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
                            "  z.writestr('xl/worksheets/sheet1.xml', '<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></row></sheetData></worksheet>')\n"));
    const std::string table = dir.file("sklad.csv");
    TempDir::write(table, TempDir::read(MORVANE_TEST_DATA "/sklad.qtb"));
    const std::string controls = dir.file("controls.txt");
    std::string bytes;
    // Every third byte is the letter a and the others run through 0 to 30, so 133 of the 200 bytes
    // are control characters, some of them NUL (i = 31 gives 0).
    for (int i = 0; i < 200; ++i)
        bytes += static_cast<char>(i % 3 == 0 ? 'a' : i % 31);
    TempDir::write(controls, bytes);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {table, "Файл «" + table + "» — не CSV и не XLSX: импортировать можно только эти два вида файлов."},
        {controls, "Файл «" + controls + "» — не CSV и не XLSX: импортировать можно только эти два вида файлов."},
        {png, "Файл «" + png + "» — не CSV и не XLSX: импортировать можно только эти два вида файлов."},
        {zip, "Файл «" + zip + "» — не книга XLSX: в архиве нет книги (xl/workbook.xml)."},
        {cut, "Файл «" + cut + "» — не книга XLSX: архив ZIP повреждён."},
        {xml, "Файл «" + xml + "» — не книга XLSX: часть «xl/worksheets/sheet1.xml» — не XML (mismatched tag)."},
    };
    for (const auto& c : cases) {
        // A fresh Source for each case keeps anything filled in before one exception from reaching
        // the next.
        CsvImport::Source s;
        try {
            CsvImport::examine(c.path, s);
            ADD_FAILURE() << c.path;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Layout);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The checks of the CSV import hold for a sheet, each naming its row:
// a value longer than its field, a character Windows-1251 lacks, a value
// beyond the titles' columns.
TEST(XlsxImportTest, RefusalsNameTheSheetsRow)
{
    TempDir dir;
    const std::string book = dir.file("b.xlsx");
    ASSERT_TRUE(python(dir, R"(
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Имя", "Цена"])
ws.append(["Гвозди", 5])
ws["A7"] = "€ евро"
ws["C9"] = "лишнее"
wb.save(")" + book + R"(")
)"));
    CsvImport::Source s;
    ASSERT_TRUE(CsvImport::examine(book, s));
    // Rows 2, 7 and 9 hold values and count as records; the empty rows between them do not.
    EXPECT_EQ(s.Records, 3);
    CsvImport::Plan plan = CsvImport::propose(s);
    // The number is the row in the sheet, not the place among the records: the value in C9 is the
    // third record, but the user has to look for it in row 9. It is refused because the titles
    // fill only columns A and B.
    EXPECT_EQ(CsvImport::refusal(s, plan), "Строка 9: в ней больше значений, чем заголовков в строке 1!");
    ASSERT_EQ(s.Preview.size(), 3u);
    // Preview[1] is sheet row 7. It has a single value, so a previewed row ends at its last filled
    // cell and is not padded to the number of titles.
    EXPECT_EQ(s.Preview[1], (std::vector<std::string>{"€ евро"}));
}

// A sheet of several megabytes is parsed in stretches while it inflates
// (and its shared strings are read): the rows come in order whatever the
// tags' prefix or where their texts are, the rows' element ends
// where its end tag is (rows past it, in an element that follows, are not
// the sheet's), and a damaged row deep in the sheet or damaged deflated
// bytes are refused as in a small sheet.
TEST(XlsxImportTest, ALargeSheetIsReadInOrderWhileItInflates)
{
    TempDir dir;
    // The script changes into the temporary directory first, so it can use bare file names. In
    // row(), `bad` leaves out the closing is tag of an inline text, and shared texts are numbered
    // from 0, so row 2 points at string 0, "Item 2". ended.xlsx repeats rows 2 to 50000 after its
    // sheetData has closed at row 40000; reading on would add records. For damaged.xlsx one byte
    // at three quarters of the file is flipped, which falls in the sheet's compressed data, as the
    // sheet is the last and by far the largest part.
    ASSERT_TRUE(python(dir, "import os\nos.chdir('" + dir.file("") + "')\n" + R"(
import zipfile
def row(p, i, bad=False, shared=False):
    end = '</' + p + 'is>' if not bad else ''
    if shared:
        return '<row r="{i}"><c r="A{i}" t="s"><v>{k}</v></c><c r="B{i}"><v>{i}</v></c></row>'.format(i=i, k=i - 2)
    return ('<{p}row r="{i}"><{p}c r="A{i}" t="inlineStr"><{p}is><{p}t>Item {i}</{p}t>' + end +
            '</{p}c><{p}c r="B{i}"><{p}v>{i}</{p}v></{p}c></{p}row>').format(p=p, i=i)
def sheet(p, rows, after='', bad=0, shared=False):
    head = ''.join('<{p}c r="{c}1" t="inlineStr"><{p}is><{p}t>{t}</{p}t></{p}is></{p}c>'.format(p=p, c=c, t=t)
                   for c, t in (('A', 'Имя'), ('B', 'Число')))
    ns = ' xmlns' + (':' + p[:-1] if p else '') + '="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    return ('<?xml version="1.0" encoding="UTF-8"?><{p}worksheet{ns}><{p}sheetData><{p}row r="1">{head}</{p}row>'.format(
                p=p, ns=ns, head=head) + ''.join(row(p, i, i == bad, shared) for i in range(2, rows + 1)) +
            '</{p}sheetData>{after}</{p}worksheet>'.format(p=p, after=after))
def book(path, xml, damage=False, strings=None):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        if strings is not None:
            z.writestr('xl/sharedStrings.xml', strings)
        z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name="a" r:id="rId1"/></sheets></workbook>')
        z.writestr('xl/_rels/workbook.xml.rels',
                   '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr('xl/worksheets/sheet1.xml', xml)
    if damage:
        b = bytearray(open(path, 'rb').read())
        b[len(b) * 3 // 4] ^= 0x55
        open(path, 'wb').write(bytes(b))
rows_after = '<x:extLst>' + ''.join(row('x:', i) for i in range(2, 50001)) + '</x:extLst>'
book('plain.xlsx', sheet('', 70000))
book('prefixed.xlsx', sheet('x:', 70000, '<x:pageMargins left="0.7"/>'))
book('ended.xlsx', sheet('x:', 40000, rows_after))
book('badrow.xlsx', sheet('', 70000, bad=60000))
book('damaged.xlsx', sheet('', 70000), damage=True)
sst = '<sst>' + ''.join('<si><t>Item {}</t></si>'.format(i) for i in range(2, 70001)) + '</sst>'
book('shared.xlsx', sheet('', 70000, shared=True), strings=sst)
book('badstrings.xlsx', sheet('', 70000, bad=60000, shared=True), strings=sst.replace('</t></si></sst>', '</si></sst>'))
)"));
    const struct {
        std::string file;
        int rows; // the last row, titles in row 1
    } good[] = {{"plain.xlsx", 70000}, {"prefixed.xlsx", 70000}, {"ended.xlsx", 40000}, {"shared.xlsx", 70000}};
    for (const auto& c : good) {
        SCOPED_TRACE(c.file);
        const Rows rows = imported(dir.file(c.file), dir.file(c.file + ".qtb"));
        // Titles plus records equal the last row number: 70000 rows are one title row and 69999
        // records.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(rows[0], (std::vector<std::string>{"Имя", "Число", "№ записи"}));
        // Sheet row i sits at rows[i - 1] and is record i - 1, so row 2 must read "Item 2", "2",
        // "1". ASSERT_EQ leaves the test at the first wrong row instead of reporting tens of
        // thousands.
        for (int i = 2; i <= c.rows; ++i)
            ASSERT_EQ(rows[i - 1], (std::vector<std::string>{"Item " + std::to_string(i), std::to_string(i),
                                                              std::to_string(i - 1)}));
    }
    // The messages separate the two kinds of damage: text that inflates but is not well-formed XML
    // is a mismatched tag, while compressed bytes that do not inflate properly make the part
    // unreadable.
    const struct {
        std::string file, message;
    } bad[] = {
        {"badrow.xlsx", "часть «xl/worksheets/sheet1.xml» — не XML (mismatched tag)."},
        {"damaged.xlsx", "часть «xl/worksheets/sheet1.xml» не читается."},
        // The shared strings, read while the sheet inflates, are refused first.
        {"badstrings.xlsx", "часть «xl/sharedStrings.xml» — не XML (mismatched tag)."},
    };
    for (const auto& c : bad) {
        CsvImport::Source s;
        try {
            CsvImport::examine(dir.file(c.file), s);
            ADD_FAILURE() << c.file;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Layout);
            EXPECT_EQ(std::string(e.what()), "Файл «" + dir.file(c.file) + "» — не книга XLSX: " + c.message);
        }
    }
}
