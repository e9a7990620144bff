// Check, repair and pack of table files: every named damage is found at its
// place, a repair of any damaged file is sound and holds every record that
// can be read, and a pack keeps the earlier file and numbers the records again.
#include "Check.h"
#include "Pack.h"
#include "Repair.h"
#include "StoreError.h"
#include "Table.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace morvane;
using tablefile::replaced;
using Kind = Fault::Kind;
using namespace tablefile::small;

namespace {
// Holds the header and the placeholder that stands where records would, 321 bytes in all, so
// offset 321 below is its end.
const std::string Empty = tablefile::bytes(Goods, {});
// Records start at 307, after 3 bytes and eight descriptors of 38 bytes each (3 + 8 * 38). Record
// n then starts at 307 + (n - 1) * Length, with no gaps between records.
constexpr std::size_t Slot2 = 307 + Length;
constexpr std::size_t Slot3 = 307 + 2 * Length;

// A record as every reader lists it: number, live flag, values.
struct Listed {
    std::string number;
    bool live;
    std::vector<std::string> values;
    // Lets EXPECT_EQ compare whole lists, so number, live flag and each value must match, in
    // order.
    bool operator==(const Listed&) const = default;
};

// GoogleTest prints a Listed through this when a comparison fails; a deleted record 2 reads like
// "2 deleted: [beta] [b]".
std::ostream& operator<<(std::ostream& o, const Listed& r)
{
    o << r.number << (r.live ? " live:" : " deleted:");
    for (const auto& v : r.values)
        o << " [" << v << "]";
    return o;
}

// Every record of a table, live and deleted, through the record walk.
std::vector<Listed> listAll(const std::string& path)
{
    // Opened for reading, so listing a table cannot change the bytes that a test compares
    // afterwards.
    Table t = Table::open(path, Table::Access::Read);
    // The walk needs a record layout, and the check is what supplies it from the file's own
    // header.
    const CheckReport r = check(t.stream());
    std::vector<Listed> out;
    if (t.isEmpty())
        return out;
    // The second argument makes the walk return deleted records too; the expected lists contain
    // them with live set to false.
    QtbFile::RecordWalker w = t.walk(r.layout, true);
    while (w.next()) {
        Listed l{w.number(), w.live(), {}};
        for (std::size_t i = 0; i < r.layout.Fields.size(); ++i)
            l.values.push_back(w.value(i));
        out.push_back(l);
    }
    return out;
}

// Builds the list that listAll should give for a sound table: numbers run from 1 in the order of
// the values, and a deleted record keeps its number and values. For instance, records(Three, {2})
// gives 1 live, 2 deleted, 3 live.
std::vector<Listed> records(const std::vector<std::vector<std::string>>& values, const std::set<int>& deleted = {})
{
    std::vector<Listed> out;
    int n = 0;
    for (const auto& v : values) {
        ++n;
        out.push_back({std::to_string(n), deleted.count(n) == 0, v});
    }
    return out;
}

// One empty string for each of the two fields of Goods: what a repair leaves in a slot whose tags
// are lost.
const std::vector<std::string> Blank{"", ""};

// The tail an append leaves when it stops after writing the part of its
// record beyond the old end: that part of record 4, then a new "*SE".
std::string danglingTail()
{
    // The four-record file is Length bytes longer than Whole, so its last Length bytes begin
    // exactly at Whole.size(). They are record 4 without its first 3 bytes, which would lie over
    // the old "*SE", followed by the new "*SE".
    const std::string four = tablefile::bytes(Goods, {Three[0], Three[1], Three[2], {"delta", "d"}});
    return Whole + four.substr(four.size() - Length);
}

std::string danglingTailAfterPlaceholder()
{
    // Record 1 would start at 307, over the placeholder. Only its bytes from 321 on lie beyond the
    // old end, so only those are appended and the placeholder stays whole.
    const std::string one = tablefile::bytes(Goods, {Three[0]});
    return Empty + one.substr(321);
}

// One damaged file with what both the check and the repair must make of it. The same list drives
// both tests, so a new case is covered by each of them; cases of kind HeaderMismatch are skipped
// by the repair test.
struct Damage {
    std::string what;
    std::string bytes;
    Kind kind;                    // the fault reported first
    std::int64_t offset;          // where
    std::vector<Listed> repaired; // what the repaired table holds
};

std::vector<Damage> damages()
{
    // A repair numbers records by their place, so a wrong, repeated or unreadable number still
    // ends in this full list.
    const std::vector<Listed> all = records(Three);
    // The offsets follow the record's shape: a 4-byte mark at its start, the values from byte 4, a
    // 3-byte number tag at Length - 11 and the number in the last 8 bytes. A slot with a lost tag
    // becomes a blank deleted record, so that the records after it keep their numbers, while a
    // record cut short is dropped. Garbage is Length + 1 bytes long because up to Length bytes
    // after the end pass as leftovers of an append, which are no fault.
    return {
        {"record tag lost", replaced(Whole, Slot2, "*XX1"), Kind::NotRecord, Slot2,
         {all[0], {"2", false, Blank}, all[2]}},
        {"number tag lost", replaced(Whole, Slot2 + Length - 11, "*NQ"), Kind::NotRecord, Slot2,
         {all[0], {"2", false, Blank}, all[2]}},
        {"cut inside the last record", Whole.substr(0, Slot3 + 9), Kind::CutRecord, Slot3, {all[0], all[1]}},
        {"end tag missing", Whole.substr(0, Whole.size() - 3), Kind::MissingEnd, static_cast<std::int64_t>(Whole.size() - 3), all},
        {"number that is no number", replaced(Whole, Slot2 + Length - 8, "x2"), Kind::BadNumber,
         static_cast<std::int64_t>(Slot2 + Length - 8), all},
        {"number not its place", replaced(Whole, Slot3 + Length - 8, "7"), Kind::NumberMismatch,
         static_cast<std::int64_t>(Slot3 + Length - 8), all},
        {"duplicate number", replaced(Whole, Slot3 + Length - 8, "2"), Kind::NumberMismatch,
         static_cast<std::int64_t>(Slot3 + Length - 8), all},
        {"zero byte in a value", replaced(Whole, Slot2 + 4 + 2, std::string(1, '\0')), Kind::ZeroByte,
         // "beta" is stored as "btea": the reader takes "bt", and so does the repaired table.
         static_cast<std::int64_t>(Slot2 + 6), {all[0], {"2", true, {"bt", "b"}}, all[2]}},
        {"garbage after the end, more than a record", Whole + std::string(Length + 1, 'g'), Kind::GarbageAfterEnd,
         static_cast<std::int64_t>(Whole.size()), all},
        {"garbage after the placeholder, more than a record", Empty + std::string(Length + 1, 'g'),
         Kind::GarbageAfterEnd, 321, {}},
        {"placeholder counting 5", replaced(Empty, 310, "5"), Kind::Placeholder, 310, {}},
        {"end tag without a placeholder", Empty.substr(0, 307) + "*SE", Kind::Placeholder, 307, {}},
        {"end tag without a placeholder, then a few bytes", Empty.substr(0, 307) + "*SEgarbage", Kind::Placeholder, 307, {}},
        {"unknown marker in descriptor 3", replaced(Whole, 3 + 2 * 38, "*XY"), Kind::Header, 3 + 2 * 38, all},
        {"zero byte in a title", replaced(Whole, 3 + 4 + 1, std::string(1, '\0')), Kind::Header, 8, all},
        {"header sizes that do not fit the records", replaced(Whole, 3 + 34, "11"), Kind::HeaderMismatch, 307, {}},
    };
}
} // namespace

class MaintenanceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("t.qtb");
    std::string out = dir.file("out.qtb");

    // The table is closed again when this returns, so the check does not keep the file held when a
    // test goes on to repair, pack or rewrite it.
    CheckReport checkFile(const std::string& p)
    {
        Table t = Table::open(p, Table::Access::Read);
        return check(t.stream());
    }
};

TEST_F(MaintenanceTest, SoundTablesHaveNoFault)
{
    // Deleted records are no fault, even when no live one remains.
    for (const std::string& bytes :
         {Whole, Empty, tablefile::bytes(Goods, Three, {1, 2, 3}), tablefile::bytes(Goods, Three, {2})}) {
        TempDir::write(path, bytes);
        const CheckReport r = checkFile(path);
        EXPECT_TRUE(r.sound()) << (r.faults.empty() ? "" : r.faults.front().text);
    }
    TempDir::write(path, tablefile::bytes(Goods, Three, {2}));
    const CheckReport r = checkFile(path);
    EXPECT_EQ(r.live, 2);
    EXPECT_EQ(r.deleted, 1);
    // The last number counts deleted records as well: 2 live and 1 deleted end at "3".
    EXPECT_EQ(r.lastNumber, "3");
}

TEST_F(MaintenanceTest, EachDamageIsFoundAtItsPlace)
{
    for (const Damage& d : damages()) {
        TempDir::write(path, d.bytes);
        const CheckReport r = checkFile(path);
        // Must be an ASSERT: the lines below take the first fault, and front() on an empty list is
        // undefined.
        ASSERT_FALSE(r.sound()) << d.what;
        // Only the first fault is compared, as one damage may cause several. A repeated number,
        // for one, is reported first as a NumberMismatch, so the duplicate itself is looked for
        // with hasFault further down.
        EXPECT_EQ(r.faults.front().kind, d.kind) << d.what << ": " << r.faults.front().text;
        EXPECT_EQ(r.faults.front().offset, d.offset) << d.what << ": " << r.faults.front().text;
    }
    // A repeated number is named at the later record.
    TempDir::write(path, replaced(Whole, Slot3 + Length - 8, "2"));
    EXPECT_TRUE(checkFile(path).hasFault(Kind::DuplicateNumber));
    // Numbers that were their positions until then count too, but not
    // those of a slot that was no record or carried no number.
    for (const auto& [what, bytes, repeated] :
         {std::tuple{"the first record's number repeated", replaced(Whole, Slot3 + Length - 8, "1"), true},
          std::tuple{"the number of a slot that is no record", replaced(replaced(Whole, 307, "*XX1"), Slot3 + Length - 8, "1"),
                     false},
          std::tuple{"a number repeated after a slot without one",
                     replaced(replaced(Whole, 307 + Length - 8, "x"), Slot3 + Length - 8, "2"), true}}) {
        TempDir::write(path, bytes);
        const CheckReport r = checkFile(path);
        EXPECT_EQ(r.hasFault(Kind::DuplicateNumber), repeated) << what;
        for (const Fault& f : r.faults)
            if (f.kind == Kind::DuplicateNumber)
                EXPECT_EQ(f.offset, static_cast<std::int64_t>(Slot3 + Length - 8)) << what << ": " << f.text;
    }
    // A file of another kind and an older six-field table.
    TempDir::write(path, "PNG and more");
    EXPECT_EQ(checkFile(path).faults.front().kind, Kind::NotQtb);
    // Cutting bytes 231 to 306 removes descriptors 7 and 8 (3 + 6 * 38 = 231), which leaves six
    // descriptors with the records straight after them.
    TempDir::write(path, Whole.substr(0, 231) + Whole.substr(307));
    EXPECT_EQ(checkFile(path).faults.front().kind, Kind::SixField);
}

