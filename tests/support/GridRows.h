#pragma once

#include "GridData.h"

#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::string>>;

// The data rows of a grid, cell by cell.
inline Rows rows(const morvane::GridData& g)
{
    Rows out;
    for (int r = 1; r < g.rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < g.columnCount(); ++c)
            row.emplace_back(g.cell(r, c));
        out.push_back(row);
    }
    return out;
}

// The data cells of one column of a grid, top to bottom.
inline std::vector<std::string> column(const morvane::GridData& g, int c)
{
    std::vector<std::string> out;
    for (int r = 1; r < g.rowCount(); ++r)
        out.emplace_back(g.cell(r, c));
    return out;
}

// The record number column (the last) of the data rows.
inline std::vector<std::string> numbers(const morvane::GridData& g)
{
    return column(g, g.columnCount() - 1);
}
