#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The value transposition every stored field value goes through: the
// characters at odd positions first, then those at even positions.
std::string KodirIN(std::string_view value);
std::string KodirOut(std::string_view text);
// KodirIN into a buffer the caller reuses, so a long run of writes does not allocate.
void KodirINInto(std::string_view value, std::string& out);
// KodirOut into a buffer the caller reuses, so a listing decodes without allocating.
void KodirOutInto(std::string_view text, std::string& out);

// Whether KodirOut(text) == wanted, told without building the decoded text:
// most stored values differ from the wanted one in their first byte.
bool decodesTo(std::string_view text, std::string_view wanted);

// Whether a value reads back unchanged after KodirIN and KodirOut. A value whose
// trimmed length L is odd with a blank at position L - 1 ends its stored text in
// that blank, which a reader cannot tell from the blanks that fill the field.
bool transpositionCarries(std::string_view value);

} // namespace morvane
