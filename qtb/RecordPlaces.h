#pragma once

#include "Parts.h"
#include "QtbFile.h"
#include "QtbFormat.h"
#include "Table.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace morvane {

// Where the records of a listing lie, row by row, as slot ordinals
// (RecordLayout::slotOrdinal). Kept as runs of records in consecutive
// slots (a listing of every record has one run between two deleted records, a
// few megabytes for ten million rows), or, once runs would take more, as one
// ordinal a row (4 bytes while the table stays below 2^32 records).
class RowPlaces {
public:
    std::size_t size() const { return count_; }
    // Lists `count` records in consecutive slots, from ordinal `ordinal` on, as the next rows.
    void push(std::uint64_t ordinal, std::uint64_t count = 1);
    // Lists the rows of `more` after these (taking them whole when there are none yet).
    void append(const RowPlaces& more);
    void append(RowPlaces&& more);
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
    mutable std::size_t lastRun_ = 0;   // the run of the row asked for last (read and set atomically): rows are mostly read in order
    bool perRow_ = false;               // set once runs would take more than an ordinal a row
    std::vector<std::uint32_t> narrow_; // one ordinal a row
    std::vector<std::uint64_t> wide_;   // used instead once an ordinal needs more than 32 bits
};

namespace QtbFile {

// Reads record slots by their ordinals through large pieces, so records in
// file order cost one read a megabyte; slots past the end of the file read
// as blanks, as the walk reads them. Safe in several threads at once, one
// reader a thread, as it reads at places and never moves the stream.
class SlotReader {
public:
    SlotReader(const FileStream& stream, const RecordLayout& layout);
    // The bytes of the slot of ordinal `ordinal` (RecordLength of them);
    // `nextOrdinal` is the one read after it (or the same), so a far one costs
    // no large piece. The view stays valid until the next call.
    std::string_view at(std::uint64_t ordinal, std::uint64_t nextOrdinal);

private:
    const FileStream& stream_;
    RecordLayout layout_;
    std::size_t length_;
    std::string buffer_;
    std::int64_t start_ = 0;
    std::string padded_;
};

// Calls each(slot, ordinal) for every live record slot (every deleted one
// when `deleted`) the walker hands out through nextSlots, in file order, with
// the slot's ordinal.
template <class Each>
void forEachLiveSlot(RecordWalker& walker, const RecordLayout& layout, const Each& each, bool deleted = false)
{
    const auto length = static_cast<std::size_t>(layout.RecordLength);
    std::string_view chunk; // not "slots": Qt's headers take that word
    std::int64_t first = 0;
    while (walker.nextSlots(chunk, first)) {
        const std::uint64_t ordinal = layout.slotOrdinal(first);
        for (std::size_t at = 0; at < chunk.size(); at += length) {
            const char* const slot = chunk.data() + at;
            if (SlotItems::deleted(slot) == deleted)
                each(slot, ordinal + at / length);
        }
    }
}

// Lists the places of every live record the walker hands out, looking only at
// the record tags, one run of live records between two deleted ones at a time.
void placeLiveSlots(RecordWalker& walker, const RecordLayout& layout, RowPlaces& places);

// What a walk in parts found: the places its parts listed, in file order up to
// the first part that met damage, and that damage; `extras` holds what each of
// those parts kept beside its places.
template <class Extra>
struct WalkedPlaces {
    RowPlaces places;
    std::optional<std::string> damage;
    std::vector<Extra> extras;
};

// A part of a walk is given a thread of its own (one of Parts' kept
// workers) only past this many bytes, about a third of a millisecond's read
// from the page cache: a smaller part gains little from one.
constexpr std::int64_t PartBytes = 4 << 20;

// How a walk of a table's record slots is cut into parts: one below two
// parts' bytes, else one a core (two to eight), each of PartBytes at least.
struct WalkParts {
    std::size_t count = 1;
    std::int64_t slotCount = 0; // the slots the record area has room for, a cut last one included
    RecordLayout layout;
    // Where part k starts, at a slot boundary.
    std::int64_t start(std::size_t k) const
    {
        return layout.slotOffset(static_cast<std::uint64_t>(slotCount * static_cast<std::int64_t>(k) /
                                                             static_cast<std::int64_t>(count)));
    }
    static WalkParts of(Table& table, const RecordLayout& layout);
    // A walker of part k's slots of `table` (the last part's walks on to the
    // end of the file, whatever lies there); `includeDeleted` as Table::walk.
    RecordWalker walker(Table& table, std::size_t k, bool includeDeleted = false) const
    {
        RecordWalker w = table.walk(layout, includeDeleted);
        if (count > 1)
            w.limit(start(k), k + 1 == count ? std::numeric_limits<std::int64_t>::max() : start(k + 1));
        return w;
    }
};

// Walks the record slots of `table` in parts, on a big table each in a thread
// of its own, so that a listing or a search costs little more than reading
// the file once; visit(walker, places, extra) walks one part, listing the
// places of the records it takes. Gives the parts merged in file order up to
// the first that met damage, as one walk from the start would have found
// them; an error of a part that such a walk reaches is thrown.
template <class Extra = std::monostate, class Visit>
WalkedPlaces<Extra> walkInParts(Table& table, const RecordLayout& layout, const Visit& visit)
{
    struct Part {
        RowPlaces places;
        Extra extra{};
        std::optional<std::string> damage;
        std::exception_ptr error;
    };
    const WalkParts plan = WalkParts::of(table, layout);
    const std::size_t parts = plan.count;
    std::vector<Part> out(parts);
    runParts(parts, [&](std::size_t k) {
        try {
            RecordWalker walker = plan.walker(table, k);
            visit(walker, out[k].places, out[k].extra);
            out[k].damage = walker.damage();
        } catch (...) {
            out[k].error = std::current_exception();
        }
    });
    WalkedPlaces<Extra> walked;
    for (Part& part : out) {
        if (part.error)
            std::rethrow_exception(part.error);
        walked.places.append(std::move(part.places));
        walked.extras.push_back(std::move(part.extra));
        if (part.damage) {
            walked.damage = std::move(part.damage);
            break;
        }
    }
    return walked;
}

} // namespace QtbFile
} // namespace morvane
