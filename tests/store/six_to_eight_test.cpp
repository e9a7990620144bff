/*
 * Checks the conversion of tables with six field descriptors into the layout with eight, from the
 * name of the result to full disks and leftover files. Helpers build six-field tables byte by
 * byte; the fixture writes them to a temporary folder, converts them and compares whole files. The
 * expected result has one shape: the first 231 bytes of the source, two added descriptors of 38
 * bytes, then the source from byte 231 on. The failure cases also look at the source, at what
 * stood at the target before, and at which workspace streams stay open.
 */
#include "QtbFile.h"
#include "SixToEight.h"
#include "Table.h"
#include "StoreError.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "Text.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace morvane;

namespace {
// "*SN" and the first six descriptors of `h`: the header of the older layout.
std::string sixFieldHeader(const Header& h)
{
    // The tag takes 3 bytes and a descriptor 38, so the header ends at 3 + 6 * 38 = 231, the
    // offset at which the tests cut their tables.
    std::string out = "*SN";
    for (int k = 0; k < 6; ++k)
        out += h[k].bytes();
    return out;
}

// A six-field table with `count` records of one 10-byte field; every third is deleted.
std::string sixFieldTable(int count)
{
    std::string out = sixFieldHeader(makeHeader({{"Name", 10}}));
    // With no records, a placeholder numbered 0 stands in their place: 3 + 8 + 3 = 14 bytes follow
    // the header, end tag included.
    if (count == 0)
        return out + "*NZ0       *SE";
    // A record takes 4 + 10 + 3 + 8 = 25 bytes: mark, value, number tag, number. For a count of 3,
    // records 1 and 2 get *DN1 and record 3 gets *DN0.
    for (int n = 1; n <= count; ++n)
        out += (n % 3 == 0 ? "*DN0" : "*DN1") + fitWidth("v" + std::to_string(n), 10) + "*NZ" +
               fitWidth(std::to_string(n), 8);
    return out + "*SE";
}

// The two descriptors the conversion adds ("Заголовок 7", "Заголовок 8" in Windows-1251).
std::string addedDescriptors()
{
    const std::string title = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA ";
    // Each descriptor is 4 + 30 + 4 = 38 bytes. The 0 after *PL says the field is not in use, so
    // its size of 20 adds nothing to the record length and the records need no rewriting.
    return "*PL0" + fitWidth(title + "7", 30) + "20  " + "*PL0" + fitWidth(title + "8", 30) + "20  ";
}
} // namespace

TEST(SixToEightTest, NewNameCutsAtTheFirstLowerCaseQtb)
{
    // The name is cut one character before the first "qtb", and "8.qtb" is added: "myqtbdata.qtb"
    // has it at offset 2, loses the "y" as well and gives "m8.qtb". Without a lower-case "qtb"
    // nothing of the name is kept, as for "SKLAD.QTB".
    const std::pair<std::string, std::string> cases[] = {
        {"sklad.qtb", "sklad8.qtb"},
        {"SKLAD.QTB", "8.qtb"},
        {"myqtbdata.qtb", "m8.qtb"},
        {"qtb.qtb", "8.qtb"},
        {"aqtb.qtb", "8.qtb"},
        {"ab.qtb.qtb", "ab8.qtb"},
        {"sklad", "8.qtb"},
        {"склад.qtb", "склад8.qtb"},
        // The character before "qtb" is dropped whole, also when it takes two bytes.
        {"абвqtb", "аб8.qtb"},
        {"жqtb.qtb", "8.qtb"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SixToEight::newName(name), expected) << name;
}

class SixToEightFileTest : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    std::string source = dir.file("sklad.qtb");
    std::string target = dir.file("sklad8.qtb");

    bool isSix(const std::string& bytes)
    {
        // The bytes may be no table at all. The callers expect a plain false for them, so an
        // exception from opening would fail the test.
        TempDir::write(source, bytes);
        return Table::open(source).isSixField();
    }

    std::string convert(const std::string& bytes)
    {
        TempDir::write(source, bytes);
        {
            // The inner block closes the source before both files are read back.
            auto s = Table::open(source);
            Table::convertSixField(s, target);
        }
        EXPECT_EQ(TempDir::read(source), bytes) << "the source is only read";
        return TempDir::read(target);
    }
};

