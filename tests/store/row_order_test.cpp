// The sort by a column and the quick filter: Russian alphabetical order,
// numbers, empty values and ties, on values in memory and on a listing read
// from a table file, which keeps its order and filter through a relisting.
#include "ColumnFilter.h"
#include "GridRows.h"
#include "Number.h"
#include "RowOrder.h"
#include "SelectionStatistics.h"
#include "TextOrder.h"
#include "OperationsFixture.h"
#include "TableFile.h"
#include "TextCodec.h"
#include "QtbFormat.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>

using namespace morvane;
using tablefile::field;

namespace {

std::string cp(std::string_view utf8)
{
    std::string out;
    EXPECT_TRUE(utf8ToCp1251(utf8, out));
    return out;
}

// A column of values in memory, read as a listing's column is.
RowOrder::ColumnSource source(const std::vector<std::string>& values, bool parallel = false)
{
    RowOrder::ColumnSource s;
    s.rows = values.size();
    s.parallel = parallel;
    s.range = [&values](std::size_t first, std::size_t end, const RowOrder::RowMask* only,
                        const RowOrder::ColumnSource::Each& each) {
        for (std::size_t r = first; r < end; ++r)
            if ((!only || only->has(r)) && !each(r, values[r]))
                return;
    };
    return s;
}

std::vector<std::string> sorted(const std::vector<std::string>& values, bool descending = false)
{
    std::vector<std::string> out;
    for (std::uint32_t r : RowOrder::sortRows(source(values), descending))
        out.push_back(values[r]);
    return out;
}

std::vector<std::string> cps(std::initializer_list<const char*> utf8)
{
    std::vector<std::string> out;
    for (const char* s : utf8)
        out.push_back(cp(s));
    return out;
}

} // namespace

TEST(RowOrder, TextSortsInRussianOrderCaseAsideFirstWithYoAsYe)
{
    // Signs, digits, Latin, then Cyrillic; «ё» with «е» (after it only when
    // all else is equal), lower case before upper case only as a tie-break.
    const std::vector<std::string> expected =
        cps({"-1", "42", "apple", "Banana", "абрикос", "Абрикос", "еда", "ёж", "Ёж", "ежевика", "ёлка", "Ель", "Жук", "яблоко", "Яблоня"});
    std::vector<std::string> shuffled = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(sorted(shuffled), expected);
    }
    // «еж» and «ёж» differ only by «ё»: «е» first, whatever the case.
    EXPECT_LT(TextOrder::compareText(cp("Еж"), cp("ёж")), 0);
    EXPECT_LT(TextOrder::compareText(cp("ёж"), cp("Ёж")), 0);
    EXPECT_EQ(TextOrder::compareText(cp("ёж"), cp("ёж")), 0);
}

TEST(RowOrder, NumbersSortAsNumbersAndEmptyValuesLastInBothDirections)
{
    const std::vector<std::string> values = {"10", "", "-2,5", "3.25", "  ", "-10", "2,5", "0", "-0", "100"};
    EXPECT_EQ(sorted(values), (std::vector<std::string>{"-10", "-2,5", "0", "-0", "2,5", "3.25", "10", "100", "", "  "}));
    EXPECT_EQ(sorted(values, true), (std::vector<std::string>{"100", "10", "3.25", "2,5", "0", "-0", "-2,5", "-10", "", "  "}));

    // One value that is no number makes the column text: "10" before "9".
    EXPECT_EQ(sorted({"9", "10", "x"}), (std::vector<std::string>{"10", "9", "x"}));

    // Prices grouped in thousands by a blank or a no-break space are numbers too.
    EXPECT_EQ(sorted({"990", "1 250,00", "99,99", "89,90", "780", "12\xA0" "500,5", "1 250"}),
              (std::vector<std::string>{"89,90", "99,99", "780", "990", "1 250,00", "1 250", "12\xA0" "500,5"}));
    EXPECT_EQ(sorted({"990", "1 250,00", "99,99", "89,90"}, true),
              (std::vector<std::string>{"1 250,00", "990", "99,99", "89,90"}));

    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // The sort reads values by the one number rule (readNumber).
    for (const Case& c : std::initializer_list<Case>{{"12", true, 12}, {"-1,5", true, -1.5}, {" 0.25 ", true, 0.25},
                                                      {",5", false, 0}, {"7.", false, 0}, {"1,2,3", false, 0},
                                                      {"1e5", false, 0}, {"+3", false, 0}, {"-", false, 0},
                                                      {"1 000", true, 1000}, {"", false, 0}, {"-7", true, -7},
                                                      {"--7", false, 0}, {"7-", false, 0},
                                                      // whole numbers past 2^53 round to the nearest double
                                                      {"9007199254740993", true, 9007199254740993.0},
                                                      {"123456789012345678", true, 123456789012345678.0},
                                                      {"-1234567890123456789", true, -1234567890123456789.0}}) {
        SCOPED_TRACE(c.text);
        const std::optional<Number> n = readNumber(c.text);
        EXPECT_EQ(n.has_value(), c.number);
        if (c.number && n) {
            EXPECT_EQ(n->Value, c.value);
        }
    }
}

