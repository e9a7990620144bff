#pragma once

#include <string>
#include <string_view>

namespace morvane::cli {

// Windows-1251 and UTF-8 without a toolkit: the command line and its output
// are UTF-8, the table files Windows-1251.

// Both ways go through the store's one table of the characters (TextCodec);
// the one byte that Windows-1251 leaves unassigned (0x98) stands for U+0098.

// Appends the UTF-8 form of Windows-1251 bytes to `out`.
void appendUtf8(std::string_view cp1251, std::string& out);
std::string toUtf8(std::string_view cp1251);

// Converts UTF-8 to Windows-1251. Text that is not well-formed UTF-8, or a
// character that Windows-1251 cannot hold, is refused, never replaced: returns
// false and puts that character (UTF-8), or the bad bytes, into `bad`.
bool toCp1251(std::string_view utf8, std::string& out, std::string* bad = nullptr);

} // namespace morvane::cli
