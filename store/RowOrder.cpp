#include "RowOrder.h"

#include "Number.h"
#include "Parts.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::RowOrder {

namespace {

// Per byte: its alphabet place (1..), its «ё» mark and case mark (1 or 2),
// and its lower and upper case.
struct Tables {
    unsigned char place[256];
    unsigned char yoMark[256];
    unsigned char caseMark[256];
    unsigned char low[256];
    unsigned char up[256];

    Tables()
    {
        for (int c = 0; c < 256; ++c) {
            low[c] = up[c] = static_cast<unsigned char>(c);
            yoMark[c] = caseMark[c] = 1;
        }
        const auto pair = [&](int u, int l) {
            low[u] = static_cast<unsigned char>(l);
            up[l] = static_cast<unsigned char>(u);
            caseMark[u] = 2;
        };
        for (int i = 0; i < 26; ++i)
            pair('A' + i, 'a' + i);
        for (int i = 0; i < 32; ++i)
            pair(0xC0 + i, 0xE0 + i);
        // Ё ё, Ў ў, Є є, Ї ї, І і, Ґ ґ, Ђ ђ, Ѓ ѓ, Љ љ, Њ њ, Ќ ќ, Ћ ћ, Џ џ, Ј ј, Ѕ ѕ.
        const int others[][2] = {{0xA8, 0xB8}, {0xA1, 0xA2}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3},
                                 {0xA5, 0xB4}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                 {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA3, 0xBC}, {0xBD, 0xBE}};
        for (const auto& o : others)
            pair(o[0], o[1]);
        yoMark[0xA8] = yoMark[0xB8] = 2;

