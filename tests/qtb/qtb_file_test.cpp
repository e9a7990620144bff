/*
 * Runs Table, QtbFile and FileStream on real files in a temporary directory and compares the bytes
 * on disk and the values read back with what the layout demands. A file is a 307-byte header
 * ("*SN" and eight 38-byte field entries), then records made of "*DN", a flag, the fields in use,
 * "*NZ" and an 8-character number, then "*SE"; the literal offsets in the tests follow from these
 * widths. An open table holds its file, so a test that opens the path again for reading or writing
 * first lets the earlier table go out of scope. The two closing tests instead compare fast paths
 * with a slower reference.
 */
#include "ValueTransposition.h"
#include "QtbFile.h"
#include "Table.h"
#include "StoreError.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "Text.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace morvane;

// gtest builds a new fixture object for each test, so no table file is carried over from one test
// to the next.
class QtbFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above path, which
    // is made from it.
    std::string path = dir.file("t.qtb");
};

TEST_F(QtbFileTest, NewTableIsHeaderAndPlaceholder)
{
    const Header h = makeHeader({{"Заголовок 1", 20}, {"Заголовок 2", 20}});
    {
        auto s = Table::create(path, h);
        EXPECT_TRUE(s.isQtb());
        EXPECT_TRUE(s.isEmpty());
        QtbFile::RecordWalker w = s.walk(layoutOf(h));
        EXPECT_FALSE(w.next());
    }
    const std::string bytes = TempDir::read(path);
    // 321 is the 307-byte header plus the 14-byte placeholder: "*NZ" (3), a number padded to 8,
    // and "*SE" (3).
    ASSERT_EQ(bytes.size(), 321u);
    EXPECT_EQ(bytes.substr(0, 7), "*SN*PL1");
    EXPECT_EQ(bytes.substr(3, 38), "*PL1" + fitWidth("Заголовок 1", 30) + "20  ");
    // Entry 3 starts at 3 + 2 * 38 = 79. The header has only two fields, so this one is written
    // all the same, with its in-use flag at 0.
    EXPECT_EQ(bytes.substr(3 + 2 * 38, 4), "*PL0");
    EXPECT_EQ(bytes.substr(307), "*NZ0       *SE");
}

TEST_F(QtbFileTest, AppendsOverPlaceholderThenOverEndTag)
{
    const Header h = makeHeader({{"A", 20}});
    const RecordLayout layout = layoutOf(h);
    // 4 bytes of "*DN1", 20 of field A, 3 of "*NZ" and 8 of number make 35.
    ASSERT_EQ(layout.RecordLength, 35);
    auto s = Table::create(path, h);

    EXPECT_EQ(s.append(layout, vals({"abc"})), 1);
    std::string bytes = TempDir::read(path);
    ASSERT_EQ(bytes.size(), 345u);
    // The first record starts at 307, on top of the placeholder. Values are stored with the
    // characters at even indexes first and those at odd indexes after them, so "abc" becomes
    // "acb".
    EXPECT_EQ(bytes.substr(307), "*DN1" + fitWidth("acb", 20) + "*NZ1       *SE");

    EXPECT_EQ(s.append(layout, vals({"  de  "})), 2);
    bytes = TempDir::read(path);
    ASSERT_EQ(bytes.size(), 380u);
    // 342 is 307 + 35, where the end tag stood after the first append: each append overwrites
    // "*SE" and writes it again behind the new record. The blanks around "de" are gone from the
    // stored value.
    EXPECT_EQ(bytes.substr(342), "*DN1" + fitWidth("de", 20) + "*NZ2       *SE");
    EXPECT_FALSE(s.isEmpty());
}

