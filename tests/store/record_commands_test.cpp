/*
 * Runs the record commands (add, edit, save, delete, cell edit, key change, undo and redo) against
 * real table files and compares the files byte for byte. A test builds a table, opens it in the
 * main slot, lists it into a grid, places the current row and calls RecordCommands, which takes
 * the record number from that row. Add and Edit return a RecordEdit that Save later writes.
 * Workspace holds the open tables, edit modes and search, the view holds the grids, and messages
 * gather in one list the tests drain. The last tests interrupt writes at successive steps to check
 * that tables end up wholly before or wholly after.
 */
#include "FileStream.h"
#include "GridRows.h"
#include "Journal.h"
#include "Table.h"
#include "QtbFile.h"
#include "RecordCommands.h"
#include "StoreError.h"
#include "TableBuilder.h"
#include "TableBytes.h"
#include "OperationsFixture.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace morvane;
using Slot = Workspace::Slot;

namespace {
// Both ends are included, so range(1, 3) gives "1", "2", "3"; it gives nothing when from is above
// to.
std::vector<std::string> range(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back(std::to_string(i));
    return out;
}

// A record as this program writes it.
std::string record(const RecordLayout& layout, const QtbFile::Values& v, long long n, bool live = true)
{
    // The record is 4 + the field widths + 3 + 8 bytes, 15 more than its fields. The "1" or "0"
    // ending the mark is the live flag, so a delete changes the mark and leaves the rest in place.
    return std::string(live ? "*DN1" : "*DN0") + QtbFile::fieldBytes(layout, v) + "*NZ" + fitWidth(std::to_string(n), 8);
}

// The record number column stands after the columns of the fields in use: index 1 for one field, 2
// for two. The tests write to that cell to fake a row's number.
const std::string NumberTitle(qtb::RecordNumberTitle);
// A grid without records still has one row with an empty number cell, so an empty listing reads as
// one empty string and not as an empty vector.
const std::vector<std::string> None{""};
} // namespace

class RecordCommandsTest : public OperationsFixture {
protected:
    // Messages that would be shown to the user are pushed into the fixture's list instead, so a
    // test can compare their exact texts and order.
    RecordCommands rc{ws, view, ops, [this](const std::string& m) { shown.push_back(m); }};
    int repaints = 0;
    // Counting the calls lets a test tell the commands that repaint before relisting from those
    // that do not.
    std::function<void()> repaint = [this] { ++repaints; };

    // Parent and child for the linked table: the child's key "Kod" carries
    // the title and size of the parent's first field.
    const Header parentHeader = makeHeader({{"Kod", 5}, {"Name", 20}});
    // The final true makes the first field a key. Linking needs it: a child whose "Kod" has the
    // same size but is no key is refused further down.
    const Header childHeader = makeHeader({{"Kod", 5}, {"Summa", 10}}, true);

    std::string makeTable(const std::string& name, const Header& h, const std::vector<QtbFile::Values>& records = {})
    {
        const std::string path = dir.file(name);
        // The name may contain a folder, as in "other/parent.qtb", so the folder is made first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        createTable(path, h, records);
        return path;
    }

    std::vector<std::string> taken()
    {
        std::vector<std::string> out;
        // The swap empties the list, so each check covers just the messages since the previous
        // one. A test that forgets to drain it would see old messages in its next comparison.
        out.swap(shown);
        return out;
    }

    // The numbers stand for the edit kinds in their order: 0 none, 1 add, 2 edit, 3 delete. Both
    // slots are checked because starting a command in one must clear the mode of the other.
    void expectModes(int main, int linked)
    {
        EXPECT_EQ(ws.MainTable.EditMode, static_cast<EditKind>(main));
        EXPECT_EQ(ws.LinkedTable.EditMode, static_cast<EditKind>(linked));
    }

    std::vector<QtbFile::Values> numbered(int count, const std::string& prefix = "v")
    {
        std::vector<QtbFile::Values> out;
        for (int i = 1; i <= count; ++i)
            out.push_back(vals({prefix + std::to_string(i), "n" + std::to_string(i)}));
        return out;
    }

    // Parent A (two children), B (none), C (one child), attached and listed
    // with row 1 (A) current.
    struct Linked {
        std::string parent, child;
    };
    // Child records 1 and 2 belong to A and record 3 to C. EXPECT is used because the fatal ASSERT
    // macros return without a value and cannot stand in a function that returns a Linked. The
    // messages are drained, so callers start with an empty list.
    Linked attachChild()
    {
        Linked l;
        l.parent = makeTable("parent.qtb", parentHeader,
                             {vals({"A", "Alpha"}), vals({"B", "Beta"}), vals({"C", "Gamma"})});
        l.child = makeTable("child.qtb", childHeader, {vals({"A", "10"}), vals({"A", "20"}), vals({"C", "5"})});
        openMain(l.parent);
        ops.listAll();
        EXPECT_TRUE(rc.Attach(l.child));
        EXPECT_EQ(taken(), std::vector<std::string>{});
        return l;
    }
};

// ---- save: append ---------------------------------------------------------

TEST_F(RecordCommandsTest, AddAndSaveAppendByteExact)
{
    const Header h = makeHeader({{"A", 20}});
    const std::string path = makeTable("t.qtb", h);
    openMain(path);
    // The header is 307 bytes: 3 for "*SN" and 8 descriptors of 38. Offsets in these tests are 307
    // plus whole records, so record n starts at 307 + (n - 1) * the record length.
    const std::string header = TempDir::read(path).substr(0, 307);
    // Old texts are planted so that the check after Add proves the values were emptied and were
    // not empty from the start.
    ws.MainTable.Values = vals({"old", "old2"});

    struct Case {
        std::string typed;
        std::string stored; // the field's 20 bytes
        long long number;
    };
    // Field bytes are interleaved: the characters at odd places come first, then those at even
    // places. "abc" becomes "a", "c", "b". The value is trimmed before this and padded after it,
    // so the blanks stay at the end.
    const Case cases[] = {
        {"abc", fitWidth("acb", 20), 1},          // first record over the placeholder: 321 -> 345
        {"  de  ", fitWidth("de", 20), 2},        // blanks around a value are not stored; at 342
        {"", std::string(20, ' '), 3},            // an empty field is size blanks
        {"abcdefghijklmnopqrst", "acegikmoqsbdfhjlnprt", 4}, // fills the field, no blank after it
    };
    std::string expected = header;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
        ASSERT_TRUE(edit);
        expectModes(1, 0);
        EXPECT_EQ(ws.MainTable.Values, QtbFile::Values{}); // add empties all eight
        // The table has one field in use, so "hidden" must reach the slots' values but not the
        // file.
        rc.Save(*edit, vals({c.typed, "hidden"}), repaint);
        // Every append replaces the final "*SE" with a 35-byte record and writes the mark again,
        // so the expected file is the previous one without its end, the new record and "*SE".
        expected += "*DN1" + c.stored + "*NZ" + fitWidth(std::to_string(c.number), 8);
        EXPECT_EQ(TempDir::read(path), expected + "*SE");
        expectModes(0, 0);
        EXPECT_TRUE(edit->Written);
        EXPECT_EQ(edit->Number, c.number);
        // The same edit saved again (a second press) writes nothing.
        rc.Save(*edit, vals({"again"}), repaint);
        // The edit carries its own Written flag. That is what stops a second press from appending
        // the same record again under the next number.
        EXPECT_EQ(TempDir::read(path), expected + "*SE");
        // Both slots take the editor's texts, hidden rows included.
        EXPECT_EQ(ws.MainTable.Values[1], "hidden");
        EXPECT_EQ(ws.LinkedTable.Values[0], c.typed);
        // The grid shows the search for the saved record's number.
        EXPECT_EQ(ws.SearchColumn, NumberTitle);
        EXPECT_EQ(ws.SearchValue, std::to_string(c.number));
        EXPECT_EQ(numbers(view.Grid1), std::vector<std::string>{std::to_string(c.number)});
    }
    EXPECT_EQ(TempDir::read(path).size(), 307u + 4 * 35 + 3);
    // Four saves wrote and four repaints ran; the repeated saves passed the same callback but must
    // not have called it.
    EXPECT_EQ(repaints, 4);
    // A hand-made edit that names no record writes nothing either.
    RecordEdit noRecord;
    // Number and place are left at their defaults, so Save has no record to write to and must do
    // nothing rather than touch the start of the file.
    noRecord.Kind = EditKind::Edit;
    rc.Save(noRecord, vals({"x"}), repaint);
    EXPECT_EQ(TempDir::read(path), expected + "*SE");
    EXPECT_FALSE(noRecord.Written);
    EXPECT_EQ(taken(), std::vector<std::string>{});
}

