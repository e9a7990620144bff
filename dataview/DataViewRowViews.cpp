// The data view's row views: the sort by a click on a column title and the
// quick filter above each grid, which filters a long listing in the
// background while the window stays responsive.
#include "DataViewWindow.h"

#include "ColumnFilters.h"
#include "GoToRecord.h"
#include "SelectionStatus.h"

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
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace morvane {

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

GridData& DataViewWindow::gridOf(int which)
{
    return which == 0 ? c_.view.Grid1 : c_.view.Grid2;
}

void DataViewWindow::setUpRowViews()
{
    const std::pair<StringGrid*, QLineEdit*> parts[] = {{mainGrid_, mainFilter_}, {linkedGrid_, linkedFilter_}};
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
    // Ascending, descending, then back to the listing's order, counted from
    // the sort asked for last: a click while a sort still runs ends it and
    // asks for the next one.
    const GridData& grid = gridOf(which);
    if (grid.wantedSortColumn() != column)
        sortRows(which, column, false);
    else if (!grid.wantedDescending())
        sortRows(which, column, true);
    else
        sortRows(which, -1, false);
}

void DataViewWindow::sortRows(int which, int column, bool descending)
{
    if (commandsRunning_ > 0)
        return;
    filterTimers_[which]->stop();
    startRowView(which, column, descending);
}

void DataViewWindow::startRowView(int which, int column, bool descending)
{
    QLineEdit* box = which == 0 ? mainFilter_ : linkedFilter_;
    GridData& grid = gridOf(which);
    QPointer<DataViewWindow> self(this);
    const bool background = grid.startRowView(column, descending, searchBytes(box->text()),
                                              columnFilters_[which]->entries(), [self, which] {
        // Called from the pass's thread: the rows are shown on this one.
        QMetaObject::invokeMethod(
            self,
            [self, which] {
                handOver([self, which] {
                    if (self)
                        guarded(self, [self, which] { self->filterFinished(which); });
                });
            },
            Qt::QueuedConnection);
    });
    if (background) {
        passStarted();
        return;
    }
    const OnExit sync([this] { c_.syncViews(); });
    rowsReordered(which);
}

void DataViewWindow::filterEdited(int which)
{
    gridOf(which).cancelFilter();
    filterTimers_[which]->start();
}

void DataViewWindow::holdFilterResults(bool hold)
{
    resultHold().on = hold;
    if (hold)
        return;
    for (const std::function<void()>& handOver : std::exchange(resultHold().waiting, {}))
        handOver();
}

void DataViewWindow::handOver(std::function<void()> handOver)
{
    if (resultHold().on)
        resultHold().waiting.push_back(std::move(handOver));
    else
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
    QLineEdit* box = which == 0 ? mainFilter_ : linkedFilter_;
    GridData& grid = gridOf(which);
    if (searchBytes(box->text()) == grid.filterText() && columnFilters_[which]->entries() == grid.columnFilters() &&
        !grid.sortWanted())
        return;
    startRowView(which, grid.wantedSortColumn(), grid.wantedDescending());
}

void DataViewWindow::filterFinished(int which)
{
    if (filterTimers_[which]->isActive())
        return; // typed on since: the next filter is coming
    if (commandsRunning_ > 0) {
        finishedDuringCommand_[which] = true; // taken once the command is done
        return;
    }
    if (!gridOf(which).finishRowView())
        return;
    const OnExit sync([this] { c_.syncViews(); });
    rowsReordered(which);
}

void DataViewWindow::passStarted()
{
    if (!passTimer_) {
        passTimer_ = new QTimer(this);
        passTimer_->setInterval(ProgressStep);
        connect(passTimer_, &QTimer::timeout, this, [this] { showPassProgress(); });
        passProgress_ = new QProgressBar(statusLine_);
        passProgress_->setObjectName(QStringLiteral("PassProgress"));
        passProgress_->setAccessibleName(QStringLiteral("Ход работы над строками"));
        passProgress_->setRange(0, 100);
        passProgress_->setTextVisible(true);
        passProgress_->hide();
    }
    if (!passTimer_->isActive()) {
        passClock_.start();
        passTimer_->start();
    }
}

void DataViewWindow::showPassProgress()
{
    bool running = false;
    bool sorting = false;
    bool counting = false;
    double done = 1;
    for (int which : {0, 1}) {
        const GridData& grid = gridOf(which);
        if (statistics_[which] && statistics_[which]->pending()) {
            running = counting = true;
            done = std::min(done, statistics_[which]->progress());
        }
        if (!grid.filterPending())
            continue;
        running = true;
        sorting = sorting || grid.sortWanted();
        done = std::min(done, grid.rowViewProgress());
    }
    if (!passProgress_)
        return;
    if (!running) {
        passProgress_->hide();
        passTimer_->stop();
        return;
    }
    if (passClock_.elapsed() < ProgressAfter)
        return;
    passProgress_->setFormat(sorting    ? QStringLiteral("Сортировка: %p% · Esc — отменить")
                            : counting ? QStringLiteral("Подсчёт выделенного: %p% · Esc — отменить")
                                       : QStringLiteral("Отбор строк: %p% · Esc — отменить"));
    passProgress_->setValue(static_cast<int>(done * 100));
    passProgress_->setGeometry(statusLine_->rect());
    passProgress_->show();
}

bool DataViewWindow::cancelPasses()
{
    bool any = false;
    for (int which : {0, 1}) {
        GridData& grid = gridOf(which);
        if (statistics_[which] && statistics_[which]->cancel())
            any = true;
        if (!grid.filterPending())
            continue;
        any = true;
        filterTimers_[which]->stop();
        grid.cancelRowView();
        // The boxes say again what the rows shown are narrowed by.
        QLineEdit* box = which == 0 ? mainFilter_ : linkedFilter_;
        box->setText(fromCp1251(grid.filterText()));
        columnFilters_[which]->sync(grid.columnFilters(), true);
    }
    if (any)
        c_.syncViews();
    return any;
}

void DataViewWindow::settleFilters()
{
    if (commandsRunning_ > 0)
        return;
    for (int which : {0, 1}) {
        QLineEdit* box = which == 0 ? mainFilter_ : linkedFilter_;
        GridData& grid = gridOf(which);
        const std::string text = searchBytes(box->text());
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
        QLineEdit* box = which == 0 ? mainFilter_ : linkedFilter_;
        GridData& grid = gridOf(which);
        const bool finished = std::exchange(finishedDuringCommand_[which], false);
        if (filterTimers_[which]->isActive())
            continue;
        // A result that still holds (nothing written since it began) is
        // shown; one still running goes on and is shown when it finishes.
        // One ended by a relisting, or never started, runs over the rows as
        // they are now.
        if (finished && grid.finishRowView()) {
            const OnExit sync([this] { c_.syncViews(); });
            rowsReordered(which);
            continue;
        }
        if (searchBytes(box->text()) == grid.filterText() && columnFilters_[which]->entries() == grid.columnFilters() &&
            !grid.sortWanted())
            continue;
        if (finished || !grid.filterPending())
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
    if (passProgress_ && passProgress_->isVisible())
        showPassProgress();
    const std::pair<QLineEdit*, QLabel*> parts[] = {{mainFilter_, mainFilterCount_}, {linkedFilter_, linkedFilterCount_}};
    for (int which : {0, 1}) {
        auto [box, count] = parts[which];
        GridData& grid = gridOf(which);
        // A filter set or ended by the program (a table loaded anew) shows in its box.
        bool takeShown = false;
        if (filterViewSeen_[which] != grid.rowViewRevision()) {
            filterViewSeen_[which] = grid.rowViewRevision();
            takeShown = !filterTimers_[which]->isActive() && !grid.filterPending();
            if (!filterTimers_[which]->isActive() && searchBytes(box->text()) != grid.filterText())
                box->setText(fromCp1251(grid.filterText()));
        }
        columnFilters_[which]->sync(grid.columnFilters(), takeShown);
        // A sort asked for, or a filter typed, whose pass a relisting ended
        // runs again over the new rows.
        if (!grid.filterPending() && commandsRunning_ == 0 && !filterTimers_[which]->isActive() &&
            (grid.sortWanted() || searchBytes(box->text()) != grid.filterText() ||
             columnFilters_[which]->entries() != grid.columnFilters()))
            filterTimers_[which]->start();
        // Nothing listed and nothing typed: nothing to count.
        if (grid.listedCount() == 0 && grid.filterText().empty() && grid.columnFilters().empty())
            count->clear();
        else
            count->setText(QStringLiteral("Показано %1 из %2").arg(grid.shownCount()).arg(grid.listedCount()));
    }
}

} // namespace morvane
