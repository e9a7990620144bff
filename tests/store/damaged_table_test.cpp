// Writes into cut and damaged tables: a record is appended only after a whole
// end, and changed or marked deleted only where a whole record stands, so a
// damaged file is refused with a message and keeps every byte.
#include "QtbFile.h"
#include "Table.h"
#include "RecordCommands.h"
#include "StoreError.h"
#include "TableFile.h"
#include "OperationsFixture.h"
#include "TableBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace morvane;
using Slot = Workspace::Slot;
using tablefile::replaced;
using namespace tablefile::small;

namespace {

StoreError::Kind kindOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const StoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return StoreError::Kind::FileOpen;
}
} // namespace

class DamagedTableTest : public OperationsFixture {
protected:
    RecordCommands rc{ws, view, ops, [this](const std::string& m) { shown.push_back(m); }};
    std::string path = dir.file("t.qtb");
    RecordLayout layout = layoutOf(Goods);
    QtbFile::Values values{"new", "x"};
};

TEST_F(DamagedTableTest, AppendOnlyAfterAWholeEnd)
{
    struct Case {
        std::string what;
        std::string bytes;
    };
    std::vector<Case> cases{
        {"end tag missing", Whole.substr(0, Whole.size() - 3)},
        {"more than a record after the end tag", Whole + std::string(Length + 1, '\0')},
        // Field 1's size changed from 10 to 11 (descriptor 1's size stands at 37).
        {"header sizes that do not fit the records", replaced(Whole, 37, "11")},
        {"last record numbered 0", replaced(Whole, Whole.size() - 11, "0       ")},
        {"last record without its tag", replaced(Whole, Whole.size() - 3 - Length, "*XX1")},
        {"last record without its number tag", replaced(Whole, Whole.size() - 14, "*NQ")},
        {"placeholder counting 5", replaced(tablefile::bytes(Goods, {}), 310, "5")},
        // The six descriptors of the older layout leave its records 76 bytes
        // before where an eight-field table has them.
        {"six-field table", Whole.substr(0, 231) + Whole.substr(307)},
    };
    for (std::size_t cut = qtb::RecordAreaStart; cut < Whole.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), Whole.substr(0, cut)});

    for (const Case& c : cases) {
        TempDir::write(path, c.bytes);
        // The layout its header gives, read as the main table loader reads it
        // (the loader itself refuses some of these files before any append).
        std::array<std::string, 8> inUse, sizes;
        for (int k = 0; k < 8; ++k) {
            const FieldDescriptor d = FieldDescriptor::parse(std::string_view(c.bytes).substr(3 + 38 * k, 38));
            if (d.Marker != "*PL" && d.Marker != "*PK")
                break;
            inUse[k] = d.InUse;
            sizes[k] = d.Size;
        }
        Table s = Table::open(path);
        try {
            s.append(RecordLayout::build(inUse, sizes), values);
            ADD_FAILURE() << c.what << ": appended";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Damaged) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("Запись не добавлена"), std::string::npos) << e.what();
        }
        EXPECT_EQ(TempDir::read(path), c.bytes) << c.what;
    }

    // A whole table and a table without records still take their record,
    // also with what an interrupted append may leave after their end (at
    // most one record's bytes), which goes first: the result is exactly what
    // the whole table gets.
    const std::string empty = tablefile::bytes(Goods, {});
    for (const std::string& sound : {Whole, empty}) {
        TempDir::write(path, sound);
        EXPECT_EQ(Table::open(path).append(layout, values), sound == Whole ? 4 : 1);
        const std::string appended = TempDir::read(path);
        for (const std::string& tail : {std::string("*SE"), std::string("\n"), std::string(Length, '\0'),
                                        appended.substr(appended.size() - Length + (sound == Whole ? 0 : 11))}) {
            TempDir::write(path, sound + tail);
            Table s = Table::open(path);
            EXPECT_EQ(s.append(layout, values), sound == Whole ? 4 : 1);
            EXPECT_EQ(TempDir::read(path), appended) << tail.size() << " bytes after the end";
        }
    }
}

TEST_F(DamagedTableTest, ChangesAndDeletesOnlyWhereAWholeRecordStands)
{
    const std::int64_t second = layout.position(2);
    struct Case {
        std::string what;
        std::string bytes;
        long long number; // the record asked for
    };
    const std::vector<Case> cases{
        {"record tag lost", replaced(Whole, second, "*XX1"), 2},
        {"number tag lost", replaced(Whole, second + Length - 11, "*NQ"), 2},
        // Cut right after the digit: the number still reads 3, the record's
        // fields are whole, but the record runs past the end of the file.
        {"cut after the last number", Whole.substr(0, layout.position(3) + Length - 7), 3},
    };
    for (const Case& c : cases) {
        TempDir::write(path, c.bytes);
        Table s = Table::open(path);
        if (c.what != "cut after the last number") { // its place lies partly outside the record area
            EXPECT_EQ(kindOf([&] { s.markDeleted(layout, c.number); }), StoreError::Kind::Damaged) << c.what;
        }
        EXPECT_EQ(kindOf([&] { s.change(layout, c.number, values); }), StoreError::Kind::Damaged)
            << c.what;
        EXPECT_EQ(TempDir::read(path), c.bytes) << c.what;

        // Record 1 is whole and still takes its change.
        EXPECT_TRUE(s.change(layout, 1, values)) << c.what;
        EXPECT_TRUE(s.markDeleted(layout, 1)) << c.what;
        EXPECT_EQ(TempDir::read(path).substr(static_cast<std::size_t>(layout.position(1)), 4), "*DN0");
    }
}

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

    ws.MainTable.Path = parent;
    ops.loadMainHeader();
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
        ws.MainTable.Path = path;
        try {
            ops.loadMainHeader();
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
        ws.MainTable.Path = path;
        EXPECT_NO_THROW(EXPECT_TRUE(ops.loadMainHeader()));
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