TEST_F(RecordCommandsTest, AppendAfterADeletedLastRecordTakesTheNextNumber)
{
    const Header h = makeHeader({{"A", 20}});
    const std::string path = makeTable("t.qtb", h, {vals({"a"}), vals({"b"}), vals({"c"})});
    openMain(path);
    ops.listAll();
    view.Grid1.setCurrentRow(3);
    rc.Delete(Slot::Main, "", repaint);
    // Record 3 starts at 307 + 2 * 35 = 377. Only its mark has changed, and the record still takes
    // its place in the file.
    ASSERT_EQ(TempDir::read(path).substr(307 + 2 * 35, 4), "*DN0");

    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    rc.Save(*edit, vals({"d"}));
    const std::string bytes = TempDir::read(path);
    // The size shows that record 3 was not reused: four records of 35 bytes, and the new one is
    // number 4. Reusing the place or the number would make record numbers ambiguous.
    ASSERT_EQ(bytes.size(), 307u + 4 * 35 + 3);
    EXPECT_EQ(bytes.substr(307 + 3 * 35), record(layoutOf(h), vals({"d"}), 4) + "*SE");
}

TEST_F(RecordCommandsTest, FieldsNotInUseAreNeverWritten)
{
    Header h = makeHeader({{"A", 5}, {"B", 6}, {"C", 7}});
    // The descriptor keeps its title and size but is not in use, so the record has no room for it:
    // 5 + 7 + 15 = 27 bytes.
    h[1].InUse = "0";
    const std::string path = makeTable("t.qtb", h);
    openMain(path);
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    rc.Save(*edit, vals({"one", "HIDDEN", "three"}));
    // The third text must follow the first directly. "one" is stored as "oen" and "three" as
    // "trehe", and "HIDDEN" leaves no blanks behind.
    EXPECT_EQ(TempDir::read(path).substr(307), "*DN1" + fitWidth("oen", 5) + fitWidth("trehe", 7) + "*NZ1       *SE");
    EXPECT_EQ(view.Grid1.columnCount(), 3);
    EXPECT_EQ(column(view.Grid1, 1), std::vector<std::string>{"three"});
}

TEST_F(RecordCommandsTest, AppendThatWouldNeedANineDigitNumberWritesNothing)
{
    const Header h = makeHeader({{"A", 20}});
    const std::string path = makeTable("t.qtb", h, {vals({"a"})});
    std::string bytes = TempDir::read(path);
    // The last 8 bytes of a record are its number. After 99999999 the next would need nine digits,
    // which do not fit the field.
    bytes.replace(307 + 35 - 8, 8, "99999999");
    TempDir::write(path, bytes);
    openMain(path);
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    try {
        rc.Save(*edit, vals({"b"}));
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Limit);
    }
    // The limit must be noticed before the first byte goes out; otherwise the old "*SE" would
    // already be overwritten.
    EXPECT_EQ(TempDir::read(path), bytes);
    expectModes(1, 0); // the editor stays open for another try or "Назад"
    EXPECT_FALSE(edit->Written);
}

TEST_F(RecordCommandsTest, SaveIntoATableReplacedUnderTheProgramWritesNothing)
{
    const Header h = makeHeader({{"A", 20}});
    const std::string path = makeTable("t.qtb", h);
    openMain(path);
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    // Another program moves the table away, or writes a new file in its
    // place, while it is held: the held file has no name or another name.
    std::filesystem::rename(path, dir.file("moved.qtb"));
    try {
        rc.Save(*edit, vals({"abc"}));
        FAIL() << "saved";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Replaced);
        EXPECT_NE(std::string(e.what()).find("изменён"), std::string::npos) << e.what();
    }
    // 321 bytes is a table without records, so nothing was appended to the file that was moved.
    EXPECT_EQ(TempDir::read(dir.file("moved.qtb")).size(), 321u);

    // Now the path exists again with the same bytes but is a different file, so comparing names or
    // contents is not enough to notice the swap.
    TempDir::write(path, TempDir::read(dir.file("moved.qtb")));
    EXPECT_THROW(rc.Save(*edit, vals({"abc"})), StoreError);
    EXPECT_EQ(TempDir::read(path).size(), 321u);
    EXPECT_EQ(TempDir::read(dir.file("moved.qtb")).size(), 321u);
    expectModes(1, 0); // nothing written: the editor stays open
}

TEST_F(RecordCommandsTest, ASaveWhoseRelistingFailsIsDoneAndNeverWrittenTwice)
{
    const Header h = makeHeader({{"A", 20}});
    const std::string path = makeTable("t.qtb", h, {vals({"a"})});
    openMain(path);
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    // The repaint runs between the write and the relisting.
    EXPECT_THROW(rc.Save(*edit, vals({"b"}), [] { throw std::runtime_error("no repaint"); }), std::runtime_error);
    const std::string written = TempDir::read(path);
    EXPECT_EQ(written.substr(307 + 35), record(layoutOf(h), vals({"b"}), 2) + "*SE");
    EXPECT_TRUE(edit->Written);
    EXPECT_EQ(edit->Number, 2);
    expectModes(0, 0);
    rc.Save(*edit, vals({"b"}));
    EXPECT_EQ(TempDir::read(path), written);
}

// ---- edit ---------------------------------------------------------------

TEST_F(RecordCommandsTest, EditLoadsTheRecordAndSaveChangesOnlyItsFields)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const std::string path = makeTable("t.qtb", h, numbered(3));
    openMain(path);
    ops.listAll();
    view.Grid1.setCurrentRow(2);
    // The last six texts have no field in this table. They make visible that Edit replaces only
    // the first two.
    ws.MainTable.Values = vals({"x", "y", "z3", "z4", "z5", "z6", "z7", "z8"});

    std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
    ASSERT_TRUE(edit);
    expectModes(2, 0);
    EXPECT_EQ(edit->Slot, Slot::Main);
    EXPECT_EQ(edit->Kind, EditKind::Edit);
    EXPECT_EQ(edit->Number, 2);
    // Only the fields in use are read; the rest keep what they held.
    EXPECT_EQ(ws.MainTable.Values, vals({"v2", "n2", "z3", "z4", "z5", "z6", "z7", "z8"}));

    const std::string before = TempDir::read(path);
    rc.Save(*edit, vals({" changed ", "note"}));
    std::string expected = before;
    // Record 2 starts at 307 + 45, and its fields follow the 4-byte mark: 20 + 10 = 30 bytes. The
    // mark, the number and the other records must stay as they were.
    expected.replace(307 + 45 + 4, 30, QtbFile::fieldBytes(layoutOf(h), vals({"changed", "note"})));
    EXPECT_EQ(TempDir::read(path), expected);
    expectModes(0, 0);
    EXPECT_EQ(ws.SearchValue, "2");
    EXPECT_EQ(numbers(view.Grid1), std::vector<std::string>{"2"});
    EXPECT_EQ(column(view.Grid1, 0), std::vector<std::string>{"changed"});
}

TEST_F(RecordCommandsTest, EditOfAllEightFieldsLoadsAllEight)
{
    const Header h = makeHeader({{"F1", 3}, {"F2", 4}, {"F3", 5}, {"F4", 6}, {"F5", 7}, {"F6", 8}, {"F7", 9}, {"F8", 10}});
    // The eighth text is 7 characters in a field of 10 and others contain inner blanks, so reading
    // must undo the interleaving and trim the padding without touching the blanks inside.
    const QtbFile::Values v = vals({"a", "bb", "ccc", "dddd", "ee ee", "ff ff", "ggg gg", "hhhhhhh"});
    openMain(makeTable("t.qtb", h, {v}));
    ops.listAll();
    ASSERT_TRUE(rc.Edit(Slot::Main, ""));
    EXPECT_EQ(ws.MainTable.Values, v);
}

TEST_F(RecordCommandsTest, EditAfterSearchRelistsByRecordNumber)
{
    struct Case {
        DataViewData::SearchMode mode;
        std::vector<std::string> listed;
    };
    // The saved record is looked up by number with the current search mode. For record 1 of 25,
    // "contains" also matches 10 to 19 and 21, while "equals" finds just the record itself.
    std::vector<std::string> contains{"1"};
    for (const auto& n : range(10, 19))
        contains.push_back(n);
    contains.push_back("21");
    const Case cases[] = {{DataViewData::SearchMode::Contains, contains},
                          {DataViewData::SearchMode::Equals, {"1"}}};
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const std::string path = makeTable("t.qtb", h, numbered(25));
    openMain(path);
    for (const Case& c : cases) {
        view.Mode = c.mode;
        ops.listAll();
        ASSERT_EQ(numbers(view.Grid1), range(1, 25));
        std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
        ASSERT_TRUE(edit);
        // The values are saved back as loaded, so both rounds see the same 25 records and differ
        // only in the search mode.
        rc.Save(*edit, ws.MainTable.Values);
        EXPECT_EQ(numbers(view.Grid1), c.listed);
    }
}

