// The data view's row views: the sort by a click on a column title and the
// quick filter above each grid, which filters a long listing in the
// background while the window stays responsive.
#include "DataViewWindow.h"

#include "ColumnFilters.h"
#include "GoToRecord.h"

#include "Cp1251.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "GridData.h"
#include "StringGrid.h"
#include "TableSession.h"
#include "ui_DataViewWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace morvane {

GridData& DataViewWindow::gridOf(int which)
{
    return which == 0 ? c_.view.Grid1 : c_.view.Grid2;
}

void DataViewWindow::setUpRowViews()
{
    const std::pair<StringGrid*, QLineEdit*> parts[] = {{StringGrid1, Filter1}, {StringGrid2, Filter2}};
    for (int which : {0, 1}) {
        auto [grid, box] = parts[which];
        grid->setSortable(true);
        connect(grid, &StringGrid::titleClicked, this,
                [this, which](int column) { guarded(this, [this, which, column] { titleClicked(which, column); }); });
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(FilterPause);
        filterTimers_[which] = timer;
        connect(timer, &QTimer::timeout, this, [this, which] { guarded(this, [this, which] { startFilter(which); }); });
        connect(box, &QLineEdit::textEdited, this, [this, which] { filterEdited(which); });
        columnFilters_[which] = new ColumnFilterRow(grid, which + 1, box);
        connect(columnFilters_[which], &ColumnFilterRow::edited, this, [this, which] { filterEdited(which); });
        addGoToRecord(this, grid, [this, which] {
            if (which == 0)
                c_.ops.listLinkedForCurrentRow();
            c_.syncViews();
        });
        // The clear button changes the text without an edit.
        connect(box, &QLineEdit::textChanged, this, [this, which, box](const QString& text) {
            if (text.isEmpty() && !box->isModified())
                filterEdited(which);
        });
    }
}

void DataViewWindow::titleClicked(int which, int column)
{
    // Ascending, descending, then back to the listing's order.
    const GridData& grid = gridOf(which);
    settleFilters();
    if (grid.sortColumn() != column)
        sortRows(which, column, false);
    else if (!grid.sortDescending())
        sortRows(which, column, true);
    else
        sortRows(which, -1, false);
}

void DataViewWindow::sortRows(int which, int column, bool descending)
{
    settleFilters();
    gridOf(which).setSort(column, descending);
    listing([this, which] {
        gridOf(which).applyRowView();
        rowsReordered(which);
    });
}

void DataViewWindow::filterEdited(int which)
{
    gridOf(which).cancelFilter();
    filterTimers_[which]->start();
}

namespace {
// The filter text as the grid takes it; a character no table can hold is
// given as a zero byte, which no cell holds, so nothing matches it.
std::string filterBytes(const QString& text)
{
    std::string out;
    if (toCp1251(text, out))
        return out;
    out.clear();
    for (const QChar ch : text) {
        std::string one;
        out += toCp1251(QString(ch), one) ? one : std::string(1, '\0');
    }
    return out;
}
} // namespace

namespace {
// The test seam's state: whether finished filters are held back, and the
// hand-overs that wait. Touched on the window's thread only.
struct FilterResultHold {
    bool on = false;
    std::vector<std::function<void()>> waiting;
};

FilterResultHold& resultHold()
{
    static FilterResultHold hold;
    return hold;
}
} // namespace

void DataViewWindow::holdFilterResults(bool hold)
{
    resultHold().on = hold;
    if (hold)
        return;
    for (const std::function<void()>& handOver : std::exchange(resultHold().waiting, {}))
        handOver();
}

int DataViewWindow::heldFilterResults()
{
    return static_cast<int>(resultHold().waiting.size());
}

