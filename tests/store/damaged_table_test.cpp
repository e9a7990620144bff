// The record commands on cut and damaged tables: a damaged record, a linked
// header that cannot be loaded and a header that does not describe its
// records are refused with a message, and the file keeps every byte. (The
// table writes themselves are held to that in tests/qtb/damaged_writes_test.)
#include "QtbFile.h"
#include "Table.h"
#include "RecordCommands.h"
#include "StoreError.h"
#include "StoreErrorKind.h"
#include "TableBuilder.h"
#include "TableFile.h"
#include "OperationsFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace morvane;
using tablefile::replaced;
using Slot = Workspace::Slot;
using namespace tablefile::small;

class DamagedTableTest : public OperationsFixture {
protected:
    RecordCommands rc{ws, view, ops, [this](const std::string& m) { shown.push_back(m); }};
    std::string path = dir.file("t.qtb");
    RecordLayout layout = layoutOf(Goods);
};

TEST_F(DamagedTableTest, RecordCommandsRefuseADamagedRecordAndWriteNothing)
{
    // An edit of record 2 opened before the damage.
    TempDir::write(path, Whole);
    openMain(path);
    ops.listAll();
    view.Grid1.setCurrentRow(2);
    std::optional<RecordEdit> opened = rc.Edit(Slot::Main, "");
    ASSERT_TRUE(opened);

    const std::string bytes = replaced(Whole, layout.position(2) + Length - 11, "*NQ");
    TempDir::write(path, bytes);
    ops.listAll();
    ASSERT_EQ(view.Grid1.rowCount(), 4); // the damaged record is still listed
    view.Grid1.setCurrentRow(2);
    ASSERT_EQ(view.Grid1.cell(2, 2), "2");

    for (const auto& command : std::vector<std::function<void()>>{
             [&] { rc.Edit(Slot::Main, ""); },
             [&] { rc.Delete(Slot::Main, "", {}); },
             // The save reads the record again before it writes.
             [&] { rc.Save(*opened, {"new", "x"}); },
         }) {
        try {
            command();
            ADD_FAILURE() << "no error";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Damaged);
            EXPECT_EQ(std::string(e.what()), "Запись № 2 в файле «" + path + "» повреждена: изменить или удалить её нельзя.");
        }
        EXPECT_EQ(TempDir::read(path), bytes);
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(DamagedTableTest, ALinkedTableWhoseHeaderCannotBeLoadedIsNotAttached)
{
    const std::string parent = dir.file("parent.qtb");
    TempDir::write(parent, tablefile::bytes(tablefile::header({tablefile::field("Kod", 5), tablefile::field("Name", 10)}),
                                            {{"A", "Alpha"}}));
    // The key matches the parent's first field; field 2's size is no number.
    const std::string child = dir.file("child.qtb");
    Header h = tablefile::header({tablefile::field("Kod", 5, true, "*PK"), tablefile::field("Sum", 10)});
    h[1].Size = "ab";
    std::string childBytes = "*SN";
    for (const auto& d : h)
        childBytes += d.bytes();
    childBytes += qtb::Placeholder;
    TempDir::write(child, childBytes);

    ops.loadMainHeader(parent);
    ops.listAll();
    EXPECT_EQ(kindOf([&] { rc.Attach(child); }), StoreError::Kind::Number);
    EXPECT_FALSE(ws.LinkOn);
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
    // A row click follows no link and shows no error.
    ops.listLinkedForCurrentRow();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(TempDir::read(child), childBytes);
}

TEST_F(DamagedTableTest, HeaderThatDoesNotDescribeItsRecordsIsRefusedWhenLoaded)
{
    struct Case {
        std::string what;
        std::string bytes;
        std::string reason;
    };
    const std::string damaged = "Её заголовок не описывает её записи: файл повреждён.";
    const std::vector<Case> cases{
        // Field 1's size changed from 10 to 11 (descriptor 1's size stands at 37).
        {"a size that does not fit the records", replaced(Whole, 37, "11"), damaged},
        // Reading stops at descriptor 2, so field 2's bytes would be read as the number.
        {"an unknown marker before a field in use", replaced(Whole, 3 + 38, "*XY"), damaged},
        {"a six-field table", Whole.substr(0, 231) + Whole.substr(307),
         "Её заголовок не описывает её записи: это таблица старой структуры из 6 полей, её надо сначала преобразовать."},
    };
    for (const Case& c : cases) {
        TempDir::write(path, c.bytes);
        Workspace ws;
        DataViewData view;
        TableOperations ops{ws, view, [](const std::string&) {}};
        try {
            ops.loadMainHeader(path);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Damaged) << c.what;
            EXPECT_EQ(std::string(e.what()), "Таблицу «" + path + "» нельзя открыть. " + c.reason) << c.what;
        }
        EXPECT_EQ(TempDir::read(path), c.bytes) << c.what;
    }

    // What does fit: a whole table, one without records, one cut inside its
    // first record's fields, and an unknown marker after the fields in use.
    for (const std::string& fits : {Whole, tablefile::bytes(Goods, {}), Whole.substr(0, 307 + 12),
                                    replaced(Whole, 3 + 2 * 38, "*XY")}) {
        TempDir::write(path, fits);
        Workspace ws;
        DataViewData view;
        TableOperations ops{ws, view, [](const std::string&) {}};
        EXPECT_NO_THROW(EXPECT_TRUE(ops.loadMainHeader(path)));
    }
}

TEST_F(DamagedTableTest, ANamedPipeUnderATableNameIsRefusedWithoutWaiting)
{
    // Opening a pipe for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    for (const auto mode : {FileStream::Mode::ReadOnly, FileStream::Mode::ReadWrite}) {
        try {
            FileStream::open(path, mode);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл «" + path + "»: это не обычный файл.");
        }
    }
    EXPECT_EQ(kindOf([&] { FileStream::create(path); }), StoreError::Kind::FileCreate);
    EXPECT_FALSE(FileStream::isHeld(path));
}
