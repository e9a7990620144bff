// Writes into cut and damaged tables: a record is appended only after a whole
// end, and changed or marked deleted only where a whole record stands, so a
// damaged file is refused and keeps every byte.
#include "QtbFile.h"
#include "StoreError.h"
#include "StoreErrorKind.h"
#include "Table.h"
#include "TableBuilder.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace morvane;
using tablefile::replaced;
using namespace tablefile::small;

class DamagedWritesTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("t.qtb");
    RecordLayout layout = layoutOf(Goods);
    QtbFile::Values values{"new", "x"};
};

TEST_F(DamagedWritesTest, AppendOnlyAfterAWholeEnd)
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

TEST_F(DamagedWritesTest, ChangesAndDeletesOnlyWhereAWholeRecordStands)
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
