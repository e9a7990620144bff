#pragma once

#include "DataViewData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <array>
#include <functional>
#include <string>

namespace morvane {

// The record commands of the data view — add, edit and delete for the main
// table and for its linked twin, attaching a linked table — and the record
// editor's save. The twins share one code path; what sets them apart is
// written once, in the rules of each slot (RecordCommands.cpp).
//
// Every command reports a refusal through the message callback and throws
// StoreError for a file that cannot be opened, read or written and for a
// number that is not an integer; nothing is written before such a number is read.
class RecordCommands {
public:
    using Message = TableOperations::Message;
    using Texts = std::array<std::string, qtb::MaxFields>;

    RecordCommands(Workspace& ws, DataViewData& view, TableOperations& ops, Message message);

    // "Добавить": sets the EditModes and empties the values the editor starts
    // from. Returns true when the editor is to be prepared and shown.
    bool Add(Workspace::Slot s, const std::string& linkedFileBox);
    // "Редакт.": loads the values of the record in the current row of the
    // slot's grid. Returns true when the editor is to be prepared and shown.
    bool Edit(Workspace::Slot s, const std::string& linkedFileBox);
    // "Удалить": marks the record in the current row of the slot's grid deleted
    // and brings the grids up to date. `repaint` lets the window repaint
    // between the write and the relisting of the linked grid.
    void Delete(Workspace::Slot s, const std::string& linkedFileBox, const std::function<void()>& repaint);
    // "Взять", once the dialog has put its file name into the linked file box:
    // attaches the file when its key matches a field of the main table.
    // Returns false when the link was refused and the box is to be emptied;
    // an error (a file that cannot be opened, a header that cannot be loaded)
    // leaves no link either.
    bool Attach(const std::string& linkedFileBox);

    // "Сохранить": the editor's texts (Windows-1251) into Values of both
    // slots, the record appended or changed in place in the table whose
    // EditMode is 1 or 2, the grids refreshed, and both EditModes set to 0.
    // `repaint` lets the windows repaint between the write and the refresh.
    // A failure before the write leaves the file and the EditModes as they
    // were; once the record is written, the EditModes are 0 even if the
    // refresh fails, so a second save cannot write the record twice.
    void Save(const Texts& texts, const std::function<void()>& repaint = {});

    // The key the linked editor shows in its first row: the key of the first
    // record listed in the linked grid, or LinkValue when none is listed.
    std::string editorKey() const;

private:
    struct Rules;
    static const Rules& rules(Workspace::Slot s);

    bool linkedFileChosen(const Rules& r, const std::string& linkedFileBox);
    void setModes(Workspace::Slot s, EditKind mode);
    // The trimmed record number cell of the grid's current row.
    static std::string numberCell(const GridData& grid);
    void relistMain();

    Workspace& ws_;
    DataViewData& view_;
    TableOperations& ops_;
    Message message_;
};

} // namespace morvane
