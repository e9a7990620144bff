#pragma once

#include "QtbFormat.h"
#include "RowOrder.h"
#include "Table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class TableRows;

// The link between a table held by a slot and the listings read from it. When
// the slot lets its table go, every listing still on it is told first.
class TableTie {
public:
    explicit TableTie(Table& table) : table_(&table) {}
    TableTie(const TableTie&) = delete;
    TableTie& operator=(const TableTie&) = delete;

    Table* table() const { return table_; }
    // The table is about to close: each listing keeps what it can and reads no more.
    void close();

private:
    friend class TableRows;
    Table* table_;
    std::vector<TableRows*> rows_;
};

// Where the records of a listing lie, row by row, as record ordinals
// ((offset - 307) / record length). Kept as runs of records in consecutive
// slots (a listing of every record has one run between two deleted records, a
// few megabytes for ten million rows), or, once runs would take more, as one
// ordinal a row (4 bytes while the table stays below 2^32 records).
class RowPlaces {
public:
    std::size_t size() const { return count_; }
    // Lists `count` records in consecutive slots, from ordinal `ordinal` on, as the next rows.
    void push(std::uint64_t ordinal, std::uint64_t count = 1);
    // Lists the rows of `more` after these.
    void append(const RowPlaces& more);
    void pop();
    std::uint64_t ordinal(std::size_t row) const;
    // Calls each(row, ordinal) for rows first..end-1 in order until it returns
    // false; returns whether it went to the end. Safe in several threads at
    // once, as it keeps no place of its own.
    template <class Each>
    bool forRange(std::size_t first, std::size_t end, const Each& each) const
    {
        end = std::min(end, count_);
        if (first >= end)
            return true;
        if (perRow_) {
            for (std::size_t r = first; r < end; ++r)
                if (!each(r, wide_.empty() ? std::uint64_t(narrow_[r]) : wide_[r]))
                    return false;
            return true;
        }
        std::size_t i = runOf(first);
        for (std::size_t r = first; r < end; ++r) {
            while (i + 1 < runs_.size() && runs_[i + 1].row <= r)
                ++i;
            if (!each(r, runs_[i].ordinal + (r - runs_[i].row)))
                return false;
        }
        return true;
    }

private:
    std::size_t runOf(std::size_t row) const;
    // Rows row.. of a run list the records of ordinals ordinal.., up to the next run's row.
    struct Run {
        std::uint64_t ordinal;
        std::uint64_t row;
    };
    // Turns the runs into one ordinal a row.
    void listPerRow();

    std::size_t count_ = 0;
    std::vector<Run> runs_;
    mutable std::size_t lastRun_ = 0;   // the run of the row asked for last: rows are mostly read in order
    bool perRow_ = false;               // set once runs would take more than an ordinal a row
    std::vector<std::uint32_t> narrow_; // one ordinal a row
    std::vector<std::uint64_t> wide_;   // used instead once an ordinal needs more than 32 bits
};

// The rows of a listing: where each listed record lies in the held table
// (RowPlaces), and the cells read back from the file when asked, through a
// small cache of decoded rows. The file cannot change behind it (the table is
// held, and every write relists), and a write through the table itself
// empties the cache.
class TableRows {
public:
    TableRows(std::shared_ptr<TableTie> tie, RecordLayout layout);
    TableRows(const TableRows& other);
    TableRows& operator=(const TableRows&) = delete;
    ~TableRows();

    std::size_t size() const { return places_.size(); }
    // Lists the record that starts at `offset` as the next row.
    void push(std::int64_t offset);
    // Lists the records of `places` as the next rows.
    void append(const RowPlaces& places)
    {
        cancelFilter();
        places_.append(places);
    }
    void pop()
    {
        cancelFilter();
        places_.pop();
    }
    std::int64_t offset(std::size_t row) const;
    // The fields in use, then the record number.
    int cellsPerRow() const { return static_cast<int>(layout_.Fields.size()) + 1; }
    // Cell `column` of row `row` (0-based). The view stays valid until another
    // row is read or the rows change.
    std::string_view cell(std::size_t row, int column);
    // Reads rows first..end-1 in order through large sequential reads (a
    // listing's records lie in file order), past the cache, and calls `each`
    // with each row's cells; stops and returns false when `each` does.
    using RowVisitor = std::function<bool(std::size_t row, const std::vector<std::string>& cells)>;
    bool scan(std::size_t first, std::size_t end, const RowVisitor& each);

    // Cell `column` of a record's bytes (RecordLength of them), as cell() gives it.
    void cellOf(std::string_view raw, int column, std::string& out) const;
    // Calls each(row, raw) with the bytes of rows first..end-1, in order, read
    // in large pieces; stops when `each` returns false or `cancel` is set, and
    // returns whether it went to the end. Safe in several threads at once
    // while the table is held (isHeld()).
    using RawVisitor = std::function<bool(std::size_t row, std::string_view raw)>;
    bool forEachRecord(std::size_t first, std::size_t end, const RawVisitor& each,
                       const std::atomic<bool>* cancel = nullptr) const;
    // The same for rows list[0..count-1] (ascending); `each` gets the index into `list`.
    bool forEachRecordOf(const std::uint32_t* list, std::size_t count, const RawVisitor& each) const;
    // Whether the table is still held, so the rows are read from its file.
    bool isHeld() const { return !released_ && tie_->table(); }
    // Column `column` of the rows as a sort reads it.
    RowOrder::ColumnSource column(int column);
    // The rows any of whose cells holds `lowerNeedle` (lower case), case aside.
    // Stops early, with an incomplete result, once `cancel` is set.
    RowOrder::RowMask filter(std::string_view lowerNeedle, const std::atomic<bool>* cancel = nullptr);

    // The quick filter in a thread of its own: startFilter begins it (ending
    // one still running) and calls `done` from that thread once it has
    // finished; takeFilter gives its result for `lowerNeedle` when it has
    // finished and the table was not written meanwhile. Any change of the rows
    // and the closing of the table end it first.
    void startFilter(std::string lowerNeedle, std::function<void()> done);
    std::optional<RowOrder::RowMask> takeFilter(std::string_view lowerNeedle);
    void cancelFilter();

    // A listing of at most this many rows keeps its cells when its table closes
    // (as after a refused "Взять", when the grid goes on showing the former
    // table); a bigger one shows empty cells from then on.
    static constexpr std::size_t KeptOnClose = 20000;

private:
    friend class TableTie;
    void released();

    struct Cached {
        std::uint64_t ordinal = ~std::uint64_t(0);
        std::vector<std::string> cells;
    };
    static constexpr std::size_t CacheSize = 256; // rows; a screen holds a few dozen

    std::uint64_t ordinal(std::size_t row) const { return places_.ordinal(row); }
    struct FilterJob;

    std::shared_ptr<TableTie> tie_;
    RecordLayout layout_;
    RowPlaces places_;
    std::vector<Cached> cache_;         // direct-mapped by ordinal
    std::uint64_t writesSeen_ = 0;
    // Once the table has closed: the cells kept, one arena with an end per cell.
    bool released_ = false;
    std::string keptBytes_;
    std::vector<std::uint64_t> keptEnds_;
    std::unique_ptr<FilterJob> job_;
};

} // namespace morvane