TEST(RowOrder, EqualValuesKeepListingOrderAndLongCommonStartsAreToldApart)
{
    // Values that share far more than one key part, with repeats and case
    // variants, against a stable sort by the full comparison; both directions,
    // in one thread and in parts.
    std::mt19937 random(11);
    const std::vector<std::string> stems = cps({"Товар номер ", "товар номер ", "Товар номер", "ТОВАР НОМЁР "});
    std::vector<std::string> values;
    for (int i = 0; i < 70000; ++i) {
        std::string v = stems[random() % stems.size()] + std::to_string(random() % 5000);
        if (random() % 50 == 0)
            v.clear();
        values.push_back(v);
    }
    for (bool descending : {false, true}) {
        std::vector<std::uint32_t> expected(values.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string& x = values[a];
            const std::string& y = values[b];
            if (x.empty() || y.empty())
                return !x.empty() && y.empty();
            const int c = TextOrder::compareText(x, y);
            return descending ? c > 0 : c < 0;
        });
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(std::to_string(descending) + std::to_string(parallel));
            const RowOrder::RowList order = RowOrder::sortRows(source(values, parallel), descending);
            EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.end()), expected);
        }
    }
}

TEST(RowOrder, ManyRandomValuesSortAsAStableSortInPartsAndInOneThread)
{
    // Enough rows for the sort's parts, its big buckets and big tied runs:
    // short texts over few characters (many ties and long common starts),
    // and numbers with repeats, each against a stable sort.
    std::mt19937 random(3);
    const std::vector<std::string> letters = cps({"а", "А", "е", "Е", "ё", "Ё", "ж", " ", "1", "z", "Z", "-"});
    std::vector<std::string> texts;
    std::vector<std::string> numbers;
    for (int i = 0; i < 150000; ++i) {
        std::string t;
        for (std::size_t k = random() % 19; k > 0; --k)
            t += letters[random() % letters.size()];
        texts.push_back(t);
        numbers.push_back(random() % 40 == 0 ? std::string() : std::to_string(static_cast<int>(random() % 13) - 6) + (random() % 2 ? ",5" : ""));
    }
    const auto check = [](const std::vector<std::string>& values, bool descending,
                          const std::function<int(const std::string&, const std::string&)>& compare) {
        std::vector<std::uint32_t> expected(values.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string_view x = trimView(values[a]);
            const std::string_view y = trimView(values[b]);
            if (x.empty() || y.empty())
                return !x.empty() && y.empty();
            const int c = compare(std::string(x), std::string(y));
            return descending ? c > 0 : c < 0;
        });
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(std::to_string(descending) + std::to_string(parallel));
            const RowOrder::RowList order = RowOrder::sortRows(source(values, parallel), descending);
            EXPECT_TRUE(std::vector<std::uint32_t>(order.begin(), order.end()) == expected);
        }
    };
    const auto byNumber = [](const std::string& a, const std::string& b) {
        const std::optional<Number> x = readNumber(a);
        const std::optional<Number> y = readNumber(b);
        EXPECT_TRUE(x && y);
        return x->Value < y->Value ? -1 : x->Value > y->Value ? 1 : 0;
    };
    for (bool descending : {false, true}) {
        check(texts, descending, TextOrder::compareText);
        check(numbers, descending, byNumber);
    }
}

