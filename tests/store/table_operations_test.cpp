#include "GridRows.h"
#include "StoreError.h"
#include "TableFile.h"
#include "OperationsFixture.h"

#include <gtest/gtest.h>

using namespace morvane;
using tablefile::field;

namespace {

const std::string NumberTitle(qtb::RecordNumberTitle);

std::vector<std::string> headers(const GridData& g)
{
    std::vector<std::string> out;
    for (int c = 0; c < g.columnCount(); ++c)
        out.push_back(g.header(c));
    return out;
}

std::vector<double> widths(const GridData& g)
{
    std::vector<double> out;
    for (int c = 0; c < g.columnCount(); ++c)
        out.push_back(g.columnChars(c));
    return out;
}

const Rows OneEmptyRow5 = {{"", "", "", "", ""}};
} // namespace

class TableOperationsTest : public OperationsFixture {};

TEST_F(TableOperationsTest, MainHeaderGivesOneColumnPerFieldInUseAndTheNumberColumn)
{
    // Fields 1, 2 and 5 in use; a title longer than its size widens its column.
    const Header h = tablefile::header({field("Code", 6), field("Name of the goods", 5), field("Unused", 40, false),
                                        field("Unused 4", 7, false), field(" Price", 10)});
    const std::string path = writeTable("goods.qtb", h);
    openMain(path);

    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ws.MainTable.FieldsInUse, 3);
    EXPECT_EQ(ws.MainTable.RecordLength, 6 + 5 + 10 + 15);
    EXPECT_EQ(ws.MainTable.Titles[1], fitWidth("Name of the goods", 30));
    EXPECT_EQ(ws.MainTable.Sizes[4], "10  ");
    EXPECT_EQ(ws.MainTable.InUse[2], "0");
    EXPECT_TRUE(ws.MainTable.StreamOpen());
    EXPECT_EQ(view.MainHeaderRevision, 1u);
    EXPECT_EQ(view.LinkedHeaderRevision, 0u);
    EXPECT_EQ(headers(view.Grid1), (std::vector<std::string>{"Code", "Name of the goods", "Price", NumberTitle}));
    // In characters: the larger of size and title; the number column as 70 pixels at 8 a character.
    EXPECT_EQ(widths(view.Grid1), (std::vector<double>{6, 17, 10, 8.75}));
    // The titles in use as read, trailing blanks and all, as the search list shows them.
    EXPECT_EQ(ws.MainTable.titlesInUse(),
              (std::vector<std::string>{fitWidth("Code", 30), fitWidth("Name of the goods", 30), fitWidth(" Price", 30)}));
}

TEST_F(TableOperationsTest, LinkedHeaderFillsTheLinkedGridAndTheSumList)
{
    openMain(writeTable("main.qtb", tablefile::header({field("Code", 6), field("Name", 20)})));

    const Header child = tablefile::header({field("Code", 6, true, "*PK"), field("Qty", 8), field("Unused", 5, false),
                                            field("Supplier name here", 3)});
    EXPECT_TRUE(ops.loadLinkedHeader(writeTable("child.qtb", child)));
    EXPECT_EQ(ws.LinkedTable.FieldsInUse, 3);
    EXPECT_EQ(ws.LinkedTable.RecordLength, 6 + 8 + 3 + 15);
    EXPECT_EQ(headers(view.Grid2), (std::vector<std::string>{"Code", "Qty", "Supplier name here", NumberTitle}));
    EXPECT_EQ(widths(view.Grid2), (std::vector<double>{6, 8, 18, 8.75}));
    EXPECT_EQ(ws.LinkedTable.titlesInUse(),
              (std::vector<std::string>{fitWidth("Code", 30), fitWidth("Qty", 30), fitWidth("Supplier name here", 30)}));
    // The main table's header is as it was loaded.
    EXPECT_EQ(view.MainHeaderRevision, 1u);
    EXPECT_EQ(view.LinkedHeaderRevision, 1u);
    EXPECT_EQ(headers(view.Grid1).size(), 3u);
}

