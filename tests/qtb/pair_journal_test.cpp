// The journals of a write into two tables as one (Table::Batch::commitTogether):
// what the openings of either table do with the pair a write cut short leaves,
// with the other table held, with a journal damaged or left alone, and that a
// damaged pair journal is never taken for a valid one.
#include "FileStream.h"
#include "Journal.h"
#include "StoreError.h"
#include "Table.h"
#include "TableBytes.h"
#include "TableBuilder.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

const Header TwoFields = makeHeader({{"A", 20}, {"B", 10}});
const std::string MainBefore = tablefile::bytes(TwoFields, {{"A", "1"}, {"B", "2"}}, {2});
const std::string LinkedBefore = tablefile::bytes(TwoFields, {{"A", "10"}, {"A", "20"}, {"B", "30"}}, {2});

// Key "A" becomes "Z" in the main record 1 and its linked records 1 and 2.
void carry(const std::string& main, const std::string& linked)
{
    Table m = Table::open(main), l = Table::open(linked);
    const RecordLayout layout = layoutOf(TwoFields);
    Table::Batch bm(m), bl(l);
    ASSERT_TRUE(bm.change(layout, 1, vals({"Z", "1"})));
    ASSERT_TRUE(bl.change(layout, 1, vals({"Z", "10"})));
    ASSERT_TRUE(bl.change(layout, 2, vals({"Z", "20"})));
    Table::Batch::commitTogether(bm, bl);
}

std::string bytesAs(const std::string& path, Table::Access access, std::string* notice = nullptr)
{
    Table t = Table::open(path, access);
    if (notice)
        *notice = t.notice();
    return tableBytes(t);
}

} // namespace

class PairJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lay();
        FileStream::stopAfter(-1);
        carry(main, linked);
        steps = FileStream::steps();
        MainAfter = TempDir::read(main);
        LinkedAfter = TempDir::read(linked);
        EXPECT_FALSE(fs::exists(mainJournal));
        EXPECT_FALSE(fs::exists(linkedJournal));
        // Cut short before the commit, once both tables hold every new byte
        // (stopped at the main table's flush), and just after it (stopped at
        // the flush of the folder the main journal left).
        lay();
        stopAt(steps - 2);
        Uncommitted = {TempDir::read(mainJournal), TempDir::read(linkedJournal)};
        EXPECT_EQ(TempDir::read(main), MainAfter);
        EXPECT_EQ(TempDir::read(linked), LinkedAfter);
        lay();
        stopAt(steps - 1);
        EXPECT_FALSE(fs::exists(mainJournal));
        CommittedLinkedJournal = TempDir::read(linkedJournal);
    }
    void stopAt(long long k)
    {
        FileStream::stopAfter(k);
        EXPECT_THROW(carry(main, linked), FileStream::Stopped);
        FileStream::stopAfter(-1);
    }
    // Both tables before the write; with `journals`, both after it and the
    // two journals of the write cut short before its commit.
    void lay(bool journals = false)
    {
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        TempDir::write(main, journals ? MainAfter : MainBefore);
        TempDir::write(linked, journals ? LinkedAfter : LinkedBefore);
        if (journals) {
            TempDir::write(mainJournal, Uncommitted.first);
            TempDir::write(linkedJournal, Uncommitted.second);
        }
    }

    TempDir dir;
    const std::string main = dir.file("main.qtb"), linked = dir.file("linked.qtb");
    const std::string mainJournal = TableJournal::pathOf(main), linkedJournal = TableJournal::pathOf(linked);
    long long steps = 0;
    std::string MainAfter, LinkedAfter, CommittedLinkedJournal;
    std::pair<std::string, std::string> Uncommitted;
};