TEST(RowOrder, MillionsOfNumbersSortAsAStableSortWhereTheFirstSplitRunsInParts)
{
    // Past four million rows the first split itself runs on all cores.
    const std::size_t n = (std::size_t(1) << 22) + 12345;
    std::vector<double> numbers(n);
    std::vector<bool> empty(n);
    std::mt19937 random(9);
    for (std::size_t r = 0; r < n; ++r) {
        empty[r] = random() % 50 == 0;
        numbers[r] = static_cast<int>(random() % 2001) - 1000 + (random() % 2 ? 0.5 : 0.0);
    }
    RowOrder::ColumnSource s;
    s.rows = n;
    s.parallel = true;
    s.range = [&](std::size_t first, std::size_t end, const RowOrder::RowMask* only,
                  const RowOrder::ColumnSource::Each& each) {
        char text[32];
        for (std::size_t r = first; r < end; ++r) {
            if (only && !only->has(r))
                continue;
            const int length = empty[r] ? 0 : std::snprintf(text, sizeof text, "%.1f", numbers[r]);
            if (!each(r, std::string_view(text, static_cast<std::size_t>(length))))
                return;
        }
    };
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        std::vector<std::uint32_t> expected(n);
        for (std::uint32_t i = 0; i < n; ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (empty[a] || empty[b])
                return !empty[a] && empty[b];
            return descending ? numbers[a] > numbers[b] : numbers[a] < numbers[b];
        });
        const RowOrder::RowList order = RowOrder::sortRows(s, descending);
        EXPECT_TRUE(std::vector<std::uint32_t>(order.begin(), order.end()) == expected);
    }
}

TEST(RowOrder, NumbersAlreadyInOrderOrInReverseSortAsAStableSortDoes)
{
    // A column in listing order needs no sort, one strictly in reverse only
    // its reversal; one that falls with repeats, or rises but for one row
    // at the end or one near a seam of the parts, goes through the sort. In
    // parts and in one thread, both directions, empty values among them.
    const std::size_t n = 200'003;
    const auto rising = [](std::size_t r) { return std::to_string(r / 3); };
    const auto falling = [n](std::size_t r) { return std::to_string(n - r); };
    const auto fallingRepeats = [n](std::size_t r) { return std::to_string((n - r) / 2); };
    const auto lastOut = [n](std::size_t r) { return r + 1 == n ? std::string("5") : std::to_string(r); };
    const auto seamOut = [n](std::size_t r) { return r == n / 2 + 1 ? std::string("7") : std::to_string(r); };
    const auto emptyLast = [n](std::size_t r) { return r + 10 >= n ? std::string() : std::to_string(r); };
    const std::pair<const char*, std::function<std::string(std::size_t)>> columns[] = {
        {"rising with repeats", rising}, {"strictly falling", falling}, {"falling with repeats", fallingRepeats},
        {"rising but the last", lastOut}, {"rising but one near a seam", seamOut}, {"rising, then empty", emptyLast},
    };
    for (const auto& [what, value] : columns) {
        std::vector<std::string> values(n);
        std::vector<long long> numbers(n);
        for (std::size_t r = 0; r < n; ++r) {
            values[r] = value(r);
            numbers[r] = values[r].empty() ? 0 : std::stoll(values[r]);
        }
        for (bool parallel : {false, true})
            for (bool descending : {false, true}) {
                SCOPED_TRACE(std::string(what) + (parallel ? ", in parts" : "") + (descending ? ", descending" : ""));
                std::vector<std::uint32_t> expected(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    expected[i] = i;
                std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                    if (values[a].empty() || values[b].empty())
                        return !values[a].empty() && values[b].empty();
                    return descending ? numbers[a] > numbers[b] : numbers[a] < numbers[b];
                });
                const RowOrder::RowList order = RowOrder::sortRows(source(values, parallel), descending);
                EXPECT_TRUE(std::vector<std::uint32_t>(order.begin(), order.end()) == expected);
            }
    }
}

