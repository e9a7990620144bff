#pragma once

#include "DataViewData.h"
#include "QtbFile.h"
#include "Workspace.h"

#include <functional>
#include <string>

namespace morvane {

// The table operations of the main window: they read table headers and list
// records into the data view's grids. They take no arguments beyond what a
// caller names, report through Workspace::Success and the message callback,
// and throw StoreError for files that cannot be opened and malformed numbers.
class TableOperations {
public:
    // Shows one Russian sentence (UTF-8) in a modal message box.
    using Message = std::function<void(const std::string&)>;

    TableOperations(Workspace& ws, DataViewData& view, Message message)
        : ws_(ws), view_(view), message_(std::move(message))
    {
    }

    // Loads the main table's header from MainTable.Path.
    void TableZAG() { loadHeader(Workspace::Slot::Main); }
    // Loads the linked table's header from LinkedTable.Path.
    void TableZAG2() { loadHeader(Workspace::Slot::Linked); }
    // Reads the descriptors and the key of the file named in the linked file box.
    void TableStruct2(const std::string& linkedFileBox);
    // Lists the in-use fields of a parent table in the structure dialog's list.
    // Returns false when no parent file is named.
    bool TableStruct(const std::string& parentPath, GridData& list);

    void TableBrowse();
    void TableSelect();
    void TableSelect2();
    void Nitka();

    // Whether a linked key matches one of the main table's eight descriptors,
    // in use or not, by trimmed title and size.
    bool linkHolds() const;

private:
    void loadHeader(Workspace::Slot s);
    void setColumns(GridData& grid, const TableSlot& slot, std::vector<std::string>& list, bool numberEntry);

    Workspace& ws_;
    DataViewData& view_;
    Message message_;
};

// "Это не QTB формат!"
extern const char* const NotQtbMessage;

// Column width in pixels: 8 per character of the larger of size and trimmed title.
int columnWidth(const std::string& title, const std::string& size);

// The file name part of a path, without folders.
std::string fileNamePart(const std::string& path);

} // namespace morvane
