#include "Number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace morvane;

namespace {
// The double the standard conversion reads from the plain form of a number.
double standardReading(std::string_view text)
{
    std::string plain;
    appendPlainNumber(text, plain);
    double v = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == plain.data() + plain.size()) << plain;
    return v;
}
} // namespace

TEST(Number, OneRuleForWhatIsANumberAndWhatItKeepsOfItsText)
{
    struct Case {
        const char* text;
        bool ok;
        double value = 0;
        long long mantissa = 0;
        int scale = 0;
        int digits = 0;
        bool leadingZero = false;
        bool grouped = false;
    };
    const Case cases[] = {
        {"12,5", true, 12.5, 125, 1, 3},
        {"12.5", true, 12.5, 125, 1, 3}, // a point as well as a comma, whatever the locale
        {"-3", true, -3, -3, 0, 1},
        {" 42 ", true, 42, 42, 0, 2},
        {"0", true, 0, 0, 0, 0},
        {"0,050", true, 0.05, 50, 3, 3},
        {"125,50", true, 125.5, 12550, 2, 5},
        {"1 250,00", true, 1250, 125000, 2, 6, false, true},
        {"1 250,5", true, 1250.5, 12505, 1, 5, false, true},
        {"1\xA0" "250", true, 1250, 1250, 0, 4, false, true}, // a no-break space
        {"-12 500 000", true, -12500000, -12500000, 0, 8, false, true},
        {"1 000\xA0" "000,25", true, 1000000.25, 100000025, 2, 9, false, true},
        {"007", true, 7, 7, 0, 1, true},
        {"00,5", true, 0.5, 5, 1, 1, true},
        {"-0", true, 0, 0, 0, 0},
        {"9223372036854775807", true, 9223372036854775807.0, 9223372036854775807LL, 0, 19},
        {"1,5E3", false},  // no exponent: article codes are written so
        {"2e-2", false},
        {"+0,25", false},  // no plus sign
        {",5", false},     // digits on both sides of the separator
        {"5,", false},
        {"12 34", false},  // groups of three after the first
        {"1234 567", false},
        {"1  250", false}, // one separator between groups
        {"1 250 ", true, 1250, 1250, 0, 4, false, true}, // trimmed first
        {"1 250,000 5", false}, // decimals are never grouped
        {"1.250,5", false},
        {"1,2,3", false},
        {"", false},
        {"   ", false},
        {",", false},
        {"-", false},
        {"- 5", false},
        {"--1", false},
        {"7-", false},
        {"12 kg", false},
        {"0x1A", false},
        {"inf", false},
        {"nan", false},
        {"\xA0" "5", false}, // a no-break space is no blank to trim
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::optional<Number> n = readNumber(c.text);
        ASSERT_EQ(n.has_value(), c.ok);
        EXPECT_EQ(isNumber(c.text), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(n->Value, c.value);
        EXPECT_TRUE(n->Exact);
        EXPECT_EQ(n->Mantissa, c.mantissa);
        EXPECT_EQ(n->Scale, c.scale);
        EXPECT_EQ(n->Digits, c.digits);
        EXPECT_EQ(n->Negative, c.text[0] == '-');
        EXPECT_EQ(n->LeadingZero, c.leadingZero);
        EXPECT_EQ(n->Grouped, c.grouped);
    }
    EXPECT_TRUE(std::signbit(readNumber("-0")->Value));
}

TEST(Number, BeyondSixtyFourBitsAndBeyondADouble)
{
    // Past a 64-bit integer the value is still the nearest double, no longer exact.
    const std::optional<Number> big = readNumber("-92 233 720 368 547 758 080");
    ASSERT_TRUE(big);
    EXPECT_FALSE(big->Exact);
    EXPECT_EQ(big->Value, -92233720368547758080.0);
    EXPECT_EQ(big->Digits, 20);
    // Beyond a double's range: no number; too small for one: zero.
    EXPECT_FALSE(readNumber("1" + std::string(309, '0')));
    EXPECT_TRUE(readNumber("1" + std::string(308, '0')));
    const std::optional<Number> tiny = readNumber("0," + std::string(400, '0') + "1");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->Value, 0);
    EXPECT_EQ(tiny->Scale, 401);
}

