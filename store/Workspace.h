#pragma once

#include "QtbFormat.h"
#include "Table.h"
#include "TableRows.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// What a record command did with a table (a slot's EditMode), and what a
// RecordEdit asks the editor's save for (Add or Edit).
enum class EditKind { None, Add, Edit, Delete };

// One open table: its path, its decoded header, the values of the record being
// added or edited, and the table held open.
struct TableSlot {
    using Texts = std::array<std::string, qtb::MaxFields>;

    std::string Path;
    int FieldsInUse = 0;
    // Titles as read, 30 characters with their blanks. The main slot holds the
    // record number title as a ninth entry.
    std::array<std::string, qtb::MaxFields + 1> Titles;
    Texts Sizes;      // size texts as read, 4 characters with their blanks
    Texts InUse;      // "1" or "0"
    Texts Values;     // the record editor's input and output
    EditKind EditMode = EditKind::None;  // what the last record command did with this table;
                                         // None again once a save has written
    int RecordLength = 0;
    std::optional<Table> File; // the table held open for this slot
    // Ties the listings read from File to it while it is held.
    std::shared_ptr<TableTie> Tie;

    TableSlot() = default;
    TableSlot(const TableSlot&) = delete;
    TableSlot& operator=(const TableSlot&) = delete;
    ~TableSlot();

    // Whether the slot holds its table open.
    bool StreamOpen() const { return File.has_value(); }

    // The in-use fields and their widths as this slot's header describes them.
    RecordLayout layout() const;
    std::array<std::string, qtb::MaxFields> titles8() const;
    // The titles of the fields in use, as read, in field order.
    std::vector<std::string> titlesInUse() const;
    // The open table; throws StoreError(FileOpen) when none is open.
    Table& table();
    FileStream& stream() { return table().stream(); }
    // An empty listing of the held table's records (throws as table() does).
    std::unique_ptr<TableRows> listing(const RecordLayout& layout);
    // Lets the held table go; the listings on it keep what they can.
    void release();
};

// The program's one shared working state. The forms and the table operations
// all read and write the same instance; none receives a copy.
struct Workspace {
    enum class Slot { Main, Linked };

    TableSlot MainTable;   // the table opened from the main window
    TableSlot LinkedTable; // the child table attached in the data view
    int SavedRow = 0;      // the main grid's row a delete started from
    long long ListedCount = 0; // records the last main listing listed
    std::string SearchColumn;  // the current search: trimmed column title ...
    std::string SearchValue;   // ... and trimmed value
    bool ShowAll = false;      // "Показать все" listed the main table last
    std::string LinkKeyTitle;  // the linked table's key field: title ...
    std::string LinkKeySize;   // ... and size, as read
    std::string LinkColumn;    // the main grid's column the link follows
    std::string LinkValue;     // the key value the linked grid lists
    int MaxFields = 0;
    bool LinkOn = false;       // a linked table is attached

    Workspace();

    TableSlot& slot(Slot s) { return s == Slot::Main ? MainTable : LinkedTable; }
    TableSlot& other(Slot s) { return s == Slot::Main ? LinkedTable : MainTable; }

    // Closes a slot's stream if one is open.
    void closeSlot(Slot s);
    void closeMain() { closeSlot(Slot::Main); }
    void closeLinked() { closeSlot(Slot::Linked); }

    // The table at `path`, held in the slot: the one the slot holds when it
    // holds that file with the access asked for, otherwise it is closed and
    // `path` opened into the slot.
    Table& openStream(Slot s, const std::string& path, Table::Access access = Table::Access::ReadWrite);
    // Closes the slot's table, then holds `table` in it.
    Table& hold(Slot s, Table table);
};

} // namespace morvane