TEST_F(QtbFileTest, UnusedFieldsTakeNoBytes)
{
    // Fields 1 (10) and 3 (5) in use, field 2 not: record length 30.
    Header h = makeHeader({{"A", 10}, {"B", 7}, {"C", 5}});
    h[1].InUse = "0";
    const RecordLayout layout = layoutOf(h);
    ASSERT_EQ(layout.RecordLength, 30);
    auto s = Table::create(path, h);
    // Values are given by field position, so the unused field 2 still gets its "zz", which is then
    // dropped. Field 3 follows field 1 directly: A at 4 to 13, C at 14 to 18, the number tag at
    // 19.
    s.append(layout, vals({"0123456789", "zz", "abcde"}));
    const std::string rec = TempDir::read(path).substr(307, 30);
    EXPECT_EQ(rec.substr(4, 10), "0246813579");
    EXPECT_EQ(rec.substr(14, 5), "acebd");
    EXPECT_EQ(rec.substr(19), "*NZ1       ");
}

TEST_F(QtbFileTest, WalkSkipsDeletedRecordsAndNumbersKeepCounting)
{
    const Header h = makeHeader({{"A", 6}, {"B", 4}});
    const RecordLayout layout = layoutOf(h);
    auto s = Table::create(path, h);
    for (int i = 1; i <= 5; ++i)
        s.append(layout, vals({"v" + std::to_string(i), std::to_string(i * 10)}));

    const std::string before = TempDir::read(path);
    ASSERT_TRUE(s.markDeleted(layout, 5));
    const std::string after = TempDir::read(path);
    ASSERT_EQ(before.size(), after.size());
    // Records are 4 + 6 + 4 + 11 = 25 bytes long, so record 5 starts at 307 + 100 = 407.
    // Everything before it and everything from its fifth byte on must be untouched: deleting
    // rewrites no more than the tag and leaves data and number in the file.
    const std::size_t at = 307 + 4 * static_cast<std::size_t>(layout.RecordLength);
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    EXPECT_EQ(after.substr(at + 4), before.substr(at + 4));
    EXPECT_EQ(after.substr(307 + 4 * layout.RecordLength, 4), "*DN0");
    s.markDeleted(layout, 2);

    // A deleted last record still counts for the next number.
    EXPECT_EQ(s.append(layout, vals({"v6", "60"})), 6);

    QtbFile::RecordWalker w = s.walk(layout);
    std::vector<std::string> seen;
    while (w.next())
        seen.push_back(w.value(0) + "|" + w.value(1) + "|" + w.number());
    EXPECT_EQ(seen, (std::vector<std::string>{"v1|10|1", "v3|30|3", "v4|40|4", "v6|60|6"}));
}

TEST_F(QtbFileTest, EmptinessLooksForThePlaceholderNotJustTheEndTag)
{
    // The first record's data hold "*SE" at 318-320: it is still a table with records.
    const Header h = makeHeader({{"A", 20}});
    const RecordLayout layout = layoutOf(h);
    {
        auto s = Table::create(path, h);
        s.append(layout, vals({"abcdefghijkl"}));
    }
    std::string bytes = TempDir::read(path);
    // 318 is 307 + 11, exactly where an empty table has its end tag, so a check of these three
    // bytes alone would take this table for empty. They fall inside field A, which covers 311 to
    // 330.
    bytes.replace(318, 3, "*SE");
    TempDir::write(path, bytes);
    auto s = Table::open(path);
    EXPECT_FALSE(s.isEmpty());
    QtbFile::RecordWalker w = s.walk(layout);
    ASSERT_TRUE(w.next());
    EXPECT_EQ(w.number(), "1");
    EXPECT_TRUE(s.markDeleted(layout, 1));
}

