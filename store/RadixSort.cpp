#include "RadixSort.h"

#include "Parts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

namespace morvane::RowOrder {

namespace {
// The key byte a split goes by: the first in which the lowest and highest key differ.
inline int splitShift(std::uint64_t low, std::uint64_t high)
{
    return 56 - (std::countl_zero(low ^ high) / 8) * 8;
}

inline unsigned digitAt(const Item& item, int shift)
{
    return static_cast<unsigned>((item.key >> shift) & 0xFF);
}

// Moves the items of buckets lo..hi-1 (key byte at `shift`), which lie at
// start[lo]..start[hi] - 1, in place so that bucket d holds start[d]..start[d + 1] - 1.
void splitRange(Item* items, int shift, int lo, int hi, const std::size_t* start)
{
    std::size_t next[256];
    std::copy(start + lo, start + hi, next + lo);
    for (int d = lo; d < hi; ++d) {
        while (next[d] < start[d + 1]) {
            Item item = items[next[d]];
            unsigned to = digitAt(item, shift);
            while (to != static_cast<unsigned>(d)) {
                std::swap(item, items[next[to]++]);
                to = digitAt(item, shift);
            }
            items[next[d]++] = item;
        }
    }
}

// Moves items[0..n) in place so that bucket d (key byte at `shift` equal to
// d) holds items start[d]..start[d + 1] - 1, given each bucket's count.
void splitByByte(Item* items, int shift, const std::size_t* count, std::size_t* start)
{
    start[0] = 0;
    for (int d = 0; d < 256; ++d)
        start[d + 1] = start[d] + count[d];
    splitRange(items, shift, 0, 256, start);
}

// Moves items[0..n) in place so that the first `left` of them are those
// `goesLeft` takes, on `parts` cores: each part swaps the strays of one
// share of each side with each other, and the strays left over are swapped
// in this thread.
template <class GoesLeft>
void partitionInParts(Item* items, std::size_t n, std::size_t left, std::size_t parts, const GoesLeft& goesLeft)
{
    struct Rest {
        std::size_t from, to;
    };
    std::vector<Rest> restLeft(parts), restRight(parts);
    runParts(parts, [&](std::size_t k) {
        std::size_t i = left * k / parts;
        const std::size_t iEnd = left * (k + 1) / parts;
        std::size_t j = left + (n - left) * k / parts;
        const std::size_t jEnd = left + (n - left) * (k + 1) / parts;
        for (;;) {
            while (i < iEnd && goesLeft(items[i]))
                ++i;
            while (j < jEnd && !goesLeft(items[j]))
                ++j;
            if (i == iEnd || j == jEnd)
                break;
            std::swap(items[i++], items[j++]);
        }
        restLeft[k] = {i, iEnd};
        restRight[k] = {j, jEnd};
    });
    // As many strays are left on either side: pair them in order.
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t i = parts ? restLeft[0].from : 0;
    std::size_t j = parts ? restRight[0].from : 0;
    for (;;) {
        while (a < parts && (i == restLeft[a].to || goesLeft(items[i]))) {
            if (i == restLeft[a].to) {
                if (++a < parts)
                    i = restLeft[a].from;
            } else {
                ++i;
            }
        }
        while (b < parts && (j == restRight[b].to || !goesLeft(items[j]))) {
            if (j == restRight[b].to) {
                if (++b < parts)
                    j = restRight[b].from;
            } else {
                ++j;
            }
        }
        if (a == parts || b == parts)
            break;
        std::swap(items[i++], items[j++]);
    }
}

// splitByByte on `parts` cores: the buckets are halved by their items,
// each half moved to its side on all cores, until a group of buckets holds
// less than a part's share; the groups are then split each in one thread.
void splitByByteInParts(Item* items, std::size_t n, int shift, const std::size_t* count, std::size_t* start,
                        std::size_t parts)
{
    start[0] = 0;
    for (int d = 0; d < 256; ++d)
        start[d + 1] = start[d] + count[d];
    struct Group {
        int lo, hi;
    };
    std::vector<Group> level{{0, 256}};
    std::vector<Group> small;
    while (!level.empty()) {
        std::vector<Group> next;
        for (const Group g : level) {
            const std::size_t size = start[g.hi] - start[g.lo];
            if (g.hi - g.lo < 2 || size == 0)
                continue;
            if (size < n / parts) {
                small.push_back(g);
                continue;
            }
            // The bucket that halves the group's items, keeping both sides non-empty of buckets.
            int m = g.lo + 1;
            while (m + 1 < g.hi && start[m] - start[g.lo] < size / 2)
                ++m;
            const std::size_t left = start[m] - start[g.lo];
            if (left > 0 && left < size)
                partitionInParts(items + start[g.lo], size, left, parts, [shift, m](const Item& item) {
                    return digitAt(item, shift) < static_cast<unsigned>(m);
                });
            next.push_back({g.lo, m});
            next.push_back({m, g.hi});
        }
        level = std::move(next);
    }
    std::sort(small.begin(), small.end(),
              [&](const Group& x, const Group& y) { return start[x.hi] - start[x.lo] > start[y.hi] - start[y.lo]; });
    std::atomic<std::size_t> taken{0};
    runParts(parts, [&](std::size_t) {
        for (std::size_t g; (g = taken.fetch_add(1)) < small.size();)
            splitRange(items, shift, small[g].lo, small[g].hi, start);
    });
}

// Items of equal keys in row order. Only keys that reach their text's end
// need it: rows still tied are sorted again by their next key part.
void sortByRow(Item* items, std::size_t n)
{
    if (!(items[0].row & DoneBit))
        return;
    const auto byRow = [](const Item& a, const Item& b) { return rowOf(a) < rowOf(b); };
    if (!std::is_sorted(items, items + n, byRow))
        std::sort(items, items + n, byRow);
}

} // namespace

// Sorts items[0..n) by key, then row, in this thread, where their keys agree
// above the byte at `shift`: split in place by the next key byte in which
// they differ, each bucket likewise, small ones by insertion.
void radixSort(Item* items, std::size_t n, int shift)
{
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const Item x = items[i];
            std::size_t j = i;
            for (; j > 0 && before(x, items[j - 1]); --j)
                items[j] = items[j - 1];
            items[j] = x;
        }
        return;
    }
    if (n <= 256 && std::all_of(items + 1, items + n, [&](const Item& item) { return item.key == items[0].key; })) {
        sortByRow(items, n);
        return;
    }
    std::size_t count[256];
    for (;; shift -= 8) {
        if (shift < 0) {
            sortByRow(items, n);
            return;
        }
        std::fill(count, count + 256, 0);
        for (std::size_t i = 0; i < n; ++i)
            ++count[digitAt(items[i], shift)];
        if (count[digitAt(items[0], shift)] != n)
            break;
    }
    std::size_t start[257];
    splitByByte(items, shift, count, start);
    for (int d = 0; d < 256; ++d)
        if (count[d] > 1)
            radixSort(items + start[d], count[d], shift - 8);
}