class ListingViewTest : public OperationsFixture {
protected:
    void open(const std::vector<std::vector<std::string>>& records, const std::set<int>& deleted = {})
    {
        openMain(writeTable("t.qtb", tablefile::header({field("Name", 12), field("Price", 8)}), records, deleted));
        ws.ShowAll = true;
        ops.listAll();
    }
    // The rows as a scan (export, print) reads them.
    Rows scanned()
    {
        Rows out;
        view.Grid1.scanRows(1, view.Grid1.rowCount() - 1, [&](int, const std::vector<std::string_view>& cells) {
            out.emplace_back(cells.begin(), cells.end());
            return true;
        });
        return out;
    }
    std::vector<std::string> column(int c) { return ::column(view.Grid1, c); }
};

TEST_F(ListingViewTest, SortAndFilterCombineAndOutliveARelisting)
{
    open({{cp("ёлка"), "10"}, {cp("Ель"), "-2,5"}, {cp("арбуз"), ""}, {cp("ЕЖ"), "3.5"}, {"x", "1"}, {cp("Ёрш"), "7"}}, {5});
    GridData& g = view.Grid1;
    ASSERT_EQ(g.listedCount(), 5u);

    g.setSort(1, false);
    EXPECT_EQ(column(2), (std::vector<std::string>{"2", "4", "6", "1", "3"}));
    g.setSort(0, true);
    EXPECT_EQ(column(0), cps({"Ёрш", "Ель", "ёлка", "ЕЖ", "арбуз"}));
    EXPECT_EQ(scanned(), rows(g));
    // The record number column sorts as numbers.
    g.setSort(2, true);
    EXPECT_EQ(column(2), (std::vector<std::string>{"6", "4", "3", "2", "1"}));

    // Any cell, case aside: «е» in a name, or "5" in a price or a number.
    g.setSort(0, false);
    g.setFilter(cp("Е"));
    EXPECT_EQ(column(0), cps({"ЕЖ", "Ель"}));
    g.setFilter("5");
    EXPECT_EQ(column(2), (std::vector<std::string>{"4", "2"}));
    EXPECT_EQ(g.shownCount(), 2u);
    EXPECT_EQ(scanned(), rows(g));
    g.setFilter(cp("нет такого"));
    EXPECT_EQ(g.shownCount(), 0u);
    EXPECT_EQ(rows(g), (Rows{{"", "", ""}}));
    EXPECT_EQ(scanned(), rows(g));

    // A relisting (as after a save or a delete) keeps both.
    g.setFilter(cp("Ё"));
    ops.listAll();
    EXPECT_EQ(column(0), cps({"ёлка", "Ёрш"}));
    g.setCurrentRow(2);
    EXPECT_EQ(g.cell(g.currentRow(), 2), "6");

    // Clearing them gives back the listing; a table loaded anew starts without them.
    g.setFilter({});
    g.setSort(-1, false);
    EXPECT_EQ(column(2), (std::vector<std::string>{"1", "2", "3", "4", "6"}));
    g.setSort(0, false);
    g.setFilter("x");
    ASSERT_TRUE(ops.loadMainHeader(ws.MainTable.Path));
    EXPECT_EQ(g.sortColumn(), -1);
    EXPECT_EQ(g.filterText(), "");
}

