#include "StringGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace morvane {

StringGrid::StringGrid(GridData& grid, QWidget* parent)
    : QTableView(parent), grid_(&grid), model_(new GridModel(grid, this))
{
    setUp();
}

StringGrid::StringGrid(QWidget* parent)
    : QTableView(parent), own_(std::make_unique<GridData>()), grid_(own_.get()), model_(new GridModel(*own_, this))
{
    setUp();
}

void StringGrid::setUp()
{
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setColumnsResizable(false);
    // The model has already taken the grid's content, so its widths are set here.
    applyWidths();
    sync();
}

void StringGrid::setGrid(GridData& grid)
{
    if (&grid == grid_)
        return;
    QItemSelectionModel* oldSelection = selectionModel();
    GridModel* oldModel = model_;
    grid_ = &grid;
    model_ = new GridModel(grid, this);
    setModel(model_);
    delete oldSelection;
    delete oldModel;
    own_.reset();
    applyWidths();
    cursorSeen_ = ~std::uint64_t(0);
    rowViewSeen_ = ~std::uint64_t(0);
    sync();
}

void StringGrid::applyWidths()
{
    constexpr double PixelsPerCharacter = 8;
    for (int c = 0; c < grid_->columnCount(); ++c)
        setColumnWidth(c, c < fixedPixels_.size() ? fixedPixels_[c]
                                                  : static_cast<int>(std::lround(PixelsPerCharacter * grid_->columnChars(c))));
}

void StringGrid::setColumnPixels(QList<int> pixels)
{
    fixedPixels_ = std::move(pixels);
    applyWidths();
}

void StringGrid::setColumnsResizable(bool on)
{
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void StringGrid::setSortable(bool on)
{
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(on);
    // A click on a title sorts; it does not select the column below it.
    disconnect(header, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(header, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    disconnect(header, &QHeaderView::sectionClicked, this, &StringGrid::titleClicked);
    if (on)
        connect(header, &QHeaderView::sectionClicked, this, &StringGrid::titleClicked);
}

void StringGrid::applySortIndicator()
{
    rowViewSeen_ = grid_->rowViewRevision();
    QHeaderView* header = horizontalHeader();
    const int column = grid_->sortColumn();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, grid_->sortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void StringGrid::sync()
{
    if (model_->sync()) {
        applyWidths();
        cursorSeen_ = ~std::uint64_t(0);
    }
    if (rowViewSeen_ != grid_->rowViewRevision() || horizontalHeader()->isSortIndicatorShown() != (grid_->sortColumn() >= 0))
        applySortIndicator();
    if (cursorSeen_ != grid_->cursorRevision())
        applyCursor();
}

void StringGrid::applyCursor()
{
    cursorSeen_ = grid_->cursorRevision();
    programMove_ = true;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex index = model_->index(grid_->currentRow() - 1, std::min(column, model_->columnCount() - 1));
    if (grid_->rowSelected()) {
        setCurrentIndex(index);
        selectRow(index.row());
    } else {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    programMove_ = false;
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (!programMove_ && current.isValid() && current.row() + 1 != grid_->currentRow()) {
        grid_->setCurrentRow(current.row() + 1);
        cursorSeen_ = grid_->cursorRevision();
    }
}

void StringGrid::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit gridClicked();
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit gridDoubleClicked();
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex() != before)
        emit gridClicked();
}

} // namespace morvane