TEST_F(RecordCommandsTest, SavedEditWritesTheRecordTheEditorWasFilledFrom)
{
    // Two records carry number 2: the editor shows the one at its computed
    // place, and the save writes that one, whatever the grid's row says by then.
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const RecordLayout layout = layoutOf(h);
    const std::string path = makeTable("t.qtb", h);
    // Both records say 2, and the second stands at the computed place of record 2, 307 + 45. The
    // lookup tries that place first, so "second" is the one loaded.
    TempDir::write(path, TempDir::read(path).substr(0, 307) + record(layout, vals({"first"}), 2) +
                             record(layout, vals({"second"}), 2) + "*SE");
    openMain(path);
    ops.listAll();
    view.Grid1.setCurrentRow(2);
    std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
    ASSERT_TRUE(edit);
    EXPECT_EQ(ws.MainTable.Values[0], "second");
    // The grid now claims record 1 for that row. Save must go by the place kept in the edit, or it
    // would write to the first record.
    view.Grid1.setCell(2, 2, "1");
    rc.Save(*edit, vals({"changed", "n"}));
    EXPECT_EQ(TempDir::read(path), TempDir::read(path).substr(0, 307) + record(layout, vals({"first"}), 2) +
                                       record(layout, vals({"changed", "n"}), 2) + "*SE");
    expectModes(0, 0);
}

TEST_F(RecordCommandsTest, SavedEditOfARecordChangedSinceWritesNothing)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const std::string path = makeTable("t.qtb", h, numbered(3));
    openMain(path);
    ops.listAll();
    std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
    ASSERT_TRUE(edit);
    // Another program renumbered the record the editor was filled from.
    std::string bytes = TempDir::read(path);
    // These 8 bytes are the number of record 1, the record loaded from the first row. The place is
    // unchanged but now carries number 7, so writing there could overwrite somebody else's record.
    bytes.replace(307 + 45 - 8, 8, fitWidth("7", 8));
    TempDir::write(path, bytes);
    EXPECT_THROW(rc.Save(*edit, vals({"new", "values"})), StoreError);
    EXPECT_EQ(TempDir::read(path), bytes);
    expectModes(2, 0);
    EXPECT_FALSE(edit->Written);
}

TEST_F(RecordCommandsTest, AnEditOfARecordAnotherProgramChangedMeanwhileIsRefusedNamingWhatChanged)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const RecordLayout layout = layoutOf(h);
    struct Case {
        const char* what;
        // The fields the other program left in the record, while the editor was filled with "v1"
        // and "n1". The message is built from the difference, so an unchanged field must not
        // appear in it.
        QtbFile::Values now;
        bool live;
        std::string message;
    };
    // A deleted record is reported as deleted even if its fields are equal; when they differ too,
    // both facts go into one message. Field bytes are Windows-1251 and the message shows them as
    // UTF-8, as «Болт» does.
    const std::vector<Case> cases = {
        {"one field", vals({"v1", "other"}), true,
         "Запись № 1 изменена другой программой, пока вы её правили: «Note» было «n1», стало «other». "
         "Ваши изменения не записаны."},
        {"two fields", vals({"\xc1\xee\xeb\xf2", ""}), true, // «Болт»
         "Запись № 1 изменена другой программой, пока вы её правили: «Name» было «v1», стало «Болт»; "
         "«Note» было «n1», стало «». Ваши изменения не записаны."},
        {"deleted", vals({"v1", "n1"}), false,
         "Запись № 1 удалена другой программой, пока вы её правили. Ваши изменения не записаны."},
        {"deleted and changed", vals({"gone", "n1"}), false,
         "Запись № 1 удалена другой программой, пока вы её правили, и изменена: «Name» было «v1», стало «gone». "
         "Ваши изменения не записаны."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's name is the file's name, so each case starts from its own file with two fresh
        // records.
        const std::string path = makeTable(std::string(c.what) + ".qtb", h, numbered(2));
        openMain(path);
        ops.listAll();
        std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
        ASSERT_TRUE(edit);
        // Another program, which takes no lock, writes record 1 in place.
        std::string bytes = TempDir::read(path);
        // The whole record is replaced with the same length and number, so only the comparison
        // with the texts loaded into the editor can notice the change.
        bytes.replace(307, layout.RecordLength, record(layout, c.now, 1, c.live));
        TempDir::write(path, bytes);
        try {
            rc.Save(*edit, vals({"mine", "mine"}));
            ADD_FAILURE() << "saved over the other program's record";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Changed);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(TempDir::read(path), bytes);
        EXPECT_FALSE(edit->Written);
        // Keeping the mode lets the user copy or retry the typed values; leaving edit mode would
        // throw them away.
        expectModes(2, 0); // the editor stays open with the user's values
        ws.closeMain();
    }
}