TEST_F(ListingViewTest, TheBackgroundFilterGivesItsResultOnlyForTheListingItRead)
{
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back({i % 3 == 0 ? cp("Молоко") : cp("хлеб"), std::to_string(i)});
    open(records);
    GridData& g = view.Grid1;

    std::atomic<int> calls{0};
    ASSERT_TRUE(g.startFilter(cp("мол"), [&] { ++calls; }));
    // Running or finished, it waits until its result is taken.
    EXPECT_TRUE(g.filterPending());
    while (calls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g.filterPending());
    for (int i = 0; i < 500 && !g.finishFilter(cp("мол")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(g.filterPending());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(g.filterText(), cp("мол"));
    EXPECT_EQ(g.shownCount(), 1000u);

    // A relisting while it runs ends it: its result is never taken.
    ASSERT_TRUE(g.startFilter(cp("хлеб"), {}));
    ops.listAll();
    EXPECT_FALSE(g.filterPending());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(g.finishFilter(cp("хлеб")));
    EXPECT_EQ(g.shownCount(), 1000u);
}

TEST_F(ListingViewTest, ASortInTheBackgroundShowsTheOldOrderUntilTakenAndACancelKeepsIt)
{
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back({i % 3 == 0 ? cp("Молоко") : cp("хлеб"), std::to_string((i * 7) % 3000)});
    open(records);
    GridData& g = view.Grid1;
    const auto waitTaken = [&](const std::function<bool()>& take) {
        for (int i = 0; i < 500; ++i) {
            if (take())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const auto firstPrices = [&](int n) {
        std::vector<std::string> out;
        for (int r = 1; r <= n; ++r)
            out.emplace_back(g.cell(r, 1));
        return out;
    };

    // Sorted by price, descending, and narrowed to «мол» in one pass; every
    // reader sees the listing's order until the result is taken.
    std::atomic<int> calls{0};
    ASSERT_TRUE(g.startRowView(1, true, cp("мол"), {}, [&] { ++calls; }));
    EXPECT_EQ(g.wantedSortColumn(), 1);
    EXPECT_TRUE(g.wantedDescending());
    EXPECT_EQ(g.sortColumn(), -1);
    EXPECT_EQ(g.shownCount(), 3000u);
    EXPECT_EQ(firstPrices(3), (std::vector<std::string>{"0", "7", "14"}));
    ASSERT_TRUE(waitTaken([&] { return g.finishRowView(); }));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(g.sortColumn(), 1);
    EXPECT_TRUE(g.sortDescending());
    EXPECT_EQ(g.filterText(), cp("мол"));
    EXPECT_EQ(g.shownCount(), 1000u);
    // The records whose number is a multiple of three, by price as a number, largest first.
    EXPECT_EQ(firstPrices(3), (std::vector<std::string>{"2997", "2994", "2991"}));
    EXPECT_FALSE(g.sortWanted());

    // A pass ended by cancelRowView leaves the order shown and forgets the sort asked for.
    ASSERT_TRUE(g.startRowView(0, false, cp("мол"), {}, {}));
    EXPECT_TRUE(g.sortWanted());
    g.cancelRowView();
    EXPECT_FALSE(g.filterPending());
    EXPECT_FALSE(g.sortWanted());
    EXPECT_FALSE(g.finishRowView());
    EXPECT_EQ(g.sortColumn(), 1);
    EXPECT_EQ(firstPrices(3), (std::vector<std::string>{"2997", "2994", "2991"}));

    // A relisting ends the pass but keeps the sort asked for, to be asked again.
    ASSERT_TRUE(g.startRowView(-1, false, cp("хлеб"), {}, {}));
    ASSERT_TRUE(g.startRowView(1, false, {}, {}, {}));
    ops.listAll();
    EXPECT_FALSE(g.filterPending());
    EXPECT_TRUE(g.sortWanted());
    EXPECT_EQ(g.wantedSortColumn(), 1);
    EXPECT_FALSE(g.wantedDescending());
    EXPECT_EQ(g.sortColumn(), 1);
    ASSERT_TRUE(g.startFilter(cp("хлеб"), {}));
    ASSERT_TRUE(waitTaken([&] { return g.finishFilter(cp("хлеб")); }));
    EXPECT_FALSE(g.sortWanted());
    EXPECT_FALSE(g.sortDescending());
    EXPECT_EQ(g.shownCount(), 2000u);
    EXPECT_EQ(firstPrices(3), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(ListingViewTest, SelectionStatisticsOfAListingReadInFileOrderAgreeWithTheRowsShown)
{
    // Prices as numbers, decimals with a comma, text and empty values; every
    // 97th record deleted.
    std::vector<std::vector<std::string>> records;
    std::set<int> deleted;
    for (int i = 0; i < 3000; ++i) {
        const int v = (i * 7) % 3000;
        std::string price = i % 11 == 0 ? "" : i % 13 == 0 ? cp("нет") : i % 5 == 0 ? std::to_string(v) + ",5" : std::to_string(v);
        records.push_back({i % 3 == 0 ? cp("Молоко") : cp("хлеб"), price});
        if (i % 97 == 96)
            deleted.insert(i + 1);
    }
    open(records, deleted);
    GridData& g = view.Grid1;
    // The same figures from the cells as shown, one by one.
    const auto byCells = [&](int first, int last) {
        SelectionStatistics s;
        for (int r = first; r <= last; ++r)
            s.add(g.cell(r, 1));
        return s;
    };
    const auto same = [](const SelectionStatistics& a, const SelectionStatistics& b) {
        return a.Numbers == b.Numbers && a.Sum.value() == b.Sum.value() && a.Min == b.Min && a.Max == b.Max;
    };
    const auto waitFinished = [&] {
        for (int i = 0; i < 500; ++i) {
            if (std::optional<SelectionStatistics> s = g.finishStatistics())
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::optional<SelectionStatistics>();
    };
    const struct {
        const char* view;
        int sort;
        const char* filter;
    } views[] = {{"listing order", -1, ""}, {"by price, descending", 1, ""}, {"«мол», by name", 0, "мол"}};
    for (const auto& v : views) {
        g.setSort(v.sort, v.sort == 1);
        g.setFilter(cp(v.filter));
        const int rows = g.rowCount() - 1;
        ASSERT_GT(rows, 900) << v.view;
        // The whole column, a part of it, two rows, and rows past the last.
        for (const auto [first, last] : {std::pair{1, rows}, std::pair{17, rows - 250}, std::pair{5, 6}, std::pair{rows - 3, rows + 5}}) {
            const SelectionStatistics expected = byCells(first, std::min(last, rows));
            if (first == 1)
                EXPECT_GT(expected.Numbers, 500u) << v.view;
            EXPECT_TRUE(same(selectionStatistics(g, 1, first, last), expected)) << v.view << " " << first << ".." << last;
            std::atomic<int> calls{0};
            ASSERT_TRUE(g.startStatistics(1, first, last, [&] { ++calls; }));
            const std::optional<SelectionStatistics> background = waitFinished();
            ASSERT_TRUE(background) << v.view;
            EXPECT_TRUE(same(*background, expected)) << v.view << " " << first << ".." << last;
            EXPECT_EQ(calls.load(), 1);
        }
    }
    // A count ended, or ended by a relisting, gives nothing.
    ASSERT_TRUE(g.startStatistics(1, 1, 500, {}));
    g.cancelStatistics();
    EXPECT_FALSE(g.statisticsPending());
    EXPECT_FALSE(g.finishStatistics());
    ASSERT_TRUE(g.startStatistics(1, 1, 500, {}));
    ops.listAll();
    EXPECT_FALSE(g.statisticsPending());
    EXPECT_FALSE(g.finishStatistics());
}

TEST_F(ListingViewTest, TheFilterOnStoredBytesKeepsWhatAPlainDecodeKeeps)
{
    // Stored values of random bytes (case pairs, «ё»/«Ё», blanks, no-break
    // spaces, a control character, now and then a zero byte that ends the
    // item), in fields narrower and wider than a mask word, against the
    // cells as the grid decodes them.
    const std::string alphabet = "aAbB1 2\xA0\x01" "\xE0\xC0\xE5\xC5\xB8\xA8\xFF\xDF";
    const std::vector<int> widths = {3, 7, 20, 70};
    std::mt19937 random(5);
    std::string file(qtb::FileTag);
    for (const auto& d : tablefile::header({field("A", 3), field("B", 7), field("C", 20), field("D", 70)}))
        file += d.bytes();
    const int records = 3000;
    for (int n = 1; n <= records; ++n) {
        file += qtb::LiveTag;
        for (int w : widths) {
            std::string stored(static_cast<std::size_t>(w), ' ');
            const std::size_t length = random() % (static_cast<std::size_t>(w) + 1);
            for (std::size_t i = 0; i < length; ++i)
                stored[i] = random() % 200 == 0 ? '\0' : alphabet[random() % alphabet.size()];
            file += stored;
        }
        file += qtb::NumberTag;
        file += fitWidth(std::to_string(n), qtb::NumberWidth);
    }
    file += qtb::EndTag;
    const std::string path = dir.file("stored.qtb");
    TempDir::write(path, file);
    openMain(path);
    ws.ShowAll = true;
    ops.listAll();
    GridData& g = view.Grid1;
    ASSERT_EQ(g.listedCount(), static_cast<std::size_t>(records));
    const Rows cells = rows(g);

    // Pieces of the decoded cells in either case, and single characters.
    std::vector<std::string> needles = {" ", "\xA0", "\xB8", "\xA8", "\xE5", "1", "12", "a b", "\x01"};
    while (needles.size() < 300) {
        const auto& row = cells[random() % cells.size()];
        const std::string& cell = row[random() % (row.size() - 1)];
        if (cell.empty())
            continue;
        const std::size_t from = random() % cell.size();
        std::string piece = cell.substr(from, 1 + random() % 12);
        for (char& c : piece)
            if (random() % 2)
                c = static_cast<char>(TextOrder::upper(static_cast<unsigned char>(c)));
        needles.push_back(piece);
    }
    std::string scratch;
    for (const std::string& needle : needles) {
        SCOPED_TRACE(::testing::PrintToString(needle));
        const std::string lower = TextOrder::lowered(needle);
        std::vector<std::string> expected;
        for (const auto& row : cells)
            if (std::any_of(row.begin(), row.end(),
                            [&](const std::string& c) { return TextOrder::containsLowered(c, lower, scratch); }))
                expected.push_back(row.back());
        g.setFilter(needle);
        std::vector<std::string> shown;
        if (g.shownCount() > 0)
            shown = column(4);
        EXPECT_EQ(shown, expected);
    }
    g.setFilter({});

    // A column's «contains» box looks at the stored bytes the same way, «ё»
    // read as «е» besides: each field's box keeps what keeps() says of the
    // decoded cells.
    ColumnFilter::Scratch keeping;
    int tried = 0;
    for (const std::string& needle : needles) {
        const ColumnFilter f = ColumnFilter::parse(needle);
        if (f.containedText().empty())
            continue;
        ++tried;
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(::testing::PrintToString(needle) + " in column " + std::to_string(c));
            std::vector<std::string> expected;
            for (const auto& row : cells)
                if (f.keeps(row[static_cast<std::size_t>(c)], keeping))
                    expected.push_back(row.back());
            std::vector<std::string> entries(static_cast<std::size_t>(c) + 1);
            entries.back() = needle;
            g.setColumnFilters(entries);
            std::vector<std::string> shown;
            if (g.shownCount() > 0)
                shown = column(4);
            EXPECT_EQ(shown, expected);
        }
    }
    EXPECT_GT(tried, 200);

    // With the quick filter too, a row is shown when both keep it (the column
    // filters then drop rows from the quick filter's, rather than set their own).
    for (std::size_t k = 0; k + 1 < 40; k += 2) {
        const std::string quick = needles[k];
        const ColumnFilter f = ColumnFilter::parse(needles[k + 1]);
        const std::string lower = TextOrder::lowered(quick);
        for (int c : {1, 3}) {
            SCOPED_TRACE(::testing::PrintToString(quick) + " and " + ::testing::PrintToString(needles[k + 1]));
            std::vector<std::string> expected;
            for (const auto& row : cells)
                if (f.keeps(row[static_cast<std::size_t>(c)], keeping) &&
                    std::any_of(row.begin(), row.end(),
                                [&](const std::string& v) { return TextOrder::containsLowered(v, lower, scratch); }))
                    expected.push_back(row.back());
            std::vector<std::string> entries(static_cast<std::size_t>(c) + 1);
            entries.back() = needles[k + 1];
            g.setColumnFilters(entries);
            g.setFilter(quick);
            std::vector<std::string> shown;
            if (g.shownCount() > 0)
                shown = column(4);
            EXPECT_EQ(shown, expected);
            g.setFilter({});
        }
    }
}

TEST_F(ListingViewTest, AFilterOverABigSortedListingKeepsTheSortedOrder)
{
    // Enough rows for the sort, the filter and the gathering of the rows
    // shown to run in parts.
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 70000; ++i)
        records.push_back({cp(i % 3 ? "Молоко " : "молоко ") + std::to_string(i % 997), std::to_string(i % 13)});
    open(records);
    GridData& g = view.Grid1;
    g.setSort(0, true);
    const Rows sortedRows = rows(g);
    // In a price or a record number, so the rows shown lie all over the sorted order.
    const std::string needle = "77";
    std::string scratch;
    Rows expected;
    for (const auto& row : sortedRows)
        if (std::any_of(row.begin(), row.end(), [&](const std::string& c) {
                return TextOrder::containsLowered(c, TextOrder::lowered(needle), scratch);
            }))
            expected.push_back(row);
    ASSERT_GT(expected.size(), 1000u);
    g.setFilter(needle);
    EXPECT_EQ(rows(g), expected);
}
