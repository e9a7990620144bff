#pragma once

#include "FileStream.h"

#include <functional>
#include <string>

namespace morvane {

// Writes a whole new file under `name` (a new table, a conversion, a packed
// or repaired table, a backup): `write` fills a part file beside it, which is
// made durable and then takes the name in one step. A failure or a stop at
// any point leaves no half-written file under that name and any earlier file
// of that name as it was; a file of that name held open by another stream is
// never replaced. A symbolic link is written through to the file it points
// at, and an earlier file's permissions carry over. Returns the new file,
// still held. Throws StoreError, naming `name` rather than the part file.
// `callerHolds`: the caller itself holds the file it replaces (a packed
// table), whose lock already keeps every other stream out.
FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write,
                          bool callerHolds = false);

// The same for a write that can be cancelled: when `write` returns false,
// nothing is renamed, the part file is removed and the result is false.
bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write);

} // namespace morvane