TEST_F(QtbFileTest, ChangeInPlaceKeepsNumberAndEveryOtherByte)
{
    const Header h = makeHeader({{"A", 8}, {"B", 8}});
    const RecordLayout layout = layoutOf(h);
    auto s = Table::create(path, h);
    for (int i = 1; i <= 3; ++i)
        s.append(layout, vals({"a" + std::to_string(i), "b"}));
    const std::string before = TempDir::read(path);

    ASSERT_TRUE(s.change(layout, 2, vals({"new", "xyz"})));
    const std::string after = TempDir::read(path);
    const auto at = layout.position(2);
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    // The 20 bytes are the tag (4) and both 8-byte fields. The number comes right after them and
    // is covered by the next comparison, together with record 3.
    EXPECT_EQ(after.substr(at, 20), "*DN1" + fitWidth("nwe", 8) + fitWidth("xzy", 8));
    EXPECT_EQ(after.substr(at + 20), before.substr(at + 20));

    // A number that no record has is reported by a false result, without an exception and without
    // writing to the file.
    EXPECT_FALSE(s.change(layout, 9, vals({"q"})));
    EXPECT_EQ(TempDir::read(path), after);
}

TEST_F(QtbFileTest, ChangeInPlaceFindsARecordAwayFromItsPlace)
{
    // Records numbered 1, 3 (number 2 missing): record 3 sits where 2 would be.
    const Header h = makeHeader({{"A", 4}});
    const RecordLayout layout = layoutOf(h);
    auto s = Table::create(path, h);
    s.append(layout, vals({"x"}));
    s.append(layout, vals({"y"}));
    std::string bytes = TempDir::read(path);
    // The number lies 11 bytes into the record: 4 of tag, 4 of field A and 3 of "*NZ". The place
    // worked out from the number 3 is now past the last record, so change has to look for the
    // number itself.
    bytes.replace(layout.position(2) + 11, 8, "3       ");
    TempDir::write(path, bytes);

    ASSERT_TRUE(s.change(layout, 3, vals({"z"})));
    EXPECT_EQ(TempDir::read(path).substr(layout.position(2), 8), "*DN1z   ");
}

TEST_F(QtbFileTest, AViewedRecordThatAnotherProgramWritesWhileItIsReadIsReadAgainWhole)
{
    const Header h = makeHeader({{"A", 20}, {"B", 20}});
    const RecordLayout layout = layoutOf(h);
    {
        auto t = Table::create(path, h);
        for (int i = 1; i <= 3; ++i)
            t.append(layout, vals({"old first " + std::to_string(i), "old second " + std::to_string(i)}));
    }
    Table viewer = Table::open(path, Table::Access::View);
    Table writer = Table::open(path); // another program: a viewer keeps nobody out
    // The other program's edit lands between the two halves of the viewer's
    // first read of record 2: that read holds field A before and B after.
    int reads = 0;
    // The count goes up before the write, so the hook writes only the first time it is called, and
    // any later read meets a file at rest. A write on each call would change the record under
    // every new attempt.
    FileStream::betweenReadHalves([&] {
        if (reads++ == 0)
            ASSERT_TRUE(writer.change(layout, 2, vals({"new first", "new second"})));
    });
    std::vector<std::string> cells;
    viewer.readRecord(layout, layout.position(2), cells);
    // The hook refers to local variables of this test and is set on FileStream itself, not on one
    // table, so it is cleared before the later reads and before those variables go away.
    FileStream::betweenReadHalves({});
    EXPECT_GE(reads, 2) << "the read that met the write was not read again";
    // The cells are the field values in order, followed by the record number.
    EXPECT_EQ(cells, (std::vector<std::string>{"new first", "new second", "2"}));

    // A record nobody writes is read as it is, and so is one written just
    // before it is read.
    viewer.readRecord(layout, layout.position(3), cells);
    EXPECT_EQ(cells, (std::vector<std::string>{"old first 3", "old second 3", "3"}));
    ASSERT_TRUE(writer.change(layout, 1, vals({"first again", "second again"})));
    viewer.readRecord(layout, layout.position(1), cells);
    EXPECT_EQ(cells, (std::vector<std::string>{"first again", "second again", "1"}));
}

