/*
 * Defines the fixed refusal texts and sets a caller's folder name into the one that needs it.
 */
#include "FileRefusals.h"

namespace morvane {

const char* const NoFileChosen = "Не выбран файл!";
const char* const DriveNotReady = "Устройство не готово!";
const char* const DeletionFailed = "Удаление не удалось";

std::string folderUnreachable(std::string_view folder)
{
    return "Папка " + std::string(folder) + " недоступна!";
}

} // namespace morvane
