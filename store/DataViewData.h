#pragma once

#include "GridData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// What the table operations write into the data view: its file caption, its
// two column lists, the search mode and its two grids. The data view window
// shows this; no table operation touches a widget.
struct DataViewData {
    enum class SearchMode { Contains, Equals }; // "содержит", "равно"

    std::string FileCaption = "Файл:"; // UTF-8: it is built from a path
    std::vector<std::string> SearchColumns; // ComboBox1: titles as read (Windows-1251)
    std::vector<std::string> SumColumns;    // ComboBox2: titles as read (Windows-1251)
    std::uint64_t ListsRevision = 0;        // grows when the caption or the search column list change
    std::uint64_t SumColumnsRevision = 0;   // grows when the sum column list changes
    SearchMode Mode = SearchMode::Contains;
    GridData Grid1; // the main grid
    GridData Grid2; // the linked grid
};

} // namespace morvane
