#pragma once

#include "ColumnFilter.h"
#include "QtbFormat.h"
#include "RecordPlaces.h"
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

// What the rows of a listing are narrowed by: the quick filter's text (lower
// case; empty: none) and the column filters that narrow (column, filter),
// all of which a row passes. Two filters with the same key are the same.
struct RowFilter {
    std::string lowerNeedle;
    std::vector<std::pair<int, ColumnFilter>> columns;
    std::string key;
};

// Which listed rows a pass reads: the rows of `list` (any order) when it is
// not empty, else rows first..end-1, of them only those of `mask` when it has bits.
struct RowSelection {
    std::size_t first = 0, end = 0;
    RowOrder::RowMask mask;
    std::vector<std::uint32_t> list;
};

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
    void append(RowPlaces places)
    {
        endPasses();
        places_.append(std::move(places));
    }
    void pop()
    {
        endPasses();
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
    // `progress`, when given, grows by the rows read (in steps of 1024).
    bool forEachRecord(std::size_t first, std::size_t end, const RawVisitor& each,
                       const std::atomic<bool>* cancel = nullptr,
                       std::atomic<std::uint64_t>* progress = nullptr) const;
    // The same for rows list[0..count-1] (ascending); `each` gets the index into `list`.
    bool forEachRecordOf(const std::uint32_t* list, std::size_t count, const RawVisitor& each) const;
    // Whether the table is still held, so the rows are read from its file.
    bool isHeld() const { return !released_ && tie_->table(); }
    // Column `column` of the rows as a sort reads it; a sort of it ends
    // early once `cancel` is set, and counts the rows it reads in `progress`.
    RowOrder::ColumnSource column(int column, const std::atomic<bool>* cancel = nullptr,
                                  std::atomic<std::uint64_t>* progress = nullptr);
    // The rows any of whose cells holds `lowerNeedle` (lower case), case aside.
    // Stops early, with an incomplete result, once `cancel` is set.
    RowOrder::RowMask filter(std::string_view lowerNeedle, const std::atomic<bool>* cancel = nullptr,
                             std::atomic<std::uint64_t>* progress = nullptr);
    // The rows the quick filter and every column filter of `by` keep.
    RowOrder::RowMask filter(const RowFilter& by, const std::atomic<bool>* cancel = nullptr,
                             std::atomic<std::uint64_t>* progress = nullptr);

    // The passes over the rows that a grid's row view needs (a sort, a
    // filter, or both), worked out in one thread of their own while the
    // window goes on with the rows as they were shown.
    struct ViewWork {
        int sortColumn = -1; // sort by this column (-1: no sort wanted)
        bool descending = false;
        bool narrow = false; // filter by `filter`
        RowFilter filter;
        std::string key;     // names the work: a result is taken by it
    };
    struct ViewResult {
        RowOrder::RowList sorted; // when sortColumn >= 0
        RowOrder::RowMask mask;   // when narrow
    };
    // startView begins the work (ending any still running) and calls `done`
    // from that thread once it has finished; takeView gives its result for
    // `key` when it has finished and the table was not written meanwhile.
    // Any change of the rows and the closing of the table end it first.
    void startView(ViewWork work, std::function<void()> done);
    std::optional<ViewResult> takeView(std::string_view key);
    // How far the running work has gone, 0 to 1 (an estimate by rows read).
    double viewProgress() const;

    // The quick filter alone, as above: its result taken by its needle, or
    // for a whole row filter by the filter's key.
    void startFilter(std::string lowerNeedle, std::function<void()> done);
    std::optional<RowOrder::RowMask> takeFilter(std::string_view lowerNeedle);
    void startFilter(RowFilter by, std::function<void()> done);
    void cancelFilter();
    // Whether work was started and neither taken nor ended since.
    bool filterPending() const { return job_ != nullptr; }

    // A second pass beside the row view's, of any kind that only reads the
    // rows (the statistics of a selection), in a thread of its own: `body`
    // reads, stops once `cancel` is set and counts the rows it read in
    // `read`, of `toRead` expected. takeSidePass tells, once it has
    // finished, whether what it found holds (the table was not written
    // meanwhile), and ends it. Any change of the rows and the closing of the
    // table end it first, as they end the view's pass.
    using SideBody = std::function<void(const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& read)>;
    void startSidePass(SideBody body, std::uint64_t toRead, std::function<void()> done);
    bool sidePassFinished() const;
    bool takeSidePass();
    void cancelSidePass();
    bool sidePassPending() const { return side_ != nullptr; }
    double sidePassProgress() const;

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
    std::unique_ptr<FilterJob> side_;
    // Runs `body` in the job's thread, then `done` unless cancelled.
    void launch(FilterJob& job, std::function<void(FilterJob&)> body, std::function<void()> done);
    static double progressOf(const FilterJob& job);
    static void end(std::unique_ptr<FilterJob>& job);
    // Both passes end: the rows change or the table closes.
    void endPasses()
    {
        cancelFilter();
        cancelSidePass();
    }
};

} // namespace morvane
