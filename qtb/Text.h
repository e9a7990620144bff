#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Text helpers on single-byte (Windows-1251) strings.

// Removes every character of code 32 or less from both ends. Inline, as
// listings and searches call it for every field of every record.
inline std::string_view trimView(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.substr(b, e - b);
}
std::string trim(std::string_view text);

// The text of an item as a reader sees it: up to the first zero byte, trimmed.
inline std::string_view itemView(std::string_view raw)
{
    const auto zero = raw.find('\0');
    if (zero != std::string_view::npos)
        raw = raw.substr(0, zero);
    return trimView(raw);
}
std::string itemText(std::string_view raw);

// The text left-aligned in exactly `width` bytes: filled with blanks, or cut.
std::string fitWidth(std::string_view text, std::size_t width);

// Strict decimal integer: an optional sign and digits only, after trimming.
// Throws StoreError(Number) with the Russian "not an integer" text otherwise.
long long toInt(std::string_view text);

// Like toInt, but reports failure instead of throwing.
bool tryToInt(std::string_view text, long long& out);

} // namespace morvane
