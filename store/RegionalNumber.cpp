/*
 * Converts between text with a caller-named decimal separator and double, without consulting the
 * process locale. Reading rewrites the text into a plain form with a point, hands that to
 * std::from_chars and puts the sign on afterwards. Writing takes rounded scientific digits from
 * std::to_chars and lays them out again in fixed or scientific notation. The two directions share
 * no state, only the digit test.
 */
#include "RegionalNumber.h"

#include "Text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace morvane {

namespace {
// Compares against the ASCII range because std::isdigit is undefined for negative char values,
// which bytes above 127 can be.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr int Precision = 15;
} // namespace

bool parseRegionalNumber(std::string_view text, char decimalSeparator, double& out)
{
    text = trimView(text);
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // The mantissa, rewritten with a point for the locale-independent conversion.
    std::string intDigits, fracDigits;
    while (i < n && isDigit(text[i]))
        intDigits += text[i++];
    if (i < n && text[i] == decimalSeparator) {
        ++i;
        while (i < n && isDigit(text[i]))
            fracDigits += text[i++];
    }
    // A lone sign or separator ends here, while "5," and ",5" pass as 5 and 0.5.
    if (intDigits.empty() && fracDigits.empty())
        return false;
    std::string normal = intDigits.empty() ? "0" : intDigits;
    if (!fracDigits.empty()) {
        normal += '.';
        normal += fracDigits;
    }

    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        if (i == n || !isDigit(text[i]))
            return false;
        // Digits past the limit are consumed but not added, so the exponent stays at 999999 or
        // below and cannot overflow.
        for (; i < n && isDigit(text[i]); ++i)
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i] - '0');
        if (expNegative)
            exponent = -exponent;
        // Appended piece by piece: GCC 12 at -O3 takes `"e" + std::string&&` for an
        // overlapping copy (-Wrestrict) although the literal and the new string
        // never share memory.
        normal += 'e';
        normal += std::to_string(exponent);
    }
    // Leftover characters refuse the whole text: "1 000" stops at the inner blank.
    if (i != n)
        return false;

    double value = 0;
    const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Out of range: too small reads as zero, too large is no number.
        const auto firstNonZero = intDigits.find_first_not_of('0');
        // The power of ten of the first nonzero digit: "123" gives 2, and "0,005" gives -3. With
        // the exponent added, its sign alone separates too large from too small.
        long long order;
        if (firstNonZero != std::string::npos)
            order = static_cast<long long>(intDigits.size() - firstNonZero) - 1;
        else
            order = -static_cast<long long>(fracDigits.find_first_not_of('0')) - 1;
        if (order + exponent >= 0)
            return false;
        value = 0;
    } else if (ec != std::errc() || end != normal.data() + normal.size()) {
        return false;
    }
    if (!std::isfinite(value))
        return false;
    // Written only on success; a refused text leaves the caller's value as it was.
    out = negative ? -value : value;
    return true;
}

std::string formatGeneral(double value, char decimalSeparator)
{
    // Catches negative zero too, so "-0" is never produced; infinities and NaN also give "0".
    if (value == 0 || !std::isfinite(value))
        return "0";

    // The value rounded to 15 significant digits: "d.dddddddddddddde±x".
    char buffer[64];
    // Rounding comes before the exponent is read, so 999999999999999.9 becomes 1 with exponent 15
    // and takes the scientific branch.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, Precision - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (isDigit(c))
            digits += c;
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent <= Precision - 1 && exponent >= -5) {
        if (exponent >= 0) {
            const std::size_t intLength = static_cast<std::size_t>(exponent) + 1;
            // 1500 has digits "15" and exponent 3, so two zeros fill the four integer places.
            if (digits.size() <= intLength) {
                out += digits + std::string(intLength - digits.size(), '0');
            } else {
                out += digits.substr(0, intLength);
                out += decimalSeparator;
                out += digits.substr(intLength);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            // For 0.00015 the exponent is -4: three zeros, then "15".
            out += std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

} // namespace morvane
