/*
 * Serves a table's records as rows and cells while holding only where each record lies: cells are
 * read from the file when asked for. A TableTie links listings to the open table; closing it makes
 * each listing end its background passes and keep its cells in memory if it is short enough, and
 * later reads use that copy. Sorting and filtering run on worker threads over the stored records,
 * as one view job and one independent side pass. A job is started, polled or announced by a
 * callback, then taken; its result is refused if the table was written meanwhile.
 */
#include "TableRows.h"

#include "Parts.h"
#include "RecordPlaces.h"
#include "StoreError.h"
#include "StoredFilter.h"
#include "TextOrder.h"
#include "ValueTransposition.h"
#include "Text.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace morvane {

void TableTie::close()
{
    // A listing that is released takes itself off the list, so work on a copy.
    const std::vector<TableRows*> rows = rows_;
    for (TableRows* r : rows)
        r->released();
    rows_.clear();
    // Cleared only after the loop, because released() still reads the cells it keeps through this
    // pointer.
    table_ = nullptr;
}

// The tie holds a plain pointer to the listing, which released() or the destructor takes off
// again. The write count noted here lets cell() see that a later write has made its cached rows
// stale.
TableRows::TableRows(std::shared_ptr<TableTie> tie, RecordLayout layout)
    : tie_(std::move(tie)), layout_(std::move(layout))
{
    tie_->rows_.push_back(this);
    if (Table* t = tie_->table())
        writesSeen_ = t->writeCount();
}

// The copy takes the places and any kept cells, but neither the cached rows nor a running pass. A
// released listing has already left the tie's list, so its copy does not join it.
TableRows::TableRows(const TableRows& other)
    : tie_(other.tie_), layout_(other.layout_), places_(other.places_), writesSeen_(other.writesSeen_),
      released_(other.released_), keptBytes_(other.keptBytes_), keptEnds_(other.keptEnds_)
{
    if (!released_)
        tie_->rows_.push_back(this);
}

// One background pass, for a view or a side pass. The worker fills in the result or the error
// before it sets `finished`, and the taker reads them only after seeing that flag and joining, so
// they need no lock. The worker holds the job's address, which stays the same when the owning
// pointer is moved.
struct TableRows::FilterJob {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> read{0}; // rows read so far, by every pass
    std::uint64_t toRead = 1;           // rows the passes are expected to read
    ViewWork work;
    // The table's write count at launch; a different count at taking means the rows read may be
    // out of date.
    std::uint64_t writes = 0;
    ViewResult result;
    std::exception_ptr error;
};

