#pragma once

#include "Number.h"

#include <cstddef>

namespace morvane {

class GridData;

// What the status line says of the cells selected in one column: how many
// of them are numbers (by the one number rule of readNumber), their sum
// (exact as NumberSum adds), smallest and largest. Other values are left out.
struct SelectionStatistics {
    std::size_t Numbers = 0;
    NumberSum Sum;
    double Min = 0;
    double Max = 0;
    double mean() const { return Numbers ? Sum.value() / static_cast<double>(Numbers) : 0; }
};

// The statistics of column `column` in data rows first..last (from 1, as
// shown) of `grid`, read in large sequential reads.
SelectionStatistics selectionStatistics(const GridData& grid, int column, int first, int last);

} // namespace morvane