TEST_F(TableOperationsTest, FileThatIsNoTableIsRefusedAndTheSlotKeepsItsHeader)
{
    openMain(writeTable("main.qtb", tablefile::header({field("Code", 6), field("Name", 20)})));
    const TableSlot::Texts titles = ws.MainTable.titles8();
    const std::string notTable = dir.file("notes.qtb");
    TempDir::write(notTable, "Just some text, not a table at all.");

    EXPECT_FALSE(ops.loadMainHeader(notTable));
    EXPECT_EQ(shown, std::vector<std::string>{NotQtbMessage});
    EXPECT_EQ(ws.MainTable.titles8(), titles);
    EXPECT_EQ(ws.MainTable.FieldsInUse, 2);
    EXPECT_TRUE(ws.MainTable.StreamOpen()); // the stream stays open on the refused file
    EXPECT_EQ(headers(view.Grid1), (std::vector<std::string>{"Code", "Name", NumberTitle}));
}

TEST_F(TableOperationsTest, UnknownMarkerEndsTheHeaderAndLaterFieldsAreNotInUse)
{
    // A table with all eight fields in use is loaded first, so nothing of it
    // may survive in the descriptors the second header leaves unread.
    openMain(writeTable("eight.qtb", tablefile::header({field("F1", 1), field("F2", 1), field("F3", 1), field("F4", 1),
                                                   field("F5", 1), field("F6", 1), field("F7", 1), field("F8", 1)})));
    // Fields 3 and 4 are flagged in use, but field 3's marker is unknown.
    std::string bytes = tablefile::bytes(
        tablefile::header({field("A", 4), field("B", 5), field("C", 6, false), field("D", 7, false)}), {{"a1", "b1"}});
    bytes.replace(3 + 2 * 38, 4, "*XX1");
    bytes.replace(3 + 3 * 38, 4, "*PL1");
    const std::string path = dir.file("odd.qtb");
    TempDir::write(path, bytes);
    openMain(path);

    EXPECT_EQ(ws.MainTable.FieldsInUse, 2);
    EXPECT_EQ(ws.MainTable.RecordLength, 4 + 5 + 15);
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(ws.MainTable.InUse[k], "0") << "field " << k + 1;
    EXPECT_EQ(headers(view.Grid1), (std::vector<std::string>{"A", "B", NumberTitle}));

    // Its records are read with the two fields' layout.
    ops.listAll();
    EXPECT_EQ(rows(view.Grid1), (Rows{{"a1", "b1", "1"}}));
}

TEST_F(TableOperationsTest, SizeThatIsNoNumberStopsTheLoadAndChangesNothing)
{
    openMain(writeTable("main.qtb", tablefile::header({field("Code", 6), field("Name", 20)})));
    Header bad = tablefile::header({field("X", 3), field("Y", 3)});
    bad[1].Size = "2x";
    EXPECT_THROW(ops.loadMainHeader(writeTable("bad.qtb", bad)), StoreError);
    EXPECT_EQ(ws.MainTable.FieldsInUse, 2);
    EXPECT_EQ(ws.MainTable.RecordLength, 6 + 20 + 15);
    EXPECT_EQ(trim(ws.MainTable.Titles[0]), "Code");
    EXPECT_EQ(headers(view.Grid1), (std::vector<std::string>{"Code", "Name", NumberTitle}));
}

// Field 1 is always in use: a header without it, among them a table cut
// before field 1's in-use flag, is refused with the table's name, and the
// slot keeps the table loaded before.
TEST_F(TableOperationsTest, HeaderWhoseFieldOneIsNotInUseIsRefused)
{
    const std::string whole = tablefile::bytes(tablefile::header({field("A", 4), field("B", 5)}), {{"a", "b"}});
    std::string flagged = whole;
    flagged[3 + 3] = '0';
    std::string marker = whole;
    marker.replace(3, 3, "*XY");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"field 1 flagged 0", flagged},
        {"an unknown marker in descriptor 1", marker},
        {"cut after the file tag", whole.substr(0, 3)},
        {"cut after field 1's marker", whole.substr(0, 6)},
    };
    for (const auto& c : cases) {
        for (const Workspace::Slot s : {Workspace::Slot::Main, Workspace::Slot::Linked}) {
            openMain(writeTable("main.qtb", tablefile::header({field("Code", 6), field("Name", 20)})));
            ws.closeLinked();
            const std::string path = dir.file("cut.qtb");
            TempDir::write(path, c.bytes);
            try {
                s == Workspace::Slot::Main ? ops.loadMainHeader(path) : ops.loadLinkedHeader(path);
                ADD_FAILURE() << c.what << ": loaded";
            } catch (const StoreError& e) {
                const std::string m = e.what();
                EXPECT_TRUE(m.find("«" + path + "»") != std::string::npos && m.find("поле 1") != std::string::npos)
                    << c.what << ": " << m;
            }
            EXPECT_EQ(ws.MainTable.FieldsInUse, 2) << c.what;
            EXPECT_EQ(ws.MainTable.RecordLength, 6 + 20 + 15) << c.what;
            EXPECT_EQ(ws.LinkedTable.FieldsInUse, 0) << c.what;
            EXPECT_EQ(headers(view.Grid1), (std::vector<std::string>{"Code", "Name", NumberTitle})) << c.what;
        }
    }
}

