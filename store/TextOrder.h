#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// The Russian order and case of Windows-1251 text, which the sort, the
// column filters and the quick filter share.
namespace TextOrder {

// Text order: letters compared without case first («ё» as «е»; digits before
// Latin letters, Latin before Cyrillic, other signs before all of them), then
// «е» before «ё», then lower case before upper case. A text's sort key is the
// byte string of its alphabet places (1 and up), a zero, and then its «ё»
// marks and its case marks, a bit a character, packed eight to a byte; eight
// of its bytes at a time make one 64-bit key part (part 0 holds bytes 0..7).
// `done` tells whether the part reaches the key's end: two texts whose parts
// up to such a part are equal are the same text.
std::uint64_t textKeyPart(std::string_view value, std::size_t part, bool& done);
// Negative, zero or positive as `a` sorts before, with or after `b` (both trimmed, not empty).
int compareText(std::string_view a, std::string_view b);

// The byte of the same letter in lower case (Cyrillic and Latin); other bytes as they are.
unsigned char lower(unsigned char c);
// The byte of the same letter in upper case.
unsigned char upper(unsigned char c);
// `text` in lower case.
std::string lowered(std::string_view text);

// Whether `value` holds `lowerNeedle` (already lower case), case aside.
bool containsLowered(std::string_view value, std::string_view lowerNeedle, std::string& scratch);

} // namespace TextOrder
} // namespace morvane