TEST_F(RecordCommandsTest, EditRefusals)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    struct Case {
        const char* what;
        std::vector<QtbFile::Values> records; // empty: a new table
        std::string cell;                     // the current row's number cell
        // The patch is applied to the file before it is opened, and the number cell is set after
        // the listing. Together they fake a grid that is out of step with the table.
        std::function<void(std::string&)> patch;
    };
    // The cases cover the ways a number can lead nowhere: no number, no records, a place past the
    // end, number 0, a deleted record, and a place now taken by record 7 with no other record 2 in
    // the file.
    const Case cases[] = {
        {"no record in the row", numbered(3), "", {}},
        {"table without records", {}, "1", {}},
        {"number beyond the end", numbered(3), "4", {}},
        {"number 0", numbered(3), "0", {}},
        {"record deleted after the listing", numbered(3), "2",
         [](std::string& b) { b.replace(307 + 45, 4, "*DN0"); }},
        {"another record at the place and none numbered n further on", numbered(3), "2",
         [](std::string& b) { b.replace(307 + 2 * 45 - 8, 8, fitWidth("7", 8)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = makeTable("t.qtb", h, c.records);
        if (c.patch) {
            std::string bytes = TempDir::read(path);
            c.patch(bytes);
            TempDir::write(path, bytes);
        }
        openMain(path);
        ops.listAll();
        // Row 1 is the current row and column 2 is the number column, because two fields are in
        // use.
        view.Grid1.setCell(1, 2, c.cell);
        ws.MainTable.Values = vals({"keep"});
        // Planted so that the check below shows a main edit clearing the linked slot's mode, even
        // when the edit itself is refused.
        ws.LinkedTable.EditMode = EditKind::Add;
        EXPECT_FALSE(rc.Edit(Slot::Main, ""));
        EXPECT_EQ(taken(), std::vector<std::string>{"Нет записей для редактирования!"});
        // A refused edit must not leave half-loaded values behind, so the texts present before the
        // call have to survive.
        EXPECT_EQ(ws.MainTable.Values, vals({"keep"}));
        expectModes(2, 0); // set before the checks
        ws.closeMain();
    }
}

TEST_F(RecordCommandsTest, EditFindsTheRecordNumberedNWhenItIsAwayFromItsPlace)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    const RecordLayout layout = layoutOf(h);
    // Records numbered 1, 5, 2: record 2 is not at its computed place.
    const std::string path = makeTable("t.qtb", h);
    // Record 2's computed place, 307 + 45, holds record 5. The real record 2 follows one record
    // later, so the search has to go on from the computed place.
    TempDir::write(path, TempDir::read(path).substr(0, 307) + record(layout, vals({"one"}), 1) +
                             record(layout, vals({"five"}), 5) + record(layout, vals({"two"}), 2) + "*SE");
    openMain(path);
    ops.listAll();
    ASSERT_EQ(numbers(view.Grid1), (std::vector<std::string>{"1", "5", "2"}));

    view.Grid1.setCurrentRow(3);
    ASSERT_TRUE(rc.Edit(Slot::Main, ""));
    EXPECT_EQ(ws.MainTable.Values[0], "two");

    // Record 5's place lies beyond the end of the file: it is found from the start.
    view.Grid1.setCurrentRow(2);
    // The place of record 5 would be 307 + 4 * 45 = 487, but the file ends at 445. The lookup then
    // starts over from the first record and finds it at 352.
    ASSERT_TRUE(rc.Edit(Slot::Main, ""));
    EXPECT_EQ(ws.MainTable.Values[0], "five");
}

TEST_F(RecordCommandsTest, EditWithANumberCellThatIsNoNumberIsAnError)
{
    openMain(makeTable("t.qtb", makeHeader({{"Name", 20}}), {vals({"a"})}));
    ops.listAll();
    // With a single field the number column has index 1. Text there is an error and not a refusal,
    // unlike an empty cell, which means the row has no record.
    view.Grid1.setCell(1, 1, "abc");
    EXPECT_THROW(rc.Edit(Slot::Main, ""), StoreError);
}

// ---- main delete -------------------------------------------------------------

TEST_F(RecordCommandsTest, DeleteRelistsAndSelectsTheRowAfterOrAtTheEndTheRowBefore)
{
    const Header h = makeHeader({{"Name", 20}, {"Note", 10}});
    struct Case {
        const char* what;
        std::string search; // value searched in "Name" ("содержит"), or none
        int showAll;
        int row;                          // current row when deleting
        std::vector<std::string> listed;  // afterwards
        int current; // the whole row selected
    };
    // ShowAll decides first, then a stored search; without either the grid is left as it was. With
    // search "a" the rows are records 1, 3 and 5, so row 2 is record 3 and deleting it lists 1 and
    // 5 with row 2 current.
    const Case cases[] = {
        // The record after the deleted one takes its row.
        {"all shown", "", 1, 5, {"1", "2", "3", "4", "6"}, 5},
        {"all shown, the last row", "", 1, 6, range(1, 5), 5},
        {"search stored", "a", 0, 2, {"1", "5"}, 2},
        {"search stored, the last row", "a", 0, 3, {"1", "3"}, 2},
        {"search stored, then all shown", "a", 1, 2, {"1", "2", "4", "5", "6"}, 2},
        // Nothing relisted: the deleted record stays shown and the row after
        // it is selected, the row before at the end.
        {"neither", "", 0, 5, range(1, 6), 6},
        {"neither, first row", "", 0, 1, range(1, 6), 2},
        {"neither, last row", "", 0, 6, range(1, 6), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = makeTable("t.qtb", h,
                                           {vals({"a1"}), vals({"b2"}), vals({"a3"}), vals({"b4"}), vals({"a5"}), vals({"b6"})});
        openMain(path);
        // A search left from the previous case would make the "neither" cases relist, so both
        // parts are cleared before the listing.
        ws.SearchColumn.clear();
        ws.SearchValue.clear();
        ops.listAll();
        if (!c.search.empty()) {
            ops.listFound("Name", c.search, view.Mode);
        }
        // Set after the listing on purpose: "search stored, then all shown" needs the search
        // results in the grid and the flag on at the same time.
        ws.ShowAll = c.showAll;
        view.Grid1.setCurrentRow(c.row);
        // The number is read before the delete, because afterwards the row may show another
        // record. The offset below is computed from it: record 3 starts at 307 + 2 * 45 = 397.
        const std::string deleted(view.Grid1.cell(c.row, 2));
        const std::string before = TempDir::read(path);

        rc.Delete(Slot::Main, "", repaint);
        expectModes(3, 0);
        // The row is remembered before the relisting so that the selection can return to it, or to
        // the last row when the list has become shorter.
        EXPECT_EQ(ws.SavedRow, c.row);
        std::string expected = before;
        expected.replace(307 + (std::stoll(deleted) - 1) * 45, 4, "*DN0");
        EXPECT_EQ(TempDir::read(path), expected);
        EXPECT_EQ(numbers(view.Grid1), c.listed);
        EXPECT_EQ(view.Grid1.currentRow(), c.current);
        EXPECT_TRUE(view.Grid1.rowSelected());
        EXPECT_EQ(taken(), std::vector<std::string>{});
        ws.closeMain();
    }
}

TEST_F(RecordCommandsTest, DeleteRefusalsWriteNothing)
{
    const Header h = makeHeader({{"Name", 20}});
    struct Case {
        const char* what;
        std::vector<QtbFile::Values> records;
        std::string cell;
        std::vector<std::string> messages;
    };
    // A table without records is passed over silently even though the cell names record 1, while
    // an unknown number in a table with records gives the message.
    const Case cases[] = {
        {"no record in the row", {vals({"a"})}, "", {"Нет записей для удаления!"}},
        {"table without records: no message", {}, "1", {}},
        {"no record with that number", {vals({"a"})}, "9", {"Нет записей для удаления!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = makeTable("t.qtb", h, c.records);
        openMain(path);
        ops.listAll();
        view.Grid1.setCell(1, 1, c.cell);
        const std::string before = TempDir::read(path);
        rc.Delete(Slot::Main, "", repaint);
        EXPECT_EQ(taken(), c.messages);
        EXPECT_EQ(TempDir::read(path), before);
        // The delete mode is set even when nothing is deleted, just as a refused edit leaves edit
        // mode set.
        expectModes(3, 0);
        ws.closeMain();
    }

    const std::string path = makeTable("t.qtb", h, {vals({"a"})});
    openMain(path);
    ops.listAll();
    view.Grid1.setCell(1, 1, "x1");
    EXPECT_THROW(rc.Delete(Slot::Main, "", repaint), StoreError);
    EXPECT_EQ(TempDir::read(path).substr(307, 4), "*DN1");
}

TEST_F(RecordCommandsTest, MainDeleteIsRefusedWhileLinkedRecordsAreShown)
{
    const Linked l = attachChild();
    // The refusal depends on what the linked grid shows, so the test first makes sure that two
    // child records of A are listed.
    ASSERT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "2"}));
    const std::string before = TempDir::read(l.parent);
    rc.Delete(Slot::Main, l.child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{"Есть записи в связанной таблице!"});
    EXPECT_EQ(TempDir::read(l.parent), before);
    expectModes(3, 0);
}

TEST_F(RecordCommandsTest, AfterAMainDeleteTheLinkedGridFollowsTheNewCurrentRow)
{
    const Linked l = attachChild();
    ws.ShowAll = false; // nothing is relisted: the row after is selected
    view.Grid1.setCurrentRow(2); // B: no child records
    // Moving the row alone does not refill the linked grid; it has to be listed again before it
    // can show that B has no children.
    ops.listLinkedForCurrentRow();
    ASSERT_EQ(numbers(view.Grid2), None);

    rc.Delete(Slot::Main, l.child, repaint);
    EXPECT_EQ(TempDir::read(l.parent).substr(307 + 40, 4), "*DN0");
    ASSERT_EQ(view.Grid1.currentRow(), 3);
    // C has one child, record 3. If the linked grid still showed B's empty list, the next delete
    // would pass the check and leave that child without a parent.
    EXPECT_EQ(numbers(view.Grid2), (std::vector<std::string>{"3"}));

    // So the next delete sees the records of the row it would delete.
    const std::string before = TempDir::read(l.parent);
    rc.Delete(Slot::Main, l.child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{"Есть записи в связанной таблице!"});
    EXPECT_EQ(TempDir::read(l.parent), before);
}

TEST_F(RecordCommandsTest, AfterASaveADeleteRelistsAllAndUndoAndRedoListThePlaceTheyAreGiven)
{
    const Header h = makeHeader({{"Name", 20}});
    const std::string path = makeTable("t.qtb", h, {vals({"a"}), vals({"b"}), vals({"c"})});
    openMain(path);
    // Each command with the place the user was at when it wrote, and the
    // place it left them at, as the data view's undo list keeps them.
    struct Entry {
        std::vector<RecordCommands::Change> changes;
        ListingPlace before, after;
    };
    std::vector<Entry> journal;
    // The callback runs before the command relists, so placeShown still sees where the user was.
    // The third part, the place after, is filled in by the test once the command has returned.
    rc.setJournal([&](const std::vector<RecordCommands::Change>& c) { journal.push_back({c, placeShown(ws, view), {}}); });
    showAll(ws, ops);
    view.Grid1.setCurrentRow(2);
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);

    // The saved record is listed alone by its number, after "Показать все".
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, "");
    ASSERT_TRUE(edit);
    rc.Save(*edit, vals({"d"}));
    ASSERT_EQ(numbers(view.Grid1), std::vector<std::string>{"4"});
    // The listing kept is the single record 4, not the search that produced it. Undo later has to
    // bring back exactly this listing.
    EXPECT_EQ(view.MainListed, recordListing(4));
    ASSERT_EQ(journal.size(), 1u);
    journal[0].after = placeShown(ws, view);
    EXPECT_EQ(journal[0].before.Main.What, MainListing::Kind::All);
    EXPECT_EQ(journal[0].before.MainRow, 2);

    // Its delete relists every record, as "Показать все" listed them.
    rc.Delete(Slot::Main, "", repaint);
    // Record 4 is gone from the list although the grid showed it alone just before. Repeating that
    // listing would have found nothing and left an empty grid.
    EXPECT_EQ(numbers(view.Grid1), range(1, 3));
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);
    ASSERT_EQ(journal.size(), 2u);
    journal[1].after = placeShown(ws, view);

    // The delete undone lists the saved record alone again, where it was.
    ASSERT_TRUE(rc.Revert(journal[1].changes, journal[1].before));
    EXPECT_EQ(numbers(view.Grid1), std::vector<std::string>{"4"});
    EXPECT_EQ(view.MainListed, recordListing(4));
    // The save undone: every record, as before it, its row current again,
    // and "Показать все" is what a delete relists next.
    ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
    // Undoing an append marks the record deleted and does not shorten the file, so number 4 stays
    // taken and redo can bring the same record back.
    EXPECT_EQ(TempDir::read(path).substr(307 + 3 * 35, 4), "*DN0");
    EXPECT_EQ(numbers(view.Grid1), range(1, 3));
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);
    EXPECT_EQ(view.Grid1.currentRow(), 2);
    EXPECT_TRUE(ws.ShowAll);
    EXPECT_EQ(placeShown(ws, view), journal[0].before);

    // Redone, the save's record is listed alone again, and its delete
    // redone lists every record: never an empty grid.
    ASSERT_TRUE(rc.Reapply(journal[0].changes, journal[0].after));
    EXPECT_EQ(numbers(view.Grid1), std::vector<std::string>{"4"});
    ASSERT_TRUE(rc.Reapply(journal[1].changes, journal[1].after));
    EXPECT_EQ(numbers(view.Grid1), range(1, 3));
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);
    EXPECT_EQ(repaints, 0); // a main delete and an undo relist without a repaint
    EXPECT_EQ(taken(), std::vector<std::string>{});
}

