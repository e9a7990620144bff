#pragma once

#include "FileStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class StoreError;

// The rollback journal beside a table: "t.qtb" keeps it in "t.qtb-journal"
// (beside the file a symbolic link leads to). Before a write changes bytes
// inside the table, the bytes there are put into the journal, which is
// flushed (and its folder, when the journal is new); then the table is
// written and flushed; then the journal is marked spent (its first bytes
// zeroed), which is the commit. So a write cut short anywhere, by a kill or a
// power cut that tears a write at a sector or a page, leaves a journal that
// brings the table back to what it was before.
//
// The file, in little-endian numbers:
//   "QTBJRNL1"                 8 bytes; zeros once the journal is spent
//   length                     u64, of the whole journal up to its checksum
//   table size, header CRC-32  i64, u32: the table it belongs to
//   range count                u32
//   each range: offset i64, length u32, the bytes before, the bytes after
//   CRC-32 of all bytes before it                                  u32
//
// The table is known by its size and the checksum of its header, which a copy
// of the two files keeps, and then by every range: each byte there must be
// the byte before or the byte after (a write torn anywhere leaves that), so a
// journal is never applied to a table it was not written for.
class TableJournal {
public:
    struct Range {
        std::int64_t offset = 0;
        std::string before; // the table's bytes there before the write
        std::string after;  // what the write puts there
    };
    // Of a journal that is one of the two of a write into two tables as one
    // (commitTogether): which of the two it is, the pair's random id, and
    // where the other table and its journal are (a bare name: in this
    // journal's folder).
    struct Pair {
        enum class Role : std::uint8_t { Primary = 1, Secondary = 2 };
        Role role = Role::Primary;
        std::string id; // 16 bytes
        std::string otherTable;
        std::string otherJournal;
    };
    struct Contents {
        std::int64_t tableSize = 0;
        std::uint32_t headerCrc = 0;
        std::vector<Range> ranges; // in order of their offsets, apart
        std::optional<Pair> pair;  // the journal of one table alone: none
    };
    enum class Parsed { Spent, Damaged, Valid };
    // How a table stands against a journal's ranges.
    enum class Standing { Before, After, Between, Foreign };

    static std::string pathOf(const std::string& tablePath);
    static std::string encode(const Contents& contents);
    // Reads a journal's bytes; never trusts a length or count it holds. An
    // empty file or one whose first bytes are zeros is spent.
    static Parsed decode(std::string_view bytes, Contents& out);
    static Standing standing(const FileStream& table, const Contents& contents);
    // The table's size and header checksum now.
    static Contents identity(const FileStream& table);

    TableJournal() = default;
    explicit TableJournal(const std::string& tablePath) : path_(pathOf(tablePath)) {}
    TableJournal(TableJournal&& other) noexcept;
    TableJournal& operator=(TableJournal&& other) noexcept;
    TableJournal(const TableJournal&) = delete;
    TableJournal& operator=(const TableJournal&) = delete;
    // Removes the journal file, unless a write is left under way in it.
    ~TableJournal();

    const std::string& path() const { return path_; }

    // For a writer that has just taken the table: a journal left beside it
    // that is spent is removed; a valid one whose table holds every byte it
    // wrote is spent (the write was whole); one whose table holds some
    // earlier bytes is rolled back (the earlier bytes written and flushed);
    // one that is damaged or was not written for this table is renamed aside
    // ("….bad") and left alone. Returns what the user is to be told: empty
    // when nothing was rolled back or set aside.
    std::string recover(FileStream& table);
    // For a reader that may not write: a journal to roll back is laid over
    // the table's reads instead. Returns what the user is to be told.
    std::string overlay(FileStream& table);
    // Writes `ranges` into the table through the journal, all or nothing.
    void commit(FileStream& table, const std::vector<Range>& ranges);
    // Writes `primaryRanges` into `primaryTable` and `secondaryRanges` into
    // `secondaryTable` all or nothing as one, through both journals: after a
    // stop anywhere, at the next opening of either table both read as before
    // or both as after. Both journals (each naming the pair) are written and
    // made durable, then both tables; the removal of the primary's journal,
    // made durable, is the commit; then the secondary's goes. Until then a
    // primary journal left beside its table rolls both tables back, and a
    // secondary journal whose primary is gone is a commit that ended and
    // rolls nothing back. With one side empty it is the other's commit.
    static void commitTogether(TableJournal& primary, FileStream& primaryTable,
                               const std::vector<Range>& primaryRanges, TableJournal& secondary,
                               FileStream& secondaryTable, const std::vector<Range>& secondaryRanges);
    // Flushes the mark of the last commit before the table's size changes
    // outside a commit (an append, a cut), so a journal brought back by a
    // power cut never names a size the table has left behind.
    void settle();

private:
    void removeFile() noexcept;
    // Writes back the earlier bytes of a commit that failed.
    void putBack(FileStream& table);
    std::string setAside(const std::string& tablePath, const char* why);
    // recover and overlay for a journal of a pair (PairJournal.cpp).
    std::string recoverPair(FileStream& table, const Contents& c, Standing standing);
    std::string overlayPair(FileStream& table, Contents& c, Standing standing);
    // Whether the primary journal that `c` (a secondary's) names is still
    // beside its table, of the same pair: the pair's write did not commit.
    bool primaryStands(const Contents& c) const;
    // Writes `bytes` as the journal and makes it durable (its folder too
    // when the file is new).
    void writeDurably(const std::string& bytes);
    // Removes the journal file of a pair's write once it is done with.
    void dropPairFile() noexcept;

    std::string path_;
    std::optional<FileStream> file_; // open from this table's first commit on
    bool unflushedMark_ = false;     // the last commit's mark is not flushed yet
    bool underWay_ = false;          // a commit did not end: the file must stay
    std::vector<Range> underWayRanges_; // those of a failed commit not yet put back
    // A write into two tables failed and could not put their earlier bytes
    // back: their journals stay for the next opening, and no more is written.
    bool pairStuck_ = false;
};

// The refusal of a write into a table whose write together with another
// table failed and could not be undone (its journals stay for the next opening).
StoreError stuckError(const std::string& tablePath);

} // namespace morvane
