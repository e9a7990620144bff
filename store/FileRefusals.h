#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The main window's refusals about table files and folders (Russian, UTF-8),
// worded here; the windows show them as they come.

// "Открыть", "Сжать" or "Изменить структуру" with no table picked in the list.
extern const char* const NoFileChosen;
// A drive whose root cannot be entered.
extern const char* const DriveNotReady;
// A table the list offered that could not be removed.
extern const char* const DeletionFailed;
// The folder of a table named on the command line, `folder` as the user sees it.
std::string folderUnreachable(std::string_view folder);

} // namespace morvane