// ---- linked table -------------------------------------------------------------

TEST_F(RecordCommandsTest, AttachLoadsTheChildAndListsTheRecordsOfTheCurrentRow)
{
    const Linked l = attachChild();
    EXPECT_TRUE(ws.LinkOn);
    EXPECT_EQ(ws.LinkedTable.Path, l.child);
    // The title may carry the padding of its 30-byte descriptor field, so it is trimmed before the
    // comparison.
    EXPECT_EQ(trim(ws.LinkKeyTitle), "Kod");
    EXPECT_EQ(view.Grid2.columnCount(), 3);
    EXPECT_EQ(view.Grid2.header(0), "Kod");
    EXPECT_EQ(view.Grid2.header(1), "Summa");
    EXPECT_EQ(view.Grid2.header(2), NumberTitle);
    ASSERT_EQ(ws.LinkedTable.titlesInUse().size(), 2u);
    EXPECT_EQ(trim(ws.LinkedTable.titlesInUse()[1]), "Summa");
    EXPECT_EQ(ws.LinkValue, "A");
    EXPECT_EQ(column(view.Grid2, 1), (std::vector<std::string>{"10", "20"}));

    view.Grid1.setCurrentRow(3);
    // C is the third parent, and its only child is record 3 of the child table.
    ops.listLinkedForCurrentRow();
    EXPECT_EQ(numbers(view.Grid2), std::vector<std::string>{"3"});

    // An empty box changes nothing.
    EXPECT_TRUE(rc.Attach("  "));
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_TRUE(ws.LinkOn);
}

TEST_F(RecordCommandsTest, AttachRefusals)
{
    const std::string noLink = "Нет связанного поля для родительской таблицы!";
    const std::string sameName = "Нельзя! Файл с таким именем уже выбран в качестве главного.";
    struct Case {
        const char* what;
        // A function and not a path, because the files have to be made after attachChild has
        // opened the main table; the first case even needs that table's path.
        std::function<std::string()> make;
        std::vector<std::string> messages;
    };
    // The name check compares bare file names, so a table in another folder is refused too and
    // gives both messages. Titles are compared with their case: "kod" does not match "Kod".
    const Case cases[] = {
        {"the main table's own file", [&] { return ws.MainTable.Path; }, {sameName, noLink}},
        {"the same bare name in another folder",
         [&] { return makeTable("other/parent.qtb", childHeader); }, {sameName, noLink}},
        {"no key field", [&] { return makeTable("plain.qtb", makeHeader({{"Kod", 5}})); }, {noLink}},
        {"key of another size", [&] { return makeTable("size.qtb", makeHeader({{"Kod", 6}}, true)); }, {noLink}},
        {"key of another title",
         [&] { return makeTable("title.qtb", makeHeader({{"kod", 5}}, true)); }, {noLink}},
        {"not a table",
         [&] {
             TempDir::write(dir.file("text.qtb"), "hello, this is not a table at all");
             return dir.file("text.qtb");
         },
         {"Это не QTB формат!", noLink}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Linked l = attachChild();
        const std::string file = c.make();
        const std::string before = TempDir::read(file);
        EXPECT_FALSE(rc.Attach(file));
        EXPECT_EQ(taken(), c.messages);
        // The link goes off while the former child's path stays, so the path alone does not tell
        // whether a table is linked.
        EXPECT_FALSE(ws.LinkOn);
        EXPECT_EQ(ws.LinkedTable.Path, l.child);
        EXPECT_EQ(TempDir::read(file), before);
        // Both slots are closed because the next case makes parent.qtb and child.qtb again under
        // the same names.
        ws.closeMain();
        ws.closeLinked();
    }
}

TEST_F(RecordCommandsTest, AttachOfAFileThatCannotBeOpenedLeavesNoLink)
{
    const Linked l = attachChild();
    // The main table under another name: its stream holds it open.
    const std::string alias = dir.file("alias.qtb");
    // The bare name differs, so the name check passes, and the refusal has to come from opening a
    // file the main stream already holds.
    std::filesystem::create_symlink(l.parent, alias);
    EXPECT_THROW(rc.Attach(alias), StoreError);
    // As after a refused attach: no link, the former child's name kept.
    EXPECT_FALSE(ws.LinkOn);
    EXPECT_EQ(ws.LinkedTable.Path, l.child);
}

TEST_F(RecordCommandsTest, KeyMatchingAParentFieldNotInUseStillLinks)
{
    Header parent = makeHeader({{"Name", 20}, {"Kod", 5}});
    // The key is matched against the header's descriptors, including those not in use, so the link
    // is made. The key value comes from a grid column, and an unused field has none.
    parent[1].InUse = "0";
    openMain(makeTable("parent.qtb", parent, {vals({"Alpha"})}));
    ops.listAll();
    EXPECT_TRUE(rc.Attach(makeTable("child.qtb", childHeader, {vals({"A", "1"})})));
    EXPECT_TRUE(ws.LinkOn);
    // No main column carries the key, so nothing is listed.
    EXPECT_EQ(numbers(view.Grid2), None);
}

TEST_F(RecordCommandsTest, AfterARefusedAttachTheLinkedCommandsReadAndWriteNothing)
{
    const Linked l = attachChild();
    // A table of another layout whose key does not link: its header is read
    // into the linked slot while the grid still lists the former child.
    const std::string other = makeTable("other.qtb", makeHeader({{"Kod", 3}, {"X", 30}, {"Y", 40}}, true),
                                        {vals({"A", "x", "y"}), vals({"B", "x", "y"})});
    ASSERT_FALSE(rc.Attach(other));
    // The grid shows rows of one table while the slot holds the header of another. A command that
    // trusted either would compute places with the wrong record length.
    ASSERT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "2"}));
    taken();
    const std::string child = TempDir::read(l.child);
    const std::string otherBytes = TempDir::read(other);
    // Both modes are cleared so that the check below proves the refused commands did not set any,
    // unlike refusals made after a file is chosen.
    ws.MainTable.EditMode = EditKind::None;
    ws.LinkedTable.EditMode = EditKind::None;

    // The data view empties its linked file box after the refusal.
    EXPECT_FALSE(rc.Add(Slot::Linked, ""));
    EXPECT_FALSE(rc.Edit(Slot::Linked, ""));
    rc.Delete(Slot::Linked, "", repaint);
    EXPECT_EQ(taken(), std::vector<std::string>(3, "Не выбран связанный файл!"));
    EXPECT_EQ(TempDir::read(l.child), child);
    EXPECT_EQ(TempDir::read(other), otherBytes);
    expectModes(0, 0);
    EXPECT_EQ(repaints, 0);

    // The main table goes on without a link: its delete no longer looks at
    // the linked grid.
    rc.Delete(Slot::Main, "", repaint);
    // The linked grid still shows two records here, which would block the delete if the link were
    // on.
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(l.parent).substr(307, 4), "*DN0");
}

