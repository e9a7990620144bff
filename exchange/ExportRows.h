#pragma once

#include "GridData.h"

namespace morvane::Export {

// The data rows a grid lists: all of them, but none when its one row is the
// empty row of a grid that lists nothing.
long long listedRows(const GridData& grid);

} // namespace morvane::Export
