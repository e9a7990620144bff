#include "SelectionStatistics.h"

#include "GridData.h"

namespace morvane {

SelectionStatistics selectionStatistics(const GridData& grid, int column, int first, int last)
{
    SelectionStatistics s;
    if (column < 0 || column >= grid.columnCount())
        return s;
    grid.scanRows(first, last, [&](int, const std::vector<std::string_view>& cells) {
        const std::optional<Number> n = readNumber(cells[static_cast<std::size_t>(column)]);
        if (!n)
            return true;
        s.Sum.add(*n);
        if (s.Numbers == 0 || n->Value < s.Min)
            s.Min = n->Value;
        if (s.Numbers == 0 || n->Value > s.Max)
            s.Max = n->Value;
        ++s.Numbers;
        return true;
    });
    return s;
}

} // namespace morvane