TEST_F(RecordCommandsTest, LinkedAddTakesTheKeyAndSavesIntoTheChild)
{
    const Linked l = attachChild();
    const RecordLayout layout = layoutOf(childHeader);
    // While records are listed the key is the first one's.
    EXPECT_EQ(rc.editorKey(), "A");

    view.Grid1.setCurrentRow(2); // B: no child listed
    ops.listLinkedForCurrentRow();
    ws.LinkedTable.Values = vals({"kept", "2", "3", "4", "5", "6", "7", "8"});
    // Planted so that starting the linked add has a main mode to clear.
    ws.MainTable.EditMode = EditKind::Edit;
    std::optional<RecordEdit> edit = rc.Add(Slot::Linked, l.child);
    ASSERT_TRUE(edit);
    expectModes(0, 1);
    // A linked add empties seven values and keeps the first, unlike a main add, which empties all
    // eight.
    EXPECT_EQ(ws.LinkedTable.Values, vals({"kept"}));
    // With no child listed there is no first record to take the key from, so it comes from the
    // main table's current row.
    EXPECT_EQ(rc.editorKey(), "B");

    const std::string before = TempDir::read(l.child);
    rc.Save(*edit, vals({rc.editorKey(), " 7 "}), repaint);
    // The "*SE" at the end is 3 bytes; the new record takes its place and the mark follows it. The
    // child has 3 records, so this one is number 4.
    EXPECT_EQ(TempDir::read(l.child), before.substr(0, before.size() - 3) + record(layout, vals({"B", "7"}), 4) + "*SE");
    EXPECT_EQ(numbers(view.Grid2), std::vector<std::string>{"4"});
    EXPECT_EQ(column(view.Grid2, 1), std::vector<std::string>{"7"});
    expectModes(0, 0);
    // A linked save leaves the main search alone.
    EXPECT_EQ(ws.SearchValue, "");

    EXPECT_FALSE(rc.Add(Slot::Linked, " "));
    EXPECT_EQ(taken(), std::vector<std::string>{"Не выбран связанный файл!"});

    // No parent row listed: no key, so nothing to add a child to.
    view.Grid1.reset();
    ops.listLinkedForCurrentRow();
    ws.LinkedTable.EditMode = EditKind::None;
    EXPECT_FALSE(rc.Add(Slot::Linked, l.child));
    EXPECT_EQ(taken(), std::vector<std::string>{"Не выбрана запись главной таблицы!"});
    expectModes(0, 0);
}

TEST_F(RecordCommandsTest, LinkedEditKeepsPlaceAndNumberAndRelistsByTheKey)
{
    const Linked l = attachChild();
    // The second row under A is child record 2, with the sum 20.
    view.Grid2.setCurrentRow(2);
    std::optional<RecordEdit> edit = rc.Edit(Slot::Linked, l.child);
    ASSERT_TRUE(edit);
    expectModes(0, 2);
    EXPECT_EQ(ws.LinkedTable.Values[0], "A");
    EXPECT_EQ(ws.LinkedTable.Values[1], "20");

    const std::string before = TempDir::read(l.child);
    rc.Save(*edit, vals({"A", "25"}));
    std::string expected = before;
    // Child records are 5 + 10 + 15 = 30 bytes, so the fields of record 2 start at 307 + 30 + 4
    // and take 15 bytes.
    expected.replace(307 + 30 + 4, 15, QtbFile::fieldBytes(layoutOf(childHeader), vals({"A", "25"})));
    EXPECT_EQ(TempDir::read(l.child), expected);
    // After a linked edit the grid lists all records of the key again and not just the saved one,
    // as a main save does.
    EXPECT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column(view.Grid2, 1), (std::vector<std::string>{"10", "25"}));
    expectModes(0, 0);

    view.Grid1.setCurrentRow(2);
    ops.listLinkedForCurrentRow();
    EXPECT_FALSE(rc.Edit(Slot::Linked, l.child));
    EXPECT_EQ(taken(), std::vector<std::string>{"Нет записей для редактирования!"});
}

TEST_F(RecordCommandsTest, DeletingTheOnlyChildLetsTheParentBeDeleted)
{
    const Linked l = attachChild();
    view.Grid1.setCurrentRow(3); // C: one child
    ops.listLinkedForCurrentRow();
    ASSERT_EQ(numbers(view.Grid2), std::vector<std::string>{"3"});

    const std::string before = TempDir::read(l.child);
    rc.Delete(Slot::Linked, l.child, repaint);
    expectModes(0, 3);
    EXPECT_EQ(repaints, 1);
    std::string expected = before;
    // Child record 3 starts at 307 + 2 * 30 = 367; its mark alone changes.
    expected.replace(307 + 2 * 30, 4, "*DN0");
    EXPECT_EQ(TempDir::read(l.child), expected);
    EXPECT_EQ(numbers(view.Grid2), None);

    // The linked grid was relisted by the delete above and is now empty, which is what lets this
    // delete through.
    rc.Delete(Slot::Main, l.child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(l.parent).substr(307 + 2 * 40, 4), "*DN0");
}

TEST_F(RecordCommandsTest, LinkedDeleteInAnEmptyChildSkipsTheWriteButRelists)
{
    const std::string parent = makeTable("parent.qtb", parentHeader, {vals({"A", "Alpha"})});
    const std::string child = makeTable("child.qtb", childHeader);
    openMain(parent);
    ops.listAll();
    ASSERT_TRUE(rc.Attach(child));
    // The cell is faked because an empty child lists no number; it gets the command past the check
    // for an empty row and on to the table without records.
    view.Grid2.setCell(1, 2, "1");
    rc.Delete(Slot::Linked, child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(child).size(), 321u);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(numbers(view.Grid2), None);

    // The relisting has emptied the faked cell again, so this time the row itself has no record
    // and the message appears.
    rc.Delete(Slot::Linked, child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{"Нет записей для удаления!"});
}

// Tables whose records are longer than the 1024 bytes of one item (made by an
// earlier program whose dialog never summed the sizes) are opened, listed,
// searched, taken as linked tables and written like any other.
TEST_F(RecordCommandsTest, RecordsLongerThanOneItemAreListedSearchedAndWritten)
{
    const Header mainHeader = makeHeader({{"Text", 1000}, {"More", 600}, {"Kod", 5}});
    const Header longChild = makeHeader({{"Kod", 5}, {"Long", 1000}, {"Note", 100}}, true);
    const RecordLayout layout = layoutOf(mainHeader);
    const RecordLayout childLayout = layoutOf(longChild);
    // 1000 + 600 + 5 + 15 = 1620 and 5 + 1000 + 100 + 15 = 1120, so records of both tables are
    // longer than 1024 bytes.
    ASSERT_EQ(layout.RecordLength, 1620);
    ASSERT_EQ(childLayout.RecordLength, 1120);
    // The texts fill their field to the last byte, and the second differs at its end, so a reader
    // that cut the field short would miss the "!" the search looks for.
    const std::string a(1000, 'a'), b = std::string(999, 'b') + "!";
    const std::string path = makeTable("long.qtb", mainHeader, {vals({a, "m1", "k1"}), vals({b, "m2", "k2"})});
    const std::string child =
        makeTable("child.qtb", longChild, {vals({"k2", std::string(1000, 'c'), "n1"}), vals({"k1", "x", "n2"})});

    openMain(path);
    ops.listAll();
    EXPECT_EQ(column(view.Grid1, 0), (std::vector<std::string>{a, b}));
    EXPECT_EQ(column(view.Grid1, 2), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(numbers(view.Grid1), (std::vector<std::string>{"1", "2"}));

    view.Mode = DataViewData::SearchMode::Contains;
    ops.listFound("Text", "b!", view.Mode);
    EXPECT_EQ(numbers(view.Grid1), std::vector<std::string>{"2"});

    ASSERT_TRUE(rc.Attach(child));
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_EQ(column(view.Grid2, 1), std::vector<std::string>{std::string(1000, 'c')});

    // Add, edit and delete in the main table.
    std::optional<RecordEdit> edit = rc.Add(Slot::Main, child);
    ASSERT_TRUE(edit);
    rc.Save(*edit, vals({"new", "m3", "k3"}), repaint);
    std::string bytes = TempDir::read(path);
    ASSERT_EQ(bytes.size(), 307u + 3 * 1620 + 3);
    EXPECT_EQ(bytes.substr(layout.position(3), 1620), record(layout, vals({"new", "m3", "k3"}), 3));

    // After a save the grid holds just the record found, so all records are listed again before a
    // row is chosen.
    ops.listAll();
    view.Grid1.setCurrentRow(1);
    edit = rc.Edit(Slot::Main, child);
    ASSERT_TRUE(edit);
    EXPECT_EQ(ws.MainTable.Values[0], a);
    rc.Save(*edit, vals({"edited", "m1", "k1"}), repaint);
    EXPECT_EQ(TempDir::read(path).substr(layout.position(1), 1620), record(layout, vals({"edited", "m1", "k1"}), 1));

    ops.listAll();
    view.Grid1.setCurrentRow(3);
    // Record 3 has the key k3, which no child carries. Without this listing the linked grid would
    // still show the children of another parent and block the delete.
    ops.listLinkedForCurrentRow();
    rc.Delete(Slot::Main, child, repaint);
    EXPECT_EQ(taken(), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(path).substr(layout.position(3), 4), "*DN0");

    // Add, edit and delete in the linked table, under parent k2.
    ops.listAll();
    view.Grid1.setCurrentRow(2);
    ops.listLinkedForCurrentRow();
    edit = rc.Add(Slot::Linked, child);
    ASSERT_TRUE(edit);
    rc.Save(*edit, vals({"k2", "added", "n3"}), repaint);
    // Record 1 belonged to k2 from the start and record 2 to k1, so the new record 3 is shown in
    // the second row.
    EXPECT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "3"}));
    // The record added is the current one; the user goes back to the first.
    EXPECT_EQ(view.Grid2.currentRow(), 2);
    view.Grid2.setCurrentRow(1);
    edit = rc.Edit(Slot::Linked, child);
    ASSERT_TRUE(edit);
    EXPECT_EQ(ws.LinkedTable.Values[1], std::string(1000, 'c'));
    rc.Save(*edit, vals({"k2", "short", "n1"}), repaint);
    EXPECT_EQ(TempDir::read(child).substr(childLayout.position(1), 1120),
              record(childLayout, vals({"k2", "short", "n1"}), 1));
    EXPECT_EQ(view.Grid2.currentRow(), 1); // the edited record stays current
    rc.Delete(Slot::Linked, child, repaint);
    EXPECT_EQ(TempDir::read(child).substr(childLayout.position(1), 4), "*DN0");
    EXPECT_EQ(numbers(view.Grid2), std::vector<std::string>{"3"});
    EXPECT_EQ(taken(), std::vector<std::string>{});
}