        // Places: other signs in code order, then digits, Latin and Cyrillic letters.
        const auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
        const auto isLatin = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto isCyrillic = [](int c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; };
        unsigned char next = 1;
        for (int c = 0; c < 256; ++c)
            if (!isDigit(c) && !isLatin(c) && !isCyrillic(c) && low[c] == c)
                place[c] = next++;
        for (int c = 0; c < 256; ++c)
            if (!isDigit(c) && !isLatin(c) && !isCyrillic(c) && low[c] != c)
                place[c] = place[low[c]];
        for (int c = '0'; c <= '9'; ++c)
            place[c] = next++;
        for (int c = 'a'; c <= 'z'; ++c) {
            place[c] = next++;
            place[up[c]] = place[c];
        }
        for (int c = 0xE0; c <= 0xFF; ++c) {
            place[c] = next++;
            place[up[c]] = place[c];
            if (c == 0xE5) // «ё» takes the place of «е»
                place[0xA8] = place[0xB8] = place[c];
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// The length of a text's sort key: its places, a zero, and its marks, two bits a character.
inline std::size_t keyLength(std::size_t n)
{
    return n + 1 + (2 * n + 7) / 8;
}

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
    const std::uint64_t k = textKeyPart(t, part, done);
    doneBit = done ? DoneBit : 0;
    return descending ? ~k : k;
}

} // namespace

std::uint64_t numberKey(double value)
{
    if (value == 0)
        value = 0; // -0 sorts as 0
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

std::uint64_t textKeyPart(std::string_view value, std::size_t part, bool& done)
{
    const Tables& t = tables();
    const auto* v = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    const std::size_t first = part * 8;
    const std::size_t end = first + 8;
    const std::size_t length = keyLength(n);
    done = end >= length;
    std::uint64_t key = 0;
    std::size_t j = first;
    for (const std::size_t places = std::min(n, end); j < places; ++j)
        key = key << 8 | t.place[v[j]];
    if (j == end)
        return key;
    // The zero after the places, then the marks: bit b is the «ё» mark of
    // character b, then the case mark of character b - n.
    if (j == n) {
        key <<= 8;
        ++j;
    }
    if (j < end && 2 * n <= 64) {
        // All marks fit in one word, mark bit b at bit 63 - b.
        std::uint64_t marks = 0;
        for (std::size_t i = 0; i < n; ++i)
            marks |= std::uint64_t(t.yoMark[v[i]] >> 1) << (63 - i) | std::uint64_t(t.caseMark[v[i]] >> 1) << (63 - n - i);
        for (; j < end; ++j) {
            const std::size_t m = j - n - 1;
            key = key << 8 | (m < 8 ? (marks >> (56 - 8 * m)) & 0xFF : 0);
        }
        return key;
    }
    for (; j < end; ++j) {
        unsigned byte = 0;
        if (j < length) {
            const std::size_t b0 = (j - n - 1) * 8;
            for (std::size_t b = b0; b < b0 + 8; ++b)
                byte = byte << 1 | (b < n ? t.yoMark[v[b]] >> 1 : b < 2 * n ? t.caseMark[v[b - n]] >> 1 : 0u);
        }
        key = key << 8 | byte;
    }
    return key;
}

int compareText(std::string_view a, std::string_view b)
{
    for (std::size_t part = 0;; ++part) {
        bool doneA = false;
        bool doneB = false;
        const std::uint64_t ka = textKeyPart(a, part, doneA);
        const std::uint64_t kb = textKeyPart(b, part, doneB);
        if (ka != kb)
            return ka < kb ? -1 : 1;
        if (doneA || doneB)
            return 0;
    }
}

unsigned char lower(unsigned char c)
{
    return tables().low[c];
}

unsigned char upper(unsigned char c)
{
    return tables().up[c];
}

std::string lowered(std::string_view text)
{
    const Tables& t = tables();
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(t.low[static_cast<unsigned char>(c)]);
    return out;
}

bool containsLowered(std::string_view value, std::string_view lowerNeedle, std::string& scratch)
{
    const Tables& t = tables();
    scratch.resize(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        scratch[i] = static_cast<char>(t.low[static_cast<unsigned char>(value[i])]);
    return std::string_view(scratch).find(lowerNeedle) != std::string_view::npos;
}

StoredFilter::StoredFilter(std::string_view lowerNeedle, std::vector<std::pair<std::size_t, std::size_t>> fields,
                           std::pair<std::size_t, std::size_t> number, std::size_t length)
    : length_(length), words_((length + 63) / 64 + 1), fields_(fields.size())
{
    const Tables& t = tables();
    int classOf[256];
    std::fill(classOf, classOf + 256, -1);
    for (const char ch : lowerNeedle) {
        const auto c = static_cast<unsigned char>(ch);
        if (classOf[c] >= 0)
            continue;
        // The bytes a value's character is compared as `c` from: its cases,
        // and for a blank the no-break space a value reads as one.
        Class k;
        for (int x = 0; x < 256; ++x)
            if (t.low[x] == c || (c == ' ' && x == 0xA0))
                k.bytes[k.count++] = static_cast<unsigned char>(x);
        classOf[c] = static_cast<int>(classes_.size());
        classes_.push_back(k);
    }
    for (std::size_t j = 0; j < lowerNeedle.size(); ++j) {
        const int k = classOf[static_cast<unsigned char>(lowerNeedle[j])];
        all_.push_back(k);
        (j % 2 == 0 ? even_ : odd_).push_back(k);
    }
    starts_.assign((fields_ + 1) * 2 * words_, 0);
    const auto allow = [&](std::size_t slot, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < std::min(to, length); ++b)
            starts_[slot * words_ + b / 64] |= std::uint64_t(1) << (b % 64);
    };
    const std::size_t m = lowerNeedle.size();
    for (std::size_t i = 0; i < fields_; ++i) {
        const auto [at, width] = fields[i];
        if (m > 0 && m <= width) {
            allow(2 * i, at, at + width - even_.size() + 1);
            allow(2 * i + 1, at, at + width - odd_.size() + 1);
        }
    }
    hasNumber_ = m > 0 && m <= number.second;
    if (hasNumber_)
        allow(2 * fields_, number.first, number.first + number.second - m + 1);
}

std::uint32_t StoredFilter::candidates(std::string_view raw, Scratch& scratch) const
{
    if (all_.empty())
        return (std::uint32_t(2) << fields_) - 1;
    const std::size_t W = words_;
    const std::size_t K = classes_.size();
    scratch.words.resize((K + 3) * W);
    scratch.made.assign(K, 0);
    std::uint64_t* const masks = scratch.words.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t length = std::min(length_, raw.size());
    // Bit b of mask k: record byte b is one of class k's bytes. Made when a
    // chain first asks for it: most records fail on the first few.
    const auto maskOf = [&](std::size_t k) -> const std::uint64_t* {
        std::uint64_t* const mask = masks + k * W;
        if (scratch.made[k])
            return mask;
        scratch.made[k] = 1;
        std::fill(mask, mask + W, 0);
        const Class& c = classes_[k];
#if defined(__SSE2__)
        if (length >= 16 && c.count > 0) {
            __m128i pattern[4];
            for (int i = 0; i < c.count; ++i)
                pattern[i] = _mm_set1_epi8(static_cast<char>(c.bytes[i]));
            for (std::size_t w = 0; w * 64 < length; ++w) {
                std::uint64_t word = 0;
                for (std::size_t b = w * 64; b < std::min(length, w * 64 + 64); b += 16) {
                    // The last 16 bytes are read where they end, over bytes read already.
                    const std::size_t from = std::min(b, length - 16);
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
                    __m128i eq = _mm_cmpeq_epi8(v, pattern[0]);
                    for (int i = 1; i < c.count; ++i)
                        eq = _mm_or_si128(eq, _mm_cmpeq_epi8(v, pattern[i]));
                    word |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(eq)) >> (b - from)) << (b % 64);
                }
                mask[w] = word;
            }
            return mask;
        }
#endif
        for (std::size_t b = 0; b < length; ++b)
            for (int i = 0; i < c.count; ++i)
                if (bytes[b] == c.bytes[i])
                    mask[b / 64] |= std::uint64_t(1) << (b % 64);
        return mask;
    };
    // Bit q of a chain: its classes stand at q, q + 1, ...; taken from its
    // end, which tells texts with a common start apart soonest.
    const auto follow = [&](const std::vector<int>& chain, std::uint64_t* out) {
        std::fill(out, out + W, ~std::uint64_t(0));
        for (std::size_t j = chain.size(); j-- > 0;) {
            const std::uint64_t* m = maskOf(static_cast<std::size_t>(chain[j]));
            const std::size_t skip = j / 64;
            const unsigned shift = j % 64;
            bool any = false;
            for (std::size_t w = 0; w < W; ++w) {
                const std::uint64_t low = w + skip < W ? m[w + skip] >> shift : 0;
                const std::uint64_t high = shift && w + skip + 1 < W ? m[w + skip + 1] << (64 - shift) : 0;
                out[w] &= low | high;
                any |= out[w] != 0;
            }
            if (!any)
                return false;
        }
        return true;
    };
    const auto meets = [W](const std::uint64_t* a, const std::uint64_t* b) {
        for (std::size_t w = 0; w < W; ++w)
            if (a[w] & b[w])
                return true;
        return false;
    };
    std::uint64_t* const even = masks + K * W;
    std::uint64_t* const odd = even + W;
    std::uint64_t* const all = odd + W;
    std::uint32_t result = 0;
    if (follow(even_, even) && (odd_.empty() || follow(odd_, odd)))
        for (std::size_t i = 0; i < fields_; ++i)
            if (meets(even, &starts_[2 * i * W]) && (odd_.empty() || meets(odd, &starts_[(2 * i + 1) * W])))
                result |= std::uint32_t(1) << i;
    const std::uint64_t* numberStarts = &starts_[2 * fields_ * W];
    if (hasNumber_ && follow(all_, all) && meets(all, numberStarts))
        result |= std::uint32_t(1) << fields_;
    return result;
}

