#include "RowOrder.h"

#include "Parts.h"
#include "Text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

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

// Byte j of a text's sort key (see textKeyPart); zero past its end.
inline unsigned char keyByte(const Tables& t, const unsigned char* v, std::size_t n, std::size_t j)
{
    if (j < n)
        return t.place[v[j]];
    if (j == n || j >= keyLength(n))
        return 0;
    unsigned byte = 0;
    const std::size_t first = (j - n - 1) * 8;
    for (std::size_t b = first; b < first + 8; ++b) {
        const bool mark = b < n ? t.yoMark[v[b]] == 2 : b < 2 * n ? t.caseMark[v[b - n]] == 2 : false;
        byte = byte << 1 | (mark ? 1u : 0u);
    }
    return static_cast<unsigned char>(byte);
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

bool readsAsNumber(std::string_view value, double& out)
{
    const std::string_view t = trimView(value);
    if (t.empty() || t.size() > 400)
        return false;
    char buffer[416];
    std::size_t n = 0;
    std::size_t i = 0;
    if (t[0] == '-')
        buffer[n++] = t[i++];
    bool digit = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digit = true;
            buffer[n++] = c;
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
            buffer[n++] = '.';
        } else {
            return false;
        }
    }
    if (!digit)
        return false;
    // from_chars takes neither a point without digits before it nor after it.
    std::string text(buffer, n);
    if (text.back() == '.')
        text.pop_back();
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos && (dot == 0 || text[dot - 1] == '-'))
        text.insert(dot, 1, '0');
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    if (r.ec == std::errc::result_out_of_range)
        out = text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return false;
    return true;
}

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
    std::uint64_t key = 0;
    if (first + 8 <= n) {
        for (std::size_t j = 0; j < 8; ++j)
            key = key << 8 | t.place[v[first + j]];
    } else {
        for (std::size_t j = 0; j < 8; ++j)
            key = key << 8 | keyByte(t, v, n, first + j);
    }
    done = first + 8 >= keyLength(n);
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

