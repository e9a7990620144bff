#pragma once

#include "Number.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvane {

class GridData;
class TableRows;
struct RowSelection;

// What the status line says of the cells selected in one column: how many
// of them are numbers (by the one number rule of readNumber), their sum
// (exact as NumberSum adds), smallest and largest. Other values are left out.
struct SelectionStatistics {
    std::size_t Numbers = 0;
    NumberSum Sum;
    double Min = 0;
    double Max = 0;
    double mean() const { return Numbers ? Sum.value() / static_cast<double>(Numbers) : 0; }
    // Counts `value` in when it is a number.
    void add(std::string_view value);
    // Counts in what `other` counted.
    void add(const SelectionStatistics& other);
};

// The statistics of column `column` in data rows first..last (from 1, as
// shown) of `grid`: a listing's records read in file order on all cores
// (the order shown does not change them), other grids cell by cell.
SelectionStatistics selectionStatistics(const GridData& grid, int column, int first, int last);

// The statistics of column `column` of the listed records `which` of
// `rows` (its list sorted first), read in file order on all cores; ends
// early once `cancel` is set, counting the rows read in `read`.
SelectionStatistics statisticsOf(const TableRows& rows, int column, RowSelection& which,
                                 const std::atomic<bool>* cancel = nullptr, std::atomic<std::uint64_t>* read = nullptr);

} // namespace morvane
