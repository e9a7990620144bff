#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// Windows-1251 and UTF-8 without a toolkit, for the file formats that travel
// between this program and others (CSV, XLSX).

// Appends the UTF-8 form of Windows-1251 bytes to `out`. The one byte that
// Windows-1251 leaves unassigned (0x98) becomes U+0098, as the forms show it.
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
