// The data view over a table open for viewing only (held by another program,
// or one this user may not write): everything that reads works, everything
// that writes is off.
#include "DataViewWindow.h"

#include "StringGrid.h"
#include "TableAccess.h"
#include "TableSession.h"
#include "Text.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace morvane {

bool DataViewWindow::viewing(Workspace::Slot s) const
{
    const TableSlot& slot = c_.ws.slot(s);
    return slot.File && slot.File->access() == Table::Access::View;
}

void DataViewWindow::applyViewing()
{
    if (plainTitle_.isEmpty())
        plainTitle_ = windowTitle();
    const bool main = viewing(Workspace::Slot::Main);
    const bool linked = viewing(Workspace::Slot::Linked);
    for (QPushButton* b : {addButton_, editButton_, deleteButton_})
        b->setEnabled(!main);
    for (QPushButton* b : {addLinkedButton_, editLinkedButton_, deleteLinkedButton_})
        b->setEnabled(!linked);
    for (StringGrid* grid : {mainGrid_, linkedGrid_})
        for (QAction* a : grid->actions())
            if (a->objectName() == QStringLiteral("actionRecall") || a->objectName() == QStringLiteral("actionReplace"))
                a->setEnabled(!(grid == mainGrid_ ? main : linked));
    // Nothing is saved while viewing, so the undo list stays empty; its
    // actions are off all the same.
    for (QAction* a : actions())
        if (a->objectName() == QStringLiteral("actionUndo") || a->objectName() == QStringLiteral("actionRedo"))
            if (main)
                a->setEnabled(false);
    setWindowTitle(main ? plainTitle_ + QStringLiteral(" — только просмотр") : plainTitle_);
}

std::optional<Table::Access> DataViewWindow::linkedAccess(const std::string& path)
{
    if (viewing(Workspace::Slot::Main))
        return Table::Access::View;
    // A file named as the main table, or the main table under another name,
    // is refused as such, not asked about: this copy holds it.
    const auto nameOf = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
    const std::string main = trim(c_.ws.MainTable.Path);
    const auto canonical = [](const std::string& p) {
        return QFileInfo(QFile::decodeName(QByteArray::fromStdString(p))).canonicalFilePath();
    };
    if (path.empty() || nameOf(path) == nameOf(main) || canonical(path) == canonical(main))
        return Table::Access::ReadWrite;
    return askTableAccess(this, path);
}

} // namespace morvane
