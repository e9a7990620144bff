#include "DataViewCommands.h"

#include "RegionalNumber.h"
#include "Text.h"

#include <cmath>

namespace morvane {

void showAll(Workspace& ws, TableOperations& ops)
{
    ws.ShowAll = true;
    ops.listAll();
    ops.listLinkedForCurrentRow();
}

SearchRefusal checkSearch(Workspace& ws, std::string_view column, std::string_view value)
{
    ws.ShowAll = false;
    if (trimView(column).empty())
        return SearchRefusal::NoColumn;
    if (trimView(value).empty())
        return SearchRefusal::NoValue;
    return SearchRefusal::None;
}

void search(Workspace& ws, DataViewData& view, TableOperations& ops, std::string_view column,
            std::string_view value)
{
    ws.LinkValue.clear();
    view.Grid2.reset();
    ops.listFound(trim(column), trim(value), view.Mode);
    // A search on the link column lists the linked records of its last match;
    // only while a linked table is attached, so a key read from a refused file
    // never opens a file that is not the attached one.
    if (!ws.LinkValue.empty() && ws.LinkOn) {
        ws.LinkColumn = trim(ws.LinkKeyTitle);
        ops.listLinked();
    }
    ops.listLinkedForCurrentRow();
}

void toggleMode(DataViewData& view)
{
    view.Mode = view.Mode == DataViewData::SearchMode::Contains ? DataViewData::SearchMode::Equals
                                                                : DataViewData::SearchMode::Contains;
}

std::optional<std::string> sumColumn(const GridData& grid, int column, char decimalSeparator)
{
    if (column < 0 || column >= grid.columnCount())
        return std::nullopt;
    double total = 0;
    for (int r = 1; r < grid.rowCount(); ++r) {
        double value = 0;
        if (!parseRegionalNumber(grid.cell(r, column), decimalSeparator, value))
            return std::nullopt;
        total += value;
        if (!std::isfinite(total))
            return std::nullopt;
    }
    return formatGeneral(total, decimalSeparator);
}

} // namespace morvane
