#include "Cp1251Text.h"

#include "TextCodec.h"

namespace morvane::cli {

namespace {
// The Windows-1251 byte whose UTF-8 form is `character` (one well-formed
// UTF-8 character), or -1 when Windows-1251 has none. The unassigned byte
// 0x98 reads as U+0098, but no text may bring that in.
int byteOf(std::string_view character)
{
    if (character.size() == 1)
        return static_cast<unsigned char>(character[0]);
    const ByteForms& forms = utf8Forms();
    for (int b = 0x80; b < 0x100; ++b)
        if (b != 0x98 && std::string_view(forms[b].Bytes.data(), forms[b].Size) == character)
            return b;
    return -1;
}

// Decodes one UTF-8 character at `i`; returns its length, or 0 for bytes that are not UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

void appendUtf8(std::string_view cp1251, std::string& out)
{
    morvane::appendUtf8(cp1251, out);
}

std::string toUtf8(std::string_view cp1251)
{
    std::string out;
    out.reserve(cp1251.size() * 2);
    appendUtf8(cp1251, out);
    return out;
}

bool toCp1251(std::string_view utf8, std::string& out, std::string* bad)
{
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = decode(utf8, i, c);
        if (n == 0) {
            if (bad)
                *bad = "\\x" + std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(utf8[i]) >> 4]) +
                       "0123456789ABCDEF"[static_cast<unsigned char>(utf8[i]) & 0xF];
            return false;
        }
        const int byte = byteOf(utf8.substr(i, n));
        if (byte < 0) {
            if (bad)
                *bad = std::string(utf8.substr(i, n));
            return false;
        }
        result += static_cast<char>(byte);
        i += n;
    }
    out = std::move(result);
    return true;
}

} // namespace morvane::cli
