#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Numbers as the user's regional settings write them: a decimal separator
// that the caller names (the forms take it from the system's locale) and no
// digit grouping.

// Reads `text` as a floating-point number: optional blanks, an optional sign,
// digits with at most one decimal separator (at least one digit in all), an
// optional exponent ("E" or "e", an optional sign and digits), optional
// blanks. Anything else, a group separator included, is not a number. A value
// beyond the range of a double is not a number; one too small for it reads as 0.
bool parseRegionalNumber(std::string_view text, char decimalSeparator, double& out);

// The general format of at most 15 significant digits: no trailing zeros,
// fixed notation while the integer part has at most 15 digits and the
// magnitude is at least 0.00001, otherwise scientific ("1,5E-6", "1E15");
// "0" for zero.
std::string formatGeneral(double value, char decimalSeparator);

} // namespace morvane