TableRows::~TableRows()
{
    // The workers use this object through `this`, so they must end before its members go.
    endPasses();
    auto& all = tie_->rows_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TableRows::push(std::int64_t offset)
{
    // Passes walk places_ on their own threads, so none may be running while it grows.
    endPasses();
    places_.push(layout_.slotOrdinal(offset));
}

std::int64_t TableRows::offset(std::size_t row) const
{
    return layout_.slotOffset(ordinal(row));
}

// The result is a view, not a copy: it lasts until another row takes the same cache entry, a write
// empties the cache or the table closes. A row or column out of range gives an empty cell. Because
// the call changes the cache, passes over a held table read through forEachRecord() instead.
std::string_view TableRows::cell(std::size_t row, int column)
{
    if (row >= size() || column < 0 || column >= cellsPerRow())
        return {};
    if (released_) {
        const std::size_t i = row * static_cast<std::size_t>(cellsPerRow()) + static_cast<std::size_t>(column);
        // There are fewer ends than cells when the listing was too long to keep or reading it
        // failed partway.
        if (i >= keptEnds_.size())
            return {};
        // Kept cells lie end to end, row by row, with only their ends recorded. With 3 cells a
        // row, row 2 column 1 is cell 7, running from keptEnds_[6] to keptEnds_[7].
        const std::uint64_t begin = i == 0 ? 0 : keptEnds_[i - 1];
        return std::string_view(keptBytes_).substr(begin, keptEnds_[i] - begin);
    }
    if (!tie_->table())
        return {};
    Table& table = *tie_->table();
    if (table.writeCount() != writesSeen_) {
        cache_.clear();
        writesSeen_ = table.writeCount();
    }
    if (cache_.empty())
        cache_.resize(CacheSize);
    const std::uint64_t n = ordinal(row);
    // The entry is the ordinal modulo CacheSize, so neighbouring records do not displace each
    // other, while records n and n + CacheSize do.
    Cached& c = cache_[n % CacheSize];
    if (c.ordinal != n) {
        c.ordinal = ~std::uint64_t(0); // a read that throws leaves no half-filled row
        table.readRecord(layout_, offset(row), c.cells);
        c.ordinal = n;
    }
    return c.cells[static_cast<std::size_t>(column)];
}

// Returns false when the visitor stops the walk or the records cannot be walked. The same vector
// is refilled for each row, so a visitor must copy what it wants to keep.
bool TableRows::scan(std::size_t first, std::size_t end, const RowVisitor& each)
{
    end = std::min(end, size());
    std::vector<std::string> cells;
    if (released_ || !tie_->table()) {
        for (std::size_t r = first; r < end; ++r) {
            cells.clear();
            for (int c = 0; c < cellsPerRow(); ++c)
                cells.emplace_back(cell(r, c));
            if (!each(r, cells))
                return false;
        }
        return true;
    }
    // An empty range counts as fully visited, even where forEachRecord() would refuse to start.
    if (first >= end)
        return true;
    return forEachRecord(first, end, [&](std::size_t r, std::string_view raw) {
        QtbFile::decodeRecord(layout_, raw, cells);
        return each(r, cells);
    });
}

void TableRows::released()
{
    endPasses();
    auto& all = tie_->rows_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // A listing longer than KeptOnClose keeps nothing, and its cells read as empty from then on.
    if (size() <= KeptOnClose) {
        try {
            for (std::size_t r = 0; r < size(); ++r)
                for (int c = 0; c < cellsPerRow(); ++c) {
                    keptBytes_ += cell(r, c);
                    keptEnds_.push_back(keptBytes_.size());
                }
        } catch (const StoreError&) {
            // A file that can no longer be read leaves the rest of the cells empty.
        }
    }
    // Set after the copying, since from here on cell() looks in the kept bytes and no longer in
    // the table.
    released_ = true;
    cache_ = {};
}

void TableRows::cellOf(std::string_view raw, int column, std::string& out) const
{
    QtbFile::decodeCell(layout_, raw, column, out);
}

// Returns true only when the range was walked to its end; a cancel, a visitor's false or a listing
// that is not held gives false. Each call has its own reader, which is what lets several threads
// walk different ranges at once.
bool TableRows::forEachRecord(std::size_t first, std::size_t end, const RawVisitor& each,
                              const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* progress) const
{
    if (!isHeld() || layout_.RecordLength <= 0)
        return false;
    QtbFile::SlotReader reader(tie_->table()->stream(), layout_);
    std::uint64_t previous = 0;
    std::size_t pending = 0;
    bool has = false;
    // Each record is read when the next one's place is known.
    const bool whole = places_.forRange(first, end, [&](std::size_t row, std::uint64_t ordinal) {
        if (has) {
            // The shared atomics are touched once in 1024 rows to keep the loop cheap. For rows 0
            // to 2999 progress is added at rows 1024 and 2048, 2048 in all; the uncounted tail
            // does not matter, as progressOf() gives 1 once the job is finished.
            if ((row & 1023) == 0) {
                if (cancel && cancel->load(std::memory_order_relaxed))
                    return false;
                if (progress)
                    progress->fetch_add(1024, std::memory_order_relaxed);
            }
            if (!each(pending, reader.at(previous, ordinal)))
                return false;
        }
        previous = ordinal;
        pending = row;
        has = true;
        return true;
    });
    if (!whole)
        return false;
    // The last record has no successor, so its own place is passed as the next one. With no rows
    // nothing is pending and the walk is complete.
    return !has || each(pending, reader.at(previous, previous));
}

// The visitor gets the position in `list`, not the row number: for the rows 40 and 7 it is called
// with 0 and 1.
bool TableRows::forEachRecordOf(const std::uint32_t* list, std::size_t count, const RawVisitor& each) const
{
    if (!isHeld() || layout_.RecordLength <= 0)
        return false;
    QtbFile::SlotReader reader(tie_->table()->stream(), layout_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t ordinal = places_.ordinal(list[i]);
        const std::uint64_t next = i + 1 < count ? places_.ordinal(list[i + 1]) : ordinal;
        if (!each(i, reader.at(ordinal, next)))
            return false;
    }
    return true;
}

// The source keeps `this` and both pointers, so it must not outlive the listing or the job. Ranges
// of a held table may run side by side, each with its own reader and value buffer. The value
// passed on is overwritten by the next row.
RowOrder::ColumnSource TableRows::column(int column, const std::atomic<bool>* cancel,
                                         std::atomic<std::uint64_t>* progress)
{
    RowOrder::ColumnSource source;
    source.rows = size();
    source.numbers = column == cellsPerRow() - 1;
    source.cancel = cancel;
    if (isHeld()) {
        source.parallel = true;
        source.range = [this, column, cancel, progress](std::size_t first, std::size_t end,
                                                        const RowOrder::RowMask* only,
                                                        const RowOrder::ColumnSource::Each& each) {
            std::string value;
            forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
                if (only && !only->has(row))
                    return true;
                cellOf(raw, column, value);
                return each(row, value);
            }, cancel, progress);
        };
    } else {
        // The cells kept after the table closed (or none).
        source.range = [this, column](std::size_t first, std::size_t end, const RowOrder::RowMask* only,
                                      const RowOrder::ColumnSource::Each& each) {
            for (std::size_t r = first; r < end; ++r)
                if ((!only || only->has(r)) && !each(r, cell(r, column)))
                    return;
        };
    }
    return source;
}

