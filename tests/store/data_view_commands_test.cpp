/*
 * Checks the total of a grid column and the commands that fill the main grid: show everything,
 * check and run a search, and list again after a change. Apart from the totals and the mode
 * toggle, the tests run on real table files and share two objects: the workspace, which holds the
 * stored search, the show-all flag and the link key, and the view, which holds the two grids. A
 * command changes the workspace, lists the main grid through the table operations, and the linked
 * grid then follows the current main row or the stored key. Expected rows end with the record
 * number, and an emptied grid reads as one row of blank cells.
 */
#include "GridRows.h"
#include "DataViewCommands.h"
#include "StoreError.h"
#include "OperationsFixture.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using tablefile::field;

TEST(SumColumn, AddsEveryDataRowOrRefusesTheWholeColumn)
{
    GridData g(3);
    // A reset grid already has one empty row, so the first data row goes into it and only the
    // later ones add a row. An addRow for the first as well would leave a blank row on top, and
    // its empty value would refuse the total.
    auto fill = [&](const Rows& data) {
        g.reset();
        for (std::size_t r = 0; r < data.size(); ++r) {
            if (r > 0)
                g.addRow();
            std::vector<std::string_view> cells(data[r].begin(), data[r].end());
            g.setLastRow(cells.data(), static_cast<int>(cells.size()));
        }
    };
    const std::string notAll = "Ошибка! Не все значения поля - числа!";
    // Folds the result into one string, so that a total and a refusal can be compared the same
    // way. A result with both texts set fails here, and one with neither comes back as an empty
    // string, which matches no expectation below.
    const auto total = [&](int column, char separator) {
        const ColumnSum sum = sumColumn(g, column, separator);
        EXPECT_TRUE(sum.Total.empty() || sum.Refusal.empty());
        return sum.Refusal.empty() ? sum.Total : "refused: " + sum.Refusal;
    };
    fill({{"a", "12,5", "1"}, {"b", "7,5", "2"}});
    EXPECT_EQ(total(1, ','), "20");
    EXPECT_EQ(total(2, ','), "3");
    EXPECT_EQ(total(0, ','), "refused: Запись № 1: «a» — не число");
    EXPECT_EQ(total(-1, ','), "refused: " + notAll); // no column chosen
    // The grid has columns 0 to 2, so 3 is the first index past the end. No single record is at
    // fault, hence the general message.
    EXPECT_EQ(total(3, ','), "refused: " + notAll);

    // A comma or a point, grouped thousands: the one number rule, whatever
    // the separator the total is written with.
    fill({{"a", "12,25", "4"}, {"b", "7.5", "9"}, {"c", "1 250,00", "11"}, {"d", "2\xA0" "000", "12"}});
    // 12,25 + 7,5 + 1250 + 2000 = 3269,75. The last value is grouped with the byte A0, the
    // no-break space of Windows-1251.
    EXPECT_EQ(total(1, ','), "3269,75");
    EXPECT_EQ(total(1, '.'), "3269.75");

    // The first record whose value is no number is named, by its number.
    fill({{"a", "1", "3"}, {"b", "", "8"}, {"c", "x", "9"}});
    // The bad value stands in the second row, but the message says 8, taken from the row's last
    // cell. The «x» of record 9 is not mentioned, as the first bad value decides.
    EXPECT_EQ(total(1, ','), "refused: Запись № 8: значение пусто — не число");
    fill({{"a", "1", "3"}, {"b", "1e3", "8"}, {"c", "", "9"}});
    // An exponent is not part of the number rule, though the usual C conversions would read 1e3 as
    // 1000.
    EXPECT_EQ(total(1, ','), "refused: Запись № 8: «1e3» — не число");
    fill({{"a", "1", "3"}, {"\xC0", " \xEA\xE3 ", "17"}});
    EXPECT_EQ(total(0, ','), "refused: Запись № 3: «a» — не число");
    EXPECT_EQ(total(1, ','), "refused: Запись № 17: «кг» — не число"); // in UTF-8, trimmed

    // 308 nines are just under 1e308 and fit a double, whose largest value is about 1.8e308. Two
    // of them make about 2e308, so each value passes alone and only the sum is refused.
    const std::string huge(308, '9');
    fill({{"a", huge, "1"}, {"b", huge, "2"}});
    EXPECT_EQ(total(1, ','), "refused: " + notAll); // the total overflows a double

    // Exact decimals: no drift of binary fractions.
    fill({{"a", "0,1", "1"}, {"b", "-0,1", "2"}});
    EXPECT_EQ(total(1, ','), "0");
    fill({{"a", "0,1", "1"}, {"b", "0,2", "2"}, {"c", "0,000001", "3"}});
    EXPECT_EQ(total(1, ','), "0,300001");

    g.reset(); // nothing listed: one empty row
    EXPECT_EQ(total(1, ','), "refused: " + notAll);
}

