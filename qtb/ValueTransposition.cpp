#include "ValueTransposition.h"

#include "Text.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// A blank at the end of the stored text would be trimmed away with the
// blanks that fill the field, so it is stored as a no-break space, which no
// reader trims and every reader reads as a blank.
constexpr char NoBreakSpace = '\xA0';

char readAs(char c)
{
    return c == NoBreakSpace ? ' ' : c;
}

// Every no-break space of `text` becomes a blank; most texts hold none.
void blanksFromNoBreakSpaces(char* text, std::size_t size)
{
    for (char* p = static_cast<char*>(std::memchr(text, NoBreakSpace, size)); p != nullptr;
         p = static_cast<char*>(std::memchr(p + 1, NoBreakSpace, size - static_cast<std::size_t>(p + 1 - text))))
        *p = ' ';
}

// Whether `text` holds a no-break space, told eight bytes at a time without
// a call: a field's text is short, and most hold none.
bool holdsNoBreakSpace(std::string_view text)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, 8);
        v ^= Ones * static_cast<unsigned char>(NoBreakSpace); // a no-break space is now zero
        if (((v - Ones) & ~v & Highs) != 0)
            return true;
    }
    for (; i < text.size(); ++i)
        if (text[i] == NoBreakSpace)
            return true;
    return false;
}

} // namespace

void encodeValueInto(std::string_view value, std::string& out)
{
    const std::string_view t = trimView(value);
    out.resize(t.size());
    std::size_t o = 0;
    for (std::size_t i = 0; i < t.size(); i += 2)
        out[o++] = t[i];
    for (std::size_t i = 1; i < t.size(); i += 2)
        out[o++] = t[i];
    // The value was trimmed, so only characters of code 32 or less moved to
    // the end (the last of the odd-place ones) can need trimming: the blanks
    // among them are kept as no-break spaces, the control characters after
    // the last of those are lost.
    std::size_t end = out.size();
    while (end > 0 && static_cast<unsigned char>(out[end - 1]) <= 32)
        --end;
    if (end == out.size())
        return;
    for (std::size_t i = end; i < out.size(); ++i)
        if (out[i] == ' ')
            out[i] = NoBreakSpace;
    out.resize(trimView(out).size());
}

std::string encodeValue(std::string_view value)
{
    std::string out;
    encodeValueInto(value, out);
    return out;
}

std::string_view decodeValueAt(std::string_view text, char* to)
{
    const std::string_view s = trimView(text);
    const std::size_t length = s.size();
    const std::size_t half = (length + 1) / 2;
    const char* const p = s.data();
    // Decoded byte 2i is text byte i, byte 2i + 1 is text byte half + i: the
    // two halves interleaved, sixteen bytes of each at a time.
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= length / 2; i += 16) {
        const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_unpacklo_epi8(odd, even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), _mm_unpackhi_epi8(odd, even));
    }
#endif
    for (; i < length / 2; ++i) {
        to[2 * i] = p[i];
        to[2 * i + 1] = p[half + i];
    }
    if (length % 2 != 0)
        to[length - 1] = p[half - 1];
    // The text was trimmed, so only a control character moved to an end can need trimming.
    const std::string_view t = trimView(std::string_view(to, length));
    if (holdsNoBreakSpace(s))
        blanksFromNoBreakSpaces(to + (t.data() - to), t.size());
    return t;
}

void decodeValueInto(std::string_view text, std::string& out)
{
    out.resize(text.size());
    const std::string_view t = decodeValueAt(text, out.data());
    if (t.data() != out.data())
        std::memmove(out.data(), t.data(), t.size());
    out.resize(t.size());
}

bool decodesTo(std::string_view text, std::string_view wanted)
{
    const std::string_view s = trimView(text);
    // The decoded text starts with s[0], which trimming left above a blank:
    // it is empty only when s is, and it never starts or ends in a character
    // of code 32 or less but a blank read from a no-break space.
    if (wanted.empty())
        return s.empty();
    const auto trimmable = [](char c) { return static_cast<unsigned char>(c) <= 32 && c != ' '; };
    if (trimmable(wanted.front()) || trimmable(wanted.back()) || s.size() < wanted.size())
        return false;
    // Before trimming, decoded byte 2i is s[i] and byte 2i + 1 is s[i + n].
    const std::size_t n = (s.size() + 1) / 2;
    const auto decoded = [&](std::size_t k) { return k % 2 == 0 ? s[k / 2] : s[n + k / 2]; };
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (readAs(decoded(k)) != wanted[k])
            return false;
    // A blank at the end of the value is one read from a no-break space; a
    // plain one is trimmed away.
    if (decoded(wanted.size() - 1) == ' ')
        return false;
    // What follows must be trimmed away; it stops at wanted's last byte.
    for (std::size_t k = wanted.size(); k < s.size(); ++k)
        if (static_cast<unsigned char>(decoded(k)) > 32)
            return false;
    return true;
}

std::string decodeValue(std::string_view text)
{
    std::string out;
    decodeValueInto(text, out);
    return out;
}

bool transpositionCarries(std::string_view value)
{
    const std::string_view t = trimView(value);
    // A zero byte ends an item for every reader, so it cannot be stored either.
    if (t.find('\0') != std::string_view::npos)
        return false;
    std::string expected(t);
    blanksFromNoBreakSpaces(expected.data(), expected.size());
    return decodeValue(encodeValue(t)) == expected;
}

char readAsStored(char c)
{
    return readAs(c);
}

} // namespace morvane
