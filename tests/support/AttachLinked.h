#pragma once

#include "TableOperations.h"
#include "Workspace.h"

#include <string>

// Attaches the child table `path` to the main table as the data view's
// "Взять" does once the link holds, and loads its header. Returns false, the
// link left off, when the child's key does not hold for the main table.
inline bool attachLinked(morvane::Workspace& ws, morvane::TableOperations& ops, const std::string& path)
{
    ws.LinkKeyTitle.clear();
    ws.LinkKeySize.clear();
    ops.attachLinkedTable(path);
    if (!ops.linkHolds())
        return false;
    ws.LinkOn = true;
    ops.loadLinkedHeader(path);
    return true;
}