// Gives each test a main table with a deleted record and a child table keyed on its "Code". Listed
// main records are numbered 1, 3 and 4, so a mix-up of row and record number shows. The child has
// two records for 1001, one for 1003 and none for 1002.
class DataViewCommandsTest : public OperationsFixture {
protected:
    void SetUp() override
    {
        // "Code" is the link field; record 2 is deleted.
        ops.loadMainHeader(writeTable("main.qtb", tablefile::header({field("Name", 12), field("Code", 6)}),
                                      {{"nails", "1001"}, {"gone", "1009"}, {"screws", "1002"}, {"nails big", "1003"}},
                                      {2}));
        childPath = writeTable("child.qtb", tablefile::header({field("Code", 6, true, "*PK"), field("Qty", 8)}),
                               {{"1001", "40"}, {"1003", "20"}, {"1001", "12,5"}});
    }
    // Kept out of SetUp, so that a test can also run with no linked table.
    void attach() { OperationsFixture::attach(childPath); }

    std::string childPath;
};

TEST_F(DataViewCommandsTest, ShowAllListsEverythingAndFollowsTheFirstRow)
{
    attach();
    // A search is stored beforehand to show that it isn't applied: with it, "screws" would be
    // missing from the rows below.
    ws.SearchColumn = "Name";
    ws.SearchValue = "nails";
    showAll(ws, ops);
    EXPECT_TRUE(ws.ShowAll);
    EXPECT_EQ(rows(view.Grid1), (Rows{{"nails", "1001", "1"}, {"screws", "1002", "3"}, {"nails big", "1003", "4"}}));
    EXPECT_EQ(ws.ListedCount, 3);
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "1"}, {"1001", "12,5", "3"}}));
    // The stored search stays.
    EXPECT_EQ(ws.SearchColumn, "Name");
    EXPECT_EQ(ws.SearchValue, "nails");
}

TEST_F(DataViewCommandsTest, SearchChecksComeInOrderAndClearShowAllFirst)
{
    struct Case {
        std::string column, value;
        std::string expected;
    };
    // With both texts empty the column is the one reported, so it is checked before the value.
    // Blanks count as empty in either, and an empty result means the search may run.
    const Case cases[] = {
        {"", "", NoSearchColumn},
        {"   ", "nails", NoSearchColumn},
        {fitWidth("Name", 30), "", NoSearchValue},
        {fitWidth("Name", 30), " \t ", NoSearchValue},
        {fitWidth("Name", 30), " nails ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.column + "] [" + c.value + "]");
        // Set again for every case, since the flag must be cleared even when the check refuses the
        // search.
        ws.ShowAll = true;
        EXPECT_EQ(checkSearch(ws, c.column, c.value), c.expected);
        EXPECT_FALSE(ws.ShowAll);
    }
}

TEST_F(DataViewCommandsTest, SearchStoresTheTrimmedTextsAndListsTheMatches)
{
    attach();
    showAll(ws, ops);
    view.Mode = DataViewData::SearchMode::Contains;
    search(ws, view, ops, fitWidth("Name", 30), "  nails ");
    EXPECT_EQ(ws.SearchColumn, "Name");
    EXPECT_EQ(ws.SearchValue, "nails");
    EXPECT_EQ(rows(view.Grid1), (Rows{{"nails", "1001", "1"}, {"nails big", "1003", "4"}}));
    EXPECT_EQ(ws.ListedCount, 2);
    // The linked grid follows the first match, the current row.
    EXPECT_EQ(view.Grid1.currentRow(), 1);
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "1"}, {"1001", "12,5", "3"}}));

    // A search without matches must also clear what followed the earlier one: the linked grid and
    // the link key, which still held 1001.
    search(ws, view, ops, fitWidth("Name", 30), "bolts");
    EXPECT_EQ(rows(view.Grid1), (Rows{{"", "", ""}}));
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", ""}}));
    EXPECT_EQ(ws.LinkValue, "");
}

