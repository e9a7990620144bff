/*
 * Names the eight-field copy of a table, makes it from the main table's stream and puts it in the
 * workspace's linked slot.
 */
#include "SixToEight.h"


namespace morvane::SixToEight {

std::string newName(std::string_view fileName)
{
    const std::size_t at = fileName.find("qtb");
    // In "sklad.qtb" the match is at 6, so keep becomes 5 and the result is "sklad8.qtb"; a match
    // at 0 keeps nothing.
    std::size_t keep = 0;
    if (at != std::string_view::npos && at > 0) {
        // Step back over one whole character: its UTF-8 continuation bytes and its lead byte.
        keep = at - 1;
        while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return std::string(fileName.substr(0, keep)) + "8.qtb";
}

void convertInto(Workspace& ws, const std::string& targetPath, bool replace)
{
    // The linked stream may hold the target itself, and an open target is refused, so it closes
    // first.
    ws.closeLinked();
    ws.hold(Workspace::Slot::Linked,
            Table::convertSixField(ws.MainTable.table(), targetPath, replace ? Taking::Replace : Taking::NewName));
}

const char* const NoSource = "Файл не выбран!";
const char* const NotSixFields = "Эта структура имеет больше 6-ти полей или не QTB формат!";

std::string sameFileRefusal(std::string_view target)
{
    return "Файл " + std::string(target) + " — это сам исходный файл: преобразование невозможно!";
}

} // namespace morvane::SixToEight
