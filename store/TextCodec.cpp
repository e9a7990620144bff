/*
 * Converts text between Windows-1251, Unicode and UTF-8 through one set of lookup tables, built on
 * first use and only read afterwards. Going out, each byte's ready-made UTF-8 form is copied by
 * writeForms. Coming in, decode turns one UTF-8 sequence into a code point and cp1251Byte looks up
 * its byte. The UTF-8 check and the conversion to Windows-1251 share decode, so both reject the
 * same malformed sequences.
 */
#include "TextCodec.h"

#include <array>
#include <cstring>

namespace morvane {

namespace {

// Unicode of the Windows-1251 bytes 0x80..0xFF.
constexpr std::array<std::uint16_t, 128> High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415,
    0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431,
    0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F};

// The largest value in High. It bounds the index into `back`, so a larger entry in High needs this
// raised too, or the constructor writes past the array.
constexpr std::uint32_t HighestMapped = 0x2122;

// One loop fills all three tables from High, so the directions cannot disagree.
struct Tables {
    std::array<char16_t, 256> unicode{};
    ByteForms utf8{};
    // Windows-1251 byte of every code point up to HighestMapped; 0 for none but U+0000.
    std::array<unsigned char, HighestMapped + 1> back{};

    Tables()
    {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint32_t u = b < 0x80 ? b : High[b - 0x80];
            unicode[b] = static_cast<char16_t>(u);
            auto& e = utf8[b];
            if (u < 0x80) {
                e.Bytes = {static_cast<char>(u)};
                e.Size = 1;
            } else if (u < 0x800) {
                // Byte 0xC0 is U+0410: 0xC0 | 0x10 and 0x80 | 0x10 give D0 90.
                e.Bytes = {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
                e.Size = 2;
            } else {
                // Byte 0x88 is U+20AC, which gives E2 82 AC.
                e.Bytes = {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (u & 0x3F))};
                e.Size = 3;
            }
            // The values in High are distinct and above 0x7F, so no byte overwrites another's
            // entry.
            back[u] = static_cast<unsigned char>(b);
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when it is malformed.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& u)
{
    // The caller ensures i < s.size(). On failure `u` may hold a partial value.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80) {
        u = c;
        return 1;
    }
    // C0 and C1 could only begin overlong forms, and F5 upwards only values beyond U+10FFFF, so no
    // branch takes them.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        u = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        u = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        u = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; testing here keeps the loop below
    // inside `s`.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        u = (u << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

const std::array<char16_t, 256>& unicodeOfBytes()
{
    return tables().unicode;
}

int cp1251Byte(char32_t u)
{
    // U+0000 is answered first because a 0 in `back` otherwise means that no byte exists.
    if (u == 0)
        return 0;
    const Tables& t = tables();
    // The range test must precede the lookup, since `u` can be any code point. U+0451 gives 0xB8.
    return u <= HighestMapped && t.back[u] != 0 ? t.back[u] : -1;
}

const ByteForms& utf8Forms()
{
    return tables().utf8;
}

bool keepsPlainAscii(const ByteForms& forms)
{
    // 0x7F is included because plainAsciiWord lets it through to be copied unchanged.
    for (int c = 0x20; c <= 0x7F; ++c) {
        const ByteForm& form = forms[static_cast<std::size_t>(c)];
        if (c != '"' && c != '\\' && (form.Size != 1 || form.Bytes[0] != static_cast<char>(c)))
            return false;
    }
    return true;
}

void appendForms(std::string_view text, const ByteForms& forms, std::string& out)
{
    // Sized first, so that `out` grows by what it keeps: each form is copied
    // as eight bytes, so writeForms writes up to eight bytes past its end.
    std::size_t size = 0;
    for (const char ch : text)
        size += forms[static_cast<unsigned char>(ch)].Size;
    const std::size_t at = out.size();
    // `text` must not view `out`, as this resize may move its bytes. The extra eight bytes take
    // the last form's tail and are cut off again below.
    out.resize(at + size + sizeof(ByteForm));
    writeForms(text, forms, out.data() + at);
    out.resize(at + size);
}

void appendUtf8(std::string_view cp1251, std::string& out)
{
    appendForms(cp1251, utf8Forms(), out);
}

std::string cp1251ToUtf8(std::string_view cp1251)
{
    std::string out;
    // Two bytes a character suits Cyrillic letters; three-byte forms may still make the string
    // grow.
    out.reserve(cp1251.size() * 2);
    appendUtf8(cp1251, out);
    return out;
}

bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    std::uint32_t u = 0;
    while (i < text.size()) {
        // Runs of ASCII, the bulk of most files, go eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t w = 0;
            for (int k = 0; k < 8; ++k)
                w |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
            // One set high bit means a non-ASCII byte is among the eight. decode then steps one
            // character at a time until eight ASCII bytes follow again.
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const std::size_t n = decode(text, i, u);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool utf8ToCp1251(std::string_view utf8, std::string& out, std::string* bad)
{
    // Every character takes one byte in Windows-1251 and at least one in UTF-8.
    out.resize(utf8.size());
    char* to = out.data();
    std::size_t i = 0;
    std::uint32_t u = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = decode(utf8, i, u);
        // Malformed input and a character without a Windows-1251 byte both become -1 and stop the
        // conversion alike.
        const int byte = n == 0 ? -1 : cp1251Byte(u);
        if (byte < 0) {
            // Keeps just the characters converted before the failure.
            out.resize(static_cast<std::size_t>(to - out.data()));
            if (bad)
                *bad = std::string(utf8.substr(i, n == 0 ? 1 : n));
            return false;
        }
        *to++ = static_cast<char>(byte);
        i += n;
    }
    // Multi-byte characters shrink to one byte, so the unused tail is dropped: D0 90 leaves one
    // byte of two.
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

} // namespace morvane