// The mask has one bit a row, 64 to a word: row 130 is bit 2 of word 2. A cancelled pass leaves it
// partly filled; in a view job that mask is never taken, because end() discards the job.
RowOrder::RowMask TableRows::filter(std::string_view lowerNeedle, const std::atomic<bool>* cancel,
                                    std::atomic<std::uint64_t>* progress)
{
    RowOrder::RowMask mask;
    const std::size_t rows = size();
    mask.bits.assign((rows + 63) / 64, 0);
    if (lowerNeedle.empty()) {
        std::fill(mask.bits.begin(), mask.bits.end(), ~std::uint64_t(0));
        // Bits past the last row stay clear: 130 rows need 3 words, and the last becomes (1 << 2)
        // - 1 = 3. When the rows fill their words exactly the formula would wrongly give 0, and
        // with no rows there is no last word, so both cases skip it.
        if (rows % 64)
            mask.bits.back() = (std::uint64_t(1) << (rows % 64)) - 1;
        mask.count = rows;
        return mask;
    }
    const int cells = cellsPerRow();
    if (!isHeld()) {
        std::string scratch;
        for (std::size_t r = 0; r < rows; ++r)
            for (int c = 0; c < cells; ++c)
                if (TextOrder::containsLowered(cell(r, c), lowerNeedle, scratch)) {
                    mask.bits[r >> 6] |= std::uint64_t(1) << (r & 63);
                    ++mask.count;
                    break;
                }
        return mask;
    }
    // A record's fields are decoded only where its stored bytes may hold the
    // text. Where each field and the number lie in a record:
    const QtbFile::SlotItems items(layout_);
    const auto length = static_cast<std::size_t>(layout_.RecordLength);
    // Only addresses matter here, not the blanks: a field's position is the distance of its view
    // from the start of the probe.
    const std::string probe(length, ' ');
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    for (std::size_t i = 0; i < layout_.Widths.size(); ++i) {
        const std::string_view stored = items.field(probe.data(), i);
        fields.emplace_back(static_cast<std::size_t>(stored.data() - probe.data()), stored.size());
    }
    const auto numberWidth = static_cast<std::size_t>(qtb::NumberWidth);
    const StoredFilter look(lowerNeedle, fields, {length - numberWidth, numberWidth}, length);
    const std::size_t parts = partsFor(rows);
    std::vector<std::size_t> counts(parts, 0);
    runParts(parts, [&](std::size_t k) {
        // Parts start at a multiple of 64 rows, so no two share a word of the mask.
        const std::size_t first = rows * k / parts / 64 * 64;
        // The last part runs to the end, whatever the rounding. With 1000 rows in 3 parts the
        // ranges are 0 to 320, 320 to 640 and 640 to 1000.
        const std::size_t end = k + 1 == parts ? rows : rows * (k + 1) / parts / 64 * 64;
        std::string value;
        std::string scratch;
        StoredFilter::Scratch words;
        // Counted here and stored once: the parts' counts lie side by side,
        // and a count written a row at a time would bounce their cache line
        // between the cores.
        std::size_t kept = 0;
        forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
            // Bit i stands for field i and the bit after the last field for the record number. A
            // set bit only means the text may be there, so the value is still decoded and
            // compared.
            const std::uint32_t may = look.candidates(raw, words);
            if (may == 0)
                return true;
            bool found = false;
            for (std::size_t i = 0; i < fields.size() && !found; ++i) {
                if (!((may >> i) & 1))
                    continue;
                decodeValueInto(QtbFile::fieldText(items.field(raw.data(), i)), value);
                found = TextOrder::containsLowered(value, lowerNeedle, scratch);
            }
            if (!found && ((may >> fields.size()) & 1)) {
                cellOf(raw, cells - 1, value);
                found = TextOrder::containsLowered(value, lowerNeedle, scratch);
            }
            if (found) {
                mask.bits[row >> 6] |= std::uint64_t(1) << (row & 63);
                ++kept;
            }
            return true;
        }, cancel, progress);
        counts[k] = kept;
    });
    for (std::size_t c : counts)
        mask.count += c;
    return mask;
}