TEST_F(TableOperationsTest, LinkedDescriptorsGiveTheKeyAndAFileOfTheMainNameIsRefused)
{
    openMain(writeTable("main.qtb", tablefile::header({field("Code", 6), field("Name", 20)})));
    const std::string child = writeTable("child.qtb", tablefile::header({field("Code", 6, true, "*PK"), field("Qty", 8)}));

    ops.attachLinkedTable("  " + child + " ");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ws.LinkKeyTitle, fitWidth("Code", 30));
    EXPECT_EQ(ws.LinkKeySize, "6   ");
    EXPECT_EQ(ws.LinkedTable.InUse[1], "1");
    EXPECT_EQ(ws.LinkedTable.Titles[1], fitWidth("Qty", 30));
    EXPECT_TRUE(ws.LinkedTable.StreamOpen());
    EXPECT_TRUE(ops.linkHolds());

    // Same bare name in another folder: refused before anything is opened.
    ws.closeLinked();
    std::filesystem::create_directory(dir.path() / "other");
    const std::string twin = dir.file("other/main.qtb");
    TempDir::write(twin, tablefile::bytes(tablefile::header({field("Code", 6, true, "*PK")}), {}));
    ws.LinkKeyTitle.clear();
    ops.attachLinkedTable(twin);
    EXPECT_EQ(shown, std::vector<std::string>{"Нельзя! Файл с таким именем уже выбран в качестве главного."});
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
    EXPECT_EQ(ws.LinkKeyTitle, "");

    // A table without a key field leaves the key empty; a key whose size differs does not link.
    ops.attachLinkedTable(writeTable("plain.qtb", tablefile::header({field("Code", 6)})));
    EXPECT_EQ(ws.LinkKeyTitle, "");
    EXPECT_FALSE(ops.linkHolds());
    ops.attachLinkedTable(writeTable("wide.qtb", tablefile::header({field("Code", 7, true, "*PK")})));
    EXPECT_EQ(trim(ws.LinkKeyTitle), "Code");
    EXPECT_FALSE(ops.linkHolds());
}

TEST_F(TableOperationsTest, BrowseListsEveryLiveRecordWithGapsForDeletedOnes)
{
    const Header h = tablefile::header({field("Code", 6), field("Name", 20), field("Unit", 4)});
    openMain(writeTable("t.qtb", h, {{"1001", "Nails", "kg"}, {"1002", "Screws", "pk"}, {"1003", "Paint white", "l"},
                                {"1004", "Glue", "l"}, {"1005", "Oil", ""}},
                   {2, 4}));
    view.Grid1.addRow();
    view.Grid1.addRow();
    view.Grid1.setCurrentRow(3);

    ops.listAll();
    EXPECT_EQ(rows(view.Grid1), (Rows{{"1001", "Nails", "kg", "1"}, {"1003", "Paint white", "l", "3"},
                                      {"1005", "Oil", "", "5"}}));
    EXPECT_EQ(ws.ListedCount, 3);
    EXPECT_EQ(view.Grid1.currentRow(), 1);
    EXPECT_TRUE(ws.MainTable.StreamOpen());
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
}

