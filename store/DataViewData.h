#pragma once

#include "GridData.h"

#include <cstdint>

namespace morvane {

// What the table operations write into the data view: the search mode, its
// two grids, and a count of the headers loaded into each slot, so the data
// view knows when to name the file and list the columns anew from the
// Workspace. The data view window shows this; no table operation touches a widget.
struct DataViewData {
    enum class SearchMode { Contains, Equals }; // "содержит", "равно"

    std::uint64_t MainHeaderRevision = 0;   // grows when the main table's header is loaded
    std::uint64_t LinkedHeaderRevision = 0; // grows when the linked table's header is loaded
    SearchMode Mode = SearchMode::Contains;
    GridData Grid1; // the main grid
    GridData Grid2; // the linked grid
};

} // namespace morvane
