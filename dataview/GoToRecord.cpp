// Going to a record by its number in a grid of the data view.
#include "GoToRecord.h"

#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "GridData.h"
#include "InputDialog.h"
#include "StringGrid.h"

#include <QAction>

namespace morvane {

// The action belongs to the grid, while the connection's context is `window`, so the handler stops
// being called once the window is gone. The handler leaves early on a cancelled dialog, on a bad
// number and on a record not shown, and in none of these cases does the current row change.
void addGoToRecord(QWidget* window, StringGrid* grid, std::function<void()> moved)
{
    auto* action = named(new QAction(QStringLiteral("Перейти к записи…"), grid), "actionGoToRecord");
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // The shortcut works only while the grid or a child of it has the focus, so several grids in
    // one window can each have their own Ctrl+G without ambiguity.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setToolTip(QStringLiteral("Перейти к записи по её номеру"));
    grid->addAction(action);
    QObject::connect(action, &QAction::triggered, window, [window, grid, moved = std::move(moved)] {
        guarded(window, [&] {
            const std::optional<QString> text =
                InputDialog::getText(window, QStringLiteral("Перейти к записи"), QStringLiteral("Номер записи:"));
            if (!text)
                return;
            bool ok = false;
            const long long number = text->trimmed().toLongLong(&ok);
            // Empty text, letters and a number too large for long long clear `ok`; 0 and negative
            // numbers parse but are refused by the second test. " 12 " is taken as 12.
            if (!ok || number < 1) {
                MessageBox::information(window, QString::fromUtf8(NoRecordNumber));
                return;
            }
            const int row = rowOfRecord(grid->grid(), number);
            if (row == 0) {
                MessageBox::information(window, QString::fromStdString(notShownRefusal(number)));
                return;
            }
            // The current row is set before `moved` runs, so that `moved` already finds the grid
            // on the new record.
            grid->grid().setCurrentRow(row);
            if (moved)
                moved();
            grid->sync();
            grid->scrollToRow(row);
            grid->setFocus(Qt::ShortcutFocusReason);
        });
    });
}

} // namespace morvane
