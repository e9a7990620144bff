#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The one rule for the values written into fields, shared by the record
// editor, the import and the command line.

// The form a Windows-1251 value takes in a table: each line break (CR LF, CR
// or LF) and each tab becomes one blank, as a table item holds neither.
// Returns whether anything was replaced.
bool toTableForm(std::string& value);

// A control character as a refusal names it (Russian, UTF-8): "табуляция",
// "перевод строки", "возврат каретки", "нулевой байт" or "код N".
std::string controlCharacterName(unsigned char c);

// The checks a value passes before it is written into a field. Each returns
// the Russian (UTF-8) refusal, or an empty text when the value can be
// written. `field` names the field in UTF-8 (its trimmed title, or its number
// when it has none).

// A character that Windows-1251 cannot hold (`character`, UTF-8).
std::string unencodableRefusal(std::string_view field, std::string_view character);

// A Windows-1251 value in table form for a field of `size` bytes: no control
// characters (the refusal names the first), not longer than the field.
std::string valueRefusal(std::string_view field, std::string_view value, long long size);

} // namespace morvane