namespace {
// Sorts items[0..n) by key, then row: split in place by the first key byte in
// which the keys differ, and the parts sorted on all cores.
void sortItems(Item* items, std::size_t n, bool parallel)
{
    if (n < 2)
        return;
    std::uint64_t low = ~std::uint64_t(0);
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        low = std::min<std::uint64_t>(low, items[i].key);
        high = std::max<std::uint64_t>(high, items[i].key);
    }
    if (low == high)
        return; // filled in row order, and all keys equal
    const int shift = 56 - (std::countl_zero(low ^ high) / 8) * 8;
    const auto digit = [shift](const Item& item) { return static_cast<unsigned>((item.key >> shift) & 0xFF); };
    std::size_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i)
        ++count[digit(items[i])];
    std::size_t start[257];
    start[0] = 0;
    for (int d = 0; d < 256; ++d)
        start[d + 1] = start[d] + count[d];
    std::size_t next[256];
    std::copy(start, start + 256, next);
    for (int d = 0; d < 256; ++d) {
        while (next[d] < start[d + 1]) {
            Item item = items[next[d]];
            unsigned to = digit(item);
            while (to != static_cast<unsigned>(d)) {
                std::swap(item, items[next[to]++]);
                to = digit(item);
            }
            items[next[d]++] = item;
        }
    }
    // The buckets, biggest first, taken by whichever thread is free.
    std::vector<int> buckets;
    for (int d = 0; d < 256; ++d)
        if (count[d] > 1)
            buckets.push_back(d);
    std::sort(buckets.begin(), buckets.end(), [&](int a, int b) { return count[a] > count[b]; });
    std::atomic<std::size_t> taken{0};
    runParts(parallel ? partsFor(n) : 1, [&](std::size_t) {
        for (std::size_t k; (k = taken.fetch_add(1)) < buckets.size();) {
            const int d = buckets[k];
            std::sort(items + start[d], items + start[d + 1], before);
        }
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
    inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
        source.range(first, end, nullptr, [&](std::size_t row, std::string_view value) {
            const std::string_view t = trimView(value);
            double number = 0;
            std::uint64_t key = EmptyKey;
            if (!t.empty()) {
                if (readsAsNumber(t, number))
                    key = descending ? ~numberKey(number) : numberKey(number);
                else if (!source.numbers) {
                    text.store(true, std::memory_order_relaxed);
                    return false;
                }
            }
            items[row] = {key, static_cast<std::uint32_t>(row) | DoneBit};
            return !text.load(std::memory_order_relaxed);
        });
    });
    if (text) {
        inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
            source.range(first, end, nullptr, [&](std::size_t row, std::string_view value) {
                const std::string_view t = trimView(value);
                std::uint32_t done = DoneBit;
                const std::uint64_t key = t.empty() ? EmptyKey : textKey(t, 0, descending, done);
                items[row] = {key, static_cast<std::uint32_t>(row) | done};
                return true;
            });
        });
    }
    sortItems(items, n, source.parallel);

    // The rows are written over their items from the front (row i ends before
    // item i begins), noting the runs of equal first key parts that may still differ.
    struct Run {
        std::size_t begin, end, part;
    };
    std::vector<Run> ties;
    {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        std::uint64_t previousKey = 0;
        bool previousDone = true;
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Item item;
            std::memcpy(&item, bytes + i * sizeof(Item), sizeof(Item));
            const std::uint64_t key = item.key;
            if (i == 0 || key != previousKey) {
                if (i - runStart > 1 && !previousDone)
                    ties.push_back({runStart, i, 1});
                runStart = i;
            }
            const std::uint32_t row = item.row & RowBits;
            std::memcpy(bytes + i * sizeof(std::uint32_t), &row, sizeof row);
            previousKey = key;
            previousDone = (item.row & DoneBit) != 0;
        }
        if (n - runStart > 1 && !previousDone)
            ties.push_back({runStart, n, 1});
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
        // Runs at one key part, up to Batch rows (at least one run).
        const std::size_t part = ties.back().part;
        std::vector<Run> batch;
        std::size_t total = 0;
        std::vector<Run> rest;
        while (!ties.empty()) {
            const Run run = ties.back();
            ties.pop_back();
            if (run.part == part && (batch.empty() || total + (run.end - run.begin) <= Batch)) {
                batch.push_back(run);
                total += run.end - run.begin;
            } else {
                rest.push_back(run);
            }
            if (total >= Batch)
                break;
        }
        ties.insert(ties.end(), rest.rbegin(), rest.rend());
        RowMask only;
        only.bits.assign(words, 0);
        only.count = total;
        for (const Run& run : batch)
            for (std::size_t i = run.begin; i < run.end; ++i)
                only.bits[order[i] >> 6] |= std::uint64_t(1) << (order[i] & 63);
        // A batch row's place among the batch rows, in row order.
        std::vector<std::uint32_t> wordStart(words);
        for (std::size_t w = 0, sum = 0; w < words; ++w) {
            wordStart[w] = static_cast<std::uint32_t>(sum);
            sum += static_cast<std::size_t>(std::popcount(only.bits[w]));
        }
        const auto rank = [&](std::uint32_t row) {
            return wordStart[row >> 6] +
                   static_cast<std::uint32_t>(std::popcount(only.bits[row >> 6] & ((std::uint64_t(1) << (row & 63)) - 1)));
        };
        std::vector<std::uint64_t> keys(total);
        // Whether each row's part reached its key's end, a bit a row; two
        // threads may set bits of one word where their rows meet.
        std::vector<std::uint64_t> doneBits((total + 63) / 64);
        const auto done = [&doneBits](std::uint32_t r) { return (doneBits[r >> 6] >> (r & 63)) & 1; };
        inParts(n, source.parallel, [&](std::size_t first, std::size_t end) {
            source.range(first, end, &only, [&](std::size_t row, std::string_view value) {
                const std::uint32_t r = rank(static_cast<std::uint32_t>(row));
                std::uint32_t doneBit = 0;
                keys[r] = textKey(trimView(value), part, descending, doneBit);
                if (doneBit)
                    std::atomic_ref<std::uint64_t>(doneBits[r >> 6]).fetch_or(std::uint64_t(1) << (r & 63),
                                                                               std::memory_order_relaxed);
                return true;
            });
        });
        std::vector<Item> group;
        for (const Run& run : batch) {
            const std::size_t count = run.end - run.begin;
            group.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t row = order[run.begin + i];
                const std::uint32_t r = rank(row);
                group[i] = {keys[r], row | (done(r) ? DoneBit : 0)};
            }
            std::sort(group.begin(), group.end(), before);
            std::size_t start = 0;
            for (std::size_t i = 0; i <= count; ++i) {
                if (i == count || group[i].key != group[start].key) {
                    if (i - start > 1 && !(group[start].row & DoneBit))
                        ties.push_back({run.begin + start, run.begin + i, part + 1});
                    start = i;
                }
                if (i < count)
                    order[run.begin + i] = group[i].row & RowBits;
            }
        }
    }
    return result;
}

} // namespace morvane::RowOrder
