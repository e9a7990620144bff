#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The one rule by which the whole program takes a value for a number: the
// sort, the sum, the exports (CSV, XLSX, SQLite, PostgreSQL) and `qtb` all ask
// readNumber, so a value is a number for all of them or for none.
//
// A number is, after trimming (characters of code 32 or less at both ends):
//   - an optional minus sign, right before the digits;
//   - the integer part: at least one digit; its thousands may be set apart by
//     one blank or one no-break space (Windows-1251 byte 0xA0) each, and then
//     the first group has one to three digits and every other group three
//     («1 250», «12 500 000», but not «12 34»);
//   - optionally a decimal comma or a decimal point, whatever the locale, and
//     at least one digit after it (never grouped).
// Not numbers: «+5» (a plus sign), «1e3» (an exponent: article codes are
// written so), «,5» and «5,» (a separator without digits on one side),
// «1.250,5» and «1,250» read as thousands (a comma or point is always the
// decimal separator: «1,250» is 1.25), anything beyond the range of a double.
// «007» and «-0» are numbers (7 and 0): what a writer does with such texts,
// whose text a number would not give back, is its own choice, made from
// LeadingZero and Negative below.
//
// Values are Windows-1251 bytes.
struct Number {
    // The nearest double.
    double Value = 0;
    // Exactly Mantissa / 10^Scale when Exact (the sign in Mantissa).
    std::int64_t Mantissa = 0;
    // The digits after the decimal separator, as written («125,50»: 2).
    int Scale = 0;
    // Whether the digits, read as one integer, fit Mantissa (a signed 64-bit
    // integer): always for up to 18 digits.
    bool Exact = false;
    // The digits written, the integer part's leading zeros aside («0,050»: 3, «1 250,00»: 6).
    int Digits = 0;
    // Written with a minus sign («-0» included).
    bool Negative = false;
    // The integer part starts with a zero followed by more digits («007», «00,5»).
    bool LeadingZero = false;
    // The thousands are set apart by blanks or no-break spaces.
    bool Grouped = false;
};

// The number `text` is, or nothing when it is none.
std::optional<Number> readNumber(std::string_view text);

inline bool isNumber(std::string_view text)
{
    return readNumber(text).has_value();
}

// Appends the number `text` (which readNumber takes) in the plain form that
// databases read: a minus, the digits without grouping, a decimal point
// («-1 250,50» becomes «-1250.50»).
void appendPlainNumber(std::string_view text, std::string& out);

// The sum of numbers, exact while every one is exact and the total fits 38
// digits, otherwise the sum of their doubles.
class NumberSum {
public:
    void add(const Number& n);
    // Adds another sum's total, as if its numbers were added one by one.
    void add(const NumberSum& other);
    // The total as the nearest double; not finite when the doubles overflowed.
    double value() const;

private:
    __int128 mantissa_ = 0;
    int scale_ = 0;
    bool exact_ = true;
    double inexact_ = 0;
};

// The general format of at most 15 significant digits: no trailing zeros,
// fixed notation while the integer part has at most 15 digits and the
// magnitude is at least 0.00001, otherwise scientific ("1,5E-6", "1E15");
// "0" for zero.
std::string formatGeneral(double value, char decimalSeparator);

} // namespace morvane
