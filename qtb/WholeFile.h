#pragma once

#include "FileStream.h"

#include <functional>
#include <string>

namespace morvane {

// How a whole new file takes its name.
enum class Taking {
    // Only a name no file has: looked at first, so that a taken name is
    // refused before the work, and taken in one step at the end, so that a
    // file made under that name meanwhile (by another program) is never
    // replaced. A new table, an import, a conversion, a repair.
    NewName,
    // Replaces an earlier file of that name, unless another stream holds it.
    // A symbolic link is written through to the file it points at and stays.
    Replace,
};

// Writes a whole new file under `name` (a new table, a conversion, a packed
// or repaired table, an export): `write` fills a part file beside it, which
// is made durable and then takes the name in one step. A failure or a stop
// at any point leaves no half-written file under that name and any earlier
// file of that name as it was. An earlier file's permissions carry over.
// Returns the new file, still held. Throws StoreError, naming `name` rather
// than the part file. `callerHolds`: the caller itself holds the file it
// replaces (a packed table), whose lock already keeps every other stream out.
FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write, Taking taking,
                          bool callerHolds = false);

// The same for a write that can be cancelled: when `write` returns false,
// nothing is renamed, the part file is removed and the result is false.
bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write,
                                   Taking taking = Taking::Replace);

// The file a name leads to: symbolic links followed to the file they point at.
std::string resolveLinks(std::string path);

// Keeps a true copy of the bytes of `held`, a file the caller holds so that
// nobody changes it meanwhile, under the name `backup`: written whole beside
// and then replacing an earlier file of that name. The name itself is
// replaced, never the file a link there points at, and an earlier backup that
// is a second name of `held` (a hard link) is replaced like any other.
// Throws StoreError.
void keepCopy(FileStream& held, const std::string& backup);

} // namespace morvane