TEST_F(QtbFileTest, FieldsBeyondTheItemBufferAreRefusedButNotLongRecords)
{
    std::array<std::string, 8> inUse{"1", "1", "0", "0", "0", "0", "0", "0"};
    EXPECT_THROW(RecordLayout::build(inUse, {"70", "9999"}), StoreError);
    EXPECT_THROW(RecordLayout::build(inUse, {"70", "1025"}), StoreError);
    // The limit of 1024 holds for a single field, not for the record: 70 + 939 + 15 gives 1024,
    // and one more byte gives a record of 1025 that is still accepted, while a field of 1025 is
    // refused.
    EXPECT_EQ(RecordLayout::build(inUse, {"70", "939"}).RecordLength, 1024);
    EXPECT_EQ(RecordLayout::build(inUse, {"70", "940"}).RecordLength, 1025);
    EXPECT_EQ(RecordLayout::build(std::array<std::string, 8>{"1", "1", "1", "1", "1", "1", "1", "1"},
                                  {"1024", "1024", "1024", "1024", "1024", "1024", "1024", "1024"})
                  .RecordLength,
              8 * 1024 + 15);
    EXPECT_THROW(RecordLayout::build(inUse, {"70", "0"}), StoreError);
    EXPECT_THROW(RecordLayout::build(inUse, {"70", "ab"}), StoreError);
    // Sizes of fields not in use are never looked at.
    EXPECT_EQ(RecordLayout::build(inUse, {"5", "5", "junk"}).RecordLength, 25);
}

TEST_F(QtbFileTest, RecordNumbersRunOutAfterEightDigits)
{
    const Header h = makeHeader({{"A", 4}});
    const RecordLayout layout = layoutOf(h);
    {
        auto s = Table::create(path, h);
        s.append(layout, vals({"x"}));
    }
    std::string bytes = TempDir::read(path);
    // The file ends in the 8-character number and the 3-byte "*SE", so the last record's number
    // starts 11 bytes before the end. The next one would be 100000000, nine digits in a field of
    // eight.
    bytes.replace(bytes.size() - 11, 8, "99999999");
    TempDir::write(path, bytes);
    auto s = Table::open(path);
    EXPECT_THROW(s.append(layout, vals({"y"})), StoreError);
    // The refusal has to come before anything is written, as the end tag is the first thing an
    // append overwrites.
    EXPECT_EQ(TempDir::read(path), bytes);
}

TEST_F(QtbFileTest, CutOffFileReadsMissingBytesAsBlanks)
{
    const Header h = makeHeader({{"A", 10}, {"B", 10}});
    const RecordLayout layout = layoutOf(h);
    {
        auto s = Table::create(path, h);
        s.append(layout, vals({"first", "one"}));
        s.append(layout, vals({"second", "two"}));
    }
    // Cut the second record inside its first field.
    std::string bytes = TempDir::read(path);
    // Record 2 starts at 307 + 35 = 342 and the cut is at 350, which leaves its tag and four bytes
    // of field A.
    TempDir::write(path, bytes.substr(0, layout.position(2) + 8));
    auto s = Table::open(path, Table::Access::Read);
    QtbFile::RecordWalker w = s.walk(layout);
    ASSERT_TRUE(w.next());
    EXPECT_EQ(w.value(0), "first");
    ASSERT_TRUE(w.next());
    EXPECT_EQ(w.value(0), "snce"); // "second" is stored "scneod"; only "scne" is left
    EXPECT_EQ(w.value(1), "");
    EXPECT_EQ(w.number(), "");
    // The cut record is handed out once, with blanks for what is missing, and then the walk ends
    // although there is no "*SE".
    EXPECT_FALSE(w.next());
}

TEST_F(QtbFileTest, SecondOpenerFailsAndChangesNothing)
{
    const Header h = makeHeader({{"A", 4}});
    auto s = Table::create(path, h);
    const std::string bytes = TempDir::read(path);
    EXPECT_THROW(FileStream::open(path, FileStream::Mode::ReadWrite), StoreError);
    EXPECT_THROW(FileStream::open(path, FileStream::Mode::ReadOnly), StoreError);
    try {
        FileStream::create(path);
        ADD_FAILURE() << "creating a held file must fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::FileCreate);
    }
    // A create that emptied the file before finding it held would still throw the right kind of
    // error; only this comparison would show the loss.
    EXPECT_EQ(TempDir::read(path), bytes);
}

