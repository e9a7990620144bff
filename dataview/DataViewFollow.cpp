// The data view follows what another program writes to its main table (an
// append, an edit, a delete, a pack or a change of structure that replaced
// the file): a cheap look at the file's size and time of change once a
// second, which also sees writes made from another machine on a network
// share, where change notices do not come; on a change the grids list again
// what they listed, with their sort, filters and rows.
#include "DataViewWindow.h"

#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "StringGrid.h"
#include "TableSession.h"

#include <QApplication>
#include <QLabel>
#include <QUndoStack>

namespace morvane {

std::optional<DataViewWindow::Seen> DataViewWindow::seenNow()
{
    TableSlot& main = c_.ws.MainTable;
    if (!main.File)
        return std::nullopt;
    return Seen{main.File->stream().stamp(), main.File->writeCount(), &*main.File};
}

void DataViewWindow::followHolder()
{
    TableSlot& main = c_.ws.MainTable;
    // Not while a question, the editor, a cell's editor or a command of this
    // window is under way: the rows the user works on stay where they are.
    if (!following_ || !isVisible() || commandsRunning_ > 0 || QApplication::activeModalWidget() != this ||
        !main.File || mainGrid_->isEditingCell() || linkedGrid_->isEditingCell())
        return;
    const Seen now = *seenNow();
    const bool replaced = !main.File->stream().isStillAtPath();
    if (!seen_ || seen_->table != now.table || seen_->writes != now.writes) {
        // A table newly held, or one this copy wrote itself.
        seen_ = now;
        return;
    }
    if (seen_->stamp == now.stamp && !replaced)
        return;
    const ListingPlace place = placeShown(c_.ws, c_.view);
    if (replaced) {
        // Another program put a new file under the name (a pack, a change
        // of structure): a viewer reads that one from now on. A table this
        // copy holds for writing is never replaced so; its writes refuse.
        if (main.File->access() != Table::Access::View)
            return;
        const std::string path = main.Path;
        c_.ws.closeMain();
        if (!c_.ops.loadMainHeader(path, Table::Access::View))
            return;
    }
    // A table cut short may have lost what this copy wrote: nothing of it is undone.
    if (now.stamp.size < seen_->stamp.size)
        undo_->clear();
    seen_ = seenNow();
    {
        const OnExit sync([this] { c_.syncViews(); });
        relistPlace(c_.ws, c_.view, c_.ops, place);
    }
    statusLine_->setText(QStringLiteral("Таблица изменена другой программой — список обновлён"));
}

} // namespace morvane
