/*
 * Exercises a text grid in which row 0 is the header, data rows start at 1 and one data row
 * remains even after a reset or a smaller row count. Rows are built from the bottom: addRow opens
 * an empty last row and setLastRow fills it, so the two calls alternate. The tests then read cells
 * back after resizing, editing and bulk filling.
 */
#include "GridData.h"
#include "GridRows.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

using namespace morvane;

namespace {
// Adds before it fills, so on a new grid the initial data row stays empty above the appended ones.
void appendRow(GridData& g, std::vector<std::string_view> cells)
{
    g.addRow();
    g.setLastRow(cells.data(), static_cast<int>(cells.size()));
}
} // namespace

TEST(GridData, StartsAsTheDesignedGridWithOneEmptyDataRow)
{
    const GridData g;
    EXPECT_EQ(g.columnCount(), 7);
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.columnChars(6), 139 / 8.0); // 139 pixels at 8 a character
    EXPECT_EQ(g.currentRow(), 1);
    EXPECT_EQ(g.cell(1, 0), "");
}

TEST(GridData, RowsFillInOrderAndResetEmptiesEveryCell)
{
    GridData g(3);
    const std::string_view first[] = {"a", "b", "1"};
    // Row 1 already exists in a new grid; calling addRow first would leave it blank and shift each
    // expected value down.
    g.setLastRow(first, 3);
    appendRow(g, {"c", "", "2"});
    appendRow(g, {"e"}); // missing cells are empty
    EXPECT_EQ(g.rowCount(), 4);
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(column(g, 2), (std::vector<std::string>{"1", "2", ""}));
    EXPECT_EQ(g.cell(0, 0), ""); // the header row holds no cells
    // The last row here is 3, so row 9 shows that reading past the end gives an empty cell.
    EXPECT_EQ(g.cell(9, 0), "");

    g.setCurrentRow(3);
    g.reset();
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(column(g, 0), std::vector<std::string>{""});
    EXPECT_EQ(column(g, 2), std::vector<std::string>{""});
    EXPECT_EQ(g.currentRow(), 1);
}

TEST(GridData, CurrentRowFollowsARowCountThatDropsBelowIt)
{
    GridData g(2);
    for (int i = 0; i < 4; ++i)
        appendRow(g, {"x", std::to_string(i)});
    // One header, the untouched first data row and four appended rows make 6, so the last index is
    // 5.
    ASSERT_EQ(g.rowCount(), 6);
    g.setCurrentRow(5);
    // The revision has to grow even when the grid itself moves the current row, without a
    // setCurrentRow call.
    const auto moves = g.cursorRevision();
    g.removeLastRow();
    EXPECT_EQ(g.currentRow(), 4);
    EXPECT_GT(g.cursorRevision(), moves);
    g.setRowCount(3);
    EXPECT_EQ(g.currentRow(), 2);
    g.setRowCount(1); // never below the header and one data row
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.currentRow(), 1);
    g.removeLastRow();
    EXPECT_EQ(g.rowCount(), 2);

    g.setCurrentRow(40); // beyond the last row: the last row
    EXPECT_EQ(g.currentRow(), 1);
}

TEST(GridData, CellsKeepTheirPlacesWhenACellOrTheColumnCountChanges)
{
    GridData g(3);
    const std::string_view first[] = {"a1", "b1", "c1"};
    g.setLastRow(first, 3);
    appendRow(g, {"a2", "b2", "c2"});
    // Replacing two characters with twelve, then emptying a cell, checks that a change in length
    // leaves the neighbouring cells intact.
    g.setCell(1, 1, "longer value");
    g.setCell(2, 0, "");
    EXPECT_EQ(column(g, 1), (std::vector<std::string>{"longer value", "b2"}));
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"a1", ""}));
    EXPECT_EQ(column(g, 2), (std::vector<std::string>{"c1", "c2"}));

    g.setColumnCount(2);
    EXPECT_EQ(column(g, 1), (std::vector<std::string>{"longer value", "b2"}));
    g.setColumnCount(4);
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"a1", ""}));
    EXPECT_EQ(column(g, 3), (std::vector<std::string>{"", ""}));
    g.setHeader(3, "t");
    g.setColumnChars(3, 8.75);
    EXPECT_EQ(g.header(3), "t");
    EXPECT_EQ(g.columnChars(3), 8.75);
}

TEST(GridData, AMillionRowsFitInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's own bookkeeping grows with every allocation and would be
    // counted as the grid's; the plain build measures the grid.
    GTEST_SKIP() << "memory is measured without a sanitizer";
#endif
    // ru_maxrss is the process's peak, not its current use, so the difference shows only growth
    // beyond any earlier peak.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    GridData g(4);
    const std::string_view cells[] = {"1001", "nails", "12,5", "1"};
    g.setLastRow(cells, 4);
    for (int i = 1; i < 1'000'000; ++i) {
        g.addRow();
        g.setLastRow(cells, 4);
    }
    EXPECT_EQ(g.rowCount(), 1'000'001);
    EXPECT_EQ(g.cell(1'000'000, 1), "nails");
    EXPECT_EQ(g.cell(500'000, 3), "1");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // About 50 bytes a row (cell ends and bytes), not an object per cell.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100L * 1024) << "kilobytes";
}
