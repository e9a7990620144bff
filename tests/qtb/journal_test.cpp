// The rollback journal beside a table: what a writer and a reader opening the
// table do with each journal a write cut short may leave (and with journals
// that do not belong), that a damaged journal is never taken for a valid one,
// and the batch of many records written as one.
#include "FileStream.h"
#include "Journal.h"
#include "RemoveTable.h"
#include "StoreError.h"
#include "Table.h"
#include "TableBuilder.h"
#include "TableBytes.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

const Header TwoFields = makeHeader({{"A", 20}, {"B", 10}});
const std::string Before = tablefile::bytes(TwoFields, {{"one", "1"}, {"two", "2"}, {"three", "3"}}, {2});

// The batch every case starts from: record 1 deleted, record 3 changed,
// record 2 recalled.
void manyAsOne(Table& t)
{
    const RecordLayout layout = layoutOf(TwoFields);
    Table::Batch b(t);
    ASSERT_TRUE(b.markDeleted(layout, 1));
    ASSERT_TRUE(b.change(layout, 3, vals({"changed", "c"})));
    ASSERT_TRUE(b.markLive(layout, 2));
    b.commit();
}

// The whole file as a reader of the table sees it, and what it was told.
std::pair<std::string, std::string> asRead(const std::string& path)
{
    Table t = Table::open(path, Table::Access::Read);
    std::string bytes = tableBytes(t);
    return {bytes, t.notice()};
}

std::vector<std::string> filesIn(const TempDir& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table after the batch, and the journal it writes before it
        // touches the table (the write stopped right after the journal and
        // its folder were flushed).
        TempDir::write(path, Before);
        {
            Table t = Table::open(path);
            manyAsOne(t);
        }
        After = TempDir::read(path);
        EXPECT_FALSE(fs::exists(journal)) << "a whole write leaves no journal once the table is closed";
        TempDir::write(path, Before);
        {
            Table t = Table::open(path);
            FileStream::stopAfter(4);
            EXPECT_THROW(manyAsOne(t), FileStream::Stopped);
            FileStream::stopAfter(-1);
        }
        Journal = TempDir::read(journal);
        EXPECT_EQ(TempDir::read(path), Before);
        EXPECT_EQ(TableJournal::decode(Journal, Ranges), TableJournal::Parsed::Valid);
        EXPECT_EQ(Ranges.ranges.size(), 3u);
    }

    TempDir dir;
    std::string path = dir.file("t.qtb");
    std::string journal = dir.file("t.qtb-journal");
    std::string After, Journal;
    TableJournal::Contents Ranges;
};

TEST_F(JournalTest, OpeningGoesByAJournalOnlyWhenItBelongsToTheTable)
{
    ASSERT_NE(Before, After);
    // The table torn: the first range written, the others not; and a byte
    // of the changed record neither old nor new.
    std::string torn = Before;
    std::size_t first = 0;
    while (Before[first] == After[first])
        ++first;
    torn[first] = After[first];
    std::string foreignByte = torn;
    foreignByte[static_cast<std::size_t>(Ranges.ranges.back().offset)] = '#';
    std::string flipped = Journal;
    flipped[flipped.size() / 2] ^= 0x10;
    const std::string grown = tablefile::bytes(TwoFields, {{"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"}}, {2});

    enum class Outcome { Kept, RolledBack, SetAside };
    struct Case {
        const char* what;
        std::string table, journal;
        Outcome outcome;
        std::string read; // what a reader sees
    };
    const std::vector<Case> cases{
        {"every range written: the write was whole", After, Journal, Outcome::Kept, After},
        {"no range written yet", Before, Journal, Outcome::RolledBack, Before},
        {"the write torn", torn, Journal, Outcome::RolledBack, Before},
        {"a spent journal", torn, std::string(Journal).replace(0, 8, 8, '\0'), Outcome::Kept, torn},
        {"an empty journal", After, "", Outcome::Kept, After},
        {"a journal with a byte changed", torn, flipped, Outcome::SetAside, torn},
        {"a journal cut short", torn, Journal.substr(0, Journal.size() - 1), Outcome::SetAside, torn},
        {"a table of another size", grown, Journal, Outcome::SetAside, grown},
        {"a table of another header", std::string(torn).replace(10, 1, "X"), Journal, Outcome::SetAside,
         std::string(torn).replace(10, 1, "X")},
        {"a byte that is neither old nor new", foreignByte, Journal, Outcome::SetAside, foreignByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        TempDir::write(path, c.table);
        TempDir::write(journal, c.journal);

        // A reader shows the table as the journal says it was, and writes nothing.
        const auto [read, told] = asRead(path);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(TempDir::read(path), c.table);
        EXPECT_EQ(TempDir::read(journal), c.journal);
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"t.qtb", "t.qtb-journal"}));
        EXPECT_EQ(told.empty(), c.outcome == Outcome::Kept) << told;

        // A writer rolls back, or sets the journal aside, and says so.
        std::string notice;
        {
            Table t = Table::open(path);
            notice = t.notice();
        }
        switch (c.outcome) {
        case Outcome::Kept:
            EXPECT_EQ(notice, "");
            EXPECT_EQ(TempDir::read(path), c.table);
            EXPECT_EQ(filesIn(dir), std::vector<std::string>{"t.qtb"});
            break;
        case Outcome::RolledBack:
            EXPECT_EQ(notice, "Сохранение в таблицу «" + path +
                                  "» было прервано: таблица возвращена к тому, какой была до него (по журналу «" +
                                  journal + "»).");
            EXPECT_EQ(TempDir::read(path), Before);
            EXPECT_EQ(filesIn(dir), std::vector<std::string>{"t.qtb"});
            break;
        case Outcome::SetAside:
            EXPECT_NE(notice.find("не подходит к таблице «" + path + "»"), std::string::npos) << notice;
            EXPECT_NE(notice.find("отложен под именем «" + journal + ".bad»"), std::string::npos) << notice;
            EXPECT_EQ(TempDir::read(path), c.table);
            EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"t.qtb", "t.qtb-journal.bad"}));
            EXPECT_EQ(TempDir::read(journal + ".bad"), c.journal);
            break;
        }
        // Opened again, nothing is left to say.
        EXPECT_EQ(Table::open(path).notice(), "");
    }
}

