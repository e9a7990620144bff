#include "TextOrder.h"

#include <algorithm>

namespace morvane::TextOrder {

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

} // namespace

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

} // namespace morvane::TextOrder
