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
    const std::size_t pairs = length / 2;
    // Whether any byte is a no-break space, noted on the way: most texts hold none.
    bool noBreak = length % 2 != 0 && p[half - 1] == NoBreakSpace;
#ifdef __SSE2__
    // Sixteen pairs a step, eight, or four; the last step of a text may
    // overlap the one before it, writing the same bytes again.
    const __m128i noBreakBytes = _mm_set1_epi8(NoBreakSpace);
    __m128i seen = _mm_setzero_si128();
    const auto interleave = [&](std::size_t i, __m128i a, __m128i b, bool wide) {
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_cmpeq_epi8(a, noBreakBytes), _mm_cmpeq_epi8(b, noBreakBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_unpacklo_epi8(a, b));
        if (wide)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i + 16), _mm_unpackhi_epi8(a, b));
    };
    const auto step16 = [&](std::size_t i) {
        interleave(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + half + i)), true);
    };
    const auto step8 = [&](std::size_t i) {
        interleave(i, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)),
                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + half + i)), false);
    };
    if (pairs >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= pairs; i += 16)
            step16(i);
        if (i < pairs)
            step16(pairs - 16);
    } else if (pairs >= 8) {
        step8(0);
        step8(pairs - 8);
    } else if (pairs >= 4) {
        // Four pairs at the start and four at the end (the same when there
        // are four), in one step of eight bytes a half.
        std::uint32_t a[2];
        std::uint32_t b[2];
        std::memcpy(&a[0], p, 4);
        std::memcpy(&a[1], p + pairs - 4, 4);
        std::memcpy(&b[0], p + half, 4);
        std::memcpy(&b[1], p + half + pairs - 4, 4);
        const __m128i both = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
        seen = _mm_or_si128(seen, _mm_cmpeq_epi8(both, noBreakBytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 2 * (pairs - 4)), _mm_srli_si128(both, 8));
    } else {
        for (std::size_t i = 0; i < pairs; ++i) {
            to[2 * i] = p[i];
            to[2 * i + 1] = p[half + i];
            noBreak |= p[i] == NoBreakSpace || p[half + i] == NoBreakSpace;
        }
    }
    noBreak |= _mm_movemask_epi8(seen) != 0;
#else
    for (std::size_t i = 0; i < pairs; ++i) {
        to[2 * i] = p[i];
        to[2 * i + 1] = p[half + i];
        noBreak |= p[i] == NoBreakSpace || p[half + i] == NoBreakSpace;
    }
#endif
    if (length % 2 != 0)
        to[length - 1] = p[half - 1];
    // The text was trimmed, so only a control character moved to an end can need trimming.
    const std::string_view t = trimView(std::string_view(to, length));
    if (noBreak)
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
