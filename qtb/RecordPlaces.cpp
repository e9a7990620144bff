/*
 * Keeps the list of record slots a listing shows, reads those slots' bytes back and plans how a
 * table walk is split. Row numbers map to slot ordinals, held as runs of consecutive slots while
 * that is compact and as one ordinal a row once the rows lie too scattered. placeLiveSlots fills
 * such a list from a walk; ordinal() then turns a row into the slot that SlotReader fetches.
 * Places from several walks are joined by append in the order of the calls.
 */
#include "RecordPlaces.h"

#include <atomic>

namespace morvane {

void RowPlaces::push(std::uint64_t ordinal, std::uint64_t count)
{
    if (count == 0)
        return;
    if (!perRow_) {
        // A run's length is not stored: it reaches to the next run's row, or to count_ for the
        // last. With a last run at ordinal 10, row 0 and count_ 3, slot 13 continues it, so only
        // count_ grows.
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
        // Only one of the two arrays is filled, and wide_ being non-empty tells which. The first
        // ordinal above 4294967295 moves every earlier one over.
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
        // Going through push joins a run that continues this list's last one.
        push(more.runs_[i].ordinal, end - more.runs_[i].row);
    }
}

void RowPlaces::append(RowPlaces&& more)
{
    if (count_ == 0) {
        *this = std::move(more);
        return;
    }
    append(static_cast<const RowPlaces&>(more));
}

void RowPlaces::listPerRow()
{
    const std::uint64_t highest = runs_.empty() ? 0 : runs_.back().ordinal + (count_ - runs_.back().row) - 1;
    const bool wide = highest > std::numeric_limits<std::uint32_t>::max();
    if (wide)
        wide_.reserve(count_);
    else
        narrow_.reserve(count_);
    // perRow_ must still be false here, since ordinal() reads the runs that are being listed; they
    // are released only afterwards.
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
        // The last run has lost its only row; push relies on the last run holding at least one.
        runs_.pop_back();
    }
}

// The last run starting at or before `row`. The first run starts at row 0, so the subtraction
// cannot go below zero.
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
    // The hint is read and set atomically, as several threads may read places at once.
    const std::atomic_ref<std::size_t> hint(lastRun_);
    // A stale hint costs only a search, because holds() checks it before use; relaxed order is
    // therefore enough. Reading rows in order finds the same run or the next without searching.
    // `row` must be below count(), which is not checked.
    std::size_t i = hint.load(std::memory_order_relaxed);
    const auto holds = [&](std::size_t k) {
        return k < runs_.size() && runs_[k].row <= row && (k + 1 == runs_.size() || row < runs_[k + 1].row);
    };
    if (!holds(i)) {
        i = holds(i + 1) ? i + 1 : runOf(row);
        hint.store(i, std::memory_order_relaxed);
    }
    return runs_[i].ordinal + (row - runs_[i].row);
}

namespace QtbFile {

SlotReader::SlotReader(const FileStream& stream, const RecordLayout& layout)
    : stream_(stream), layout_(layout), length_(static_cast<std::size_t>(std::max(layout.RecordLength, 0)))
{
}

// The view lasts until the next call, which may refill either buffer. `nextOrdinal` only decides
// how much to read ahead.
std::string_view SlotReader::at(std::uint64_t ordinal, std::uint64_t nextOrdinal)
{
    constexpr std::size_t Piece = 1 << 20;
    const std::int64_t at = layout_.slotOffset(ordinal);
    const auto length = static_cast<std::int64_t>(length_);
    if (at < start_ || at + length > start_ + static_cast<std::int64_t>(buffer_.size())) {
        // With 100-byte records, a next slot 10485 further on (1048500 bytes) still makes a whole
        // piece worth reading; one 10486 further on does not, and just this record is read.
        const bool near = nextOrdinal >= ordinal && (nextOrdinal - ordinal) * length_ < Piece;
        buffer_.resize(near ? std::max(Piece, length_) : length_);
        buffer_.resize(stream_.readAt(at, buffer_.data(), buffer_.size()));
        start_ = at;
    }
    std::string_view raw = std::string_view(buffer_).substr(static_cast<std::size_t>(at - start_));
    // Only the end of the file leaves a record short here, as a slot not wholly buffered was just
    // read from its own start. Blanks fill it as in the walk.
    if (raw.size() < length_) {
        padded_.assign(raw);
        padded_.resize(length_, ' ');
        return padded_;
    }
    return raw.substr(0, length_);
}

void placeLiveSlots(RecordWalker& walker, const RecordLayout& layout, RowPlaces& places)
{
    const std::int64_t length = layout.RecordLength;
    std::string_view slots;
    std::int64_t first = 0;
    while (walker.nextSlots(slots, first)) {
        const char* const data = slots.data();
        const auto count = static_cast<std::int64_t>(slots.size()) / length;
        const std::uint64_t ordinal = layout.slotOrdinal(first);
        for (std::int64_t k = 0; k < count;) {
            while (k < count && SlotItems::deleted(data + k * length))
                ++k;
            const std::int64_t start = k;
            while (k < count && !SlotItems::deleted(data + k * length))
                ++k;
            // Slots live, live, deleted, live from ordinal 20 give (20, 2) and (23, 1). A chunk
            // ending in deleted slots pushes a count of 0, which push ignores, and a live run
            // crossing two chunks is joined there.
            places.push(ordinal + static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(k - start));
        }
    }
}

WalkParts WalkParts::of(Table& table, const RecordLayout& layout)
{
    WalkParts plan;
    plan.layout = layout;
    const std::int64_t length = layout.RecordLength;
    const std::int64_t area = table.stream().size() - qtb::RecordAreaStart;
    // Every part gets at least PartBytes on average: 16 threads and an area of 3.5 PartBytes give
    // min(8, 3) = 3 parts. An unknown thread count, reported as 0, is taken as 2.
    if (length > 0 && area >= 2 * PartBytes)
        plan.count = static_cast<std::size_t>(std::min<std::int64_t>(
            std::clamp(std::thread::hardware_concurrency(), 2u, 8u), area / PartBytes));
    // Rounded up so that a last slot cut short counts. The end tag's bytes count too: two 100-byte
    // records and "*SE" are 203 bytes, giving 3, so this is an upper bound.
    plan.slotCount = length > 0 ? (area + length - 1) / length : 0;
    return plan;
}

} // namespace QtbFile
} // namespace morvane