RowOrder::RowMask TableRows::filter(const RowFilter& by, const std::atomic<bool>* cancel,
                                    std::atomic<std::uint64_t>* progress)
{
    // Without a quick filter the column filters look at every row: the mask
    // starts empty and each row they keep is set (as the quick filter sets
    // what it finds), rather than every row set first and nearly every one
    // cleared again, each cleared row a write into the shared mask.
    const bool quick = !by.lowerNeedle.empty();
    // Without a quick filter this sets every row and reads no record, hence no progress counter.
    // If there are no column filters either, that full mask is the answer.
    RowOrder::RowMask mask = quick ? filter(by.lowerNeedle, cancel, progress) : filter(std::string_view(), cancel, nullptr);
    if (by.columns.empty() || mask.count == 0)
        return mask;
    const std::size_t rows = size();
    // Whether every column filter keeps the row, `cellAt(c)` giving its cells.
    const auto passes = [&by](const auto& cellAt, ColumnFilter::Scratch* scratch) {
        // Every filter must keep the row, and the first refusal ends the test. Entry i of the
        // scratch array belongs to filter i, so each thread brings an array of its own.
        for (std::size_t i = 0; i < by.columns.size(); ++i)
            if (!by.columns[i].second.keeps(cellAt(by.columns[i].first), scratch[i]))
                return false;
        return true;
    };
    if (!isHeld()) {
        std::vector<ColumnFilter::Scratch> scratch(by.columns.size());
        for (std::size_t r = 0; r < rows; ++r)
            if (mask.has(r) && !passes([&](int c) { return cell(r, c); }, scratch.data())) {
                mask.bits[r >> 6] &= ~(std::uint64_t(1) << (r & 63));
                --mask.count;
            }
        return mask;
    }
    if (!quick) {
        std::fill(mask.bits.begin(), mask.bits.end(), 0);
        mask.count = 0;
    }
    // A «contains» on a field first looks at the field's stored bytes, as
    // the quick filter does: most values that do not hold the text are
    // dropped there without being decoded.
    const QtbFile::SlotItems items(layout_);
    const auto length = static_cast<std::size_t>(layout_.RecordLength);
    std::vector<StoredFilter> looks;
    {
        const std::string probe(length, ' ');
        for (const auto& [column, f] : by.columns) {
            // The record number's column lies past Widths and gets no such look; passes() alone
            // decides it. A look can only drop a row, and those it lets through are still tested
            // in full.
            if (f.containedText().empty() || column < 0 || static_cast<std::size_t>(column) >= layout_.Widths.size())
                continue;
            const std::string_view stored = items.field(probe.data(), static_cast<std::size_t>(column));
            looks.emplace_back(f.containedText(),
                               std::vector<std::pair<std::size_t, std::size_t>>{
                                   {static_cast<std::size_t>(stored.data() - probe.data()), stored.size()}},
                               std::pair<std::size_t, std::size_t>{0, 0}, length, &ColumnFilter::foldedByte);
        }
    }
    // Four parts a core: a thread that the system holds back (another
    // process, the window's own work) leaves its parts to the others rather
    // than the whole pass waiting for its one.
    const std::size_t parts = partsFor(rows) * (partsFor(rows) > 1 ? 4 : 1);
    std::vector<std::size_t> changed(parts, 0);
    runParts(parts, [&](std::size_t k) {
        // Parts start at a multiple of 64 rows, so no two share a word of the mask.
        const std::size_t first = rows * k / parts / 64 * 64;
        const std::size_t end = k + 1 == parts ? rows : rows * (k + 1) / parts / 64 * 64;
        std::vector<ColumnFilter::Scratch> scratch(by.columns.size());
        StoredFilter::Scratch words;
        std::string value;
        // Rows cleared (after the quick filter) or set (without it); stored
        // once, as the quick filter's counts.
        std::size_t count = 0;
        // All cells share one buffer, so a view lasts until the next cell is decoded; passes()
        // finishes with each before asking for another.
        const auto cellAt = [&](std::string_view raw) {
            return [this, raw, &value](int c) -> std::string_view {
                cellOf(raw, c, value);
                return value;
            };
        };
        forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
            if (quick && !mask.has(row))
                return true;
            bool kept = true;
            for (const StoredFilter& look : looks)
                if (look.candidates(raw, words) == 0) {
                    kept = false;
                    break;
                }
            kept = kept && passes(cellAt(raw), scratch.data());
            // At this point `quick` equals the row's present bit: set if the quick filter kept it,
            // clear if there was none. Flipping only on a difference clears a refused row in the
            // first case and sets a kept one in the second.
            if (kept != quick) {
                mask.bits[row >> 6] ^= std::uint64_t(1) << (row & 63);
                ++count;
            }
            return true;
        }, cancel, progress);
        changed[k] = count;
    });
    // If the quick filter kept 500 rows and 120 were cleared, 380 remain; without it the count
    // starts at 0 and the rows set are added.
    for (std::size_t c : changed)
        mask.count = quick ? mask.count - c : mask.count + c;
    return mask;
}