TEST_F(QtbFileTest, OpeningWhatIsNoFileFails)
{
    EXPECT_THROW(FileStream::open(dir.file("missing.qtb"), FileStream::Mode::ReadWrite), StoreError);
    EXPECT_THROW(FileStream::open(dir.path().string(), FileStream::Mode::ReadOnly), StoreError);
}

TEST_F(QtbFileTest, FullDiskIsAnErrorAndTheTableStaysValid)
{
    const Header h = makeHeader({{"A", 200}});
    const RecordLayout layout = layoutOf(h);
    auto s = Table::create(path, h);
    s.append(layout, vals({"kept"}));
    const std::string before = TempDir::read(path);

    // A file size limit makes the growing write come back short.
    {
        // The table is 307 + 215 + 3 = 525 bytes long and may grow to 575, but a second record
        // needs 740, so the write starts and cannot finish.
        const FileSizeLimit limit(before.size() + 50);
        EXPECT_THROW(s.append(layout, vals({"lost"})), StoreError);
    }

    // The failed append began on top of the old "*SE", so the file is whole again only if the end
    // tag is put back and the extra bytes are cut off.
    EXPECT_EQ(TempDir::read(path), before);
    // The limit has ended with its block. The number is 2, so the failed append used none up.
    EXPECT_EQ(s.append(layout, vals({"next"})), 2);
}

// The lock that keeps a table unshared is an open-file-description lock on
// the whole file, which network file systems pass on to their server: a
// write lock for a table opened to be written, a shared one for reading
// that nobody else holds.
TEST_F(QtbFileTest, HeldTableCarriesAnOpenFileDescriptionLock)
{
    // The table returned here is a temporary that is destroyed at the end of the statement, which
    // is why the first look below finds no lock.
    Table::create(path, makeHeader({{"A", 20}}));
    auto lockSeen = [&] {
        // A separate open gives a separate open file description, so the table's lock conflicts
        // with this one even within the same process.
        const int fd = ::open(path.c_str(), O_RDONLY);
        // The zeroed fields matter: l_start and l_len of 0 cover the whole file, and l_pid has to
        // be 0 for the F_OFD commands.
        struct flock fl {};
        // Asking for a write lock meets both kinds of lock, whereas a read lock would not notice
        // another read lock. The kernel then replaces l_type with the type of the lock in the way,
        // or with F_UNLCK if there is none.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
        ::close(fd);
        return fl.l_type;
    };
    EXPECT_EQ(lockSeen(), F_UNLCK);
    {
        Table t = Table::open(path);
        EXPECT_EQ(lockSeen(), F_WRLCK);
        EXPECT_THROW(Table::open(path, Table::Access::Read), StoreError);
    }
    {
        Table t = Table::open(path, Table::Access::Read);
        EXPECT_EQ(lockSeen(), F_RDLCK);
        // Two read locks do not conflict with each other, yet a second reader must be refused too.
        EXPECT_THROW(Table::open(path, Table::Access::Read), StoreError);
        EXPECT_THROW(Table::open(path), StoreError);
    }
    EXPECT_EQ(lockSeen(), F_UNLCK);
}

