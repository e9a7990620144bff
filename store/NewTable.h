#pragma once

#include "QtbFormat.h"
#include "Workspace.h"

#include <array>
#include <string>
#include <string_view>

namespace morvane {

// The entries of the new table structure dialog as Windows-1251 text, exactly
// as typed, and the rules that turn them into a new table file.
struct NewTable {
    bool Key = false; // field 1 is the key taken from a parent table
    std::array<bool, qtb::MaxFields> Used{true};
    std::array<std::string, qtb::MaxFields> Titles;
    std::array<std::string, qtb::MaxFields> Sizes;

    // The largest size of field 1.
    static constexpr long long MaxFirstSize = 70;

    // Refuses a name that is not a bare file name: a folder separator or a zero
    // byte would let the table land somewhere else. Returns the Russian (UTF-8)
    // sentence, or an empty text when the name can be used.
    static std::string nameRefusal(std::string_view nativeName);

    // The dialogs' other refusals (UTF-8), which they show as they come: no
    // name, no parent table chosen, a file of that name (`shownPath`, as the
    // user sees it) already there, and an entry holding `character`
    // (UTF-8), which Windows-1251 lacks. An entry is named as entryName says:
    // "Имя файла", "Заголовок поля N", "Длина поля N" (N counted from 1).
    static constexpr const char* NoName = "Не задано имя файла!";
    static constexpr const char* NoParent = "Родительский файл не выбран!";
    static std::string existingRefusal(std::string_view shownPath);
    enum class Entry { Name, Title, Size };
    static std::string entryName(Entry entry, int field = 0);
    static std::string unencodableRefusal(std::string_view entry, std::string_view character);

    // The checks of the fields, in the dialog's order: field 1's title and
    // size, then each ticked field's title and size, then the record length.
    // Returns the first refusal (UTF-8), or an empty text when the entries can
    // be written. A size of field 1 that is not an integer is no refusal but an
    // error: it throws StoreError(Number).
    std::string fieldsRefusal() const;

    // The eight descriptors: titles and sizes written as typed, not trimmed;
    // fields not in use too, with "*PL0".
    Header header() const;

    // Closes the main table's stream and creates the new table (321 bytes) at
    // `path`, held as the main table. If it cannot be written whole (a full
    // disk), no file is left behind and any earlier file of that name stays
    // as it was; the StoreError is passed on.
    static void create(Workspace& ws, const std::string& path, const Header& header);
};

} // namespace morvane