// The text doubles as the job's key, by which takeFilter() asks for the result.
void TableRows::startFilter(std::string lowerNeedle, std::function<void()> done)
{
    RowFilter by;
    by.key = lowerNeedle;
    by.lowerNeedle = std::move(lowerNeedle);
    startFilter(std::move(by), std::move(done));
}

void TableRows::startFilter(RowFilter by, std::function<void()> done)
{
    ViewWork work;
    work.narrow = true;
    work.key = by.key;
    work.filter = std::move(by);
    startView(std::move(work), std::move(done));
}

std::optional<RowOrder::RowMask> TableRows::takeFilter(std::string_view lowerNeedle)
{
    // A job that sorts is left in place for takeView() to collect.
    if (!job_ || job_->work.sortColumn >= 0 || !job_->work.narrow)
        return std::nullopt;
    std::optional<ViewResult> result = takeView(lowerNeedle);
    if (!result)
        return std::nullopt;
    return std::move(result->mask);
}

// The write count is noted before the thread starts, so a write during the pass shows when the
// result is taken. `done` runs on the worker: it must not take the result itself, which would join
// its own thread, nor wait for the thread that cancels, which may be waiting in end().
void TableRows::launch(FilterJob& job, std::function<void(FilterJob&)> body, std::function<void()> done)
{
    if (Table* t = tie_->table())
        job.writes = t->writeCount();
    job.thread = std::thread([job = &job, body = std::move(body), done = std::move(done)] {
        try {
            body(*job);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept and
            // rethrown to whoever takes the result.
            job->error = std::current_exception();
        }
        // Set before `done` is called, so that a taker it wakes finds the job finished.
        job->finished.store(true);
        if (!job->cancel.load() && done)
            done();
    });
}

