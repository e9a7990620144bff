#include "ValueTransposition.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace morvane;

TEST(ValueTransposition, StoresOddPositionsThenEvenOnes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "acb"}, {"abcd", "acbd"}, {"ab", "ab"}, {"a", "a"}, {"", ""}, {"   ", ""},
        {"  abc  ", "acb"}, {"Hello world", "Hlowrdel ol"},
    };
    for (const auto& [value, stored] : cases) {
        EXPECT_EQ(encodeValue(value), stored) << value;
        EXPECT_EQ(decodeValue(stored), trim(value)) << value;
    }
}

TEST(ValueTransposition, RoundTripsEveryCarriableValue)
{
    const std::string values[] = {"1001", "\xCA\xEE\xE4 \xF2\xEE\xE2\xE0\xF0\xE0", "12,5", "a  b", "ab c", "x y z!"};
    for (const auto& v : values) {
        ASSERT_TRUE(transpositionCarries(v)) << v;
        EXPECT_EQ(decodeValue(encodeValue(v)), v) << v;
    }
}

TEST(ValueTransposition, KeepsTheBlanksTheFileWouldTrimAsNoBreakSpaces)
{
    // Odd length with blanks among the last odd-place characters: those
    // blanks end the stored text and are stored as 0xA0, which reads back as
    // a blank. "Лак 3", "Товар №10; сорт 1", "а б в"; "сорт 1" is even.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "ab\xA0"},
        {"\xCB\xE0\xEA 3", "\xCB\xEA\x33\xE0\xA0"},
        {"\xD2\xEE\xE2\xE0\xF0 \xB9\x31\x30; \xF1\xEE\xF0\xF2 1",
         "\xD2\xE2\xF0\xB9\x30 \xEE\xF2\x31\xEE\xE0 \x31;\xF1\xF0\xA0"},
        // Even length: stored as it always was.
        {"\xF1\xEE\xF0\xF2 1", "\xF1\xF0 \xEE\xF2\x31"},
        {"\xE0 \xE1 \xE2", "\xE0\xE1\xE2\xA0\xA0"},
    };
    for (const auto& [value, stored] : cases) {
        EXPECT_EQ(encodeValue(value), stored) << value;
        EXPECT_EQ(decodeValue(stored + "   "), value) << value;
        EXPECT_TRUE(transpositionCarries(value)) << value;
    }
    // A no-break space typed into a value reads back as a blank.
    EXPECT_EQ(decodeValue(encodeValue("a\xA0" "bc")), "a bc");
    EXPECT_TRUE(transpositionCarries("a\xA0" "bc"));
    // Zero bytes, and a control character moved to the end, are lost.
    for (const std::string& v : {std::string("a\0b", 3), std::string("a\tb")})
        EXPECT_FALSE(transpositionCarries(v)) << v;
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

TEST(ValueTransposition, TellsADecodedMatchAsDecodingWould)
{
    // Every stored text of up to five bytes over letters, blanks, a control
    // character, a zero byte and a no-break space, against every wanted value
    // of up to four.
    const char alphabet[] = {'a', 'b', ' ', '\x01', '\0', '\xA0'};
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
    for (const std::string& t : texts) {
        const std::string decoded = decodeValue(t);
        for (const std::string& w : wanted) {
            const bool expected = decoded == w;
            matches += expected ? 1 : 0;
            ASSERT_EQ(decodesTo(t, w), expected) << "text \"" << t << "\" wanted \"" << w << "\"";
        }
    }
    EXPECT_GT(matches, 0);
}

// decodeValueAt, which every listing decodes through (its halves interleaved
// sixteen bytes at a time), against the transposition as the file defines it:
// the text trimmed, its first half's bytes at even places and its second
// half's at odd ones, trimmed again, a no-break space read as a blank.
TEST(ValueTransposition, DecodesInPlaceAsTheFileDefinesIt)
{
    const auto byDefinition = [](std::string_view text) {
        const std::string_view s = trimView(text);
        const std::size_t half = (s.size() + 1) / 2;
        std::string out;
        for (std::size_t k = 0; k < s.size(); ++k)
            out += k % 2 == 0 ? s[k / 2] : s[half + k / 2];
        std::string read(trimView(out));
        for (char& c : read)
            if (c == '\xA0')
                c = ' ';
        return read;
    };
    const std::string alphabet = std::string("ab \t\x01\xE0\xFF\xA0\"\\", 10);
    std::uint32_t seed = 777;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::string room;
    for (int round = 0; round < 20000; ++round) {
        // Lengths on both sides of the sixteen-byte steps, up to 100 bytes.
        std::string text(next() % 101, ' ');
        for (char& c : text)
            c = next() % 3 == 0 ? alphabet[next() % alphabet.size()] : static_cast<char>('A' + next() % 26);
        room.assign(text.size(), '#');
        const std::string_view got = decodeValueAt(text, room.data());
        ASSERT_EQ(got, byDefinition(text)) << "text \"" << text << "\"";
        ASSERT_GE(got.data(), room.data());
        ASSERT_LE(got.data() + got.size(), room.data() + room.size());
        ASSERT_EQ(decodeValue(text), got);
    }
}
