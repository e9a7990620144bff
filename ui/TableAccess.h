#pragma once

#include "Table.h"

#include <optional>
#include <string>

class QWidget;

namespace morvane {

// How the table at `path` is to be opened: for writing when this user can,
// otherwise (another program holds it, or it may not be written) for viewing
// once the user agrees to. nullopt when the user declined.
std::optional<Table::Access> askTableAccess(QWidget* parent, const std::string& path);

} // namespace morvane