TEST_F(MaintenanceTest, RepairGivesASoundTableWithEveryReadableRecordAndLeavesTheInput)
{
    for (const Damage& d : damages()) {
        // Repair throws for this kind instead of writing a table; RepairRefusesWhatItCannotRead
        // covers the same bytes.
        if (d.kind == Kind::HeaderMismatch)
            continue;
        TempDir::write(path, d.bytes);
        // Removes the previous case's result, so that the checks below cannot pass on an old file.
        std::filesystem::remove(out);
        const RepairReport report = repair(path, out);
        EXPECT_EQ(TempDir::read(path), d.bytes) << d.what;
        EXPECT_TRUE(checkFile(out).sound()) << d.what;
        EXPECT_EQ(listAll(out), d.repaired) << d.what;
        EXPECT_FALSE(report.lines.empty()) << d.what;
    }
}

TEST_F(MaintenanceTest, RepairOfACutTableKeepsEveryWholeRecord)
{
    const std::vector<Listed> all = records(Three, {2});
    const std::string bytes = tablefile::bytes(Goods, Three, {2});
    // Starts at the end of the header, where no record is left yet, and goes on to the file that
    // lacks only its last byte.
    for (std::size_t cut = 307; cut < bytes.size(); ++cut) {
        TempDir::write(path, bytes.substr(0, cut));
        std::filesystem::remove(out);
        repair(path, out);
        // Integer division drops the record that was cut. A cut at Slot3 + 9 gives (2 * Length +
        // 9) / Length = 2, and a cut inside the final "*SE" still gives 3.
        const std::size_t whole = (cut - 307) / Length;
        EXPECT_TRUE(checkFile(out).sound()) << cut;
        EXPECT_EQ(listAll(out), std::vector<Listed>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(whole)))
            << cut;
    }
}