TEST_F(JournalTest, ADamagedJournalIsNeverTakenForAValidOne)
{
    TableJournal::Contents c;
    for (std::size_t cut = 0; cut < Journal.size(); ++cut)
        EXPECT_NE(TableJournal::decode(Journal.substr(0, cut), c), TableJournal::Parsed::Valid) << "cut at " << cut;
    for (std::size_t at = 0; at < Journal.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            std::string bytes = Journal;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            EXPECT_NE(TableJournal::decode(bytes, c), TableJournal::Parsed::Valid) << "byte " << at << " bit " << bit;
        }
    // Bytes after the checksum (the rest of a longer earlier journal) do not count.
    EXPECT_EQ(TableJournal::decode(Journal + std::string(100, 'x'), c), TableJournal::Parsed::Valid);
    // A journal that holds what it says, checksum and all, but claims ranges
    // that overlap, run past the table or are empty, is refused too.
    const auto made = [](std::vector<TableJournal::Range> ranges) {
        TableJournal::Contents m;
        m.tableSize = 400;
        m.ranges = std::move(ranges);
        return TableJournal::encode(m);
    };
    EXPECT_EQ(TableJournal::decode(made({{320, "ab", "cd"}}), c), TableJournal::Parsed::Valid);
    EXPECT_EQ(TableJournal::decode(made({{320, "ab", "cd"}, {321, "x", "y"}}), c), TableJournal::Parsed::Damaged);
    EXPECT_EQ(TableJournal::decode(made({{321, "x", "y"}, {320, "x", "y"}}), c), TableJournal::Parsed::Damaged);
    EXPECT_EQ(TableJournal::decode(made({{399, "ab", "cd"}}), c), TableJournal::Parsed::Damaged);
    EXPECT_EQ(TableJournal::decode(made({{320, "", ""}}), c), TableJournal::Parsed::Damaged);
    EXPECT_EQ(TableJournal::decode(made({}), c), TableJournal::Parsed::Damaged);
}

TEST_F(JournalTest, ATableReachedThroughALinkKeepsItsJournalBesideTheFileItself)
{
    const std::string link = dir.file("link.qtb");
    fs::create_symlink("t.qtb", link);
    TempDir::write(path, Before);
    {
        Table t = Table::open(link);
        FileStream::stopAfter(5); // the journal and the first range written
        EXPECT_THROW(manyAsOne(t), FileStream::Stopped);
        FileStream::stopAfter(-1);
    }
    EXPECT_NE(TempDir::read(path), Before);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(link + "-journal"));
    EXPECT_NE(Table::open(path).notice(), "");
    EXPECT_EQ(TempDir::read(path), Before);
}

TEST_F(JournalTest, ABatchWritesOnlyWhatChangesAndTheLastWriteOfARecord)
{
    TempDir::write(path, Before);
    const RecordLayout layout = layoutOf(TwoFields);
    Table t = Table::open(path);
    const std::uint64_t writes = t.writeCount();
    {
        // Record 2 is deleted already, record 1 gets its own values.
        Table::Batch b(t);
        ASSERT_TRUE(b.markDeleted(layout, 2));
        ASSERT_TRUE(b.change(layout, 1, vals({"one", "1"})));
        EXPECT_FALSE(b.empty());
        b.commit();
        EXPECT_TRUE(b.empty());
    }
    EXPECT_EQ(t.writeCount(), writes) << "a batch that changes nothing writes nothing";
    EXPECT_FALSE(fs::exists(journal));
    {
        Table::Batch b(t);
        ASSERT_TRUE(b.change(layout, 3, vals({"first", "f"})));
        ASSERT_TRUE(b.markDeleted(layout, 3));
        ASSERT_TRUE(b.change(layout, 3, vals({"last", "l"})));
        ASSERT_TRUE(b.markDeleted(layout, 3));
        EXPECT_FALSE(b.change(layout, 9, vals({"none", "n"})));
        b.commit();
    }
    EXPECT_EQ(TempDir::read(path), tablefile::bytes(TwoFields, {{"one", "1"}, {"two", "2"}, {"last", "l"}}, {2, 3}));
    // The journal stays while the table is held, spent.
    TableJournal::Contents c;
    EXPECT_EQ(TableJournal::decode(TempDir::read(journal), c), TableJournal::Parsed::Spent);
}

TEST_F(JournalTest, ARemovedTableTakesItsJournalAlongButARemovedLinkDoesNot)
{
    const std::string link = dir.file("link.qtb");
    fs::create_symlink("t.qtb", link);
    TempDir::write(journal, Journal);
    ASSERT_TRUE(removeTable(link));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"t.qtb", "t.qtb-journal"}));
    ASSERT_TRUE(removeTable(path));
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
}