TEST_F(SixToEightFileTest, TellsSixFieldTablesFromOthers)
{
    EXPECT_TRUE(isSix(sixFieldTable(0)));
    EXPECT_TRUE(isSix(sixFieldTable(4)));
    EXPECT_TRUE(isSix(TempDir::read(MORVANE_TEST_DATA "/staryi.qtb")));

    // All eight descriptors, where the six-field helper stops after six.
    std::string eight = "*SN";
    for (const auto& d : makeHeader({{"Name", 10}}))
        eight += d.bytes();
    EXPECT_FALSE(isSix(eight + "*NZ0       *SE")) << "a new eight-field table";
    EXPECT_FALSE(isSix(convert(sixFieldTable(2)))) << "a converted table";
    // The length is still that of a real empty table, so only the tag tells them apart.
    EXPECT_FALSE(isSix("XYZ" + sixFieldTable(0).substr(3))) << "no *SN";
    EXPECT_FALSE(isSix(sixFieldTable(0).substr(0, 244))) << "shorter than an empty six-field table";
    EXPECT_FALSE(isSix(""));
}

TEST_F(SixToEightFileTest, EmptyTableBecomesANewEightFieldTable)
{
    const std::string six = sixFieldTable(0);
    // 231 + 14 = 245 bytes before, and 76 more after. The placeholder moves behind the added
    // descriptors unchanged.
    ASSERT_EQ(six.size(), 245u);
    const std::string eight = convert(six);
    ASSERT_EQ(eight.size(), 321u);
    EXPECT_EQ(eight, six.substr(0, 231) + addedDescriptors() + "*NZ0       *SE");
}

TEST_F(SixToEightFileTest, RecordsLiveAndDeletedAreCarriedOverUnchanged)
{
    std::string six = TempDir::read(MORVANE_TEST_DATA "/staryi.qtb");
    // Fields of 20, 15 and 12 bytes plus 15 bytes of tags, mark and number give a record length of
    // 62. Record 2 starts at 231 + 62 = 293, and its mark follows the three bytes of *DN, at 296.
    const RecordLayout old = RecordLayout::build({"1", "1", "1", "0", "0", "0", "0", "0"}, {"20", "15", "12", "", "", "", "", ""});
    six.replace(231 + old.RecordLength + 3, 1, "0"); // record 2 deleted
    const std::string eight = convert(six);

    ASSERT_EQ(eight.size(), six.size() + 76);
    EXPECT_EQ(eight.substr(0, 231), six.substr(0, 231));
    EXPECT_EQ(eight.substr(231, 76), addedDescriptors());
    EXPECT_EQ(eight.substr(307), six.substr(231));

    // The new table reads like any other: records 1 and 3, record 2 still deleted.
    auto s = FileStream::open(target, FileStream::Mode::ReadWrite);
    std::array<std::string, 8> inUse, sizes;
    for (int k = 0; k < 8; ++k) {
        // The layout is built from the descriptors read back from the target, so a badly placed
        // added descriptor shows up here.
        const FieldDescriptor d = QtbFile::readDescriptor(s, k);
        inUse[k] = d.InUse;
        sizes[k] = d.Size;
    }
    const RecordLayout layout = RecordLayout::build(inUse, sizes);
    EXPECT_EQ(layout.RecordLength, old.RecordLength);
    QtbFile::RecordWalker walker(s, layout);
    std::vector<std::string> numbers;
    while (walker.next())
        numbers.push_back(walker.number());
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "3"}));
    // Three values for three fields in use; the added fields take none. The new record gets number
    // 4, after the last one, and does not reuse the deleted 2.
    const QtbFile::Values values{"a", "b", "c"};
    EXPECT_EQ(QtbFile::append(s, layout, values), 4);
}