TEST_F(TableOperationsTest, NothingListedLeavesOneEmptyDataRow)
{
    const Header h = tablefile::header({field("A", 5), field("B", 5), field("C", 5), field("D", 5)});
    struct Case {
        const char* name;
        Rows records;
        std::set<int> deleted;
    };
    const Case cases[] = {
        {"a new table", {}, {}},
        {"every record deleted", {{"x", "y", "z", "w"}, {"x2", "y2", "z2", "w2"}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openMain(writeTable("t.qtb", h, c.records, c.deleted));
        // Whatever the grid showed before is gone, every cell of it.
        const std::string_view full[] = {"1", "2", "3", "4", "5"};
        view.Grid1.setLastRow(full, 5);
        view.Grid1.addRow();
        view.Grid1.setLastRow(full, 5);
        ops.listAll();
        EXPECT_EQ(rows(view.Grid1), OneEmptyRow5);
        EXPECT_EQ(ws.ListedCount, 0);

        view.Grid1.setLastRow(full, 5);
        ops.listFound("A", "x", view.Mode);
        EXPECT_EQ(rows(view.Grid1), OneEmptyRow5);
        EXPECT_EQ(ws.ListedCount, 0);
    }
}

TEST_F(TableOperationsTest, SearchMatchesByModeIncludingTheRecordNumber)
{
    // 25 records, record 11 deleted: "Name" is "item n" ("Item n" for n = 7),
    // "Group" alternates, two fields share the title "Tag", and "Pair" is "ab"
    // but for record 12.
    Rows records;
    for (int n = 1; n <= 25; ++n)
        records.push_back({n == 7 ? "Item 7" : "item " + std::to_string(n), n % 2 ? "odd" : "even",
                           n == 3 ? "red" : "", n == 4 ? "red" : "", n == 12 ? "ab c" : "ab"});
    const Header h = tablefile::header(
        {field("Name", 10), field("Group", 5), field("Tag", 5), field("Tag", 5), field("Pair", 4)});
    openMain(writeTable("t.qtb", h, records, {11}));

    std::vector<std::string> allButTwelve;
    for (int n = 1; n <= 25; ++n)
        if (n != 11 && n != 12)
            allButTwelve.push_back(std::to_string(n));

    using Mode = DataViewData::SearchMode;
    struct Case {
        Mode mode;
        std::string column, value;
        std::vector<std::string> expected; // record numbers listed
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {Mode::Contains, NumberTitle, "1", {"1", "10", "12", "13", "14", "15", "16", "17", "18", "19", "21"}},
        {Mode::Equals, NumberTitle, "1", {"1"}},
        {Mode::Equals, NumberTitle, "11", none}, // deleted
        {Mode::Contains, "Name", "item 2", {"2", "20", "21", "22", "23", "24", "25"}},
        {Mode::Contains, "Name", "tem 7", {"7"}}, // part of a word
        {Mode::Equals, "Name", "item 7", none},   // letter case differs
        {Mode::Equals, "Name", "Item 7", {"7"}},
        {Mode::Equals, "Name", "item", none},
        {Mode::Equals, "Group", "odd", {"1", "3", "5", "7", "9", "13", "15", "17", "19", "21", "23", "25"}},
        {Mode::Equals, "Tag", "red", {"3", "4"}}, // either field of the title
        {Mode::Equals, "Pair", "ab", allButTwelve},
        {Mode::Equals, "Pair", "abc", none}, // an inner blank differs
        {Mode::Contains, "Pair", "b c", {"12"}},
        {Mode::Contains, "Nothing", "item", none},
        {Mode::Contains, "Name", "zzz", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column + " / " + c.value);
        view.Mode = c.mode;
        ops.listFound(c.column, c.value, view.Mode);
        if (c.expected.empty()) {
            EXPECT_EQ(rows(view.Grid1), (Rows{{"", "", "", "", "", ""}}));
        } else {
            EXPECT_EQ(numbers(view.Grid1), c.expected);
            // k listed records give k + 1 rows.
            EXPECT_EQ(view.Grid1.rowCount(), static_cast<int>(c.expected.size()) + 1);
        }
        EXPECT_EQ(ws.ListedCount, static_cast<long long>(c.expected.size()));
    }

    // The listed rows hold the decoded values of the fields in use.
    view.Mode = Mode::Equals;
    ops.listFound("Name", "item 12", view.Mode);
    EXPECT_EQ(rows(view.Grid1), (Rows{{"item 12", "even", "", "", "ab c", "12"}}));
}

TEST_F(TableOperationsTest, SearchOnTheLinkColumnTakesTheLastMatchAsLinkValue)
{
    const Header h = tablefile::header({field("Name", 10), field("Code", 6)});
    openMain(writeTable("main.qtb", h, {{"nails", "1001"}, {"screws", "1002"}, {"nails big", "1003"}}));
    ws.LinkKeyTitle = fitWidth("Code", 30);
    view.Mode = DataViewData::SearchMode::Contains;

    ws.LinkValue = "old";
    ops.listFound("Name", "nails", view.Mode);
    EXPECT_EQ(ws.LinkValue, "old"); // not the link column

    ops.listFound("Code", "100", view.Mode);
    EXPECT_EQ(ws.LinkValue, "1003");

    ws.LinkValue = "kept";
    ops.listFound("Code", "2000", view.Mode);
    EXPECT_EQ(ws.LinkValue, "kept"); // no match, nothing taken
}

class LinkTest : public TableOperationsTest {
protected:
    void SetUp() override
    {
        // The link field is the parent's last field in use.
        openMain(writeTable("parent.qtb",
                       tablefile::header({field("Name", 12), field("Unused", 3, false), field("Unit", 3),
                                          field("Code", 6)}),
                       {{"nails", "kg", "1001"}, {"screws", "pk", "1002"}, {"glue", "l", ""}, {"paint", "l", "1003"}}));
        attach(writeTable("child.qtb",
                     tablefile::header({field("Code", 6, true, "*PK"), field("Qty", 8), field("Code", 6)}),
                     {{"1001", "40", "x"}, {"1001", "12,5", "y"}, {"1003", "20", "1001"}, {"1001", "100", "z"}},
                     {4}));
        ops.listAll();
    }
};

// The link takes "Code" from the current row, here 1001, and lists the child's matches: records 1
// and 2 through the key field, record 3 through its last field. Record 4 holds 1001 as well, but
// is deleted.
TEST_F(LinkTest, FollowingARowListsItsLinkedRecords)
{
    view.Grid1.setCurrentRow(1);
    ops.listLinkedForCurrentRow();
    EXPECT_EQ(ws.LinkColumn, "Code");
    EXPECT_EQ(ws.LinkValue, "1001");
    // Either field titled like the key may hold it.
    EXPECT_EQ(rows(view.Grid2), (Rows{{"1001", "40", "x", "1"}, {"1001", "12,5", "y", "2"}, {"1003", "20", "1001", "3"}}));
    EXPECT_TRUE(ws.LinkedTable.StreamOpen());
    const long long listed = ws.ListedCount;

    // A parent without linked records: one empty row.
    view.Grid1.setCurrentRow(2);
    ops.listLinkedForCurrentRow();
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", "", ""}}));

    // An empty link column: nothing listed, every cell empty.
    view.Grid1.setCurrentRow(1);
    // Row 1 is followed once more to fill the grid: after row 2 it was blank already, and its
    // emptying could not be seen.
    ops.listLinkedForCurrentRow();
    view.Grid1.setCurrentRow(3);
    ops.listLinkedForCurrentRow();
    EXPECT_EQ(ws.LinkValue, "");
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", "", ""}}));
    EXPECT_EQ(ws.ListedCount, listed);
}

TEST_F(LinkTest, NothingIsFollowedWhileNoLinkedTableIsAttached)
{
    view.Grid1.setCurrentRow(1);
    ops.listLinkedForCurrentRow();
    const Rows shown = rows(view.Grid2);
    ASSERT_EQ(shown.size(), 3u);

    // A former link's value and a file that is gone must not be reached, and
    // the former link's records are no longer shown.
    ws.LinkOn = false;
    ws.closeLinked();
    // The slot keeps its path when the stream is closed, so the file can still be named here.
    std::filesystem::remove(ws.LinkedTable.Path);
    // With the link off the missing file raises no error; with the link on, as in the next test,
    // it does.
    ops.listLinkedForCurrentRow();
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", "", ""}}));
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
}

TEST_F(LinkTest, LinkedListingOfAMissingFileFailsAfterEmptyingTheGrid)
{
    view.Grid1.setCurrentRow(1);
    ops.listLinkedForCurrentRow();
    ws.closeLinked();
    std::filesystem::remove(ws.LinkedTable.Path);
    // Row 4 has the code 1003, so the linked records have to be read, while the stream is closed
    // and the file gone. The grid is blanked before that failure, so the records of code 1001 do
    // not stay on show beside another row.
    view.Grid1.setCurrentRow(4);
    EXPECT_THROW(ops.listLinkedForCurrentRow(), StoreError);
    EXPECT_EQ(rows(view.Grid2), (Rows{{"", "", "", ""}}));
}

TEST_F(TableOperationsTest, ListingReadsLargeTablesWhole)
{
    // Records of 1000 bytes: the listing's reads cross many buffer boundaries.
    const Header h = tablefile::header({field("Value", 985)});
    Rows records;
    for (int n = 1; n <= 3000; ++n)
        records.push_back({"v" + std::to_string(n) + std::string(n % 7, 'x') + "end"});
    openMain(writeTable("big.qtb", h, records, {1000, 2999}));
    ops.listAll();
    ASSERT_EQ(ws.ListedCount, 2998);
    int r = 1;
    for (int n = 1; n <= 3000; ++n) {
        if (n == 1000 || n == 2999)
            continue;
        ASSERT_EQ(view.Grid1.cell(r, 0), records[n - 1][0]) << "record " << n;
        ASSERT_EQ(view.Grid1.cell(r, 1), std::to_string(n));
        ++r;
    }
}

TEST_F(TableOperationsTest, ListingStopsAtTheFirstSlotThatHoldsNoRecordAndSaysWhere)
{
    const Header h = tablefile::header({field("Name", 10)});
    const std::string whole = tablefile::bytes(h, {{"one"}, {"two"}, {"three"}}, {3});
    const std::size_t length = 10 + 15;
    const std::string cutBeforeEnd = whole.substr(0, whole.size() - 3); // records 1 to 3, no end tag
    struct Case {
        std::string what;
        std::string bytes;
        std::string damagedAfter; // "" when the table reads as whole
    };
    const std::vector<Case> cases{
        {"zero bytes instead of the end tag", cutBeforeEnd + std::string(200, '\0'), "3"},
        {"a newline instead of the end tag", cutBeforeEnd + "\n\n\n\n", "3"},
        {"garbage in record 3's place", whole.substr(0, 307 + 2 * length) + std::string(length, 'x') + "*SE", "2"},
        {"more than a record of zero bytes after the end tag", whole + std::string(length + 1, '\0'), "3"},
        // What an append cut short leaves: the end, then at most one record's bytes.
        {"a newline after the end tag", whole + "\n", ""},
        {"a record's bytes after the end tag", whole + std::string(length, '\0'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        ws.closeMain();
        const std::string path = dir.file("t.qtb");
        TempDir::write(path, c.bytes);
        openMain(path);
        ops.listAll();
        EXPECT_EQ(numbers(view.Grid1), (std::vector<std::string>{"1", "2"}));
        if (c.damagedAfter.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].rfind("Файл «" + path + "» повреждён после записи № " + c.damagedAfter + " ", 0), 0u)
                << shown[0];
        }
    }
}

TEST_F(TableOperationsTest, ListingOfASparseFileOfGigabytesStopsAtItsZeroBytes)
{
    const Header h = tablefile::header({field("Name", 10)});
    const std::string path = writeTable("sparse.qtb", h, {{"one"}, {"two"}});
    // Records, then five gigabytes of zero bytes that take no room on disk.
    std::filesystem::resize_file(path, 5LL << 30);
    openMain(path);
    ops.listAll();
    EXPECT_EQ(numbers(view.Grid1), (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("повреждён после записи № 2"), std::string::npos) << shown[0];
}

TEST_F(TableOperationsTest, TableStaysHeldFromOpenToTheNextTableAcrossListings)
{
    const Header h = tablefile::header({field("Name", 10)});
    const std::string path = writeTable("t.qtb", h, {{"one"}, {"two"}});
    openMain(path);
    const Table* held = &ws.MainTable.table();
    // Another program takes the name away: the listings go on reading the
    // table this copy holds, they never close it to open it again.
    std::filesystem::rename(path, dir.file("elsewhere.qtb"));
    TempDir::write(path, tablefile::bytes(h, {{"other"}}));
    ops.listAll();
    ops.listFound("Name", "two", view.Mode);
    EXPECT_EQ(numbers(view.Grid1), (std::vector<std::string>{"2"}));
    EXPECT_EQ(&ws.MainTable.table(), held);
    EXPECT_TRUE(FileStream::isHeld(dir.file("elsewhere.qtb")));
    EXPECT_FALSE(FileStream::isHeld(path));
}
