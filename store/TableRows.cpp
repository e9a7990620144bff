#include "TableRows.h"

#include "Parts.h"
#include "StoreError.h"
#include "ValueTransposition.h"
#include "Text.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

namespace morvane {

void TableTie::close()
{
    // A listing that is released takes itself off the list, so work on a copy.
    const std::vector<TableRows*> rows = rows_;
    for (TableRows* r : rows)
        r->released();
    rows_.clear();
    table_ = nullptr;
}

TableRows::TableRows(std::shared_ptr<TableTie> tie, RecordLayout layout)
    : tie_(std::move(tie)), layout_(std::move(layout))
{
    tie_->rows_.push_back(this);
    if (Table* t = tie_->table())
        writesSeen_ = t->writeCount();
}

TableRows::TableRows(const TableRows& other)
    : tie_(other.tie_), layout_(other.layout_), places_(other.places_), writesSeen_(other.writesSeen_),
      released_(other.released_), keptBytes_(other.keptBytes_), keptEnds_(other.keptEnds_)
{
    if (!released_)
        tie_->rows_.push_back(this);
}

struct TableRows::FilterJob {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::string needle;
    std::uint64_t writes = 0;
    RowOrder::RowMask mask;
    std::exception_ptr error;
};

TableRows::~TableRows()
{
    cancelFilter();
    auto& all = tie_->rows_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TableRows::push(std::int64_t offset)
{
    cancelFilter();
    const std::uint64_t ordinal =
        layout_.RecordLength > 0
            ? static_cast<std::uint64_t>(offset - qtb::RecordAreaStart) / static_cast<std::uint64_t>(layout_.RecordLength)
            : 0;
    places_.push(ordinal);
}

void RowPlaces::push(std::uint64_t ordinal, std::uint64_t count)
{
    if (count == 0)
        return;
    if (!perRow_) {
        if (!runs_.empty() && runs_.back().ordinal + (count_ - runs_.back().row) == ordinal) {
            count_ += count;
            return;
        }
        // Scattered rows (a search whose matches lie apart) cost less an ordinal a row.
        if (runs_.size() < 1024 || runs_.size() * sizeof(Run) <= count_ * sizeof(std::uint32_t)) {
            runs_.push_back({ordinal, count_});
            count_ += count;
            return;
        }
        listPerRow();
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t n = ordinal + i;
        if (wide_.empty() && n > std::numeric_limits<std::uint32_t>::max()) {
            wide_.assign(narrow_.begin(), narrow_.end());
            narrow_ = {};
        }
        if (wide_.empty())
            narrow_.push_back(static_cast<std::uint32_t>(n));
        else
            wide_.push_back(n);
    }
    count_ += count;
}

void RowPlaces::append(const RowPlaces& more)
{
    if (more.perRow_) {
        for (std::size_t r = 0; r < more.count_; ++r)
            push(more.ordinal(r));
        return;
    }
    for (std::size_t i = 0; i < more.runs_.size(); ++i) {
        const std::size_t end = i + 1 < more.runs_.size() ? more.runs_[i + 1].row : more.count_;
        push(more.runs_[i].ordinal, end - more.runs_[i].row);
    }
}

void RowPlaces::listPerRow()
{
    const std::uint64_t highest = runs_.empty() ? 0 : runs_.back().ordinal + (count_ - runs_.back().row) - 1;
    const bool wide = highest > std::numeric_limits<std::uint32_t>::max();
    if (wide)
        wide_.reserve(count_);
    else
        narrow_.reserve(count_);
    for (std::size_t r = 0; r < count_; ++r) {
        const std::uint64_t n = ordinal(r);
        if (wide)
            wide_.push_back(n);
        else
            narrow_.push_back(static_cast<std::uint32_t>(n));
    }
    runs_ = {};
    perRow_ = true;
}

void RowPlaces::pop()
{
    if (count_ == 0)
        return;
    --count_;
    if (perRow_) {
        if (wide_.empty())
            narrow_.pop_back();
        else
            wide_.pop_back();
    } else if (runs_.back().row == count_) {
        runs_.pop_back();
    }
}

std::size_t RowPlaces::runOf(std::size_t row) const
{
    return static_cast<std::size_t>(
               std::upper_bound(runs_.begin(), runs_.end(), row, [](std::size_t r, const Run& run) { return r < run.row; }) -
               runs_.begin()) -
           1;
}

std::uint64_t RowPlaces::ordinal(std::size_t row) const
{
    if (perRow_)
        return wide_.empty() ? narrow_[row] : wide_[row];
    std::size_t i = lastRun_;
    const auto holds = [&](std::size_t k) {
        return k < runs_.size() && runs_[k].row <= row && (k + 1 == runs_.size() || row < runs_[k + 1].row);
    };
    if (!holds(i)) {
        i = holds(i + 1) ? i + 1
                         : static_cast<std::size_t>(std::upper_bound(runs_.begin(), runs_.end(), row,
                                                                     [](std::size_t r, const Run& run) { return r < run.row; }) -
                                                    runs_.begin()) -
                               1;
        lastRun_ = i;
    }
    return runs_[i].ordinal + (row - runs_[i].row);
}

std::int64_t TableRows::offset(std::size_t row) const
{
    return qtb::RecordAreaStart + static_cast<std::int64_t>(ordinal(row)) * layout_.RecordLength;
}

std::string_view TableRows::cell(std::size_t row, int column)
{
    if (row >= size() || column < 0 || column >= cellsPerRow())
        return {};
    if (released_) {
        const std::size_t i = row * static_cast<std::size_t>(cellsPerRow()) + static_cast<std::size_t>(column);
        if (i >= keptEnds_.size())
            return {};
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
    Cached& c = cache_[n % CacheSize];
    if (c.ordinal != n) {
        c.ordinal = ~std::uint64_t(0); // a read that throws leaves no half-filled row
        table.readRecord(layout_, offset(row), c.cells);
        c.ordinal = n;
    }
    return c.cells[static_cast<std::size_t>(column)];
}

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
    constexpr std::size_t Chunk = 1 << 20;
    FileStream& stream = tie_->table()->stream();
    const auto length = static_cast<std::size_t>(layout_.RecordLength);
    std::string buffer;
    std::int64_t bufferStart = 0;
    std::string padded;
    for (std::size_t r = first; r < end; ++r) {
        const std::int64_t at = offset(r);
        if (at < bufferStart || at + static_cast<std::int64_t>(length) > bufferStart + static_cast<std::int64_t>(buffer.size())) {
            buffer.resize(std::max(Chunk, length));
            stream.seek(at);
            buffer.resize(stream.read(buffer.data(), buffer.size()));
            bufferStart = at;
        }
        std::string_view raw = std::string_view(buffer).substr(static_cast<std::size_t>(at - bufferStart));
        if (raw.size() < length) {
            // Bytes beyond the end of the file read as blanks.
            padded.assign(raw);
            padded.resize(length, ' ');
            raw = padded;
        }
        QtbFile::decodeRecord(layout_, raw.substr(0, length), cells);
        if (!each(r, cells))
            return false;
    }
    return true;
}

void TableRows::released()
{
    cancelFilter();
    auto& all = tie_->rows_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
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
    released_ = true;
    cache_ = {};
}

void TableRows::cellOf(std::string_view raw, int column, std::string& out) const
{
    // As QtbFile::decodeRecord reads a record, for one cell.
    const std::size_t length = static_cast<std::size_t>(layout_.RecordLength);
    const auto fields = static_cast<int>(layout_.Widths.size());
    out.clear();
    if (length < static_cast<std::size_t>(qtb::RecordOverhead) || raw.size() < length || column < 0 || column > fields)
        return;
    if (column == fields) {
        const std::string_view tail = itemView(raw.substr(length - 11, 11));
        if (tail.size() > 3)
            out.assign(trimView(tail.substr(3)));
        return;
    }
    std::size_t at = 4; // after the record tag
    for (int i = 0; i < column; ++i)
        at += static_cast<std::size_t>(layout_.Widths[static_cast<std::size_t>(i)]);
    decodeValueInto(QtbFile::fieldText(raw.substr(at, static_cast<std::size_t>(layout_.Widths[static_cast<std::size_t>(column)]))),
                 out);
}

namespace {
// Reads records through a buffer of large pieces; records past the end of
// the file read as blanks, as the walk reads them. A piece of 256 KiB reads
// as fast as a larger one and keeps a sort or filter on all cores small.
class RecordReader {
public:
    RecordReader(const FileStream& stream, std::size_t length) : stream_(stream), length_(length) {}
    // The bytes of the record of ordinal `ordinal`; `nextOrdinal` is the one
    // read after it (or the same), so a far one costs no large piece.
    std::string_view at(std::uint64_t ordinal, std::uint64_t nextOrdinal)
    {
        constexpr std::size_t Piece = 1 << 18;
        const std::int64_t at = qtb::RecordAreaStart + static_cast<std::int64_t>(ordinal * length_);
        const auto length = static_cast<std::int64_t>(length_);
        if (at < start_ || at + length > start_ + static_cast<std::int64_t>(buffer_.size())) {
            const bool near = nextOrdinal >= ordinal && (nextOrdinal - ordinal) * length_ < Piece;
            buffer_.resize(near ? std::max(Piece, length_) : length_);
            buffer_.resize(stream_.readAt(at, buffer_.data(), buffer_.size()));
            start_ = at;
        }
        std::string_view raw = std::string_view(buffer_).substr(static_cast<std::size_t>(at - start_));
        if (raw.size() < length_) {
            padded_.assign(raw);
            padded_.resize(length_, ' ');
            return padded_;
        }
        return raw.substr(0, length_);
    }

private:
    const FileStream& stream_;
    std::size_t length_;
    std::string buffer_;
    std::int64_t start_ = 0;
    std::string padded_;
};
} // namespace

bool TableRows::forEachRecord(std::size_t first, std::size_t end, const RawVisitor& each,
                              const std::atomic<bool>* cancel) const
{
    if (!isHeld() || layout_.RecordLength <= 0)
        return false;
    RecordReader reader(tie_->table()->stream(), static_cast<std::size_t>(layout_.RecordLength));
    std::uint64_t previous = 0;
    std::size_t pending = 0;
    bool has = false;
    // Each record is read when the next one's place is known.
    const bool whole = places_.forRange(first, end, [&](std::size_t row, std::uint64_t ordinal) {
        if (has) {
            if (cancel && (row & 1023) == 0 && cancel->load(std::memory_order_relaxed))
                return false;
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
    return !has || each(pending, reader.at(previous, previous));
}

bool TableRows::forEachRecordOf(const std::uint32_t* list, std::size_t count, const RawVisitor& each) const
{
    if (!isHeld() || layout_.RecordLength <= 0)
        return false;
    RecordReader reader(tie_->table()->stream(), static_cast<std::size_t>(layout_.RecordLength));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t ordinal = places_.ordinal(list[i]);
        const std::uint64_t next = i + 1 < count ? places_.ordinal(list[i + 1]) : ordinal;
        if (!each(i, reader.at(ordinal, next)))
            return false;
    }
    return true;
}

RowOrder::ColumnSource TableRows::column(int column)
{
    RowOrder::ColumnSource source;
    source.rows = size();
    source.numbers = column == cellsPerRow() - 1;
    if (isHeld()) {
        source.parallel = true;
        source.range = [this, column](std::size_t first, std::size_t end, const RowOrder::RowMask* only,
                                      const RowOrder::ColumnSource::Each& each) {
            std::string value;
            forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
                if (only && !only->has(row))
                    return true;
                cellOf(raw, column, value);
                return each(row, value);
            });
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

RowOrder::RowMask TableRows::filter(std::string_view lowerNeedle, const std::atomic<bool>* cancel)
{
    RowOrder::RowMask mask;
    const std::size_t rows = size();
    mask.bits.assign((rows + 63) / 64, 0);
    if (lowerNeedle.empty()) {
        std::fill(mask.bits.begin(), mask.bits.end(), ~std::uint64_t(0));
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
                if (RowOrder::containsLowered(cell(r, c), lowerNeedle, scratch)) {
                    mask.bits[r >> 6] |= std::uint64_t(1) << (r & 63);
                    ++mask.count;
                    break;
                }
        return mask;
    }
    // A record's fields are decoded only where its stored bytes may hold the text.
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::size_t at = 4; // after the record tag
    for (int w : layout_.Widths) {
        fields.emplace_back(at, static_cast<std::size_t>(w));
        at += static_cast<std::size_t>(w);
    }
    const RowOrder::StoredFilter look(lowerNeedle, fields, static_cast<std::size_t>(layout_.RecordLength));
    const std::size_t parts = partsFor(rows);
    std::vector<std::size_t> counts(parts, 0);
    runParts(parts, [&](std::size_t k) {
        // Parts start at a multiple of 64 rows, so no two share a word of the mask.
        const std::size_t first = rows * k / parts / 64 * 64;
        const std::size_t end = k + 1 == parts ? rows : rows * (k + 1) / parts / 64 * 64;
        std::string value;
        std::string scratch;
        RowOrder::StoredFilter::Scratch words;
        forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
            const std::uint32_t may = look.candidates(raw, words);
            if (may == 0)
                return true;
            bool found = false;
            for (std::size_t i = 0; i < fields.size() && !found; ++i) {
                if (!((may >> i) & 1))
                    continue;
                decodeValueInto(QtbFile::fieldText(raw.substr(fields[i].first, fields[i].second)), value);
                found = RowOrder::containsLowered(value, lowerNeedle, scratch);
            }
            if (!found && ((may >> fields.size()) & 1)) {
                cellOf(raw, cells - 1, value);
                found = RowOrder::containsLowered(value, lowerNeedle, scratch);
            }
            if (found) {
                mask.bits[row >> 6] |= std::uint64_t(1) << (row & 63);
                ++counts[k];
            }
            return true;
        }, cancel);
    });
    for (std::size_t c : counts)
        mask.count += c;
    return mask;
}

void TableRows::startFilter(std::string lowerNeedle, std::function<void()> done)
{
    cancelFilter();
    job_ = std::make_unique<FilterJob>();
    FilterJob* job = job_.get();
    job->needle = std::move(lowerNeedle);
    if (Table* t = tie_->table())
        job->writes = t->writeCount();
    job->thread = std::thread([this, job, done = std::move(done)] {
        try {
            job->mask = filter(job->needle, &job->cancel);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->finished.store(true);
        if (!job->cancel.load() && done)
            done();
    });
}

std::optional<RowOrder::RowMask> TableRows::takeFilter(std::string_view lowerNeedle)
{
    if (!job_ || !job_->finished.load() || job_->needle != lowerNeedle)
        return std::nullopt;
    job_->thread.join();
    std::unique_ptr<FilterJob> job = std::move(job_);
    if (job->error)
        std::rethrow_exception(job->error);
    Table* t = tie_->table();
    if (!t || t->writeCount() != job->writes)
        return std::nullopt;
    return std::move(job->mask);
}

void TableRows::cancelFilter()
{
    if (!job_)
        return;
    job_->cancel.store(true);
    if (job_->thread.joinable())
        job_->thread.join();
    job_.reset();
}

} // namespace morvane
