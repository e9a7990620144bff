#pragma once

#include <array>
#include <cstdint>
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

// The UTF-8 form of each Windows-1251 byte: the one place the characters of
// Windows-1251 are defined. The one byte that Windows-1251 leaves unassigned
// (0x98) becomes U+0098, as the forms show it.
const ByteForms& utf8Forms();

// Appends the form of each byte of `text` to `out`, sizing `out` once.
void appendForms(std::string_view text, const ByteForms& forms, std::string& out);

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