// Sorts items[0..n) by key, then row, on all cores when `parallel`: the
// first split counts in parts; buckets of more than a quarter of the items
// are sorted the same way one after another, the others each in one thread,
// biggest first, by whichever thread is free. With `spare` (room for n
// items) the first split moves the items there and back on all cores, each
// part its own, else it moves them in place. `bounds`, when given, holds the
// smallest and the largest key.
void sortItems(Item* items, std::size_t n, bool parallel, Item* spare,
               const std::pair<std::uint64_t, std::uint64_t>* bounds, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const std::size_t parts = parallel ? partsFor(n) : 1;
    if (parts <= 1) {
        radixSort(items, n);
        return;
    }
    std::vector<std::uint64_t> lows(parts, bounds ? bounds->first : ~std::uint64_t(0));
    std::vector<std::uint64_t> highs(parts, bounds ? bounds->second : 0);
    runParts(bounds ? 0 : parts, [&](std::size_t k) {
        std::uint64_t low = ~std::uint64_t(0);
        std::uint64_t high = 0;
        for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i) {
            low = std::min<std::uint64_t>(low, items[i].key);
            high = std::max<std::uint64_t>(high, items[i].key);
        }
        lows[k] = low;
        highs[k] = high;
    });
    const std::uint64_t low = *std::min_element(lows.begin(), lows.end());
    const std::uint64_t high = *std::max_element(highs.begin(), highs.end());
    if (low == high) {
        sortByRow(items, n);
        return;
    }
    const int shift = splitShift(low, high);
    std::vector<std::array<std::size_t, 256>> counts(parts);
    runParts(parts, [&](std::size_t k) {
        std::array<std::size_t, 256> c{};
        for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i)
            ++c[digitAt(items[i], shift)];
        counts[k] = c;
    });
    std::size_t count[256] = {};
    for (const auto& c : counts)
        for (int d = 0; d < 256; ++d)
            count[d] += c[static_cast<std::size_t>(d)];
    std::size_t start[257];
    std::vector<int> buckets;
    for (int d = 0; d < 256; ++d)
        if (count[d] > 1)
            buckets.push_back(d);
    std::sort(buckets.begin(), buckets.end(), [&](int a, int b) { return count[a] > count[b]; });
    if (spare) {
        // Each part moves its items to their buckets in `spare`, after those
        // of the parts before it; each bucket is sorted there and copied back.
        start[0] = 0;
        for (int d = 0; d < 256; ++d)
            start[d + 1] = start[d] + count[d];
        runParts(parts, [&](std::size_t k) {
            std::size_t at[256];
            for (int d = 0; d < 256; ++d) {
                at[d] = start[d];
                for (std::size_t j = 0; j < k; ++j)
                    at[d] += counts[j][static_cast<std::size_t>(d)];
            }
            for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i)
                spare[at[digitAt(items[i], shift)]++] = items[i];
        });
        const auto back = [&](int d) {
            std::memcpy(static_cast<void*>(items + start[d]), spare + start[d], count[d] * sizeof(Item));
        };
        for (int d = 0; d < 256; ++d)
            if (count[d] == 1)
                back(d);
        std::size_t k = 0;
        for (; k < buckets.size() && count[buckets[k]] > n / 4 && !cancelled(); ++k) {
            const int d = buckets[k];
            runParts(parts, [&](std::size_t p) {
                const std::size_t first = start[d] + count[d] * p / parts;
                const std::size_t end = start[d] + count[d] * (p + 1) / parts;
                std::memcpy(static_cast<void*>(items + first), spare + first, (end - first) * sizeof(Item));
            });
            sortItems(items + start[d], count[d], true, spare + start[d], nullptr, cancel);
        }
        std::atomic<std::size_t> taken{k};
        runParts(parts, [&](std::size_t) {
            for (std::size_t b; (b = taken.fetch_add(1)) < buckets.size() && !cancelled();) {
                radixSort(spare + start[buckets[b]], count[buckets[b]], shift - 8);
                back(buckets[b]);
            }
        });
        return;
    }
    // Below a few million rows one thread splits about as fast as all of them.
    if (n >= (std::size_t(1) << 22))
        splitByByteInParts(items, n, shift, count, start, parts);
    else
        splitByByte(items, shift, count, start);
    std::size_t k = 0;
    for (; k < buckets.size() && count[buckets[k]] > n / 4 && !cancelled(); ++k)
        sortItems(items + start[buckets[k]], count[buckets[k]], true, nullptr, nullptr, cancel);
    std::atomic<std::size_t> taken{k};
    runParts(parts, [&](std::size_t) {
        for (std::size_t b; (b = taken.fetch_add(1)) < buckets.size() && !cancelled();)
            radixSort(items + start[buckets[b]], count[buckets[b]], shift - 8);
    });
}

} // namespace morvane::RowOrder
