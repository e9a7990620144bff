#pragma once

#include "Workspace.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

// The conversion of a table of the older six-field layout into a new
// eight-field table: the six descriptors copied, two unused descriptors added
// for fields 7 and 8, the record area copied unchanged (unused fields take no
// bytes in records, so the records need no change).
namespace SixToEight {

// The name of the converted table: the part of the file name before the first
// lower-case "qtb", less the one character before it (the dot of "sklad.qtb"),
// then "8.qtb". Without such a part the name is "8.qtb". `fileName` is a native
// (UTF-8) name without folder; characters, not bytes, are counted.
std::string newName(std::string_view fileName);

// Closes the linked table's stream and converts the main table's stream into
// a new table at `targetPath`, which becomes the linked table's stream. The
// table is written beside the target and takes its name once whole, so a
// failed write (a full disk) leaves no new file and any earlier file of that
// name as it was; the StoreError is passed on. It takes only a name no file
// has (a file made meanwhile is never replaced) unless `replace` (the user
// agreed to replace the earlier file); a target held open by another stream
// is refused (StoreError(FileCreate)).
void convertInto(Workspace& ws, const std::string& targetPath, bool replace = false);

// The conversion's refusals (Russian, UTF-8), which the dialog shows as they
// come: no source named; a source that is no table of the six-field layout;
// a new table's path (`target`, as the user sees it) that names the source itself.
extern const char* const NoSource;
extern const char* const NotSixFields;
std::string sameFileRefusal(std::string_view target);

} // namespace SixToEight
} // namespace morvane
