#include "TableRows.h"

#include "StoreError.h"

#include <algorithm>
#include <limits>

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

TableRows::~TableRows()
{
    auto& all = tie_->rows_;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TableRows::push(std::int64_t offset)
{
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

} // namespace morvane