TEST_F(MaintenanceTest, RepairRefusesWhatItCannotRead)
{
    // In order: another kind of file, a six-field table, a field size that does not fit the
    // records, a size that is no number, and a file that ends inside its header.
    for (const std::string& bytes : {std::string("not a table"), Whole.substr(0, 231) + Whole.substr(307),
                                     replaced(Whole, 3 + 34, "11"), replaced(Whole, 3 + 34, "ab"), Whole.substr(0, 200)}) {
        TempDir::write(path, bytes);
        EXPECT_THROW(repair(path, out), StoreError);
        // A refusal must come before the output is created, or leave none behind.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(TempDir::read(path), bytes);
    }
    // Never into the table itself.
    TempDir::write(path, Whole);
    EXPECT_THROW(repair(path, path), StoreError);
    EXPECT_EQ(TempDir::read(path), Whole);
}

TEST_F(MaintenanceTest, LeftoversOfAnInterruptedAppendAreNoFaultAndArePackedAndRepairedAway)
{
    // Deleting a record changes a byte but not the length, so this is as long as Whole and the
    // leftovers start at Whole.size() here too.
    const std::string withDeleted = tablefile::bytes(Goods, Three, {2});
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t at;    // where the leftovers start
        // Compared only when the pack removed something, which is why the case with nothing
        // deleted can leave it empty.
        std::string packed; // the table after a pack
    };
    const std::string four = tablefile::bytes(Goods, {Three[0], Three[1], Three[2], {"delta", "d"}});
    for (const Case& c : std::vector<Case>{
             {"the tail of record 4", withDeleted + four.substr(four.size() - Length), static_cast<std::int64_t>(Whole.size()),
              tablefile::bytes(Goods, {Three[0], Three[2]})},
             {"the tail of record 4, nothing deleted", danglingTail(), static_cast<std::int64_t>(Whole.size()), ""},
             {"a few bytes of it", withDeleted + "garbage", static_cast<std::int64_t>(Whole.size()),
              tablefile::bytes(Goods, {Three[0], Three[2]})},
             {"the tail of record 1 after the placeholder", danglingTailAfterPlaceholder(), 321, Empty},
         }) {
        SCOPED_TRACE(c.what);
        TempDir::write(path, c.bytes);
        const CheckReport r = checkFile(path);
        EXPECT_TRUE(r.sound()) << (r.faults.empty() ? "" : r.faults.front().text);
        // Stops the test if there are no leftovers, since the next lines dereference them.
        ASSERT_TRUE(r.leftovers);
        EXPECT_EQ(r.leftovers->kind, Kind::DanglingTail);
        EXPECT_EQ(r.leftovers->offset, c.at);

        std::filesystem::remove(out);
        const RepairReport repaired = repair(path, out);
        // Dropping the tail is the one thing the repair has to report.
        EXPECT_EQ(repaired.lines.size(), 1u);
        const CheckReport fixed = checkFile(out);
        EXPECT_TRUE(fixed.sound());
        EXPECT_FALSE(fixed.leftovers);

        // A table without deleted records is left as it is; one with them is packed without the tail.
        const PackResult p = pack(path);
        if (p.removed == 0) {
            EXPECT_EQ(TempDir::read(path), c.bytes);
        } else {
            EXPECT_EQ(TempDir::read(path), c.packed);
            EXPECT_EQ(TempDir::read(path + ".bak"), c.bytes);
        }
    }
}

