#include "Kodir.h"
#include "Text.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(Kodir, StoresOddPositionsThenEvenOnes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "acb"}, {"abcd", "acbd"}, {"ab", "ab"}, {"a", "a"}, {"", ""}, {"   ", ""},
        {"  abc  ", "acb"}, {"Hello world", "Hlowrdel ol"},
    };
    for (const auto& [value, stored] : cases) {
        EXPECT_EQ(KodirIN(value), stored) << value;
        EXPECT_EQ(KodirOut(stored), trim(value)) << value;
    }
}

TEST(Kodir, RoundTripsEveryCarriableValue)
{
    const std::string values[] = {"1001", "\xCA\xEE\xE4 \xF2\xEE\xE2\xE0\xF0\xE0", "12,5", "a  b", "ab c", "x y z!"};
    for (const auto& v : values) {
        ASSERT_TRUE(transpositionCarries(v)) << v;
        EXPECT_EQ(KodirOut(KodirIN(v)), v) << v;
    }
}

TEST(Kodir, FlagsValuesThatCannotReadBackUnchanged)
{
    // Odd length with a blank just before the last character, and zero bytes.
    for (const std::string& v : {std::string("a b"), std::string("abc d"), std::string("a\0b", 3)})
        EXPECT_FALSE(transpositionCarries(v)) << v;
    EXPECT_EQ(KodirOut(KodirIN("a b")), "ab");
}

TEST(Text, TrimsControlCharactersAndConvertsStrictly)
{
    EXPECT_EQ(trim("\t 12 \r\n"), "12");
    EXPECT_EQ(itemText(std::string("ab\0cd  ", 7)), "ab");
    EXPECT_EQ(fitWidth("abc", 5), "abc  ");
    EXPECT_EQ(fitWidth("abcdef", 4), "abcd");
    EXPECT_EQ(toInt(" 20  "), 20);
    EXPECT_EQ(toInt("-5"), -5);
    for (const char* bad : {"", "  ", "abc", "1 2", "12a", "+", "99999999999999999999"})
        EXPECT_THROW(toInt(bad), std::exception) << bad;
}