// The walk over record slots and the equality test on stored bytes
// must give what the general walk gives, on whole, cut and damaged files.
TEST_F(QtbFileTest, SlotsAndStoredEqualityAnswerAsTheGeneralWalk)
{
    const Header h = makeHeader({{"A", 6}, {"B", 3}});
    const RecordLayout layout = layoutOf(h);
    const auto length = static_cast<std::size_t>(layout.RecordLength);
    { auto s = Table::create(path, h); }
    const std::string header = TempDir::read(path).substr(0, 307);
    // Takes the field bytes as they are stored, without reordering them, so "acb" passed here is
    // read back as "abc". Each record is 4 + 6 + 3 + 11 = 24 bytes long.
    auto record = [&](char state, const std::string& a, const std::string& b, long long n) {
        return std::string("*DN") + state + fitWidth(a, 6) + fitWidth(b, 3) + "*NZ" + fitWidth(std::to_string(n), 8);
    };
    // Stored field bytes as a reader may meet them: leading blanks, a zero
    // byte with text after it, control characters, and the common case.
    const std::string storedA[] = {"acb", "  acb", "ac\0xyz", "\x01" "acb", "a b", "abc\t", "", "zz"};
    std::string records;
    for (long long n = 1; n <= 8; ++n)
        records += record(n % 3 == 0 ? '0' : '1', std::string(storedA[n - 1], 0, 6), n % 2 ? "7" : "17", n);
    // Enough records to cross several read chunks, a record cut by each chunk end.
    std::string many;
    // 70000 records of 24 bytes make 1680000 bytes. Each thousandth one holds "acb" and is also a
    // fiftieth one, hence deleted, so "abc" turns up here only when deleted records are included.
    for (long long n = 1; n <= 70000; ++n)
        many += record(n % 50 == 0 ? '0' : '1', n % 1000 == 0 ? "acb" : "x" + std::to_string(n % 97), "7", n);
    const std::string area = records + "*SE";

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string zeroTag = records;
    // Byte 3 of a slot is its flag, so this damages the flag of record 4; the next copy blanks the
    // flag of record 3, which was a deleted one.
    zeroTag[3 * length + 3] = '\0';
    std::string blankTag = records;
    blankTag[2 * length + 3] = ' ';
    std::string garbage = records;
    garbage.replace(4 * length, 3, "*DX");
    std::string zeroSlot = records;
    zeroSlot.replace(5 * length, 3, std::string(3, '\0'));
    const Case cases[] = {
        {"whole", header + area},
        {"placeholder only", header + "*NZ0       *SE"},
        {"leftovers after the end tag", header + area + record('1', "x", "y", 9).substr(0, 10)},
        {"cut inside a record", header + records.substr(0, 6 * length + 9)},
        {"cut inside a tag", header + records.substr(0, 6 * length + 2)},
        {"cut right after a tag", header + records.substr(0, 6 * length + 4)},
        {"zero byte in a tag", header + zeroTag + "*SE"},
        {"blank for the live flag", header + blankTag + "*SE"},
        {"garbage slot", header + garbage + "*SE"},
        {"zero bytes where a tag should be", header + zeroSlot + "*SE"},
        {"garbage after the end tag", header + area + std::string(3 * length, 'q')},
        {"many chunks", header + many + "*SE"},
        {"many chunks, cut", header + many.substr(0, (1 << 20) + 5)},
        {"many chunks, damaged after the first chunk", header + many.substr(0, 40000 * length) + "garbage" + many},
    };
    const std::string wanted[] = {"abc", "a", "ab", "", "7", "17", "x5", "ab\x01", "ac"};
    for (const Case& c : cases) {
        for (const bool includeDeleted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (includeDeleted ? ", deleted included" : ""));
            TempDir::write(path, c.bytes);
            auto s = Table::open(path, Table::Access::Read);

            QtbFile::RecordWalker general = s.walk(layout, includeDeleted);
            // This walk goes in step with the general one on the same table, so each valueEquals
            // answer is set against the decoded value of the same record.
            QtbFile::RecordWalker stored = s.walk(layout, includeDeleted);
            std::vector<std::int64_t> expected;
            while (general.next()) {
                ASSERT_TRUE(stored.next());
                ASSERT_EQ(stored.offset(), general.offset());
                for (std::size_t i = 0; i < 2; ++i)
                    for (const std::string& w : wanted)
                        ASSERT_EQ(stored.valueEquals(i, w), general.value(i) == w)
                            << "record at " << general.offset() << ", field " << i << ", wanted \"" << w << "\"";
                expected.push_back(general.offset());
            }
            EXPECT_FALSE(stored.next());

            // nextSlots hands out runs of whole slots as raw bytes and sets first to the file
            // offset of the run, so a slot's place in the file is first + at.
            QtbFile::RecordWalker fast = s.walk(layout, includeDeleted);
            std::string_view slots;
            std::int64_t first = -1;
            std::vector<std::int64_t> listed;
            while (fast.nextSlots(slots, first)) {
                ASSERT_FALSE(slots.empty());
                ASSERT_EQ(slots.size() % length, 0u);
                for (std::size_t at = 0; at < slots.size(); at += length) {
                    const std::string_view slot = slots.substr(at, length);
                    // Each slot is the file's bytes at its place, blanks past the end.
                    std::string inFile = c.bytes.substr(std::min<std::size_t>(first + at, c.bytes.size()), length);
                    // A record cut by the end of the file comes out of substr short. One cut after
                    // 9 bytes gets 15 blanks to reach 24.
                    inFile.resize(length, ' ');
                    ASSERT_EQ(slot, inFile);
                    // The flag is tested here, on the raw slot. Only '0' means deleted, so a slot
                    // handed out with a blank or a zero byte there is listed.
                    if (includeDeleted || slot[3] != '0')
                        listed.push_back(first + static_cast<std::int64_t>(at));
                }
            }
            EXPECT_EQ(listed, expected);
            // Damage is compared once all three walks have run to their end, so that each has met
            // the same bytes.
            EXPECT_EQ(fast.damage(), general.damage());
            EXPECT_EQ(stored.damage(), general.damage());
        }
    }
}

