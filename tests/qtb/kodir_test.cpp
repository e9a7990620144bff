/*
 * Pins the stored form of transposed values with fixed examples, then marks out which values come
 * back unchanged and which do not. The text helpers for trimming, padding and number conversion
 * are tested beside it. The last test compares the direct match on stored text with decoding first
 * and comparing afterwards, over an exhaustive set of short strings.
 */
#include "Kodir.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;

TEST(Kodir, StoresOddPositionsThenEvenOnes)
{
    // In "Hello world" the characters 1, 3, 5, 7, 9 and 11 give "Hlowrd" and the rest give "el
    // ol". Outer blanks go before the split, so they never reach the stored text.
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
    // "a b" is stored as "ab " because its blank is the only even character; that blank then looks
    // like padding and is trimmed away.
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

TEST(Kodir, TellsADecodedMatchAsDecodingWould)
{
    // Every stored text of up to five bytes over letters, blanks, a control
    // character and a zero byte, against every wanted value of up to four.
    const char alphabet[] = {'a', 'b', ' ', '\x01', '\0'};
    // Grows the list length by length: from and to bracket the strings of the previous length, and
    // each gets every alphabet character appended. With five characters, all(4) holds 1 + 5 + 25 +
    // 125 + 625 = 781 strings.
    auto all = [&](std::size_t longest) {
        std::vector<std::string> out{""};
        for (std::size_t from = 0; out.back().size() < longest;) {
            const std::size_t to = out.size();
            for (std::size_t i = from; i < to; ++i)
                for (char c : alphabet)
                    out.push_back(out[i] + c);
            from = to;
        }
        return out;
    };
    const std::vector<std::string> texts = all(5);
    const std::vector<std::string> wanted = all(4);
    int matches = 0;
    for (const std::string& t : texts)
        for (const std::string& w : wanted) {
            const bool expected = KodirOut(t) == w;
            matches += expected ? 1 : 0;
            ASSERT_EQ(decodesTo(t, w), expected) << "text \"" << t << "\" wanted \"" << w << "\"";
        }
    // Without a single match the comparison above would prove nothing about positive answers.
    EXPECT_GT(matches, 0);
}