TEST_F(DataViewCommandsTest, SearchOnTheLinkColumnEndsWithTheFirstRowsLinkedRecords)
{
    attach();
    view.Mode = DataViewData::SearchMode::Contains;
    // "100" is contained in 1001, 1002 and 1003. The deleted record's 1009 holds it too but is not
    // listed, hence three rows.
    search(ws, view, ops, fitWidth("Code", 30), "100");
    EXPECT_EQ(rows(view.Grid1).size(), 3u);
    EXPECT_EQ(ws.LinkColumn, "Code");
    EXPECT_EQ(ws.LinkValue, "1001"); // listLinkedForCurrentRow took the current row's key after the last match's
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "1"}, {"1001", "12,5", "3"}}));
}

TEST_F(DataViewCommandsTest, SearchOpensNoLinkedFileWhileNoneIsAttached)
{
    // A key read from a file that was then refused, and a path left from before.
    ws.LinkKeyTitle = fitWidth("Code", 30);
    ws.LinkOn = false;
    // No such file is created, so the key title and the path together must not be enough to open
    // it; LinkOn decides.
    ws.LinkedTable.Path = dir.file("missing.qtb");
    view.Mode = DataViewData::SearchMode::Equals;
    EXPECT_NO_THROW(search(ws, view, ops, fitWidth("Code", 30), "1002"));
    EXPECT_EQ(rows(view.Grid1), (Rows{{"screws", "1002", "3"}}));
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
}

TEST_F(DataViewCommandsTest, SearchOfAMissingMainFileFailsWithTheGridsEmptied)
{
    attach();
    showAll(ws, ops);
    // Closed before the removal, because an open stream could go on reading a removed file. The
    // search then has to open the path again and fails.
    ws.closeMain();
    std::filesystem::remove(ws.MainTable.Path);
    EXPECT_THROW(search(ws, view, ops, fitWidth("Name", 30), "nails"), StoreError);
    EXPECT_EQ(rows(view.Grid1), (Rows{{"", "", ""}}));
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", ""}}));
}

TEST_F(DataViewCommandsTest, TheListingShownIsAllAfterShowAllElseTheSearchElseNone)
{
    struct Case {
        bool showAll;
        std::string column, value;
        MainListing::Kind expected; // listingShown
        MainListing::Kind search;   // searchShown
    };
    // ShowAll outranks the stored search in listingShown, while searchShown ignores the flag. A
    // column without a value is no search, so the rows are kept as they are.
    const Case cases[] = {
        {true, "Name", "nails", MainListing::Kind::All, MainListing::Kind::Found},
        {true, "", "", MainListing::Kind::All, MainListing::Kind::Kept},
        {false, "Name", "nails", MainListing::Kind::Found, MainListing::Kind::Found},
        {false, "Name", "", MainListing::Kind::Kept, MainListing::Kind::Kept},
        {false, "", "", MainListing::Kind::Kept, MainListing::Kind::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column + "=" + c.value);
        ws.ShowAll = c.showAll;
        ws.SearchColumn = c.column;
        ws.SearchValue = c.value;
        EXPECT_EQ(listingShown(ws).What, c.expected);
        const MainListing search = searchShown(ws);
        EXPECT_EQ(search.What, c.search);
        if (c.search == MainListing::Kind::Found) {
            EXPECT_EQ(search.Column, c.column);
            EXPECT_EQ(search.Value, c.value);
        }
    }
}

