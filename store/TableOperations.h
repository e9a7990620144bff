#pragma once

#include "DataViewData.h"
#include "QtbFile.h"
#include "Workspace.h"

#include <functional>
#include <string>

namespace morvane {

// How this user can open the table at `path` now: for writing, or only for
// viewing, because another program holds it or it may not be written
// (permissions, a read-only medium, an immutable file).
enum class TableReach { Writable, HeldElsewhere, ReadOnly };
TableReach tableReach(const std::string& path);

// What TableStruct made of the parent file named.
enum class ParentList { NotNamed, NotQtb, Listed };

// The table operations of the main window: they read table headers and list
// records into the data view's grids. A refusal is shown through the message
// callback and returned as a result; a file that cannot be opened or read and
// a malformed number throw StoreError, which the forms show in their one
// error box.
class TableOperations {
public:
    // Shows one Russian sentence (UTF-8) in a modal message box.
    using Message = std::function<void(const std::string&)>;

    TableOperations(Workspace& ws, DataViewData& view, Message message)
        : ws_(ws), view_(view), message_(std::move(message))
    {
    }

    // Holds the table at `path` as the main table and loads its header into
    // the main slot, which records the path in MainTable.Path first; false
    // when the file is no QTB table ("Это не QTB формат!" shown). With
    // Access::View the table is held for reading only: a viewer that may not
    // write it reads it all the same.
    bool loadMainHeader(const std::string& path, Table::Access access = Table::Access::ReadWrite)
    {
        return loadHeader(Workspace::Slot::Main, path, access);
    }
    // The same for the linked table, recorded in LinkedTable.Path.
    bool loadLinkedHeader(const std::string& path, Table::Access access = Table::Access::ReadWrite)
    {
        return loadHeader(Workspace::Slot::Linked, path, access);
    }
    // Reads the descriptors and the key of the file named in the linked file
    // box; false when it was refused (the main table's name, no QTB table).
    bool attachLinkedTable(const std::string& linkedFileBox, Table::Access access = Table::Access::ReadWrite);
    // Lists the in-use fields of a parent table in the structure dialog's list.
    ParentList TableStruct(const std::string& parentPath, GridData& list);

    // Lists every live record of the main table into the main grid.
    void listAll();
    // Lists the main records whose `column` holds `value` (or equals it, as
    // `mode` says) into the main grid, and records that search in the
    // Workspace (SearchColumn, SearchValue) as the one the grid shows.
    void listFound(std::string column, std::string value, DataViewData::SearchMode mode);
    // Lists the main grid again by the search it shows.
    void relistFound() { listFound(ws_.SearchColumn, ws_.SearchValue, view_.Mode); }
    // Lists the linked records whose key is LinkValue into the linked grid.
    void listLinked();
    // Follows the main grid's current row into the linked grid.
    void listLinkedForCurrentRow();

    // Whether a linked key matches one of the main table's eight descriptors,
    // in use or not, by trimmed title and size.
    bool linkHolds() const;

    // Where what opening a table found beside it goes (a write cut short
    // that was rolled back, a journal set aside): the message callback
    // unless set otherwise. No refusal: the operation goes on.
    void setNotice(Message notice) { notice_ = std::move(notice); }

private:
    bool loadHeader(Workspace::Slot s, const std::string& path, Table::Access access);
    // Workspace::openStream, telling what opening the table found.
    Table& openStream(Workspace::Slot s, const std::string& path, Table::Access access = Table::Access::ReadWrite);
    void setColumns(GridData& grid, const TableSlot& slot);

    Workspace& ws_;
    DataViewData& view_;
    Message message_;
    Message notice_;
};

// "Это не QTB формат!"
extern const char* const NotQtbMessage;

// How many characters a listing's column is wide: the larger of the field's size and its trimmed title.
int columnChars(const std::string& title, const std::string& size);

// The file name part of a path, without folders.
std::string fileNamePart(const std::string& path);

} // namespace morvane
