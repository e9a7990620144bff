#include "RowOrder.h"

#include "Number.h"
#include "Parts.h"
#include "RadixSort.h"
#include "Text.h"
#include "TextOrder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace morvane::RowOrder {

namespace {

// Runs fn(first, end) over `rows` in parts, each in a thread of its own when
// `parallel` and there are enough rows to pay for one; rethrows the first error.
template <class Fn>
void inParts(std::size_t rows, bool parallel, const Fn& fn)
{
    const std::size_t parts = parallel ? partsFor(rows) : 1;
    runParts(parts, [&](std::size_t k) { fn(rows * k / parts, rows * (k + 1) / parts); });
}

inline std::uint64_t textKey(std::string_view t, std::size_t part, bool descending, std::uint32_t& doneBit)
{
    bool done = false;
    const std::uint64_t k = TextOrder::textKeyPart(t, part, done);
    doneBit = done ? DoneBit : 0;
    return descending ? ~k : k;
}

// The bits set in `x`, counted without a call (the build targets processors
// that may lack an instruction for it).
inline std::uint32_t bitsSet(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

enum class KeyOrder { Rising, Falling, Other };

// Whether the keys of items[0..n) never fall (Rising), or strictly fall
// (Falling), looked at in parts on all cores when `parallel`.
KeyOrder keyOrder(const Item* items, std::size_t n, bool parallel)
{
    std::atomic<bool> rising{true};
    std::atomic<bool> falling{true};
    inParts(n, parallel, [&](std::size_t first, std::size_t end) {
        bool up = true;
        bool down = true;
        // Each part looks from the item before it, so the parts' seams are looked at too.
        for (std::size_t i = std::max<std::size_t>(first, 1); i < end && (up || down); ++i) {
            const std::uint64_t before = items[i - 1].key;
            const std::uint64_t key = items[i].key;
            up = up && before <= key;
            down = down && before > key;
            if ((i & 4095) == 0 && !rising.load(std::memory_order_relaxed) && !falling.load(std::memory_order_relaxed))
                return;
        }
        if (!up)
            rising = false;
        if (!down)
            falling = false;
    });
    return rising ? KeyOrder::Rising : falling ? KeyOrder::Falling : KeyOrder::Other;
}

// items[0..n) in reverse order, in parts on all cores when `parallel`.
void reverseItems(Item* items, std::size_t n, bool parallel)
{
    inParts(n / 2, parallel, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            std::swap(items[i], items[n - 1 - i]);
    });
}

} // namespace

