// The entries of a column's filter box: which values each form keeps, and
// the malformed entries that keep everything and say why.
#include "ColumnFilter.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace morvane;

namespace {

std::string cp(std::string_view utf8)
{
    std::string out;
    EXPECT_TRUE(utf8ToCp1251(utf8, out));
    return out;
}

// Cyrillic with «ё», text that reads as numbers in every way the number rule
// takes (grouped, decimal comma, negative), an empty value and a padded one.
const std::vector<std::string> Values = {
    cp("Ёлка"),     // 0
    cp("ель"),      // 1
    cp("Молоко"),   // 2
    cp("1 250,00"), // 3
    cp("999,5"),    // 4
    cp("1250"),     // 5
    cp("12,5"),     // 6
    "",             // 7
    cp("  молоко  "), // 8
    cp("Хлеб"),     // 9
    cp("-3"),       // 10
    cp("ABC-12"),   // 11
};

std::set<int> kept(const ColumnFilter& f)
{
    ColumnFilter::Scratch scratch;
    std::set<int> out;
    for (std::size_t i = 0; i < Values.size(); ++i)
        if (f.keeps(Values[i], scratch))
            out.insert(static_cast<int>(i));
    return out;
}

std::set<int> allBut(std::set<int> left)
{
    std::set<int> out;
    for (int i = 0; i < static_cast<int>(Values.size()); ++i)
        if (!left.count(i))
            out.insert(i);
    return out;
}

} // namespace

TEST(ColumnFilter, EachFormKeepsTheRightValues)
{
    struct Case {
        const char* entry;
        std::set<int> rows;
    };
    const Case cases[] = {
        {"", allBut({})},
        {"ел", {0, 1}},           // contains, «ё» as «е»
        {"ЁЛ", {0, 1}},           // case aside
        {"молоко", {2, 8}},
        {"=молоко", {2, 8}},      // equal, case aside, trimmed
        {"= МОЛОКО ", {2, 8}},
        {"=молок", {}},
        {"=1250", {5}},           // equal compares text
        {"<>молоко", allBut({2, 8})},
        {"=", {7}},
        {"<>", allBut({7})},
        {">1000", {3, 5}},        // numbers by the number rule; text never passes
        {">=1250", {3, 5}},
        {"<1 250", {4, 6, 10}},
        {"<=12,5", {6, 10}},
        {"<=12.5", {6, 10}},
        {"12,5..1250", {3, 4, 5, 6}},
        {"-5..0", {10}},
        {">м", {2, 8, 9}},        // text order: digits and Latin before Cyrillic, empty never
        {"а..ж", {0, 1}},
        {"/^\\d+$/", {5}},
        {"/^м.*о$/", {2, 8}},     // case aside, on the trimmed value
        {"/б$/", {9}},
        {"/abc/", {11}},
        {"/^$/", {7}},
    };
    for (const Case& c : cases) {
        const ColumnFilter f = ColumnFilter::parse(cp(c.entry));
        EXPECT_TRUE(f.error().empty()) << c.entry << ": " << f.error();
        EXPECT_EQ(kept(f), c.rows) << c.entry;
    }
}

TEST(ColumnFilter, MalformedEntriesKeepEverythingAndSayWhy)
{
    for (const char* entry : {">", ">=", "<=", "<", "5..", "..5", "1..2..3", "20..10", "я..а", "/[а/", "/(/"}) {
        const ColumnFilter f = ColumnFilter::parse(cp(entry));
        EXPECT_FALSE(f.error().empty()) << entry;
        EXPECT_FALSE(f.narrows()) << entry;
        EXPECT_EQ(kept(f), allBut({})) << entry;
    }
}

TEST(ColumnFilter, ARegularExpressionKeepsWhatItMatchesWhateverItsFormWhenValuesAreLookedAtFirst)
{
    // The values a match holds in a row are looked for before the matcher
    // runs: every form below must keep exactly the values the expression
    // matches, case aside (Ukrainian and Belarusian letters too).
    const struct {
        const char* pattern;
        const char* value;
        bool kept;
    } cases[] = {
        {"/Item 4242$/", "Old item 4242", true},
        {"/Item 4242$/", "Item 42420", false},
        {"/ІВАН/", "іван", true},
        {"/ЎЄЇҐ/", "ўєїґ", true},
        {"/ёж/", "ЁЖИК", true},
        {"/ёж/", "ежик", false},
        {"/colou?r/", "color", true},
        {"/colou*r/", "colouuur", true},
        {"/wx+y/", "wxxxy", true},
        {"/wx+y/", "wy", false},
        {"/ab+?c/", "abbc", true},
        {"/x{2}y/", "xxy", true},
        {"/x{0,1}y/", "y", true},
        {"/(ab)?c/", "c", true},
        {"/a|b/", "b", true},
        {"/\\.5$/", "1.5", true},
        {"/\\.5$/", "105", false},
        {"/\\d+ шт/", "12 ШТ", true},
        {"/\\x41B/", "ab", true},
        {"/\\u0041B/", "AB", true},
        {"/[мн]олоко/", "Нолоко", true},
        {"/[]x]y/", "]y", true},
        {"/м.ло/", "Мыло", true},
        {"/^м/", "ам", false},
        {"/a\\sb/", "a b", true},
    };
    ColumnFilter::Scratch scratch;
    for (const auto& c : cases) {
        const ColumnFilter f = ColumnFilter::parse(cp(c.pattern));
        ASSERT_TRUE(f.error().empty()) << c.pattern << ": " << f.error();
        EXPECT_EQ(f.keeps(cp(c.value), scratch), c.kept) << c.pattern << " on " << c.value;
    }
}

TEST(ColumnFilter, ARunawayExpressionEndsAsNotFound)
{
    // Nested repetition on a value that almost matches: the time limit ends it.
    const ColumnFilter f = ColumnFilter::parse("/^(a+)+$/");
    ASSERT_TRUE(f.error().empty());
    ColumnFilter::Scratch scratch;
    EXPECT_FALSE(f.keeps(std::string(40, 'a') + "b", scratch));
    EXPECT_TRUE(f.keeps("aaa", scratch));
}
