// The data view's watch over the tables it lists: a table cut short by
// another program is noticed and listed again.
#include "DataViewWindow.h"

#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "GridData.h"
#include "TableSession.h"

#include <QApplication>
#include <QTimer>
#include <QUndoStack>

namespace morvane {

void DataViewWindow::setUpTableWatch()
{
    auto* watch = new QTimer(this);
    watch->setInterval(TableSizeCheck);
    connect(watch, &QTimer::timeout, this, [this] {
        if (!following_)
            return;
        // A failure is told once; the watch then rests until the window
        // shows a table again.
        bool failed = false;
        guarded(this, [&] {
            try {
                if (checkTableSizes())
                    seen_ = seenNow();
                else
                    followHolder();
            } catch (...) {
                failed = true;
                throw;
            }
        });
        if (failed)
            following_ = false;
    });
    watch->start();
}

bool DataViewWindow::checkTableSizes()
{
    // Not under a command, a dialog of its own or the editor: the rows they
    // act on stay as they are until the window is in use again.
    if (!isVisible() || commandsRunning_ > 0 || QApplication::activeModalWidget() != this)
        return false;
    // A grid lists its records in file order: once the file ends before
    // its last listed record does, the grid shows records the file no
    // longer holds.
    bool shrunk = false;
    const std::pair<Workspace::Slot, const GridData*> grids[] = {{Workspace::Slot::Main, &c_.view.Grid1},
                                                                 {Workspace::Slot::Linked, &c_.view.Grid2}};
    for (const auto& [s, grid] : grids) {
        const TableSlot& slot = c_.ws.slot(s);
        const TableRows* rows = grid->listed();
        if (!slot.File || !rows || rows->size() == 0)
            continue;
        // One fstat: the size of the file the slot holds open.
        const std::int64_t size = const_cast<TableSlot&>(slot).File->stream().size();
        if (size < rows->offset(rows->size() - 1) + slot.RecordLength)
            shrunk = true;
    }
    if (!shrunk)
        return false;
    // What this program wrote into the records may be gone: nothing of it is undone.
    undo_->clear();
    const OnExit sync([this] { c_.syncViews(); });
    relistPlace(c_.ws, c_.view, c_.ops, placeShown(c_.ws, c_.view));
    return true;
}

} // namespace morvane
