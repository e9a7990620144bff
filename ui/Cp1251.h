#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace morvane {

// The one crossing between the Windows-1251 bytes of table files and the
// QString of the forms, by the store's table of the characters (TextCodec),
// the same one the files and `qtb` use.
QString fromCp1251(std::string_view bytes);

// Encodes `text`; returns false, leaving `out` untouched, when a character has
// no Windows-1251 code. Such text is refused, never replaced.
bool toCp1251(const QString& text, std::string& out);

// Text typed to look for in cells: its Windows-1251 bytes, with a zero byte
// (which no cell holds, so nothing matches it) for each character that
// Windows-1251 cannot hold.
std::string searchBytes(const QString& text);

// A file name or path as shown: UTF-8 where its bytes are UTF-8, otherwise
// Windows-1251 (a table copied from Windows keeps its name's bytes).
QString shownFileName(std::string_view bytes);

// The first character of `text` that Windows-1251 cannot hold, or an empty string.
QString firstUnencodable(const QString& text);

} // namespace morvane