TEST_F(MaintenanceTest, RecallMakesOneByteLive)
{
    const std::string bytes = tablefile::bytes(Goods, Three, {2});
    TempDir::write(path, bytes);
    // markLive needs the record layout, which the check reads from the file beforehand.
    const CheckReport r = checkFile(path);
    {
        Table t = Table::open(path);
        EXPECT_TRUE(t.markLive(r.layout, 2));
    }
    // Whole is the same table with nothing deleted, so equality shows that no byte but record 2's
    // flag differs.
    EXPECT_EQ(TempDir::read(path), Whole);
}

TEST_F(MaintenanceTest, PackRemovesDeletedRecordsRenumbersAndKeepsTheEarlierFile)
{
    const std::vector<std::vector<std::string>> four{Three[0], Three[1], Three[2], {"delta", "d"}};
    const std::string bytes = tablefile::bytes(Goods, four, {1, 3});
    TempDir::write(path, bytes);
    const PackResult r = pack(path);
    EXPECT_EQ(r.kept, 2);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.backup, path + ".bak");
    // Records 2 and 4 remain and are numbered 1 and 2, as the builder numbers the records it is
    // given from 1.
    EXPECT_EQ(TempDir::read(path), tablefile::bytes(Goods, {Three[1], four[3]}));
    EXPECT_EQ(TempDir::read(path + ".bak"), bytes);
    EXPECT_TRUE(checkFile(path).sound());

    // Every record deleted: a table without records; a second pack changes nothing.
    TempDir::write(path, tablefile::bytes(Goods, Three, {1, 2, 3}));
    pack(path);
    EXPECT_EQ(TempDir::read(path), Empty);
    // Takes away the backup of the pack above, so that the last check can show that a pack with
    // nothing to remove makes none.
    std::filesystem::remove(path + ".bak");
    EXPECT_EQ(pack(path).removed, 0);
    EXPECT_EQ(TempDir::read(path), Empty);
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

TEST_F(MaintenanceTest, PackRefusesADamagedOrHeldTableAndChangesNothing)
{
    // Record 2 is deleted so that the pack has something to remove; otherwise an unchanged file
    // would not prove a refusal. The damage is the unreadable number of record 3.
    const std::string damaged = replaced(tablefile::bytes(Goods, Three, {2}), Slot3 + Length - 8, "x");
    TempDir::write(path, damaged);
    EXPECT_THROW(pack(path), StoreError);
    EXPECT_EQ(TempDir::read(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));

    const std::string bytes = tablefile::bytes(Goods, Three, {2});
    TempDir::write(path, bytes);
    // Stays open to the end of the test, so the pack meets a table held for writing.
    Table held = Table::open(path);
    EXPECT_THROW(pack(path), StoreError);
    EXPECT_EQ(TempDir::read(path), bytes);
    // Counts the entries of the folder up to the default-constructed end iterator. The one entry
    // is the table, so neither a backup nor a half-written file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no part left behind";
}
