/*
 * Counts the rows below title row 0, taking a single row whose cells are all empty as none.
 */
#include "ExportRows.h"

namespace morvane::Export {

long long listedRows(const GridData& grid)
{
    const long long rows = grid.rowCount() - 1;
    if (rows == 1) {
        for (int c = 0; c < grid.columnCount(); ++c)
            if (!grid.cell(1, c).empty())
                return 1;
        return 0;
    }
    return rows;
}

} // namespace morvane::Export