TEST_F(PairJournalTest, EachJournalNamesThePairAndTheOtherTable)
{
    TableJournal::Contents m, l;
    ASSERT_EQ(TableJournal::decode(Uncommitted.first, m), TableJournal::Parsed::Valid);
    ASSERT_EQ(TableJournal::decode(Uncommitted.second, l), TableJournal::Parsed::Valid);
    ASSERT_TRUE(m.pair && l.pair);
    EXPECT_EQ(m.pair->role, TableJournal::Pair::Role::Primary);
    EXPECT_EQ(l.pair->role, TableJournal::Pair::Role::Secondary);
    EXPECT_EQ(m.pair->id.size(), 16u);
    EXPECT_EQ(m.pair->id, l.pair->id);
    // In one folder, by their bare names: the folder moves with them.
    EXPECT_EQ(m.pair->otherTable, "linked.qtb");
    EXPECT_EQ(m.pair->otherJournal, "linked.qtb-journal");
    EXPECT_EQ(l.pair->otherTable, "main.qtb");
    EXPECT_EQ(l.pair->otherJournal, "main.qtb-journal");
    EXPECT_EQ(TableJournal::encode(m), Uncommitted.first);
    // Each write's pair has an id of its own.
    lay();
    stopAt(steps - 2);
    TableJournal::Contents again;
    ASSERT_EQ(TableJournal::decode(TempDir::read(mainJournal), again), TableJournal::Parsed::Valid);
    EXPECT_NE(again.pair->id, m.pair->id);
    // Cut anywhere or with any bit changed, a pair journal is never valid.
    TableJournal::Contents c;
    for (const std::string& journal : {Uncommitted.first, Uncommitted.second}) {
        for (std::size_t cut = 0; cut < journal.size(); ++cut)
            EXPECT_NE(TableJournal::decode(journal.substr(0, cut), c), TableJournal::Parsed::Valid) << "cut at " << cut;
        for (std::size_t at = 0; at < journal.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                std::string bytes = journal;
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
                EXPECT_NE(TableJournal::decode(bytes, c), TableJournal::Parsed::Valid) << "byte " << at << " bit " << bit;
            }
    }
}

TEST_F(PairJournalTest, BeforeTheCommitEitherOpeningRollsItsTableBackAndSaysSo)
{
    // Both tables hold every new byte, yet the write did not commit: each
    // goes back, whichever is opened first, for writing or for reading.
    for (const bool mainFirst : {true, false}) {
        SCOPED_TRACE(mainFirst ? "main first" : "linked first");
        lay(true);
        std::string notice;
        if (mainFirst) {
            EXPECT_EQ(bytesAs(main, Table::Access::ReadWrite, &notice), MainBefore);
            // The linked table went back with it.
            EXPECT_NE(notice.find("«" + linked + "» возвращена"), std::string::npos) << notice;
            EXPECT_NE(notice.find("«" + main + "» возвращена"), std::string::npos) << notice;
            EXPECT_EQ(TempDir::read(linked), LinkedBefore);
        } else {
            EXPECT_EQ(bytesAs(linked, Table::Access::ReadWrite, &notice), LinkedBefore);
            EXPECT_NE(notice.find("Сохранение в таблицы «" + linked + "» и «" + main + "» было прервано"),
                      std::string::npos)
                << notice;
            EXPECT_EQ(bytesAs(main, Table::Access::Read, &notice), MainBefore);
            EXPECT_NE(notice.find("показана такой, какой была до него"), std::string::npos) << notice;
            EXPECT_EQ(TempDir::read(main), MainAfter) << "a reader wrote";
            EXPECT_EQ(bytesAs(main, Table::Access::ReadWrite), MainBefore);
        }
        EXPECT_FALSE(fs::exists(mainJournal));
        EXPECT_FALSE(fs::exists(linkedJournal));
    }
    // A reader of the linked table alone sees it as before too, and writes nothing.
    lay(true);
    EXPECT_EQ(bytesAs(linked, Table::Access::Read), LinkedBefore);
    EXPECT_EQ(TempDir::read(linked), LinkedAfter);
    EXPECT_EQ(TempDir::read(linkedJournal), Uncommitted.second);
}

