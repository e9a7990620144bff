#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The checks a value passes before it is written into a field, shared by the
// record editor and the command line. Each returns the Russian (UTF-8)
// refusal, or an empty text when the value can be written. `field` names the
// field in UTF-8 (its trimmed title, or its number when it has none).

// A character that Windows-1251 cannot hold (`character`, UTF-8).
std::string unencodableRefusal(std::string_view field, std::string_view character);

// A Windows-1251 value for a field of `size` bytes: no control characters
// (a table item holds none), not longer than the field, and one that the value
// transposition carries back unchanged.
std::string valueRefusal(std::string_view field, std::string_view value, long long size);

} // namespace morvane