std::uint64_t numberKey(double value)
{
    if (value == 0)
        value = 0; // -0 sorts as 0
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

RowList sortRows(const ColumnSource& source, bool descending)
{
    const std::size_t n = source.rows;
    if (n == 0)
        return {};
    // One buffer: the rows with their keys first, then, in its place, the rows alone.
    auto* buffer = static_cast<Item*>(std::malloc(n * sizeof(Item)));
    if (!buffer)
        throw std::bad_alloc();
    RowList result(reinterpret_cast<std::uint32_t*>(buffer), n);
    Item* items = buffer;

    // Numbers first; the first value that is none makes it a text column.
    std::atomic<bool> text{false};
    // The smallest and the largest key, gathered as the keys are made.
    std::atomic<std::uint64_t> lowest{~std::uint64_t(0)};
    std::atomic<std::uint64_t> highest{0};
    const auto gather = [&](std::uint64_t low, std::uint64_t high) {
        for (std::uint64_t v = lowest.load(); low < v && !lowest.compare_exchange_weak(v, low);) {
        }
        for (std::uint64_t v = highest.load(); high > v && !highest.compare_exchange_weak(v, high);) {
        }
    };
    inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
        std::uint64_t low = ~std::uint64_t(0);
        std::uint64_t high = 0;
        source.range(first, end, nullptr, [&](std::size_t row, std::string_view value) {
            const std::string_view t = trimView(value);
            std::uint64_t key = EmptyKey;
            if (!t.empty()) {
                if (const std::optional<Number> number = readNumber(t))
                    key = descending ? ~numberKey(number->Value) : numberKey(number->Value);
                else if (!source.numbers) {
                    text.store(true, std::memory_order_relaxed);
                    return false;
                }
            }
            items[row] = {key, static_cast<std::uint32_t>(row) | DoneBit};
            low = std::min(low, key);
            high = std::max(high, key);
            return !text.load(std::memory_order_relaxed);
        });
        gather(low, high);
    });
    if (source.cancelled())
        return {};
    // Below a few million rows the same pass keeps every row's second key
    // part too, so most ties need no second pass over the column.
    const bool withSecond = text && source.parallel && n < (std::size_t(1) << 22);
    std::unique_ptr<std::uint64_t[]> second(withSecond ? new std::uint64_t[n] : nullptr);
    std::unique_ptr<unsigned char[]> secondDone(withSecond ? new unsigned char[n] : nullptr);
    if (text) {
        lowest = ~std::uint64_t(0);
        highest = 0;
        inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
            std::uint64_t low = ~std::uint64_t(0);
            std::uint64_t high = 0;
            source.range(first, end, nullptr, [&](std::size_t row, std::string_view value) {
                const std::string_view t = trimView(value);
                std::uint32_t done = DoneBit;
                const std::uint64_t key = t.empty() ? EmptyKey : textKey(t, 0, descending, done);
                items[row] = {key, static_cast<std::uint32_t>(row) | done};
                if (withSecond) {
                    std::uint32_t nextDone = DoneBit;
                    second[row] = done ? 0 : textKey(t, 1, descending, nextDone);
                    secondDone[row] = nextDone != 0;
                }
                low = std::min(low, key);
                high = std::max(high, key);
                return true;
            });
            gather(low, high);
        });
    }
    if (source.cancelled())
        return {};
    // A number column whose keys already rise in listing order (a column of
    // codes or record numbers, say) is in its order, equal values in listing
    // order too; one whose keys strictly fall is in the reverse of it.
    // Either is told in one look at the keys, and needs no sort.
    const KeyOrder given = text ? KeyOrder::Other : keyOrder(items, n, source.parallel);
    if (given == KeyOrder::Falling)
        reverseItems(items, n, source.parallel);
    else if (given == KeyOrder::Other) {
        // Below a few million rows a second buffer of items is small, and
        // with it the first split runs on all cores.
        std::unique_ptr<Item[]> spare;
        if (source.parallel && partsFor(n) > 1 && n < (std::size_t(1) << 22))
            spare.reset(new Item[n]);
        const std::pair<std::uint64_t, std::uint64_t> bounds{lowest.load(), highest.load()};
        sortItems(items, n, source.parallel, spare.get(), &bounds, source.cancel);
    }
    if (source.cancelled())
        return {};

    // The rows are written over their items, noting the runs of equal first
    // key parts that may still differ. In parts: each writes its rows from
    // the front of its own items (row i ends before item i begins) and notes
    // the runs inside it and the ones at its ends, which may go on into the
    // next part; the parts' rows then move to their places, in order.
    struct Run {
        std::size_t begin, end, part;
    };
    std::vector<Run> ties;
    {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        struct Ends {
            std::uint64_t firstKey = 0, lastKey = 0;
            bool firstDone = true, lastDone = true;
            std::size_t leadEnd = 0, trailStart = 0; // the end of its first run, the start of its last
        };
        const std::size_t parts = source.parallel ? partsFor(n) : 1;
        const auto bounds = [&](std::size_t k) { return n * k / parts; };
        std::vector<Ends> ends(parts);
        std::vector<std::vector<Run>> inner(parts);
        runParts(parts, [&](std::size_t k) {
            const std::size_t first = bounds(k);
            const std::size_t last = bounds(k + 1);
            Ends& e = ends[k];
            std::uint64_t previousKey = 0;
            bool previousDone = true;
            std::size_t runStart = first;
            unsigned char* const out = bytes + first * sizeof(Item);
            for (std::size_t i = first; i < last; ++i) {
                Item item;
                std::memcpy(&item, bytes + i * sizeof(Item), sizeof(Item));
                const bool done = (item.row & DoneBit) != 0;
                if (i == first) {
                    e.firstKey = item.key;
                    e.firstDone = done;
                } else if (item.key != previousKey) {
                    if (runStart == first)
                        e.leadEnd = i;
                    else if (i - runStart > 1 && !previousDone)
                        inner[k].push_back({runStart, i, 1});
                    runStart = i;
                }
                const std::uint32_t row = rowOf(item);
                std::memcpy(out + (i - first) * sizeof(std::uint32_t), &row, sizeof row);
                previousKey = item.key;
                previousDone = done;
            }
            e.lastKey = previousKey;
            e.lastDone = previousDone;
            e.trailStart = runStart;
            if (runStart == first)
                e.leadEnd = last;
        });
        for (std::size_t k = 1; k < parts; ++k)
            std::memmove(bytes + bounds(k) * sizeof(std::uint32_t), bytes + bounds(k) * sizeof(Item),
                         (bounds(k + 1) - bounds(k)) * sizeof(std::uint32_t));
        // The runs in order, those at the parts' ends joined where their keys go on.
        bool open = false;
        std::size_t openStart = 0;
        std::uint64_t openKey = 0;
        bool openDone = true;
        const auto close = [&](std::size_t end) {
            if (open && end - openStart > 1 && !openDone)
                ties.push_back({openStart, end, 1});
            open = false;
        };
        for (std::size_t k = 0; k < parts; ++k) {
            const std::size_t first = bounds(k);
            const std::size_t last = bounds(k + 1);
            if (first == last)
                continue;
            const Ends& e = ends[k];
            if (!open || e.firstKey != openKey) {
                close(first);
                open = true;
                openStart = first;
                openKey = e.firstKey;
                openDone = e.firstDone;
            }
            if (e.leadEnd == last)
                continue; // the whole part is one run, which may go on
            close(e.leadEnd);
            ties.insert(ties.end(), inner[k].begin(), inner[k].end());
            open = true;
            openStart = e.trailStart;
            openKey = e.lastKey;
            openDone = e.lastDone;
        }
        close(n);
        // Shrunk in place: a big buffer gives its pages back.
        auto* shrunk = static_cast<std::uint32_t*>(std::realloc(buffer, n * sizeof(std::uint32_t)));
        if (shrunk) {
            (void)result.release();
            result = RowList(shrunk, n);
        }
    }
    std::uint32_t* order = result.data();

    // Values equal in their first key parts are told apart by their next
    // parts: one pass over the column reads the next part of every row in a
    // batch of such runs, so memory stays bounded whatever their number.
    constexpr std::size_t Batch = std::size_t(1) << 24; // 128 MiB of keys at most, one pass for 16 million rows
    const std::size_t words = (n + 63) / 64;
    while (!ties.empty()) {
        if (source.cancelled())
            return {};
        // Runs at one key part, up to Batch rows (at least one run), or all
        // at the second part when the first pass kept it.
        const std::size_t part = ties.back().part;
        // The second key parts kept by the first pass: every run at them in one batch.
        const bool kept = part == 1 && withSecond;
        std::vector<Run> batch;
        std::size_t total = 0;
        std::vector<Run> rest;
        while (!ties.empty()) {
            const Run run = ties.back();
            ties.pop_back();
            if (run.part == part && (kept || batch.empty() || total + (run.end - run.begin) <= Batch)) {
                batch.push_back(run);
                total += run.end - run.begin;
            } else {
                rest.push_back(run);
            }
            if (total >= Batch && !kept)
                break;
        }
        ties.insert(ties.end(), rest.rbegin(), rest.rend());
        // The rows of the batch, a bit a row; every row when all are tied.
        const bool everyRow = total == n;
        RowMask only;
        only.bits.assign(kept ? 0 : words, everyRow ? ~std::uint64_t(0) : 0);
        only.count = total;
        if (!everyRow && !kept) {
            std::atomic<std::size_t> taken{0};
            runParts(source.parallel ? partsFor(total) : 1, [&](std::size_t) {
                for (std::size_t b; (b = taken.fetch_add(1)) < batch.size();)
                    for (std::size_t i = batch[b].begin; i < batch[b].end; ++i)
                        std::atomic_ref<std::uint64_t>(only.bits[order[i] >> 6])
                            .fetch_or(std::uint64_t(1) << (order[i] & 63), std::memory_order_relaxed);
            });
        }
        // A batch row's place among the batch rows, in row order.
        std::vector<std::uint32_t> wordStart(kept ? 0 : words);
        for (std::size_t w = 0, sum = 0; w < wordStart.size(); ++w) {
            wordStart[w] = static_cast<std::uint32_t>(sum);
            sum += bitsSet(only.bits[w]);
        }
        const auto rank = [&](std::uint32_t row) {
            return wordStart[row >> 6] +
                   bitsSet(only.bits[row >> 6] & ((std::uint64_t(1) << (row & 63)) - 1));
        };
        // Each batch row's next key part, by its place; the pass below writes every place.
        const std::unique_ptr<std::uint64_t[]> keys(kept ? nullptr : new std::uint64_t[total]);
        // Whether each row's part reached its key's end, a bit a row. The
        // rows of a part have consecutive places, so only the words at its
        // ends can be shared with another thread.
        std::vector<std::uint64_t> doneBits(kept ? 0 : (total + 63) / 64);
        const auto done = [&doneBits](std::uint32_t r) { return (doneBits[r >> 6] >> (r & 63)) & 1; };
        const auto placeOf = [&](std::size_t row) { return row < n ? rank(static_cast<std::uint32_t>(row)) : total; };
        if (!kept) {
            inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
                // The rows of `only` come in row order, so their places follow one another.
                std::size_t place = placeOf(first);
                const std::size_t firstWord = place >> 6;
                const std::size_t lastWord = placeOf(end) >> 6;
                source.range(first, end, everyRow ? nullptr : &only, [&](std::size_t, std::string_view value) {
                    const std::size_t r = place++;
                    std::uint32_t doneBit = 0;
                    keys[r] = textKey(trimView(value), part, descending, doneBit);
                    if (doneBit) {
                        const std::size_t w = r >> 6;
                        const std::uint64_t bit = std::uint64_t(1) << (r & 63);
                        if (w == firstWord || w == lastWord)
                            std::atomic_ref<std::uint64_t>(doneBits[w]).fetch_or(bit, std::memory_order_relaxed);
                        else
                            doneBits[w] |= bit;
                    }
                    return true;
                });
            });
        }
        // Each run sorted by its rows' new key parts; a run still tied in
        // them is a run at the next part. Runs of more than a quarter of a
        // part's share are sorted on all cores one after another, the others
        // each in one thread, biggest first, so the groups held at once stay
        // within a few bytes a batch row.
        const std::size_t parts = source.parallel ? partsFor(total) : 1;
        const std::size_t big = std::max<std::size_t>(total / (4 * parts), std::size_t(1) << 16);
        std::sort(batch.begin(), batch.end(),
                  [](const Run& x, const Run& y) { return x.end - x.begin > y.end - y.begin; });
        const auto finish = [&](const Run& run, std::vector<Item>& group, std::vector<Run>& found, bool allCores) {
            const std::size_t count = run.end - run.begin;
            group.resize(count);
            inParts(count, allCores, [&](std::size_t first, std::size_t end) {
                if (kept) {
                    constexpr std::size_t Ahead = 16;
                    for (std::size_t i = first; i < end; ++i) {
                        if (i + Ahead < end)
                            __builtin_prefetch(&second[order[run.begin + i + Ahead]]);
                        const std::uint32_t row = order[run.begin + i];
                        group[i] = {second[row], row | (secondDone[row] ? DoneBit : 0)};
                    }
                    return;
                }
                // The rows' places first, so the keys, which lie far apart,
                // are fetched well before they are read.
                for (std::size_t i = first; i < end; ++i)
                    group[i].row = rank(order[run.begin + i]);
                constexpr std::size_t Ahead = 16;
                for (std::size_t i = first; i < end; ++i) {
                    if (i + Ahead < end)
                        __builtin_prefetch(&keys[group[i + Ahead].row]);
                    const std::uint32_t r = group[i].row;
                    group[i] = {keys[r], order[run.begin + i] | (done(r) ? DoneBit : 0)};
                }
            });
            if (allCores)
                sortItems(group.data(), count, true);
            else
                radixSort(group.data(), count);
            std::size_t start = 0;
            for (std::size_t i = 0; i <= count; ++i) {
                if (i == count || group[i].key != group[start].key) {
                    if (i - start > 1 && !(group[start].row & DoneBit))
                        found.push_back({run.begin + start, run.begin + i, part + 1});
                    start = i;
                }
                if (i < count)
                    order[run.begin + i] = rowOf(group[i]);
            }
        };
        std::size_t k = 0;
        {
            std::vector<Item> group;
            for (; k < batch.size() && batch[k].end - batch[k].begin > big; ++k)
                finish(batch[k], group, ties, parts > 1);
        }
        std::vector<std::vector<Run>> found(parts);
        std::atomic<std::size_t> taken{k};
        runParts(parts, [&](std::size_t p) {
            std::vector<Item> group;
            for (std::size_t i; (i = taken.fetch_add(1)) < batch.size();)
                finish(batch[i], group, found[p], false);
        });
        for (const auto& f : found)
            ties.insert(ties.end(), f.begin(), f.end());
        if (kept) {
            second.reset();
            secondDone.reset();
        }
    }
    return result;
}

} // namespace morvane::RowOrder