// The search's shortcuts on stored bytes answer as decoding and searching
// does, on fields of every width up to five words, with zero bytes, blanks,
// control characters, no-break spaces and Cyrillic bytes anywhere in them.
TEST(StoredFieldSearch, AnswersAsDecodingAndSearching)
{
    // The length is given because the first byte is zero, and without it the string would end
    // there and be empty.
    const std::string alphabet = std::string("\0 \tab\x01\xE0\xA0", 8);
    const std::string wanted[] = {"", "a", "b", "ab", "ba", "a b", "\xE0", "a\t", " ", "\x01", "bab", "aaaaaaaaaaa"};
    // A fixed seed gives the same fields on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::string value;
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 1 to 40 bytes, so fields that do not fill a whole number of 8-byte
        // words are covered as well.
        std::string stored(1 + next() % 40, ' ');
        // Mostly text then blanks, as fields are; sometimes any byte anywhere.
        const std::size_t text = next() % (stored.size() + 1);
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (i < text || next() % 8 == 0)
                stored[i] = alphabet[next() % alphabet.size()];
        ASSERT_EQ(QtbFile::fieldText(stored), itemView(stored)) << "stored \"" << stored << "\"";
        const std::string decoded = decodeValue(itemView(stored));
        for (const std::string& w : wanted) {
            // The search is in the decoded text, since neighbours there are apart in the stored
            // bytes: "abc" contains "ab", but its stored form "acb" does not.
            const bool found = decoded.find(w) != std::string::npos;
            ASSERT_EQ(QtbFile::fieldContains(stored, w, value), found)
                << "stored \"" << stored << "\", wanted \"" << w << "\"";
            if (found) {
                // On a hit, fieldContains leaves the whole decoded text in value. Nothing is
                // checked after a miss, so callers should not count on value then.
                ASSERT_EQ(value, decoded);
            }
            ASSERT_EQ(QtbFile::fieldDecodesTo(stored, w), decoded == w);
        }
        for (const char c : alphabet)
            ASSERT_EQ(QtbFile::holdsByte(stored, c), stored.find(c) != std::string::npos);
    }
}
