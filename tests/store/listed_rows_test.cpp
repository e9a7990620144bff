// A listed grid keeps where each record starts and reads its cells from the
// held table. These tests hold it to the grid that the record walk fills cell
// by cell: the same rows, the same cells, on whole, cut and damaged files, and
// the same rows after the commands that write, refuse or close the table.
#include "GridRows.h"
#include "RecordCommands.h"
#include "StoreError.h"
#include "OperationsFixture.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace morvane;
using tablefile::replaced;
using tablefile::field;
using tablefile::replaced;
using Slot = Workspace::Slot;

namespace {

// What the grid holds when every cell of every live record the walk stops at
// is decoded into it, keeping the rows for which `keep` holds; one empty row
// when none is kept.
Rows walked(Table& table, const RecordLayout& layout, int columns,
            const std::function<bool(const std::vector<std::string>&)>& keep)
{
    Rows out;
    if (!table.isEmpty()) {
        QtbFile::RecordWalker w = table.walk(layout);
        while (w.next()) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < layout.Fields.size(); ++i)
                row.push_back(w.value(i));
            row.push_back(w.number());
            row.resize(static_cast<std::size_t>(columns));
            if (keep(row))
                out.push_back(row);
        }
    }
    if (out.empty())
        out.emplace_back(static_cast<std::size_t>(columns));
    return out;
}

const Header Goods = tablefile::header({field("Name", 10), field("Unused", 4, false), field("Note", 5)});
constexpr int GoodsLength = 10 + 5 + 15;
const std::string Whole = tablefile::bytes(
    Goods, {{"alpha", "a"}, {"beta", "b"}, {"gamma", "c"}, {"delta", "d"}, {"ab cd", "e"}}, {2});

std::size_t recordAt(int n)
{
    return 307 + static_cast<std::size_t>(n - 1) * GoodsLength;
}
} // namespace

class ListedRowsTest : public OperationsFixture {
protected:
    Rows walkedMain(const std::function<bool(const std::vector<std::string>&)>& keep)
    {
        return walked(ws.MainTable.table(), ws.MainTable.layout(), view.Grid1.columnCount(), keep);
    }
};

TEST_F(ListedRowsTest, ListingsAnswerTheCellsOfTheWalkOnWholeCutAndDamagedFiles)
{
    const std::string trailing = "\x01\x02";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"whole", Whole},
        {"no records", tablefile::bytes(Goods, {})},
        {"all deleted", tablefile::bytes(Goods, {{"x", "y"}, {"z", "w"}}, {1, 2})},
        // Cut inside the last record's number, inside its first field, and after its tag.
        {"cut in the number", Whole.substr(0, recordAt(6) - 4)},
        {"cut in a field", Whole.substr(0, recordAt(5) + 7)},
        {"cut after a tag", Whole.substr(0, recordAt(5) + 5)},
        // A zero byte ends an item; a tag that is no tag lists as a live record.
        {"zero in a field", replaced(Whole, recordAt(3) + 6, std::string(1, '\0'))},
        {"garbage tag", replaced(Whole, recordAt(4), "XY#?")},
        {"garbage number", replaced(Whole, recordAt(4) + GoodsLength - 8, "1x 4")},
        {"bytes after the end tag", Whole + trailing + "*SE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".qtb");
        TempDir::write(path, c.bytes);
        openMain(path);

        ops.listAll();
        EXPECT_EQ(rows(view.Grid1), walkedMain([](auto&) { return true; }));

        // A search on a field and one on the record number, in both modes.
        view.Mode = DataViewData::SearchMode::Contains;
        ops.listFound("Name", "a", view.Mode);
        EXPECT_EQ(rows(view.Grid1), walkedMain([](auto& r) { return r[0].find('a') != std::string::npos; }));
        view.Mode = DataViewData::SearchMode::Equals;
        ops.listFound(std::string(qtb::RecordNumberTitle), "4", view.Mode);
        EXPECT_EQ(rows(view.Grid1), walkedMain([](auto& r) { return r[2] == "4"; }));
        ws.closeMain();
    }
}