TEST_F(PairJournalTest, AfterTheCommitTheLinkedJournalLeftRollsNothingBack)
{
    for (const Table::Access access : {Table::Access::Read, Table::Access::ReadWrite}) {
        lay();
        TempDir::write(main, MainAfter);
        TempDir::write(linked, LinkedAfter);
        TempDir::write(linkedJournal, CommittedLinkedJournal);
        std::string notice;
        EXPECT_EQ(bytesAs(linked, access, &notice), LinkedAfter);
        EXPECT_EQ(notice, "");
        EXPECT_EQ(fs::exists(linkedJournal), access == Table::Access::Read);
        EXPECT_EQ(bytesAs(main, access), MainAfter);
    }
    // The main table's journal of a later write (here one of its own) is no
    // longer the pair's: the pair committed.
    lay();
    TempDir::write(main, MainAfter);
    TempDir::write(linked, LinkedAfter);
    TempDir::write(linkedJournal, CommittedLinkedJournal);
    {
        Table m = Table::open(main);
        ASSERT_TRUE(m.change(layoutOf(TwoFields), 2, vals({"Q", "2"})));
        ASSERT_TRUE(fs::exists(mainJournal)); // spent, kept while the table is open
        EXPECT_EQ(bytesAs(linked, Table::Access::ReadWrite), LinkedAfter);
    }
    EXPECT_FALSE(fs::exists(linkedJournal));
}

TEST_F(PairJournalTest, TheMainTableIsNotOpenedForWritingWhileItsLinkedTableCannotGoBackWithIt)
{
    lay(true);
    {
        Table reader = Table::open(linked, Table::Access::Read);
        try {
            Table::open(main);
            ADD_FAILURE() << "the main table was opened";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::FileOpen);
            EXPECT_NE(std::string(e.what()).find("«" + linked + "» сейчас нельзя открыть для записи"), std::string::npos)
                << e.what();
        }
        // Nothing was written, and both journals stay.
        EXPECT_EQ(TempDir::read(main), MainAfter);
        EXPECT_EQ(TempDir::read(linked), LinkedAfter);
        EXPECT_EQ(TempDir::read(mainJournal), Uncommitted.first);
        EXPECT_EQ(TempDir::read(linkedJournal), Uncommitted.second);
    }
    EXPECT_EQ(bytesAs(main, Table::Access::ReadWrite), MainBefore);
    EXPECT_EQ(TempDir::read(linked), LinkedBefore);
}

TEST_F(PairJournalTest, ADamagedOrForeignJournalIsSetAsideAndNeverApplied)
{
    // The main journal damaged: set aside, the main table left as it is; the
    // linked journal then has no primary and rolls nothing back either.
    lay(true);
    std::string bad = Uncommitted.first;
    bad[40] = static_cast<char>(bad[40] ^ 1);
    TempDir::write(mainJournal, bad);
    std::string notice;
    EXPECT_EQ(bytesAs(main, Table::Access::ReadWrite, &notice), MainAfter);
    EXPECT_NE(notice.find("повреждён"), std::string::npos) << notice;
    EXPECT_TRUE(fs::exists(mainJournal + ".bad"));
    EXPECT_EQ(bytesAs(linked, Table::Access::ReadWrite), LinkedAfter);

    // The linked journal beside a table it was not written for (changed
    // since): set aside; the main table still goes back at its opening.
    lay(true);
    TempDir::write(linked, LinkedBefore + "x");
    EXPECT_EQ(bytesAs(linked, Table::Access::ReadWrite, &notice), LinkedBefore + "x");
    EXPECT_NE(notice.find("записан не для этой таблицы"), std::string::npos) << notice;
    EXPECT_TRUE(fs::exists(linkedJournal + ".bad"));
    EXPECT_EQ(bytesAs(main, Table::Access::ReadWrite), MainBefore);
}

TEST_F(PairJournalTest, AWriteThatFailsLeavesBothTablesAsTheyWere)
{
    // The linked table taken away under the held table: refused before a
    // byte of either is written, and no journal stays.
    lay();
    Table m = Table::open(main), l = Table::open(linked);
    const RecordLayout layout = layoutOf(TwoFields);
    Table::Batch bm(m), bl(l);
    ASSERT_TRUE(bm.change(layout, 1, vals({"Z", "1"})));
    ASSERT_TRUE(bl.change(layout, 1, vals({"Z", "10"})));
    fs::rename(linked, dir.file("moved.qtb"));
    EXPECT_THROW(Table::Batch::commitTogether(bm, bl), StoreError);
    EXPECT_EQ(TempDir::read(main), MainBefore);
    EXPECT_EQ(TempDir::read(dir.file("moved.qtb")), LinkedBefore);
    EXPECT_FALSE(fs::exists(mainJournal));
    EXPECT_FALSE(fs::exists(linkedJournal));
}