TEST_F(SixToEightFileTest, LargeRecordAreaIsCopiedWhole)
{
    // Many pieces and a last piece that is not full.
    const std::string six = sixFieldTable(200'001);
    // 200,001 records of 25 bytes and the end tag make 5,000,028 bytes to copy. These asserts fail
    // if a new PieceSize no longer gives many pieces and a partial last one.
    ASSERT_GT(six.size() - 231, 40 * QtbFile::PieceSize);
    ASSERT_NE((six.size() - 231) % QtbFile::PieceSize, 0u);
    const std::string eight = convert(six);
    ASSERT_EQ(eight.size(), six.size() + 76);
    // Compared in place and as a bool: a failed EXPECT_EQ would print megabytes.
    EXPECT_TRUE(eight.compare(307, std::string::npos, six, 231) == 0);
}

TEST_F(SixToEightFileTest, ConvertIntoReplacesAnEarlierResult)
{
    // Longer than the 385 bytes of the result, so a target overwritten without being shortened
    // would show an old tail.
    TempDir::write(target, std::string(5000, 'x'));
    TempDir::write(source, sixFieldTable(3));
    Workspace ws;
    ws.openStream(Workspace::Slot::Main, source);
    // Not unless the user agreed to replace it.
    EXPECT_THROW(SixToEight::convertInto(ws, target), StoreError);
    EXPECT_EQ(TempDir::read(target), std::string(5000, 'x'));
    ws.openStream(Workspace::Slot::Main, source);
    SixToEight::convertInto(ws, target, true);
    EXPECT_TRUE(ws.LinkedTable.StreamOpen());
    EXPECT_TRUE(ws.MainTable.StreamOpen());
    EXPECT_EQ(TempDir::read(target), sixFieldTable(3).substr(0, 231) + addedDescriptors() + sixFieldTable(3).substr(231));
}

TEST_F(SixToEightFileTest, FullDiskRemovesTheHalfWrittenFile)
{
    const std::string six = sixFieldTable(100);
    TempDir::write(source, six);
    Workspace ws;
    ws.openStream(Workspace::Slot::Main, source);

    {
        // The source has 231 + 2500 + 3 = 2734 bytes, so the limit of 1367 falls among the
        // records, after the header has been written.
        const FileSizeLimit limit(six.size() / 2);
        EXPECT_THROW(SixToEight::convertInto(ws, target), StoreError);
    }

    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
    EXPECT_TRUE(ws.MainTable.StreamOpen());
    EXPECT_EQ(TempDir::read(source), six);
}

TEST_F(SixToEightFileTest, TargetHeldByAnotherStreamIsNeitherEmptiedNorRemoved)
{
    TempDir::write(source, sixFieldTable(1));
    TempDir::write(target, "held");
    // Has to outlive the call and the checks: it is what holds the target.
    auto holder = FileStream::open(target, FileStream::Mode::ReadWrite);
    Workspace ws;
    ws.openStream(Workspace::Slot::Main, source);
    EXPECT_THROW(SixToEight::convertInto(ws, target), StoreError);
    EXPECT_EQ(TempDir::read(target), "held");
    EXPECT_FALSE(ws.LinkedTable.StreamOpen());
}

TEST_F(SixToEightFileTest, FullDiskWhileReplacingKeepsTheEarlierTableAndLeavesNoPart)
{
    const std::string six = sixFieldTable(100);
    TempDir::write(source, six);
    // A converted table of two records, so it can be mistaken neither for the result nor for a
    // part of it.
    const std::string earlier = sixFieldTable(2).substr(0, 231) + addedDescriptors() + sixFieldTable(2).substr(231);
    TempDir::write(target, earlier);
    Workspace ws;
    ws.openStream(Workspace::Slot::Main, source);

    {
        const FileSizeLimit limit(six.size() / 2);
        EXPECT_THROW(SixToEight::convertInto(ws, target), StoreError);
    }

    EXPECT_EQ(TempDir::read(target), earlier);
    EXPECT_EQ(TempDir::read(source), six);
    std::vector<std::string> names;
    // The whole folder is listed to catch a leftover under any name. The iterator gives no fixed
    // order, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::filesystem::path(source).filename().string(),
                                               std::filesystem::path(target).filename().string()}));
}

