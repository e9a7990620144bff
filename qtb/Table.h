#pragma once

#include "FileStream.h"
#include "Journal.h"
#include "QtbFile.h"
#include "QtbFormat.h"
#include "WholeFile.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace morvane {

// One QTB table file, opened and held: while a Table lives, no other stream of
// this program or another running copy can open the file. Every read and write
// of a table goes through it (or through the QtbFile functions it is built on).
//
// Failures are reported one way in this library: by throwing StoreError, whose
// Russian text names the file and the reason. Results that are no failure (no
// record of that number, an empty table) are return values.
class Table {
public:
    // View: read without any lock (see FileStream::Mode::View).
    enum class Access { Read, ReadWrite, View };
    // Which records a search by number takes.
    enum class Which { Live, Any };
    using Values = QtbFile::Values;

    // A record found by its number: where it starts, what it says and its bytes as read.
    struct Record {
        std::int64_t offset = 0;
        long long number = 0;
        bool live = false;
        std::string raw;
    };

    // Opens an existing table file and holds it. Throws StoreError(FileOpen).
    // A write cut short that left its journal beside the table (see
    // TableJournal) is rolled back first, or for Access::Read laid over the
    // reads; notice() then says so.
    static Table open(const std::string& path, Access access = Access::ReadWrite);
    // Creates the table at `path` with `header` and no records (321 bytes) and
    // holds it. Only a name no file has is taken, in one step once the table
    // is whole: a file made under that name meanwhile is never replaced (the
    // creation is refused then); if the header cannot be written, no file is
    // left behind.
    static Table create(const std::string& path, const Header& header);
    // Converts the six-field table `source` into a new eight-field table at
    // `targetPath`, written beside it and taking a name no file has once
    // whole (as create does), and holds it. With Taking::Replace (the user
    // agreed to replace an earlier file) an earlier file of that name is
    // replaced unless another stream holds it, and a link there is written
    // through to the file it points at.
    static Table convertSixField(Table& source, const std::string& targetPath, Taking taking = Taking::NewName);

    Table(Table&&) noexcept = default;
    Table& operator=(Table&&) noexcept = default;

    const std::string& path() const { return stream_.path(); }
    // What opening the table found beside it and did (a write cut short
    // rolled back, a journal set aside), for the user; empty when nothing.
    const std::string& notice() const { return notice_; }
    // The notice, told once: it is empty afterwards.
    std::string takeNotice() { return std::exchange(notice_, {}); }
    Access access() const { return access_; }
    FileStream& stream() { return stream_; }

    // The first three bytes, trimmed, are "*SN".
    bool isQtb() { return QtbFile::headerIsQtb(stream_); }
    // Descriptor k (0-based) as read.
    FieldDescriptor descriptor(int k) { return QtbFile::readDescriptor(stream_, k); }
    // Whether the table still holds its empty-table placeholder.
    bool isEmpty() { return QtbFile::isEmpty(stream_); }
    // Whether it is a table of the older six-field layout.
    bool isSixField();

    // Walks the record area; with `includeDeleted` the deleted records too.
    QtbFile::RecordWalker walk(const RecordLayout& layout, bool includeDeleted = false)
    {
        return QtbFile::RecordWalker(stream_, layout, includeDeleted);
    }

    // The cells of the record at `offset` as a listing shows them: the decoded
    // fields in use, then the record number text (see QtbFile::readRecordAt).
    void readRecord(const RecordLayout& layout, std::int64_t offset, std::vector<std::string>& cells)
    {
        QtbFile::readRecordAt(stream_, layout, offset, raw_, cells);
    }
    // Grows with every write to the file through this table.
    std::uint64_t writeCount() const { return stream_.writeCount(); }

    // The one search by record number: the record at n's computed place if it
    // carries n, otherwise the first record from the start of the record area
    // that carries n. With Which::Live a deleted record is passed over. Throws
    // StoreError(Damaged) when the record found is not whole, and
    // StoreError(Number) for a record number on the way that is no number.
    std::optional<Record> find(const RecordLayout& layout, long long n, Which which = Which::Any);
    // The decoded values of a record's fields, in their field places.
    static Values values(const RecordLayout& layout, const Record& record);

    // Appends a live record and returns its number (see QtbFile::append).
    //
    // Every write first makes sure the name still leads to the held file
    // (StoreError(Replaced) otherwise: nothing is written), and cuts off what
    // an append cut short left behind the end.
    long long append(const RecordLayout& layout, const Values& values);
    // Writes `values` into `record` (found before), keeping its number and
    // making it live. Throws StoreError(Damaged) when the file no longer holds
    // that record whole at its place.
    void change(const RecordLayout& layout, const Record& record, const Values& values);
    // Finds record n and writes `values` into it; false when there is none.
    bool change(const RecordLayout& layout, long long n, const Values& values);
    // Sets record n's live flag ("*DN0" or "*DN1"), one byte at its place.
    // False when the table holds no record numbered n.
    bool markDeleted(const RecordLayout& layout, long long n) { return mark(layout, n, qtb::DeletedTag); }
    bool markLive(const RecordLayout& layout, long long n) { return mark(layout, n, qtb::LiveTag); }

    // Writes into many records as one: each change, delete and recall is
    // checked and taken as the single ones are, and commit writes them all
    // or none, through the table's journal. A record taken twice gets the
    // later write, over the earlier one.
    class Batch {
    public:
        explicit Batch(Table& table) : table_(table) {}
        void change(const RecordLayout& layout, const Record& record, const Values& values);
        bool change(const RecordLayout& layout, long long n, const Values& values);
        bool markDeleted(const RecordLayout& layout, long long n) { return mark(layout, n, qtb::DeletedTag); }
        bool markLive(const RecordLayout& layout, long long n) { return mark(layout, n, qtb::LiveTag); }
        // Whether the batch holds a write.
        bool empty() const { return slots_.empty(); }
        // Writes what was taken (nothing when the table would stay as it is)
        // and empties the batch.
        void commit();
        // Writes two batches of two tables (a main table's and its linked
        // table's) all or nothing as one, and empties both: after a stop at
        // any point, the next opening of either table (for writing or
        // reading) finds both as they were or both as the batches leave
        // them (see TableJournal::commitTogether). `primary` is the table
        // whose journal's removal commits: the main table.
        static void commitTogether(Batch& primary, Batch& secondary);

    private:
        friend class Table;
        // Checks the table and cuts what an append cut short left behind its
        // end; the ranges to write, the batch emptied.
        std::vector<TableJournal::Range> take();
        bool mark(const RecordLayout& layout, long long n, std::string_view tag);
        // The record's bytes as the batch leaves them so far.
        std::string& slot(const RecordLayout& layout, const Record& record);

        struct Slot {
            std::string before, after;
        };
        Table& table_;
        std::optional<RecordLayout> layout_;
        std::map<std::int64_t, Slot> slots_; // by offset
    };

private:
    explicit Table(FileStream stream, Access access = Access::ReadWrite)
        : stream_(std::move(stream)), access_(access), journal_(stream_.path())
    {
    }
    bool mark(const RecordLayout& layout, long long n, std::string_view tag);
    void refuseReplaced();
    // Reads the slot at `offset` into `record`; false when none starts there.
    bool readSlot(const RecordLayout& layout, std::int64_t offset, std::int64_t size, Record& record);

    FileStream stream_;
    std::string raw_; // the record buffer of readRecord
    Access access_ = Access::ReadWrite;
    TableJournal journal_;
    std::string notice_;
};

} // namespace morvane
