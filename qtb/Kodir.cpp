#include "Kodir.h"

#include "Text.h"

namespace morvane {

void KodirINInto(std::string_view value, std::string& out)
{
    const std::string_view t = trimView(value);
    out.resize(t.size());
    std::size_t o = 0;
    for (std::size_t i = 0; i < t.size(); i += 2)
        out[o++] = t[i];
    for (std::size_t i = 1; i < t.size(); i += 2)
        out[o++] = t[i];
    // The value was trimmed, so only a character of code 32 or less moved to the end can need trimming.
    const std::string_view trimmed = trimView(out);
    if (trimmed.size() != out.size())
        out = std::string(trimmed);
}

std::string KodirIN(std::string_view value)
{
    std::string out;
    KodirINInto(value, out);
    return out;
}

void KodirOutInto(std::string_view text, std::string& out)
{
    const std::string_view s = trimView(text);
    const std::size_t n = (s.size() + 1) / 2;
    out.resize(s.size());
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out[o++] = s[i];
        if (i + n < s.size())
            out[o++] = s[i + n];
    }
    // The text was trimmed, so only a control character moved to an end can need trimming.
    const std::string_view t = trimView(out);
    if (t.size() != out.size())
        out = std::string(t);
}

bool decodesTo(std::string_view text, std::string_view wanted)
{
    const std::string_view s = trimView(text);
    // The decoded text starts with s[0], which trimming left above a blank:
    // it is empty only when s is, and it never starts or ends in a blank.
    if (wanted.empty())
        return s.empty();
    if (static_cast<unsigned char>(wanted.front()) <= 32 || static_cast<unsigned char>(wanted.back()) <= 32 ||
        s.size() < wanted.size())
        return false;
    // Before trimming, decoded byte 2i is s[i] and byte 2i + 1 is s[i + n].
    const std::size_t n = (s.size() + 1) / 2;
    const auto decoded = [&](std::size_t k) { return k % 2 == 0 ? s[k / 2] : s[n + k / 2]; };
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (decoded(k) != wanted[k])
            return false;
    // What follows must be trimmed away; it stops at wanted's last byte.
    for (std::size_t k = wanted.size(); k < s.size(); ++k)
        if (static_cast<unsigned char>(decoded(k)) > 32)
            return false;
    return true;
}

std::string KodirOut(std::string_view text)
{
    std::string out;
    KodirOutInto(text, out);
    return out;
}

bool transpositionCarries(std::string_view value)
{
    const std::string_view t = trimView(value);
    // A zero byte ends an item for every reader, so it cannot be stored either.
    return t.find('\0') == std::string_view::npos && KodirOut(KodirIN(t)) == t;
}

} // namespace morvane
