/*
 * Reorders trimmed text by putting characters at even indexes before those at odd ones, reverses
 * that, and tests whether a value survives both steps.
 */
#include "Kodir.h"

#include "Text.h"

namespace morvane {

std::string KodirIN(std::string_view value)
{
    const std::string_view t = trimView(value);
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); i += 2)
        out += t[i];
    for (std::size_t i = 1; i < t.size(); i += 2)
        out += t[i];
    return trim(out);
}

std::string KodirOut(std::string_view text)
{
    const std::string_view s = trimView(text);
    // Rounds up because the even-index half holds the extra character: "acebd" splits into "ace"
    // and "bd", giving "abcde".
    const std::size_t n = (s.size() + 1) / 2;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < n; ++i) {
        out += s[i];
        if (i + n < s.size())
            out += s[i + n];
    }
    return trim(out);
}

// Fails when trimming drops a space moved to the end: "abc d" is stored as "acdb" and read back as
// "adcb".
bool transpositionCarries(std::string_view value)
{
    const std::string_view t = trimView(value);
    // A zero byte ends an item for every reader, so it cannot be stored either.
    return t.find('\0') == std::string_view::npos && KodirOut(KodirIN(t)) == t;
}

} // namespace morvane
