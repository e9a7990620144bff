#pragma once

#include <string>

namespace morvane {

// Deletes the table file at `path` while holding it, so no other stream of this
// program or of another running copy can take the table between the test and
// the removal. False when another stream holds it, the file is gone or it
// cannot be removed; nothing is changed then.
bool removeTable(const std::string& path);

} // namespace morvane
