#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morvane {

// Windows-1251 and UTF-8 without a toolkit, for the file formats that travel
// between this program and others (CSV, XLSX).

// How each byte of a text is written out: the bytes that stand for it, at
// most seven (the UTF-8 form of a Windows-1251 byte, with whatever escape an
// output format puts in place of some of them).
struct ByteForm {
    std::array<char, 7> Bytes{};
    std::uint8_t Size = 0;
};
using ByteForms = std::array<ByteForm, 256>;

// The one place the characters of Windows-1251 are defined: every crossing
// between Windows-1251 and Unicode in the program (the store's files, `qtb`,
// the forms' QString) goes through these tables. The one byte that
// Windows-1251 leaves unassigned (0x98) stands for U+0098 both ways, so every
// byte a table holds comes back as it was.

// The Unicode character of each Windows-1251 byte (all in the Basic
// Multilingual Plane, so one UTF-16 unit each).
const std::array<char16_t, 256>& unicodeOfBytes();

// The Windows-1251 byte of the Unicode character `u`, or -1 when Windows-1251 has none.
int cp1251Byte(char32_t u);

// The UTF-8 form of each Windows-1251 byte.
const ByteForms& utf8Forms();

// The room writeForms needs for a text of `size` bytes: eight bytes a byte.
constexpr std::size_t formsRoom(std::size_t size)
{
    return size * sizeof(ByteForm);
}

// Writes the form of each byte of `text` at `to`, which has formsRoom(text.size())
// bytes of room, and returns the end of what it wrote.
inline char* writeForms(std::string_view text, const ByteForms& forms, char* to)
{
    // Each form is copied whole (eight bytes, its size among them) and the
    // next one written over its tail: one copy of a fixed size a byte.
    static_assert(sizeof(ByteForm) == 8);
    for (const char ch : text) {
        const ByteForm& form = forms[static_cast<unsigned char>(ch)];
        std::memcpy(to, &form, sizeof form);
        to += form.Size;
    }
    return to;
}

// Whether `forms` writes every byte from 0x20 to 0x7F as itself, but perhaps
// '"' and '\\' (the ones that formats of quoted text escape): such a table
// can go through writeFormsKeepingAscii.
bool keepsPlainAscii(const ByteForms& forms);

// Whether none of the eight bytes of `word` is a control character, a byte
// above 0x7F, '"' or '\\'.
inline bool plainAsciiWord(std::uint64_t word)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t v) { return (v - Ones) & ~v & Highs; };
    const std::uint64_t below = (word - Ones * 0x20) & ~word & Highs;
    return ((word & Highs) | below | hasZero(word ^ (Ones * '"')) | hasZero(word ^ (Ones * '\\'))) == 0;
}

// writeForms for a table that keepsPlainAscii: a run of eight plain ASCII
// bytes (most of a Latin text, the digits of a number) is copied as it is,
// the other bytes through their forms. The same bytes as writeForms.
inline char* writeFormsKeepingAscii(std::string_view text, const ByteForms& forms, char* to)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (plainAsciiWord(word)) {
            std::memcpy(to, &word, 8);
            to += 8;
            continue;
        }
        to = writeForms(text.substr(i, 8), forms, to);
    }
    return writeForms(text.substr(i), forms, to);
}

// Appends the form of each byte of `text` to `out`.
void appendForms(std::string_view text, const ByteForms& forms, std::string& out);

// Output text built in place a piece at a time, for a long run of rows: room
// is made at its end and written into, and stays allocated when the text is
// cleared, so rows are written without allocating.
class TextBuffer {
public:
    std::string_view text() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Space for `n` more bytes after the text; wrote() takes in what was written there.
    char* room(std::size_t n)
    {
        if (bytes_.size() - size_ < n)
            bytes_.resize(std::max(size_ + n, 2 * bytes_.size()));
        return bytes_.data() + size_;
    }
    void wrote(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.data()); }

    void append(std::string_view piece)
    {
        char* to = room(piece.size());
        std::memcpy(to, piece.data(), piece.size());
        wrote(to + piece.size());
    }
    void append(char ch)
    {
        char* to = room(1);
        *to = ch;
        wrote(to + 1);
    }
    // Appends the form of each byte of `text`.
    void appendForms(std::string_view text, const ByteForms& forms)
    {
        wrote(writeForms(text, forms, room(formsRoom(text.size()))));
    }
    // appendForms for a table that keepsPlainAscii.
    void appendFormsKeepingAscii(std::string_view text, const ByteForms& forms)
    {
        wrote(writeFormsKeepingAscii(text, forms, room(formsRoom(text.size()))));
    }

private:
    std::string bytes_;
    std::size_t size_ = 0;
};

// Appends the UTF-8 form of Windows-1251 bytes to `out`.
void appendUtf8(std::string_view cp1251, std::string& out);
std::string cp1251ToUtf8(std::string_view cp1251);

// Whether `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

// Converts well-formed UTF-8 to Windows-1251 into `out`. A character that
// Windows-1251 cannot hold is refused, never replaced: the conversion stops,
// returns false and, if `bad` is given, puts that character (UTF-8) there;
// `out` then holds the characters before it.
bool utf8ToCp1251(std::string_view utf8, std::string& out, std::string* bad = nullptr);

} // namespace morvane