// ---- many records as one write ----------------------------------------------

// A delete of many rows and its undo, each cut short after every step it
// takes: the table reads (and, opened again, is) as before or after the whole
// command, never with some of the rows deleted.
TEST_F(RecordCommandsTest, ADeleteOfManyRowsAndItsUndoWriteAllOrNone)
{
    const Header h = makeHeader({{"Name", 20}});
    const std::string path = makeTable("t.qtb", h, numbered(6));
    const std::string before = TempDir::read(path);
    std::vector<std::vector<RecordCommands::Change>> told;
    rc.setJournal([&](const std::vector<RecordCommands::Change>& c) { told.push_back(c); });
    auto start = [&](const std::string& bytes) {
        // The table is closed before its bytes are replaced, so that opening it reads the new
        // state and nothing is left from the interrupted run.
        ws.closeMain();
        TempDir::write(path, bytes);
        openMain(path);
        showAll(ws, ops);
    };
    start(before);
    rc.DeleteRows(Slot::Main, "", {1, 3, 5}, repaint);
    const std::string after = TempDir::read(path);
    // The expected file is built on its own from the values and the numbers of the deleted
    // records, not taken from what the command wrote.
    ASSERT_EQ(after, tablefile::bytes(h, {{"v1", "n1"}, {"v2", "n2"}, {"v3", "n3"}, {"v4", "n4"}, {"v5", "n5"},
                                          {"v6", "n6"}},
                                      {1, 3, 5}));
    ASSERT_EQ(told.size(), 1u);
    const std::vector<RecordCommands::Change> deleted = told[0];
    // The undo keeps of each record its number and a digest, not the record.
    EXPECT_LE(RecordCommands::undoBytes(deleted), 3 * 16 + 1024);
    // The three deletes are one Change, while a key carried to linked records makes one Change for
    // each record.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].records(), 3);

    struct Command {
        const char* what;
        std::string from, to;
        std::function<void()> run;
    };
    const std::vector<Command> commands{
        {"the delete", before, after, [&] { rc.DeleteRows(Slot::Main, "", {1, 3, 5}, repaint); }},
        {"its undo", after, before,
         [&] {
             // Revert gets a fresh copy each time, so that an interrupted attempt cannot alter the
             // changes used by the next one.
             std::vector<RecordCommands::Change> c = deleted;
             ASSERT_TRUE(rc.Revert(c, {}));
         }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.what);
        bool whole = false;
        // Each round allows one more step than the last, until the command gets through without
        // being stopped. The limit of 50 keeps the loop finite, and the check on whole after it
        // fails if that was not enough.
        for (long long k = 0; !whole && k < 50; ++k) {
            SCOPED_TRACE("stopped after step " + std::to_string(k));
            start(c.from);
            FileStream::stopAfter(k, 4096);
            try {
                c.run();
                whole = true;
            } catch (const FileStream::Stopped&) {
            }
            // Switched off before the file is closed and read, or the checks themselves would be
            // interrupted.
            FileStream::stopAfter(-1);
            ws.closeMain();
            // Taken before the table is opened again, because opening may repair the file. The two
            // checks after it show that a plain reader and the repaired file agree.
            const std::string seen = bytesAsOpened(path);
            EXPECT_TRUE(seen == c.from || seen == c.to) << "a reader sees some of the rows written";
            { Table t = Table::open(path); }
            EXPECT_EQ(TempDir::read(path), seen) << "the table opened again is not what the reader saw";
            EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
            if (whole)
                EXPECT_EQ(seen, c.to);
        }
        EXPECT_TRUE(whole);
    }
}

// A table open for viewing only takes no record command, whatever reaches
// the store: each is refused with one sentence, and the file keeps its bytes.
TEST_F(RecordCommandsTest, ATableOpenForViewingTakesNoRecordCommand)
{
    const std::string path = makeTable("t.qtb", parentHeader, numbered(3));
    const std::string before = TempDir::read(path);
    // Only the way the table is opened differs from the other tests; listing and choosing a row
    // work as usual.
    ASSERT_TRUE(ops.loadMainHeader(path, Table::Access::View));
    ops.listAll();
    view.Grid1.setCurrentRow(2);
    const std::string refusal = "Таблица открыта только для просмотра: изменять её нельзя.";
    EXPECT_FALSE(rc.Add(Workspace::Slot::Main, ""));
    EXPECT_FALSE(rc.Edit(Workspace::Slot::Main, ""));
    rc.Delete(Workspace::Slot::Main, "", repaint);
    rc.DeleteRows(Workspace::Slot::Main, "", {1, 2}, repaint);
    // One message for each of the four commands, so a delete of two rows is refused once and not
    // per row.
    EXPECT_EQ(taken(), std::vector<std::string>(4, refusal));
    EXPECT_EQ(TempDir::read(path), before);
    // The refusal comes before the mode is set, unlike that of a missing record, which leaves the
    // mode on.
    expectModes(0, 0);
}

// ---- the cell editor's save and the key carried to linked records ----------

TEST_F(RecordCommandsTest, ACellSaveWritesOneFieldKeepsTheListingAndIsUndoneAsOneStep)
{
    const Linked l = attachChild();
    std::vector<std::vector<RecordCommands::Change>> told;
    rc.setJournal([&](const std::vector<RecordCommands::Change>& c) { told.push_back(c); });
    view.MainListed = {MainListing::Kind::All, {}, {}};
    const ListingPlace place = placeShown(ws, view);
    const std::string before = TempDir::read(l.parent);

    // The arguments are the row, the column, the text the cell showed, the new text and the linked
    // file. Comparing the shown text with the file is what reveals a change by another program.
    std::optional<RecordCommands::CellEdit> cell = rc.BeginCellEdit(Slot::Main, 2, 1, "Beta", "Bravo", "");
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->Key); // the key is not the field changed
    rc.SaveCell(*cell, false, repaint);
    std::string expected = before;
    const RecordLayout layout = layoutOf(parentHeader);
    // The whole record is compared, which also proves that the key "B" and the number 2 were kept.
    expected.replace(307 + layout.RecordLength, layout.RecordLength, record(layout, vals({"B", "Bravo"}), 2));
    EXPECT_EQ(TempDir::read(l.parent), expected);
    // The grid keeps its three rows, the written one read anew; nothing else moved.
    EXPECT_EQ(column(view.Grid1, 1), (std::vector<std::string>{"Alpha", "Bravo", "Gamma"}));
    EXPECT_EQ(view.MainListed.What, MainListing::Kind::All);
    EXPECT_EQ(repaints, 1);
    expectModes(0, 0);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].size(), 1u);
    EXPECT_EQ(told[0][0].Number, 2);
    EXPECT_TRUE(rc.Revert(told[0], place));
    EXPECT_EQ(TempDir::read(l.parent), before);

    // A field that no longer holds what the cell showed was changed by
    // another program: refused, nothing written.
    EXPECT_FALSE(rc.BeginCellEdit(Slot::Main, 2, 1, "Bravo", "Other", ""));
    EXPECT_EQ(taken(), std::vector<std::string>{"Запись № 2 изменена другой программой!"});
    EXPECT_EQ(TempDir::read(l.parent), before);
    expectModes(0, 0);
    // No record in the row, a table viewed only: refused as "Редакт." is.
    EXPECT_FALSE(rc.BeginCellEdit(Slot::Main, 4, 1, "", "x", ""));
    EXPECT_EQ(taken(), std::vector<std::string>{"Нет записей для редактирования!"});
}

