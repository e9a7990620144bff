// «Заменить…» in the data view: find a text in one column of the rows a grid
// shows, go from one row holding it to the next, and replace it in all of
// them as one save, undone by one Ctrl+Z.
#include "DataViewWindow.h"

#include "Cp1251.h"
#include "Dialogs.h"
#include "FindReplace.h"
#include "FormSupport.h"
#include "GridData.h"
#include "Progress.h"
#include "ReplaceDialog.h"
#include "StringGrid.h"
#include "TableRows.h"
#include "TableSession.h"
#include "Text.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace morvane {

namespace {
// Rows a plan reads at once on the window's thread (a few milliseconds).
constexpr int PlanAtOnce = 20000;
} // namespace

void DataViewWindow::setUpReplace()
{
    for (const auto& [grid, s] : {std::pair{mainGrid_, Workspace::Slot::Main}, std::pair{linkedGrid_, Workspace::Slot::Linked}}) {
        auto* action = named(new QAction(QStringLiteral("Заменить…"), grid), "actionReplace");
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setToolTip(QStringLiteral("Найти и заменить текст в колонке показанных записей"));
        grid->addAction(action);
        connect(action, &QAction::triggered, this, [this, s = s] { guarded(this, [this, s] { openReplace(s); }); });
    }
}

void DataViewWindow::openReplace(Workspace::Slot s)
{
    // Made on first use, once the window's own controls have their places.
    if (!replace_) {
        replace_ = new ReplaceDialog(this);
        connect(replace_, &ReplaceDialog::findNextClicked, this, [this] { guarded(replace_, [this] { findNextMatch(); }); });
        connect(replace_, &ReplaceDialog::replaceAllClicked, this, [this] { guarded(replace_, [this] { replaceAll(); }); });
    }
    replaceSlot_ = s;
    StringGrid* grid = s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_;
    const GridData& data = grid->grid();
    // The fields of the grid; the record number is no field to write.
    QStringList titles;
    for (int c = 0; c + 1 < data.columnCount(); ++c)
        titles << fromCp1251(trim(data.header(c)));
    replace_->setColumns(titles, grid->currentColumn());
    replace_->setReplaceEnabled(!viewing(s));
    replace_->setWindowTitle(s == Workspace::Slot::Main ? QStringLiteral("Заменить в главной таблице")
                                                        : QStringLiteral("Заменить в связанной таблице"));
    replace_->show();
    replace_->raise();
    replace_->activateWindow();
}

void DataViewWindow::findNextMatch()
{
    const Workspace::Slot s = replaceSlot_;
    StringGrid* grid = s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_;
    // A filter typed but not yet applied first: the rows looked at are the rows shown.
    settleFilters();
    const ReplaceRequest request = replace_->request();
    std::string refusal;
    const std::optional<ValueReplace> match = ValueReplace::from(request, refusal);
    if (!match) {
        MessageBox::information(replace_, QString::fromStdString(refusal));
        return;
    }
    const int row = nextMatchingRow(grid->grid(), request.Column, *match, grid->grid().currentRow());
    if (row == 0) {
        MessageBox::information(replace_, QStringLiteral("Совпадений нет"));
        return;
    }
    runRecordCommand([&] {
        grid->grid().setCurrentRow(row);
        // The linked grid follows the main row found, as a click on it does.
        if (s == Workspace::Slot::Main)
            listing([this] { c_.ops.listLinkedForCurrentRow(); });
        c_.syncViews();
        grid->scrollToRow(row);
    });
}

ReplacePlan DataViewWindow::planInBackground(Workspace::Slot s, const ReplaceRequest& request)
{
    // The rows shown are read in the grid's side pass while this thread
    // goes on answering; the progress window (Esc or «Отмена») ends the pass.
    GridData& data = (s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_)->grid();
    // A few rows are planned at once, quicker than a window could show.
    if (data.rowCount() - 1 <= PlanAtOnce) {
        Progress finding(replace_, QStringLiteral("Поиск заменяемых значений"));
        return planReplace(c_.ws, c_.view, s, request, finding.callback());
    }
    QPointer<DataViewWindow> self(this);
    const std::shared_ptr<ReplacePlan> pending = startPlanReplace(c_.ws, c_.view, s, request, [self] {
        QMetaObject::invokeMethod(self, [] {}, Qt::QueuedConnection); // wakes the wait below
    });
    if (!pending) {
        Progress finding(replace_, QStringLiteral("Поиск заменяемых значений"));
        return planReplace(c_.ws, c_.view, s, request, finding.callback());
    }
    if (!pending->Refusal.empty())
        return std::move(*pending);
    const TableRows* rows = data.listed();
    {
        Progress finding(replace_, QStringLiteral("Поиск заменяемых значений"), 0);
        const auto step = finding.callback();
        // Wakes the wait to move the bar.
        QTimer tick;
        tick.start(ProgressStep);
        while (data.listed() == rows && rows->sidePassPending() && !rows->sidePassFinished()) {
            if (!step(static_cast<long long>(rows->sidePassProgress() * 1000), 1000)) {
                data.cancelSidePass();
                break;
            }
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Ended by the user, by another pass or by a change of the rows: nothing
    // is planned, so nothing is written.
    if (data.listed() != rows || !finishPlanReplace(c_.ws, c_.view, *pending)) {
        ReplacePlan cancelled;
        cancelled.Cancelled = true;
        return cancelled;
    }
    return std::move(*pending);
}

void DataViewWindow::replaceAll()
{
    const Workspace::Slot s = replaceSlot_;
    const ReplaceRequest request = replace_->request();
    std::optional<long long> written;
    runRecordCommand([&] {
        listing([&] {
            // Every replacement is checked before anything is written; a
            // refusal names the first record that would not take it.
            ReplacePlan plan = planInBackground(s, request);
            if (plan.Cancelled)
                return;
            if (!plan.Refusal.empty()) {
                MessageBox::information(replace_, QString::fromStdString(plan.Refusal));
                return;
            }
            // A main key the linked records are keyed on: they take the new
            // key only if the user agrees; otherwise nothing is written.
            bool carry = false;
            if (!plan.Linked.empty()) {
                QString question = linkedKeyQuestion(static_cast<long long>(plan.Linked.size()));
                if (plan.size() > 1)
                    question.replace(QStringLiteral("У записи есть"), QStringLiteral("У заменяемых записей есть"));
                if (MessageBox::ask(replace_, question) != MessageBox::Answer::Yes)
                    return;
                carry = true;
            }
            // Where the replacement leaves the user is where a redo of it lists.
            const OnExit after([this] { takePlaceAfter(); });
            Progress writing(replace_, QStringLiteral("Замена значений"));
            written = c_.records.Replace(plan, writing.callback(), carry);
        });
    });
    if (written)
        MessageBox::information(replace_, QStringLiteral("Заменено: %1").arg(*written));
}

} // namespace morvane