namespace {
// The bits set in `x`, counted without a call (the build targets processors
// that may lack an instruction for it).
inline std::uint32_t bitsSet(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

inline std::uint32_t rowOf(const Item& item)
{
    return item.row & RowBits;
}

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

// Sorts items[0..n) by key, then row, in this thread, where their keys agree
// above the byte at `shift`: split in place by the next key byte in which
// they differ, each bucket likewise, small ones by insertion.
void radixSort(Item* items, std::size_t n, int shift = 56)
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
void sortItems(Item* items, std::size_t n, bool parallel, Item* spare = nullptr,
               const std::pair<std::uint64_t, std::uint64_t>* bounds = nullptr)
{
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
        for (; k < buckets.size() && count[buckets[k]] > n / 4; ++k) {
            const int d = buckets[k];
            runParts(parts, [&](std::size_t p) {
                const std::size_t first = start[d] + count[d] * p / parts;
                const std::size_t end = start[d] + count[d] * (p + 1) / parts;
                std::memcpy(static_cast<void*>(items + first), spare + first, (end - first) * sizeof(Item));
            });
            sortItems(items + start[d], count[d], true, spare + start[d]);
        }
        std::atomic<std::size_t> taken{k};
        runParts(parts, [&](std::size_t) {
            for (std::size_t b; (b = taken.fetch_add(1)) < buckets.size();) {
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
    for (; k < buckets.size() && count[buckets[k]] > n / 4; ++k)
        sortItems(items + start[buckets[k]], count[buckets[k]], true);
    std::atomic<std::size_t> taken{k};
    runParts(parts, [&](std::size_t) {
        for (std::size_t b; (b = taken.fetch_add(1)) < buckets.size();)
            radixSort(items + start[buckets[b]], count[buckets[b]], shift - 8);
    });
}
} // namespace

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
    {
        // Below a few million rows a second buffer of items is small, and
        // with it the first split runs on all cores.
        std::unique_ptr<Item[]> spare;
        if (source.parallel && partsFor(n) > 1 && n < (std::size_t(1) << 22))
            spare.reset(new Item[n]);
        const std::pair<std::uint64_t, std::uint64_t> bounds{lowest.load(), highest.load()};
        sortItems(items, n, source.parallel, spare.get(), &bounds);
    }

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