TEST_F(RecordCommandsTest, AKeyChangeCarriedToTheLinkedRecordsIsOneStepAndItsUndoRestoresBothTables)
{
    const Linked l = attachChild();
    EXPECT_EQ(rc.linkedRecordsOf("A"), (std::vector<long long>{1, 2}));
    // The key is trimmed before the lookup, so blanks around it do not hide linked records.
    EXPECT_EQ(rc.linkedRecordsOf(" C "), (std::vector<long long>{3}));
    EXPECT_EQ(rc.linkedRecordsOf("B"), std::vector<long long>{});
    std::vector<std::vector<RecordCommands::Change>> told;
    rc.setJournal([&](const std::vector<RecordCommands::Change>& c) { told.push_back(c); });
    const ListingPlace place = placeShown(ws, view);
    const std::string parentBefore = TempDir::read(l.parent);
    const std::string childBefore = TempDir::read(l.child);

    // A key without linked records asks nothing; one the linked records
    // cannot take is refused with the field named.
    EXPECT_FALSE(rc.BeginCellEdit(Slot::Main, 2, 0, "B", "Q", "")->Key);
    struct Refused {
        std::string key, refusal;
    };
    // "ABCDEF" has 6 characters and the key field takes 5. The refusal is returned inside the
    // KeyChange and not thrown, so the caller can show it before anything is written.
    for (const Refused& r : {Refused{"", "Поле «Kod» — ключ связанных записей: оно не может быть пустым!"},
                             Refused{"ABCDEF", "Значение поля «Kod» длиннее 5 знаков!"}}) {
        SCOPED_TRACE(r.key);
        std::optional<RecordCommands::CellEdit> cell = rc.BeginCellEdit(Slot::Main, 1, 0, "A", r.key, "");
        ASSERT_TRUE(cell && cell->Key);
        EXPECT_EQ(cell->Key->Refusal, r.refusal);
    }

    std::optional<RecordCommands::CellEdit> cell = rc.BeginCellEdit(Slot::Main, 1, 0, "A", "Z", "");
    ASSERT_TRUE(cell && cell->Key);
    EXPECT_EQ(cell->Key->Linked, (std::vector<long long>{1, 2}));
    EXPECT_EQ(cell->Key->Before, "A");
    EXPECT_EQ(cell->Key->After, "Z");
    EXPECT_EQ(cell->Key->Refusal, "");
    // The true asks for the linked records to be written as well, which the other cell save here
    // leaves off.
    rc.SaveCell(*cell, true);
    const RecordLayout parent = layoutOf(parentHeader);
    const RecordLayout child = layoutOf(childHeader);
    std::string parentAfter = parentBefore;
    parentAfter.replace(307, parent.RecordLength, record(parent, vals({"Z", "Alpha"}), 1));
    std::string childAfter = childBefore;
    childAfter.replace(307, child.RecordLength, record(child, vals({"Z", "10"}), 1));
    childAfter.replace(307 + child.RecordLength, child.RecordLength, record(child, vals({"Z", "20"}), 2));
    EXPECT_EQ(TempDir::read(l.parent), parentAfter);
    EXPECT_EQ(TempDir::read(l.child), childAfter);
    // The linked grid lists them under the new key.
    EXPECT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column(view.Grid2, 0), (std::vector<std::string>{"Z", "Z"}));
    ASSERT_EQ(told.size(), 1u);
    // One change for the main record and one for each of its two children, told in a single call,
    // so one undo restores all three.
    ASSERT_EQ(told[0].size(), 3u);
    EXPECT_TRUE(rc.Revert(told[0], place));
    EXPECT_EQ(TempDir::read(l.parent), parentBefore);
    EXPECT_EQ(TempDir::read(l.child), childBefore);
    // The same list serves for redo, so Revert must leave it usable in the other direction.
    EXPECT_TRUE(rc.Reapply(told[0], place));
    EXPECT_EQ(TempDir::read(l.parent), parentAfter);
    EXPECT_EQ(TempDir::read(l.child), childAfter);

    // The record editor's save carries it the same way.
    view.Grid1.setCurrentRow(1);
    std::optional<RecordEdit> edit = rc.Edit(Slot::Main, "");
    ASSERT_TRUE(edit);
    // The key change is worked out before Save and handed to it by pointer. After the redo the
    // record's key is "Z", and children 1 and 2 still follow it.
    const std::optional<RecordCommands::KeyChange> key = rc.keyChange(*edit, vals({"Y", "Alpha"}));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Linked, (std::vector<long long>{1, 2}));
    rc.Save(*edit, vals({"Y", "Alpha"}), {}, &*key);
    EXPECT_EQ(rc.linkedRecordsOf("Y"), (std::vector<long long>{1, 2}));
    EXPECT_EQ(rc.linkedRecordsOf("Z"), std::vector<long long>{});
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(taken(), std::vector<std::string>{});
}

TEST_F(RecordCommandsTest, AKeyCarriedAndStoppedAtAnyStepLeavesBothTablesBeforeOrBothAfter)
{
    // A kill anywhere in the save of a main record's new key with its linked
    // records: the next opening of the two tables, the linked one first or
    // the main one, finds both as before or both as after, never the main
    // record under the new key with its linked records under the old one.
    auto fresh = [&] {
        ws.closeMain();
        ws.closeLinked();
        for (const char* name : {"parent.qtb", "child.qtb"}) {
            std::filesystem::remove(dir.file(name));
            // Journals of an interrupted round are removed with the tables; one left behind could
            // be applied to the new file of the same name.
            std::filesystem::remove(TableJournal::pathOf(dir.file(name)));
        }
        return attachChild();
    };
    auto carry = [&] {
        std::optional<RecordCommands::CellEdit> cell = rc.BeginCellEdit(Slot::Main, 1, 0, "A", "Z", "");
        // A fatal assertion is allowed here because the lambda returns nothing; fresh returns a
        // value and so has none.
        ASSERT_TRUE(cell && cell->Key);
        rc.SaveCell(*cell, true);
    };
    const Linked l = fresh();
    const std::string parentBefore = TempDir::read(l.parent), childBefore = TempDir::read(l.child);
    FileStream::stopAfter(-1);
    carry();
    // The uninterrupted run gives the number of steps, so the loop below covers the whole save
    // without a guessed limit.
    const long long steps = FileStream::steps();
    const std::string parentAfter = TempDir::read(l.parent), childAfter = TempDir::read(l.child);
    ASSERT_NE(parentAfter, parentBefore);
    ASSERT_NE(childAfter, childBefore);
    auto opened = [](const std::string& path) {
        // Opening the table is what finishes or undoes an interrupted save, so the bytes are read
        // while it is open and not before.
        Table t = Table::open(path);
        return TempDir::read(path);
    };
    bool sawBefore = false, sawAfter = false;
    for (long long k = 0; k < steps; ++k) {
        // Either table may be opened first after a kill, and each order has to lead to the same
        // decision for both files.
        for (const bool linkedFirst : {true, false}) {
            SCOPED_TRACE("stopped after step " + std::to_string(k) + (linkedFirst ? ", linked opened first" : ""));
            fresh();
            FileStream::stopAfter(k);
            try {
                carry();
            } catch (const FileStream::Stopped&) {
            }
            FileStream::stopAfter(-1);
            ws.closeMain();
            ws.closeLinked();
            std::string parent, child;
            if (linkedFirst) {
                child = opened(l.child);
                parent = opened(l.parent);
            } else {
                parent = opened(l.parent);
                child = opened(l.child);
            }
            // A mixed pair, such as the parent under "Z" with its children still under "A", fits
            // neither branch and fails the test.
            if (parent == parentBefore && child == childBefore)
                sawBefore = true;
            else if (parent == parentAfter && child == childAfter)
                sawAfter = true;
            else
                ADD_FAILURE() << "the main table is " << (parent == parentAfter ? "after" : "not after")
                              << " the save, the linked table " << (child == childAfter ? "after" : "not after");
            // Once both tables have been opened, no journal may remain, or a later opening could
            // act on it again.
            EXPECT_FALSE(std::filesystem::exists(TableJournal::pathOf(l.parent)));
            EXPECT_FALSE(std::filesystem::exists(TableJournal::pathOf(l.child)));
        }
    }
    // Without these two checks the test would also pass if every interrupted save ended in the
    // same state, which would mean the stops did not reach both sides of the deciding step.
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
    // Messages are dropped because the interrupted saves are judged by the files alone.
    std::ignore = taken();
}