void DataViewWindow::startFilter(int which)
{
    if (commandsRunning_ > 0)
        return; // started again once the command is done
    QLineEdit* box = which == 0 ? Filter1 : Filter2;
    const std::string text = filterBytes(box->text());
    GridData& grid = gridOf(which);
    std::vector<std::string> entries = columnFilters_[which]->entries();
    if (text == grid.filterText() && entries == grid.columnFilters())
        return;
    QPointer<DataViewWindow> self(this);
    const bool background = grid.startFilter(text, std::move(entries), [self, which] {
        // Called from the filter's thread: the rows are shown on this one.
        QMetaObject::invokeMethod(
            self,
            [self, which] {
                const auto handOver = [self, which] {
                    if (self)
                        guarded(self, [self, which] { self->filterFinished(which); });
                };
                if (resultHold().on)
                    resultHold().waiting.push_back(handOver);
                else
                    handOver();
            },
            Qt::QueuedConnection);
    });
    if (!background)
        listing([this, which] { rowsReordered(which); });
}

void DataViewWindow::filterFinished(int which)
{
    QLineEdit* box = which == 0 ? Filter1 : Filter2;
    if (filterTimers_[which]->isActive())
        return; // typed on since: the next filter is coming
    if (commandsRunning_ > 0) {
        finishedDuringCommand_[which] = true; // taken once the command is done
        return;
    }
    if (!gridOf(which).finishFilter(filterBytes(box->text()), columnFilters_[which]->entries()))
        return;
    listing([this, which] { rowsReordered(which); });
}

void DataViewWindow::settleFilters()
{
    if (commandsRunning_ > 0)
        return;
    for (int which : {0, 1}) {
        QLineEdit* box = which == 0 ? Filter1 : Filter2;
        GridData& grid = gridOf(which);
        const std::string text = filterBytes(box->text());
        std::vector<std::string> entries = columnFilters_[which]->entries();
        filterTimers_[which]->stop();
        if (text != grid.filterText() || entries != grid.columnFilters()) {
            grid.setColumnFilters(std::move(entries));
            grid.setFilter(text);
            grid.applyRowView();
            grid.setCurrentRow(1);
        }
    }
}

void DataViewWindow::runRecordCommand(const std::function<void()>& command)
{
    ++commandsRunning_;
    const OnExit resume([this] {
        if (--commandsRunning_ == 0)
            resumeFilters();
    });
    command();
}

void DataViewWindow::resumeFilters()
{
    for (int which : {0, 1}) {
        QLineEdit* box = which == 0 ? Filter1 : Filter2;
        GridData& grid = gridOf(which);
        const std::string text = filterBytes(box->text());
        const std::vector<std::string> entries = columnFilters_[which]->entries();
        const bool finished = std::exchange(finishedDuringCommand_[which], false);
        if ((text == grid.filterText() && entries == grid.columnFilters()) || filterTimers_[which]->isActive())
            continue;
        // A result that still holds (nothing written since it began) is
        // shown; one still running goes on and is shown when it finishes.
        // One ended by a relisting, or never started, runs over the rows as
        // they are now.
        if (finished && grid.finishFilter(text, entries))
            listing([this, which] { rowsReordered(which); });
        else if (finished || !grid.filterPending())
            filterEdited(which);
    }
}

void DataViewWindow::rowsReordered(int which)
{
    GridData& grid = gridOf(which);
    grid.setCurrentRow(1);
    if (which == 0)
        c_.ops.listLinkedForCurrentRow();
}

void DataViewWindow::showRowViews()
{
    const std::pair<QLineEdit*, QLabel*> parts[] = {{Filter1, FilterCount1}, {Filter2, FilterCount2}};
    for (int which : {0, 1}) {
        auto [box, count] = parts[which];
        GridData& grid = gridOf(which);
        // A filter set or ended by the program (a table loaded anew) shows in its box.
        bool takeShown = false;
        if (filterViewSeen_[which] != grid.rowViewRevision()) {
            filterViewSeen_[which] = grid.rowViewRevision();
            takeShown = !filterTimers_[which]->isActive() && !grid.filterPending();
            if (!filterTimers_[which]->isActive() && filterBytes(box->text()) != grid.filterText())
                box->setText(fromCp1251(grid.filterText()));
        }
        columnFilters_[which]->sync(grid.columnFilters(), takeShown);
        // Nothing listed and nothing typed: nothing to count.
        if (grid.listedCount() == 0 && grid.filterText().empty() && grid.columnFilters().empty())
            count->clear();
        else
            count->setText(QStringLiteral("Показано %1 из %2").arg(grid.shownCount()).arg(grid.listedCount()));
    }
}

} // namespace morvane