TEST(Number, ValueIsTheNearestDoubleOfTheDigits)
{
    // Digits drawn at random with every split between the integer part and
    // the decimals, grouped or not, against the standard conversion: the
    // short cut for small mantissas and scales and the long way agree with it.
    std::mt19937 random(20270104);
    const auto digit = [&] { return static_cast<char>('0' + random() % 10); };
    for (int length = 1; length <= 24; ++length)
        for (int round = 0; round < 300; ++round) {
            const int intDigits = 1 + static_cast<int>(random() % static_cast<unsigned>(length));
            const bool grouped = round % 3 == 0;
            std::string text = round % 2 ? "-" : "";
            for (int k = 0; k < intDigits; ++k) {
                if (grouped && k > 0 && (intDigits - k) % 3 == 0)
                    text += round % 6 == 0 ? ' ' : '\xA0';
                // Runs of nines and zeros, where rounding goes wrong first.
                text += k == 0 ? static_cast<char>('1' + random() % 9) : round % 5 == 1 ? '9' : digit();
            }
            if (length > intDigits) {
                text += round % 4 == 0 ? '.' : ',';
                for (int k = intDigits; k < length; ++k)
                    text += round % 5 == 2 ? '0' : digit();
            }
            SCOPED_TRACE(text);
            const std::optional<Number> n = readNumber(text);
            ASSERT_TRUE(n);
            const double expected = standardReading(text);
            EXPECT_EQ(std::memcmp(&n->Value, &expected, sizeof expected), 0) << n->Value << " against " << expected;
            EXPECT_EQ(n->Digits, length);
            // Exact whenever the digits fit 64 bits, and then the mantissa is the digits.
            if (length <= 18)
                EXPECT_TRUE(n->Exact);
            if (length >= 20)
                EXPECT_FALSE(n->Exact);
            if (n->Exact) {
                std::string digits;
                for (const char c : text)
                    if (c >= '0' && c <= '9')
                        digits += c;
                EXPECT_EQ(std::to_string(n->Mantissa < 0 ? -n->Mantissa : n->Mantissa), digits);
                EXPECT_EQ(n->Mantissa < 0, text[0] == '-');
                EXPECT_EQ(n->Scale, length - intDigits);
            }
        }
}

TEST(Number, PlainFormIsWhatADatabaseReads)
{
    const struct {
        const char* text;
        const char* plain;
    } cases[] = {{"1 250,50", "1250.50"}, {"-1\xA0" "000", "-1000"}, {"0,5", "0.5"}, {"12.75", "12.75"}, {" 7 ", "7"}};
    for (const auto& c : cases) {
        std::string out = "x";
        appendPlainNumber(c.text, out);
        EXPECT_EQ(out, std::string("x") + c.plain) << c.text;
    }
}

TEST(Number, SumsAreExactToTheLastDecimal)
{
    // A million cents: the doubles added one by one drift from 10000.
    NumberSum cents;
    double doubles = 0;
    const Number cent = *readNumber("0,01");
    for (int i = 0; i < 1000000; ++i) {
        cents.add(cent);
        doubles += cent.Value;
    }
    EXPECT_EQ(cents.value(), 10000.0);
    EXPECT_NE(doubles, 10000.0); // what an inexact sum gives

    const struct {
        std::vector<const char*> values;
        double total;
    } cases[] = {
        {{"0,1", "0,2"}, 0.3},
        {{"125,50", "0,10"}, 125.6},
        {{"1 250,00", "-1 250", "0,005"}, 0.005},
        {{"999 999 999 999 999 999", "1"}, 1e18},
        {{"9223372036854775807", "9223372036854775807", "0,5"}, 18446744073709551614.5},
        {{"0,000000000000000000000000000000000001", "1"}, 1.000000000000000000000000000000000001},
        // Past 38 digits the doubles are added from there on.
        {{"0,000000000000000000000000000000000000001", "10"}, 10},
        {{"92233720368547758080", "0,5"}, 92233720368547758080.0}, // beyond 64 bits
    };
    for (const auto& c : cases) {
        NumberSum sum;
        for (const char* v : c.values) {
            SCOPED_TRACE(v);
            ASSERT_TRUE(readNumber(v));
            sum.add(*readNumber(v));
        }
        EXPECT_EQ(sum.value(), c.total) << c.values[0];
    }
    NumberSum none;
    EXPECT_EQ(none.value(), 0);
}

TEST(Number, GeneralFormatHasFifteenSignificantDigitsAndItsThresholds)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {20, "20"},
        {12.5 + 7.5, "20"},
        {0.1 + 0.2, "0,3"},
        {-1.5, "-1,5"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456789012345.0, "123456789012345"},   // 15 integer digits: fixed
        {999999999999999.0, "999999999999999"},
        {1234567890123456.0, "1,23456789012346E15"}, // 16: scientific
        {999999999999999.9, "1E15"},                 // rounds to 16 integer digits
        {1e20, "1E20"},
        {-2.5e20, "-2,5E20"},
        {1234.5678, "1234,5678"},
        {0.00001, "0,00001"},         // the smallest fixed magnitude
        {0.000012345, "0,000012345"},
        {0.0000099, "9,9E-6"},        // below it: scientific
        {-0.000001, "-1E-6"},
        {1.5e-300, "1,5E-300"},
        {100, "100"},
        {1e14, "100000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatGeneral(c.value, ','), c.text);
    }
    EXPECT_EQ(formatGeneral(1234.5, '.'), "1234.5");
    EXPECT_EQ(formatGeneral(1.5e-7, '.'), "1.5E-7");
}