TEST_F(DataViewCommandsTest, ARelistingListsWhatItIsGivenKeepsSortAndFilterAndTheLinkedGridFollows)
{
    attach();
    showAll(ws, ops);
    // Names descending, only those holding "nails".
    view.Grid1.setSort(0, true);
    view.Grid1.setFilter("nails");
    view.Mode = DataViewData::SearchMode::Equals;
    // Descending order puts "nails big" before "nails", and the filter hides "screws". The current
    // row is then record 4, whose key 1003 has one child record.
    const Rows bigFirst = {{"nails big", "1003", "4"}, {"nails", "1001", "1"}};
    const Rows bigsChildren = {{"1003", "20", "2"}};

    struct Case {
        const char* what;
        Relisting relisting;
        Rows main, linked;
    };
    const auto with = [](MainListing main, bool byKey = false) {
        Relisting r;
        r.Main = std::move(main);
        r.LinkedByKey = byKey;
        return r;
    };
    const Case cases[] = {
        {"all", with({MainListing::Kind::All, {}, {}}), bigFirst, bigsChildren},
        {"a search", with({MainListing::Kind::Found, "Name", "nails"}), {{"nails", "1001", "1"}},
         {{"1001", "40", "1"}, {"1001", "12,5", "3"}}},
        {"a record by its number", with(recordListing(4)), {{"nails big", "1003", "4"}}, bigsChildren},
        // The linked grid lists the key it listed, not the current row's.
        {"kept, linked by its key", with({}, true), bigFirst, {{"1001", "40", "1"}, {"1001", "12,5", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the full listing. The kept case needs this most, as the case
        // before it leaves only record 4 in the grid.
        ops.listAll();
        ws.LinkColumn = "Code";
        // The stored key differs from the key of the first row shown, 1003, so the linked rows
        // tell whether the grid followed the row or the key.
        ws.LinkValue = "1001";
        int repaints = 0;
        Relisting r = c.relisting;
        r.Repaint = [&] { ++repaints; };
        relist(ws, view, ops, r);
        EXPECT_EQ(repaints, 1);
        EXPECT_EQ(rows(view.Grid1), c.main);
        EXPECT_EQ(view.Grid1.sortColumn(), 0);
        EXPECT_EQ(view.Grid1.filterText(), "nails");
        EXPECT_EQ(rows(view.Grid2), c.linked);
    }

    // Kept with a row to select: the rows stay and that row is selected.
    Relisting select;
    // Rows count from 1 in the order shown, so row 2 is "nails" with key 1001, not record 2.
    select.SelectRow = 2;
    relist(ws, view, ops, select);
    EXPECT_EQ(rows(view.Grid1), bigFirst);
    EXPECT_EQ(view.Grid1.currentRow(), 2);
    EXPECT_TRUE(view.Grid1.rowSelected());
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "1"}, {"1001", "12,5", "3"}}));

    // Relisted with a row to select past the last row shown: the last, and
    // the linked grid follows it; the grid records what it lists.
    Relisting pastTheEnd;
    pastTheEnd.Main = {MainListing::Kind::All, {}, {}};
    // The filter leaves two rows, so 9 comes down to 2.
    pastTheEnd.SelectRow = 9;
    relist(ws, view, ops, pastTheEnd);
    EXPECT_EQ(rows(view.Grid1), bigFirst);
    EXPECT_EQ(view.Grid1.currentRow(), 2);
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "1"}, {"1001", "12,5", "3"}}));
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);
    EXPECT_EQ(rowOfRecord(view.Grid1, 1), 2);
    EXPECT_EQ(rowOfRecord(view.Grid1, 2), 0); // not shown under the filter

    // Emptied, with no table held: both grids emptied and nothing opened.
    ws.closeMain();
    // With both streams closed, the checks at the end can tell that emptying the grids did not
    // open either file again.
    ws.closeLinked();
    Relisting emptied;
    emptied.Main.What = MainListing::Kind::Emptied;
    relist(ws, view, ops, emptied);
    EXPECT_EQ(rows(view.Grid1), (Rows{{"", "", ""}}));
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", ""}}));
    EXPECT_EQ(ws.ListedCount, 0);
    EXPECT_FALSE(ws.MainTable.StreamOpen());
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
}

TEST(DataViewMode, TogglesBetweenContainsAndEquals)
{
    DataViewData view;
    EXPECT_EQ(view.Mode, DataViewData::SearchMode::Contains);
    toggleMode(view);
    EXPECT_EQ(view.Mode, DataViewData::SearchMode::Equals);
    toggleMode(view);
    EXPECT_EQ(view.Mode, DataViewData::SearchMode::Contains);
}
