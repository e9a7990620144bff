// Editing in the cells of both grids of the data view: the editor the grid
// opens over a cell, and the save of that one field through the record save
// ("Сохранить"'s checks and write, one step on the undo list). A main
// record's key that its linked records carry is changed in them too, once
// the user agrees.
#include "DataViewWindow.h"

#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "SaveUndo.h"
#include "StringGrid.h"
#include "TableSession.h"
#include "Text.h"
#include "ValueChecks.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

namespace morvane {

void DataViewWindow::setUpCellEdit()
{
    for (const auto& [grid, s] :
         {std::pair{mainGrid_, Workspace::Slot::Main}, std::pair{linkedGrid_, Workspace::Slot::Linked}}) {
        grid->setCellEditing(
            [this, s = s](int row, int column, StringGrid::EditStart how) { return cellFieldSize(s, row, column, how == StringGrid::EditStart::Key); },
            [this, s = s](int row, int column, const QString& text) { return saveCell(s, row, column, text); });
        // While a cell is edited its row stays the record it showed: no
        // filter, sort or relisting of another program's writes moves the
        // rows (they run once the editor closes), as while a record command runs.
        connect(grid, &StringGrid::cellEditing, this, [this](bool open) {
            if (open)
                ++commandsRunning_;
            else if (--commandsRunning_ == 0)
                resumeFilters();
        });
        // The cell's editor and the record editor, from the keyboard and the
        // grid's context menu.
        auto* cell = named(new QAction(QStringLiteral("Изменить ячейку"), grid), "actionEditCell");
        cell->setShortcut(QKeySequence(Qt::Key_F2));
        cell->setShortcutContext(Qt::WidgetShortcut);
        cell->setToolTip(QStringLiteral("Изменить значение в ячейке (F2, Enter или двойной щелчок)"));
        connect(cell, &QAction::triggered, this,
                [grid = grid] { grid->editCurrentCell(StringGrid::EditStart::Key); });
        auto* record = named(new QAction(QStringLiteral("Изменить запись…"), grid), "actionEditRecord");
        record->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
        record->setShortcutContext(Qt::WidgetShortcut);
        record->setToolTip(QStringLiteral("Открыть запись в окне редактирования"));
        QPushButton* edit = grid == mainGrid_ ? editButton_ : editLinkedButton_;
        connect(record, &QAction::triggered, edit, &QPushButton::click);
        const QList<QAction*> before = grid->actions();
        grid->insertActions(before.isEmpty() ? nullptr : before.front(), {cell, record});
    }
}

std::optional<int> DataViewWindow::cellFieldSize(Workspace::Slot s, int row, int column, bool tell)
{
    // A table viewed only takes no edit in its cells.
    if (viewing(s))
        return std::nullopt;
    const GridData& grid = gridOf(s == Workspace::Slot::Main ? 0 : 1);
    const int last = grid.columnCount() - 1;
    // Neither the record number nor a linked record's key to its parent
    // (read-only in the record editor too) is the user's to change.
    if (column >= last || (s == Workspace::Slot::Linked && column == 0))
        return std::nullopt;
    if (trimView(grid.cell(row, last)).empty()) {
        if (tell)
            MessageBox::information(this, QStringLiteral("Нет записей для редактирования!"));
        return std::nullopt;
    }
    const TableSlot& slot = c_.ws.slot(s);
    const RecordLayout layout = slot.layout();
    if (!slot.File || column >= static_cast<int>(layout.Fields.size()))
        return std::nullopt;
    return static_cast<int>(toInt(slot.Sizes[layout.Fields[static_cast<std::size_t>(column)]]));
}

bool DataViewWindow::saveCell(Workspace::Slot s, int row, int column, const QString& text)
{
    bool closes = false;
    guarded(this, [&] {
        const OnExit sync([this] { c_.syncViews(); });
        runRecordCommand([&] { closes = saveCellNow(s, row, column, text); });
    });
    return closes;
}

bool DataViewWindow::saveCellNow(Workspace::Slot s, int row, int column, const QString& text)
{
    const TableSlot& slot = c_.ws.slot(s);
    const RecordLayout layout = slot.layout();
    if (column < 0 || column >= static_cast<int>(layout.Fields.size()))
        return true;
    const int field = layout.Fields[static_cast<std::size_t>(column)];
    // The field is named as the record editor names it: its title, or its number.
    QString title = fromCp1251(trim(slot.Titles[field]));
    if (title.isEmpty())
        title = QString::number(field + 1);
    const std::string name = title.toStdString();
    std::string bytes;
    if (!toCp1251(text, bytes)) {
        MessageBox::information(
            this, QString::fromStdString(unencodableRefusal(name, firstUnencodable(text).toStdString())));
        return false;
    }
    toTableForm(bytes);
    if (const std::string refusal = valueRefusal(name, bytes, toInt(slot.Sizes[field])); !refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(refusal));
        return false;
    }
    const GridData& grid = gridOf(s == Workspace::Slot::Main ? 0 : 1);
    const std::string shown(grid.cell(row, column));
    // The value as it stands: nothing to write.
    if (trimView(bytes) == trimView(shown))
        return true;
    std::optional<RecordCommands::CellEdit> cell =
        c_.records.BeginCellEdit(s, row, field, shown, std::move(bytes), linkedFileBox());
    if (!cell)
        return false;
    bool carry = false;
    if (cell->Key) {
        if (!cell->Key->Refusal.empty()) {
            MessageBox::information(this, QString::fromStdString(cell->Key->Refusal));
            return false;
        }
        switch (MessageBox::ask(this, linkedKeyQuestion(static_cast<long long>(cell->Key->Linked.size())))) {
        case MessageBox::Answer::Yes:
            carry = true;
            break;
        case MessageBox::Answer::No:
            // Nothing is written; the cell shows its value again.
            c_.ws.MainTable.EditMode = EditKind::None;
            c_.ws.LinkedTable.EditMode = EditKind::None;
            return true;
        case MessageBox::Answer::Cancel:
            return false;
        }
    }
    const OnExit after([this] { takePlaceAfter(); });
    try {
        c_.records.SaveCell(*cell, carry, [this] {
            c_.syncViews();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (...) {
        // Written, but not relisted: the editor closes all the same, and the
        // error is shown.
        if (cell->Edit.Written)
            QMetaObject::invokeMethod(s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_,
                                      [grid = s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_] { grid->cancelCellEdit(); },
                                      Qt::QueuedConnection);
        throw;
    }
    return true;
}

} // namespace morvane
