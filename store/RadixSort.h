#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

// The sort's engine: rows with 64-bit keys sorted by key, then row, by a
// radix sort in place (on all cores when asked). Only store/RowOrder uses it.
namespace morvane::RowOrder {

// A row with its key; the top bit of `row` says the key part reached the end
// of its text's key, so equal keys there are equal values.
struct __attribute__((packed, aligned(4))) Item {
    std::uint64_t key;
    std::uint32_t row;
};
static_assert(sizeof(Item) == 12);
constexpr std::uint32_t DoneBit = 0x80000000u;
constexpr std::uint32_t RowBits = ~DoneBit;

inline bool before(const Item& a, const Item& b)
{
    const std::uint64_t ka = a.key;
    const std::uint64_t kb = b.key;
    if (ka != kb)
        return ka < kb;
    return (a.row & RowBits) < (b.row & RowBits);
}

inline std::uint32_t rowOf(const Item& item)
{
    return item.row & RowBits;
}

// Sorts items[0..n) by key, then row, in this thread, where their keys agree
// above the byte at `shift`: split in place by the next key byte in which
// they differ, each bucket likewise, small ones by insertion.
void radixSort(Item* items, std::size_t n, int shift = 56);

// Sorts items[0..n) by key, then row, on all cores when `parallel`: the
// first split counts in parts; buckets of more than a quarter of the items
// are sorted the same way one after another, the others each in one thread,
// biggest first, by whichever thread is free. With `spare` (room for n
// items) the first split moves the items there and back on all cores, each
// part its own, else it moves them in place. `bounds`, when given, holds the
// smallest and the largest key. Once `cancel` is set it stops between
// buckets, the items then in no particular order.
void sortItems(Item* items, std::size_t n, bool parallel, Item* spare = nullptr,
               const std::pair<std::uint64_t, std::uint64_t>* bounds = nullptr,
               const std::atomic<bool>* cancel = nullptr);

} // namespace morvane::RowOrder
