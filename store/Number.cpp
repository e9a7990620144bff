#include "Number.h"

#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace morvane {

namespace {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isGroupSeparator(char c)
{
    return c == ' ' || c == '\xA0';
}

constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to the digits of `text` (the number readNumber took),
// read by the standard conversion; false when it is beyond a double's range.
bool slowValue(std::string_view text, const Number& n, double& out)
{
    std::string plain;
    plain.reserve(text.size() + 1);
    appendPlainNumber(text, plain);
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no number.
        const int integerDigits = n.Digits - n.Scale;
        if (integerDigits > 0)
            return false;
        value = n.Negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

std::optional<Number> readNumber(std::string_view text)
{
    text = trimView(text);
    const std::size_t size = text.size();
    std::size_t i = 0;
    Number n;
    if (i < size && text[i] == '-') {
        n.Negative = true;
        ++i;
    }
    // The common case, a whole number of up to 18 digits, in one pass.
    {
        std::uint64_t whole = 0;
        std::size_t k = i;
        for (; k < size && isDigit(text[k]); ++k)
            whole = whole * 10 + static_cast<unsigned>(text[k] - '0');
        const std::size_t count = k - i;
        if (k == size && count > 0 && count <= 18) {
            std::size_t zeros = 0;
            while (zeros < count && text[i + zeros] == '0')
                ++zeros;
            n.LeadingZero = count > 1 && zeros > 0;
            n.Digits = static_cast<int>(count - zeros);
            n.Exact = true;
            n.Mantissa = n.Negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
            const double v = static_cast<double>(whole); // rounds to the nearest
            n.Value = n.Negative ? -v : v;
            return n;
        }
    }

    // Digits are gathered into `magnitude` while it stays within a 64-bit integer.
    constexpr std::uint64_t Limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool fits = true;
    const auto take = [&](char c) {
        const auto d = static_cast<unsigned>(c - '0');
        if (fits && magnitude <= (Limit - d) / 10)
            magnitude = magnitude * 10 + d;
        else
            fits = false;
    };

    // The integer part, in groups when a separator first comes.
    const std::size_t intStart = i;
    std::size_t group = 0; // digits in the current group
    while (i < size && isDigit(text[i])) {
        take(text[i++]);
        ++group;
    }
    if (group == 0)
        return std::nullopt;
    n.LeadingZero = group > 1 && text[intStart] == '0';
    if (i < size && isGroupSeparator(text[i])) {
        if (group > 3)
            return std::nullopt;
        while (i < size && isGroupSeparator(text[i])) {
            ++i;
            group = 0;
            while (i < size && isDigit(text[i])) {
                take(text[i++]);
                ++group;
            }
            if (group != 3)
                return std::nullopt;
        }
        n.Grouped = true;
    }
    // The integer part's digits from the first that is not a zero.
    int integerSignificant = 0;
    bool started = false;
    for (std::size_t k = intStart; k < i; ++k) {
        started = started || (isDigit(text[k]) && text[k] != '0');
        if (started && isDigit(text[k]))
            ++integerSignificant;
    }
    if (i < size && (text[i] == ',' || text[i] == '.')) {
        ++i;
        const std::size_t fracStart = i;
        while (i < size && isDigit(text[i]))
            take(text[i++]);
        if (i == fracStart)
            return std::nullopt;
        n.Scale = static_cast<int>(i - fracStart);
    }
    if (i != size)
        return std::nullopt;
    n.Digits = integerSignificant + n.Scale;
    n.Exact = fits;
    if (fits)
        n.Mantissa = n.Negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);

    // Both operands exact as doubles: their quotient is the correctly rounded value.
    if (fits && magnitude <= (std::uint64_t(1) << 53) && n.Scale <= 22) {
        const double v = static_cast<double>(magnitude) / Powers[n.Scale];
        n.Value = n.Negative ? -v : v;
    } else if (fits && n.Scale == 0) {
        const double v = static_cast<double>(magnitude); // rounds to the nearest
        n.Value = n.Negative ? -v : v;
    } else if (!slowValue(text, n, n.Value)) {
        return std::nullopt;
    }
    return n;
}

void appendPlainNumber(std::string_view text, std::string& out)
{
    for (const char c : trimView(text)) {
        if (isDigit(c) || c == '-')
            out += c;
        else if (c == ',' || c == '.')
            out += '.';
    }
}

namespace {
// 10^38, below the largest 128-bit integer: an exact total stays under it.
constexpr __int128 SumBound = static_cast<__int128>(10000000000000000000ull) * 10000000000000000000ull;

inline __int128 magnitudeOf(__int128 v)
{
    return v < 0 ? -v : v;
}

// Multiplies `v` by 10 `times` times; false when it would reach SumBound.
bool scaleUp(__int128& v, int times)
{
    for (; times > 0; --times) {
        if (magnitudeOf(v) >= SumBound / 10)
            return false;
        v *= 10;
    }
    return true;
}
} // namespace

void NumberSum::add(const Number& n)
{
    if (exact_ && n.Exact) {
        // Both brought to the larger scale, then added.
        __int128 total = mantissa_;
        __int128 m = n.Mantissa;
        const int scale = std::max(scale_, n.Scale);
        if (scaleUp(total, scale - scale_) && scaleUp(m, scale - n.Scale) && magnitudeOf(total + m) < SumBound) {
            mantissa_ = total + m;
            scale_ = scale;
            return;
        }
    }
    if (exact_) {
        // From here on the doubles are added, starting from the exact total so far.
        inexact_ = value();
        exact_ = false;
    }
    inexact_ += n.Value;
}

void NumberSum::add(const NumberSum& other)
{
    if (other.exact_ && other.mantissa_ >= INT64_MIN && other.mantissa_ <= INT64_MAX) {
        Number n;
        n.Mantissa = static_cast<std::int64_t>(other.mantissa_);
        n.Scale = other.scale_;
        n.Exact = true;
        n.Value = other.value();
        add(n);
        return;
    }
    if (exact_) {
        inexact_ = value();
        exact_ = false;
    }
    inexact_ += other.value();
}

double NumberSum::value() const
{
    if (!exact_)
        return inexact_;
    // The exact total written out and read as the nearest double.
    const bool negative = mantissa_ < 0;
    unsigned __int128 m = negative ? static_cast<unsigned __int128>(-mantissa_) : static_cast<unsigned __int128>(mantissa_);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::string text = negative ? "-" : "";
    text += digits;
    text += 'e';
    text += std::to_string(-scale_);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string formatGeneral(double value, char decimalSeparator)
{
    if (value == 0 || !std::isfinite(value))
        return "0";

    // The value rounded to 15 significant digits: "d.dddddddddddddde±x".
    constexpr int Precision = 15;
    char buffer[64];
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