TEST_F(SixToEightFileTest, NextConversionRemovesThePartFilesAKilledOneLeft)
{
    TempDir::write(source, sixFieldTable(3));
    auto parts = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".part")
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // Conversions stopped after their part file was created and written, as
    // a killed program leaves them.
    auto stopped = [&](const std::string& to) {
        auto s = Table::open(source);
        FileStream::stopAfter(2);
        EXPECT_THROW(Table::convertSixField(s, to), FileStream::Stopped);
        // Lifts the stop, or the last conversion of this test could not run to its end.
        FileStream::stopAfter(-1);
    };
    stopped(target);
    ASSERT_EQ(parts().size(), 1u);
    // A part file that a running copy is writing is held, and stays.
    const std::string busy = parts()[0];
    auto holder = FileStream::open(dir.file(busy), FileStream::Mode::ReadWrite);
    stopped(target);
    // Each save removes the part files nobody holds, whatever their target:
    // the one of other8.qtb removes target's second, and leaves its own.
    const std::vector<std::string> two = parts();
    ASSERT_EQ(two.size(), 2u);
    // The names are sorted, so the held file may come first or second; the other one is the second
    // conversion's.
    const std::string second = two[two[0] == busy ? 1 : 0];
    stopped(dir.file("other8.qtb"));
    const std::vector<std::string> after = parts();
    // Still two, but not the same two: the held one and that of other8.qtb. The complete
    // conversion below then removes the latter.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::count(after.begin(), after.end(), second), 0);
    const std::vector<std::string> expected{busy};

    {
        auto s = Table::open(source);
        Table::convertSixField(s, target);
    }
    EXPECT_EQ(parts(), expected);
    EXPECT_EQ(TempDir::read(target), sixFieldTable(3).substr(0, 231) + addedDescriptors() + sixFieldTable(3).substr(231));
}

TEST_F(SixToEightFileTest, LongNamesPermissionsAndLinksOfTheTarget)
{
    TempDir::write(source, sixFieldTable(2));
    const std::string converted = sixFieldTable(2).substr(0, 231) + addedDescriptors() + sixFieldTable(2).substr(231);
    auto convertTo = [&](const std::string& to) {
        auto s = Table::open(source);
        Table::convertSixField(s, to, Taking::Replace);
    };

    // Names of up to 255 bytes, the most a folder entry holds.
    for (std::size_t length : {245u, 250u, 255u}) {
        // "8.qtb" is 5 bytes, so the name has exactly the wanted length. At 255 there is no room
        // for a temporary name made by adding to it.
        const std::string name = std::string(length - 5, 'a') + "8.qtb";
        convertTo(dir.file(name));
        EXPECT_EQ(TempDir::read(dir.file(name)), converted) << length;
    }

    // An earlier table's permissions stay.
    TempDir::write(target, "earlier");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    convertTo(target);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TempDir::read(target), converted);

    // A link is written through: the file it points at takes the table, the link stays.
    std::filesystem::create_directory(dir.file("real"));
    TempDir::write(dir.file("real/tables8.qtb"), "earlier");
    // The link's text is relative and is resolved from the folder of the link, not from the
    // working directory.
    std::filesystem::create_symlink("real/tables8.qtb", dir.file("link8.qtb"));
    convertTo(dir.file("link8.qtb"));
    // Renaming a finished file onto the link's own name would leave a plain file here.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link8.qtb")));
    EXPECT_EQ(TempDir::read(dir.file("real/tables8.qtb")), converted);
}