void TableRows::startView(ViewWork work, std::function<void()> done)
{
    // The earlier job must be joined before job_ is replaced: destroying a thread that is still
    // joinable ends the program.
    cancelFilter();
    job_ = std::make_unique<FilterJob>();
    FilterJob& job = *job_;
    job.work = std::move(work);
    // A text sort reads its column twice (a look for numbers first), a
    // filter by the quick filter and by columns its rows twice.
    const std::uint64_t rows = std::max<std::size_t>(size(), 1);
    job.toRead = (job.work.sortColumn >= 0 ? 2 * rows : 0) +
                 (job.work.narrow ? rows * ((job.work.filter.lowerNeedle.empty() ? 0 : 1) +
                                            (job.work.filter.columns.empty() ? 0 : 1))
                                  : 0);
    // A sort with both kinds of filter over 1000 rows expects 2000 + 2000 = 4000 reads. Work that
    // expects none still counts as 1, because progressOf() divides by it.
    job.toRead = std::max<std::uint64_t>(job.toRead, 1);
    launch(job, [this](FilterJob& j) {
        if (j.work.sortColumn >= 0)
            j.result.sorted = RowOrder::sortRows(column(j.work.sortColumn, &j.cancel, &j.read), j.work.descending);
        if (j.work.narrow && !j.cancel.load())
            j.result.mask = filter(j.work.filter, &j.cancel, &j.read);
    }, std::move(done));
}

// A job still running or under another key is left alone. A finished one with this key is used up
// whatever comes of it, so after an error or a refused result the view has to be started again.
std::optional<TableRows::ViewResult> TableRows::takeView(std::string_view key)
{
    if (!job_ || !job_->finished.load() || job_->work.key != key)
        return std::nullopt;
    job_->thread.join();
    std::unique_ptr<FilterJob> job = std::move(job_);
    if (job->error)
        std::rethrow_exception(job->error);
    Table* t = tie_->table();
    if (!t || t->writeCount() != job->writes)
        return std::nullopt;
    return std::move(job->result);
}

double TableRows::progressOf(const FilterJob& job)
{
    if (job.finished.load())
        return 1;
    // The expected count is an estimate that the reads may pass, so the share stops at 0.99 until
    // the job is finished: 3072 of 4000 gives 0.768.
    return std::min(0.99, static_cast<double>(job.read.load(std::memory_order_relaxed)) /
                              static_cast<double>(job.toRead));
}

double TableRows::viewProgress() const
{
    return job_ ? progressOf(*job_) : 0;
}

// Blocks until the worker has left. A walk notices the flag at its next multiple of 1024 rows, and
// a `done` that has already begun is waited for too.
void TableRows::end(std::unique_ptr<FilterJob>& job)
{
    if (!job)
        return;
    job->cancel.store(true);
    if (job->thread.joinable())
        job->thread.join();
    job.reset();
}

void TableRows::cancelFilter()
{
    end(job_);
}

// Runs beside a view job without disturbing it, but replaces an earlier side pass. The body has to
// watch the cancel flag itself, or cancelling waits for its whole run, and it delivers its results
// through what it captured.
void TableRows::startSidePass(SideBody body, std::uint64_t toRead, std::function<void()> done)
{
    cancelSidePass();
    side_ = std::make_unique<FilterJob>();
    side_->toRead = std::max<std::uint64_t>(toRead, 1);
    launch(*side_, [body = std::move(body)](FilterJob& j) { body(j.cancel, j.read); }, std::move(done));
}

bool TableRows::sidePassFinished() const
{
    return side_ && side_->finished.load();
}

// False means either that the pass has not finished, which leaves it in place, or that the table
// was closed or written since the start, which uses it up. Ask sidePassFinished() first to tell
// the two apart.
bool TableRows::takeSidePass()
{
    if (!sidePassFinished())
        return false;
    side_->thread.join();
    std::unique_ptr<FilterJob> job = std::move(side_);
    if (job->error)
        std::rethrow_exception(job->error);
    Table* t = tie_->table();
    return t && t->writeCount() == job->writes;
}

void TableRows::cancelSidePass()
{
    end(side_);
}

double TableRows::sidePassProgress() const
{
    return side_ ? progressOf(*side_) : 0;
}

} // namespace morvane
