// The statistics of selected cells: only values the number rule takes count,
// the sum is exact, and the rows asked for bound what is read.
#include "GridData.h"
#include "SelectionStatistics.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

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

// Rows 1.. hold `values` in column 1, beside a text column 0.
GridData gridOf(const std::vector<std::string>& values)
{
    GridData g(2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            g.addRow();
        const std::string name = "r" + std::to_string(i + 1);
        const std::string_view cells[] = {name, values[i]};
        g.setLastRow(cells, 2);
    }
    return g;
}
} // namespace

TEST(SelectionStatistics, CountsSumsAndBoundsOnlyTheNumbers)
{
    const GridData g = gridOf({cp("1 250,00"), "0,1", "0.2", cp("нет"), "", "-3", "1e3", "12 34", "+5"});
    struct Case {
        int first, last;
        std::size_t numbers;
        double sum, min, max;
    };
    const Case cases[] = {
        {1, 9, 4, 1247.3, -3, 1250},
        {2, 3, 2, 0.3, 0.1, 0.2}, // exact: 0.1 + 0.2 is 0.3
        {4, 5, 0, 0, 0, 0},
        {6, 9, 1, -3, -3, -3},
        {1, 1, 1, 1250, 1250, 1250},
    };
    for (const Case& c : cases) {
        const SelectionStatistics s = selectionStatistics(g, 1, c.first, c.last);
        EXPECT_EQ(s.Numbers, c.numbers) << c.first << ".." << c.last;
        EXPECT_EQ(s.Sum.value(), c.sum) << c.first << ".." << c.last;
        if (c.numbers) {
            EXPECT_EQ(s.Min, c.min) << c.first << ".." << c.last;
            EXPECT_EQ(s.Max, c.max) << c.first << ".." << c.last;
            EXPECT_DOUBLE_EQ(s.mean(), c.sum / static_cast<double>(c.numbers));
        }
    }
    // The text column holds no number; a column past the last gives nothing.
    EXPECT_EQ(selectionStatistics(g, 0, 1, 9).Numbers, 0u);
    EXPECT_EQ(selectionStatistics(g, 2, 1, 9).Numbers, 0u);
}
