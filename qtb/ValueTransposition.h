#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The value transposition every stored field value goes through: the
// characters at odd positions first, then those at even positions. A reader
// trims the blanks at the end of a stored text, so blanks that the
// transposition moves there (the last of the odd-place characters of a value
// of odd length, as in "Лак 3") are stored as no-break spaces (Windows-1251
// 0xA0); decodeValue reads every no-break space back as a blank. Every other
// value is stored as it always was.
std::string encodeValue(std::string_view value);
std::string decodeValue(std::string_view text);
// encodeValue into a buffer the caller reuses, so a long run of writes does not allocate.
void encodeValueInto(std::string_view value, std::string& out);
// decodeValue into a buffer the caller reuses, so a listing decodes without allocating.
void decodeValueInto(std::string_view text, std::string& out);
// decodeValue of `text` written at `to`, which has room for text.size()
// bytes: what it wrote, a view within that room (it may start past `to`).
// Nothing is allocated, so a listing decodes every field of a record into
// one buffer of the record's size.
std::string_view decodeValueAt(std::string_view text, char* to);

// Whether decodeValue(text) == wanted, told without building the decoded text:
// most stored values differ from the wanted one in their first byte.
bool decodesTo(std::string_view text, std::string_view wanted);

// Whether a value reads back unchanged after encodeValue and decodeValue, its
// no-break spaces as blanks. A zero byte, or a control character that the
// transposition moves to the end of the stored text, is lost.
bool transpositionCarries(std::string_view value);

// A stored byte as a decoded value holds it: a no-break space as a blank.
char readAsStored(char c);

} // namespace morvane
