#pragma once

#include "GridData.h"

#include <cstdint>
#include <string>

namespace morvane {

// What the main grid lists: as a relisting's order, what to list after a
// write; as the data view's record, what the last listing listed.
struct MainListing {
    enum class Kind {
        Kept,    // the rows it lists stay, the written one included (as a record: nothing listed)
        All,     // every live record
        Found,   // the records a search finds, in the search mode shown
        Saved,   // the record a save wrote, alone by its number (as a search by number in the mode shown)
        Emptied, // nothing: the table was let go (the linked grid is emptied too)
    };
    Kind What = Kind::Kept;
    std::string Column; // Found, Saved: the trimmed column title ...
    std::string Value;  // ... and the trimmed value

    bool operator==(const MainListing&) const = default;
};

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
    MainListing MainListed; // what the main grid lists: set by every listing of it
    GridData Grid2; // the linked grid
};

} // namespace morvane