TEST_F(ListedRowsTest, TheTestTablesListAsTheWalkDecodesThem)
{
    for (const char* name : {"sklad.qtb", "postavki.qtb"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        std::filesystem::copy_file(std::string(MORVANE_TEST_DATA) + "/" + name, path);
        openMain(path);
        ops.listAll();
        const Rows all = walkedMain([](auto&) { return true; });
        ASSERT_GT(all.size(), 1u);
        EXPECT_EQ(rows(view.Grid1), all);
        EXPECT_EQ(ws.ListedCount, static_cast<long long>(all.size()));
        // Read from the last row up, then from the top again: the cache gives
        // back each row's own cells whatever the order.
        for (int r = view.Grid1.rowCount() - 1; r >= 1; --r)
            EXPECT_EQ(std::string(view.Grid1.cell(r, 0)), all[static_cast<std::size_t>(r - 1)][0]);
        EXPECT_EQ(rows(view.Grid1), all);
    }
}

// Tens of thousands of records over several read chunks: a listing of all of
// them keeps runs between deleted records, a search matching every other record
// keeps a place a row; both answer every row as the walk does, in any order.
TEST_F(ListedRowsTest, BigListingsAnswerEveryRowWhetherKeptInRunsOrARowAtATime)
{
    std::vector<std::vector<std::string>> records;
    std::set<int> deleted;
    for (int n = 1; n <= 40000; ++n) {
        records.push_back({"n" + std::to_string(n), n % 2 ? "x" : "y"});
        if (n % 7 == 0 || (n > 30000 && n % 3 == 0))
            deleted.insert(n);
    }
    const std::string path = dir.file("big.qtb");
    TempDir::write(path, tablefile::bytes(Goods, records, deleted));
    openMain(path);

    const auto check = [&](const Rows& wanted) {
        ASSERT_EQ(rows(view.Grid1), wanted);
        const int last = view.Grid1.rowCount() - 1;
        for (int r : {last, 1, last / 2, last / 2 + 1, last / 2 - 1, 2, last - 1})
            EXPECT_EQ(std::string(view.Grid1.cell(r, 0)), wanted[static_cast<std::size_t>(r - 1)][0]) << "row " << r;
        for (int r = last; r >= 1; r -= 97)
            EXPECT_EQ(std::string(view.Grid1.cell(r, 2)), wanted[static_cast<std::size_t>(r - 1)][2]) << "row " << r;
    };
    ops.listAll();
    check(walkedMain([](auto&) { return true; }));
    view.Mode = DataViewData::SearchMode::Equals;
    ops.listFound("Note", "x", view.Mode);
    check(walkedMain([](auto& r) { return r[1] == "x"; }));
    view.Mode = DataViewData::SearchMode::Contains;
    ops.listFound("Name", "9", view.Mode);
    check(walkedMain([](auto& r) { return r[0].find('9') != std::string::npos; }));
}

TEST_F(ListedRowsTest, ALinkedListingFollowsTheKeyAsTheWalkDoes)
{
    const Header parent = tablefile::header({field("Kod", 5), field("Name", 10)});
    const Header child = tablefile::header({field("Kod", 5, true, "*PK"), field("Summa", 8)});
    const std::string p = dir.file("p.qtb"), c = dir.file("c.qtb");
    TempDir::write(p, tablefile::bytes(parent, {{"A", "first"}, {"B", "second"}}));
    TempDir::write(c, tablefile::bytes(child, {{"A", "1"}, {"B", "2"}, {"A", "3"}, {"A", "4"}}, {3}));
    openMain(p);
    ops.attachLinkedTable(c);
    ws.LinkOn = true;
    ops.loadLinkedHeader(c);
    ops.listAll();
    for (int row : {1, 2}) {
        view.Grid1.setCurrentRow(row);
        ops.listLinkedForCurrentRow();
        const std::string key(view.Grid1.cell(row, 0));
        EXPECT_EQ(rows(view.Grid2), walked(ws.LinkedTable.table(), ws.LinkedTable.layout(), 3,
                                           [&](auto& r) { return r[0] == key; }));
    }
    EXPECT_EQ(rows(view.Grid2), (Rows{{"B", "2", "2"}}));
}

TEST_F(ListedRowsTest, RowsStayAsListedUntilTheNextListingAndFollowEveryWrite)
{
    const Header parent = tablefile::header({field("Kod", 5), field("Name", 10)});
    const Header child = tablefile::header({field("Kod", 5, true, "*PK"), field("Summa", 8)});
    const std::string p = dir.file("p.qtb"), c = dir.file("c.qtb");
    TempDir::write(p, tablefile::bytes(parent, {{"A", "first"}, {"B", "second"}, {"C", "third"}}));
    TempDir::write(c, tablefile::bytes(child, {{"A", "1"}, {"A", "2"}, {"C", "3"}}));
    openMain(p);
    RecordCommands rc(ws, view, ops, [this](const std::string& m) { shown.push_back(m); });
    ASSERT_TRUE(rc.Attach(c));
    ws.ShowAll = true;
    ops.listAll();
    ops.listLinkedForCurrentRow();
    const Rows children = {{"A", "1", "1"}, {"A", "2", "2"}};
    ASSERT_EQ(rows(view.Grid2), children);

    // A linked delete repaints before it relists: the deleted record is still
    // on screen then, with its cells, and gone after.
    view.Grid2.setCurrentRow(2);
    Rows atRepaint;
    rc.Delete(Slot::Linked, c, [&] { atRepaint = rows(view.Grid2); });
    EXPECT_EQ(atRepaint, children);
    EXPECT_EQ(rows(view.Grid2), (Rows{{"A", "1", "1"}}));

    // A refused main delete (linked records shown) leaves every cell.
    const Rows parents = rows(view.Grid1);
    rc.Delete(Slot::Main, c, {});
    ASSERT_EQ(shown.back(), "Есть записи в связанной таблице!");
    EXPECT_EQ(rows(view.Grid1), parents);

    // An edit saved: the row shows the record as written, listed again.
    view.Grid1.setCurrentRow(3);
    std::optional<RecordEdit> edit = rc.Edit(Slot::Main, c);
    ASSERT_TRUE(edit);
    rc.Save(*edit, {"C", "changed"});
    EXPECT_EQ(rows(view.Grid1), (Rows{{"C", "changed", "3"}}));

    // A write through the table under a listing that is not relisted: the
    // cells read afterwards are the file's, never a row cached before it.
    ops.listAll();
    ASSERT_EQ(std::string(view.Grid1.cell(1, 1)), "first");
    ASSERT_TRUE(ws.MainTable.table().change(ws.MainTable.layout(), 1, {"A", "rewritten"}));
    EXPECT_EQ(std::string(view.Grid1.cell(1, 1)), "rewritten");
    EXPECT_EQ(rows(view.Grid1), walkedMain([](auto&) { return true; }));
}

TEST_F(ListedRowsTest, ASmallListingKeepsItsCellsWhenItsTableIsLetGoAndABigOneEmptiesThem)
{
    // A bigger listing than the kept size would take the memory the index saves.
    const int big = static_cast<int>(TableRows::KeptOnClose) + 1;
    std::vector<std::vector<std::string>> records;
    for (int i = 1; i <= big; ++i)
        records.push_back({"v" + std::to_string(i), "n"});
    for (int count : {3, big}) {
        SCOPED_TRACE(count);
        const std::string path = dir.file("t" + std::to_string(count) + ".qtb");
        TempDir::write(path, tablefile::bytes(Goods, std::vector<std::vector<std::string>>(records.begin(), records.begin() + count)));
        openMain(path);
        ops.listAll();
        const GridData copy = view.Grid1;
        const Rows before = rows(view.Grid1);
        ws.closeMain(); // as the main window does before it opens another table
        EXPECT_EQ(view.Grid1.rowCount(), count + 1);
        EXPECT_EQ(copy.rowCount(), count + 1);
        if (count == 3) {
            EXPECT_EQ(rows(view.Grid1), before);
            EXPECT_EQ(rows(copy), before);
        } else {
            EXPECT_EQ(view.Grid1.cell(1, 0), "");
            EXPECT_EQ(copy.cell(big, 2), "");
        }
        // The file is no longer held, so it can be opened again.
        EXPECT_NO_THROW(Table::open(path));
    }
}

TEST(ListedGridData, RowBookkeepingAndCellEditsMatchAGridOfCells)
{
    TempDir dir;
    const std::string path = dir.file("t.qtb");
    TempDir::write(path, Whole);
    Workspace ws;
    ws.MainTable.Path = path;
    ws.openStream(Slot::Main, path);
    ws.MainTable.InUse = {"1", "0", "1", "0", "0", "0", "0", "0"};
    ws.MainTable.Sizes = {"10", "4", "5", "20", "20", "20", "20", "20"};
    const RecordLayout layout = ws.MainTable.layout();

    // The same listing built both ways: cells set one by one, and by where each record starts.
    GridData cells(3), listed(3);
    listed.listFrom(ws.MainTable.listing(layout));
    const std::vector<std::array<std::string_view, 3>> values = {{"alpha", "a", "1"}, {"gamma", "c", "3"}};
    for (int i = 0; i < 2; ++i) {
        cells.setLastRow(values[i].data(), 3);
        cells.addRow();
        listed.setLastRecord(static_cast<std::int64_t>(recordAt(i == 0 ? 1 : 3)));
        listed.addRow();
    }
    for (GridData* g : {&cells, &listed}) {
        EXPECT_EQ(g->rowCount(), 4); // two records and the empty row after them
        g->removeLastRow();
    }
    EXPECT_EQ(rows(listed), rows(cells));
    EXPECT_EQ(rows(listed), (Rows{{"alpha", "a", "1"}, {"gamma", "c", "3"}}));

    // Fewer columns drop the cells beyond; more columns bring them back empty.
    for (GridData* g : {&cells, &listed}) {
        g->setColumnCount(2);
        g->setColumnCount(4);
    }
    EXPECT_EQ(rows(listed), rows(cells));
    EXPECT_EQ(listed.cell(1, 2), "");

    // Setting a cell turns the listing into cells and keeps the others.
    listed.setCell(2, 1, "z");
    cells.setCell(2, 1, "z");
    EXPECT_EQ(listed.listed(), nullptr);
    EXPECT_EQ(rows(listed), rows(cells));
}
