#include "StringGrid.h"

#include "GridAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QScrollBar>

#include <algorithm>

#include <cmath>

namespace morvane {

namespace {
// Counts the calls that set the view's state from the grid, so the view's
// own signals of that state are not taken for the user's moves.
struct Internal {
    explicit Internal(int& depth) : depth_(depth) { ++depth_; }
    ~Internal() { --depth_; }
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;
    int& depth_;
};
} // namespace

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
    // A screen reader hears the whole grid, not the rows in sight.
    static const bool accessible = [] {
        QAccessible::installFactory(&GridAccessible::factory);
        return true;
    }();
    (void)accessible;
    setModel(model_);
    attachSelection();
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
    dragScroll_.setInterval(50);
    connect(&dragScroll_, &QTimer::timeout, this, [this] {
        if (dragging_)
            dragTo(dragAt_);
    });
    // As the view itself does, a click on a row cut by the bottom edge shows
    // it whole only after a double click could have come, so that the second
    // click of a double click lands on the row of the first.
    reveal_.setSingleShot(true);
    reveal_.setInterval(QApplication::doubleClickInterval() + 100);
    connect(&reveal_, &QTimer::timeout, this, [this] {
        if (!dragging_)
            showCell(grid_->currentRow(), column_, EnsureVisible);
    });
    sync();
}

void StringGrid::attachSelection()
{
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!internal_)
            adoptSelection();
    });
}

void StringGrid::setGrid(GridData& grid)
{
    if (&grid == grid_)
        return;
    QItemSelectionModel* oldSelection = selectionModel();
    GridModel* oldModel = model_;
    grid_ = &grid;
    model_ = new GridModel(grid, this);
    offset_ = 0;
    {
        const Internal in(internal_);
        setModel(model_);
    }
    attachSelection();
    delete oldSelection;
    delete oldModel;
    own_.reset();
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
    disconnect(header, &QHeaderView::sectionClicked, this, &StringGrid::applySortIndicator);
    if (on) {
        connect(header, &QHeaderView::sectionClicked, this, &StringGrid::titleClicked);
        // The header flips its indicator on a click by itself; it shows the
        // sort of the rows shown, which a sort in the background changes
        // only once it is done.
        connect(header, &QHeaderView::sectionClicked, this, &StringGrid::applySortIndicator);
    }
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
    offset_ = std::clamp(offset_, 0, maxOffset());
    bool reloaded = false;
    {
        const Internal in(internal_);
        reloaded = model_->sync(offset_, windowRows(offset_));
    }
    if (reloaded) {
        applyWidths();
        cursorSeen_ = ~std::uint64_t(0);
        placeWindow(offset_);
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&reset);
        }
    }
    if (rowViewSeen_ != grid_->rowViewRevision() || horizontalHeader()->isSortIndicatorShown() != (grid_->sortColumn() >= 0))
        applySortIndicator();
    if (cursorSeen_ != grid_->cursorRevision())
        applyCursor();
}

// --- the window of rows in sight

int StringGrid::rowHeight() const
{
    return std::max(verticalHeader()->defaultSectionSize(), 1);
}

int StringGrid::pageRows() const
{
    return std::max(viewport()->height() / rowHeight(), 1);
}

int StringGrid::maxOffset() const
{
    return std::max(rowCount() - pageRows(), 0);
}

int StringGrid::windowRows(int offset) const
{
    // The rows wholly in sight and the one the bottom edge cuts.
    return std::clamp(rowCount() - offset, 0, pageRows() + 1);
}

void StringGrid::placeWindow(int offset)
{
    if (placing_)
        return;
    placing_ = true;
    {
        const Internal in(internal_);
        offset_ = std::clamp(offset, 0, maxOffset());
        model_->setWindow(offset_, windowRows(offset_));
        applyBar();
    }
    placing_ = false;
    mirror();
    placeEditor();
}

void StringGrid::applyBar()
{
    const Internal in(internal_);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, maxOffset());
    bar->setPageStep(pageRows());
    bar->setSingleStep(1);
    bar->setValue(offset_);
    // The window's first row stands at the top: the view itself never scrolls down.
    if (verticalHeader()->offset() != 0) {
        verticalHeader()->setOffset(0);
        viewport()->update();
    }
}

void StringGrid::updateGeometries()
{
    {
        const Internal in(internal_);
        QTableView::updateGeometries();
    }
    // A change of height changes the window; within placeWindow only the bar
    // needs setting again over what the view set.
    if (placing_)
        applyBar();
    else
        placeWindow(offset_);
    placeEditor();
}

void StringGrid::scrollContentsBy(int dx, int dy)
{
    if (dx)
        QTableView::scrollContentsBy(dx, 0);
    // The vertical bar counts data rows: its value is the window's offset.
    if (dy && !internal_)
        placeWindow(verticalScrollBar()->value());
    placeEditor();
}

QModelIndex StringGrid::indexOfRow(int row, int column) const
{
    return model_->index(row - offset_ - 1, column);
}

int StringGrid::rowOf(const QModelIndex& index) const
{
    return index.isValid() ? offset_ + index.row() + 1 : 0;
}

void StringGrid::scrollToRow(int row)
{
    showCell(row, -1, EnsureVisible);
}

void StringGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The view's own wish to show its current index after a move of the
    // window is no move of the user's: the window stays where it is.
    if (internal_ || !index.isValid())
        return;
    showCell(rowOf(index), index.column(), hint);
}

void StringGrid::showCell(int row, int column, ScrollHint hint)
{
    const int page = pageRows();
    int offset = offset_;
    switch (hint) {
    case PositionAtTop:
        offset = row - 1;
        break;
    case PositionAtBottom:
        offset = row - page;
        break;
    case PositionAtCenter:
        offset = row - 1 - (page - 1) / 2;
        break;
    case EnsureVisible:
        if (row - 1 < offset)
            offset = row - 1;
        else if (row > offset + page)
            offset = row - page;
        break;
    }
    if (std::clamp(offset, 0, maxOffset()) != offset_)
        placeWindow(offset);
    // The row is wholly in sight now: the view scrolls to the column only.
    const QModelIndex at = indexOfRow(row, column);
    if (column >= 0 && at.isValid()) {
        {
            const Internal in(internal_);
            QTableView::scrollTo(at, EnsureVisible);
        }
        applyBar();
    }
}

// --- the current cell and the selection, in data rows

void StringGrid::mirror()
{
    QItemSelectionModel* selection = selectionModel();
    if (!selection)
        return;
    const Internal in(internal_);
    const int first = offset_ + 1;
    const int last = offset_ + model_->rowCount();
    const int columns = model_->columnCount();
    const int row = grid_->currentRow();
    const QModelIndex current =
        row >= first && row <= last && columns > 0 ? model_->index(row - first, std::clamp(column_, 0, columns - 1)) : QModelIndex();
    if (selection->currentIndex() != current)
        selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    const int top = std::max(top_, first);
    const int bottom = std::min(bottom_, last);
    if (top_ > 0 && top <= bottom && columns > 0) {
        const QItemSelection block(model_->index(top - first, std::min(left_, columns - 1)),
                                   model_->index(bottom - first, std::min(right_, columns - 1)));
        if (selection->selection() != block)
            selection->select(block, QItemSelectionModel::ClearAndSelect);
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    announceCurrent();
}

void StringGrid::adoptSelection()
{
    // A selection made on the view itself (by program code or the view's
    // own commands) is taken over as the block it spans.
    int top = 0, bottom = -1, left = 0, right = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (bottom < top) {
            top = range.top(), bottom = range.bottom(), left = range.left(), right = range.right();
            continue;
        }
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    if (bottom < top)
        top_ = bottom_ = 0;
    else
        top_ = offset_ + top + 1, bottom_ = offset_ + bottom + 1, left_ = left, right_ = right;
    emit selectionMoved();
}

StringGrid::Block StringGrid::selectedBlock() const
{
    Block b;
    if (top_ > 0 && std::min(bottom_, rowCount()) >= top_)
        b = {top_, std::min(bottom_, rowCount()), left_, std::min(right_, lastColumn())};
    return b;
}

void StringGrid::announceCurrent()
{
    const int row = grid_->currentRow();
    if (row == announcedRow_ && column_ == announcedColumn_)
        return;
    announcedRow_ = row;
    announcedColumn_ = column_;
    if (!QAccessible::isActive() || !hasFocus())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(GridAccessible::childIndex(this, row, column_));
    QAccessible::updateAccessibility(&event);
}

StringGrid::RowRange StringGrid::selectedRows() const
{
    if (top_ > 0)
        return {std::min(top_, rowCount()), std::min(bottom_, rowCount())};
    return {grid_->currentRow(), grid_->currentRow()};
}

bool StringGrid::selected(int row, int column) const
{
    return top_ > 0 && row >= top_ && row <= bottom_ && column >= left_ && column <= right_;
}

int StringGrid::lastColumn() const
{
    return std::max(model_->columnCount() - 1, 0);
}

void StringGrid::selectBlock(int row1, int column1, int row2, int column2)
{
    top_ = std::min(row1, row2);
    bottom_ = std::max(row1, row2);
    left_ = std::min(column1, column2);
    right_ = std::max(column1, column2);
    if (selectionBehavior() == QAbstractItemView::SelectRows) {
        left_ = 0;
        right_ = lastColumn();
    }
}

void StringGrid::selectAll()
{
    if (singleSelection() || selectionMode() == QAbstractItemView::NoSelection)
        return;
    selectBlock(1, 0, rowCount(), lastColumn());
    mirror();
    emit selectionMoved();
}

void StringGrid::moveTo(int row, int column, bool extend, Reveal reveal)
{
    row = std::clamp(row, 1, rowCount());
    column = std::clamp(column, 0, lastColumn());
    if (row != grid_->currentRow()) {
        grid_->setCurrentRow(row);
        cursorSeen_ = grid_->cursorRevision();
    }
    column_ = column;
    if (!extend || singleSelection()) {
        anchorRow_ = row;
        anchorColumn_ = column;
    }
    selectBlock(anchorRow_, anchorColumn_, row, column);
    if (reveal == Reveal::Yes)
        showCell(row, column, EnsureVisible);
    mirror();
    emit selectionMoved();
}

void StringGrid::applyCursor()
{
    cursorSeen_ = grid_->cursorRevision();
    const int row = grid_->currentRow();
    column_ = std::clamp(column_, 0, lastColumn());
    anchorRow_ = row;
    anchorColumn_ = column_;
    if (grid_->rowSelected())
        selectBlock(row, 0, row, lastColumn());
    else
        selectBlock(row, column_, row, column_);
    showCell(row, column_, EnsureVisible);
    mirror();
    emit selectionMoved();
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The table view would tell a screen reader the cell by its place in the
    // rows in sight; announceCurrent tells it by its place in the grid.
    QAbstractItemView::currentChanged(current, previous);
    // A current index set on the view itself (by program code or the view's
    // own keys) moves the grid's current row.
    if (!internal_ && current.isValid()) {
        column_ = current.column();
        anchorRow_ = rowOf(current);
        anchorColumn_ = column_;
        if (rowOf(current) != grid_->currentRow()) {
            grid_->setCurrentRow(rowOf(current));
            cursorSeen_ = grid_->cursorRevision();
        }
    }
}

void StringGrid::focusInEvent(QFocusEvent* event)
{
    viewport()->update();
    // The view would make the first cell in sight current when its current
    // row is scrolled out of sight; the grid's current row stays.
    {
        const Internal in(internal_);
        QTableView::focusInEvent(event);
    }
    // A screen reader is told the current cell as the grid takes the focus.
    announcedRow_ = -1;
    mirror();
}

void StringGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void StringGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (isEditingCell()) {
        // The edited cell is framed in the highlight colour, round its editor.
        QPainter painter(viewport());
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight), FocusFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(cellEditor()->geometry()).adjusted(-FocusFrameWidth / 2.0, -FocusFrameWidth / 2.0,
                                                              FocusFrameWidth / 2.0, FocusFrameWidth / 2.0));
    }
    if (!hasFocus() && !isEditingCell())
        return;
    // The focus frame: two pixels in the highlight colour along the viewport's edges.
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), FocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRect area = viewport()->rect();
    painter.drawRect(QRectF(area).adjusted(FocusFrameWidth / 2.0, FocusFrameWidth / 2.0, -FocusFrameWidth / 2.0,
                                          -FocusFrameWidth / 2.0));
}

void StringGrid::initViewItemOption(QStyleOptionViewItem* option) const
{
    QTableView::initViewItemOption(option);
    if (hasFocus())
        return;
    // Drawn as an inactive window draws it, in the highlight mixed half
    // into the ground, whatever the palette's own inactive colours are.
    option->state &= ~QStyle::State_Active;
    const QColor base = option->palette.color(QPalette::Active, QPalette::Base);
    const QColor mark = option->palette.color(QPalette::Active, QPalette::Highlight);
    const QColor pale((base.red() * 3 + mark.red() * 2) / 5, (base.green() * 3 + mark.green() * 2) / 5,
                      (base.blue() * 3 + mark.blue() * 2) / 5);
    option->palette.setColor(QPalette::Inactive, QPalette::Highlight, pale);
    option->palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                             option->palette.color(QPalette::Active, QPalette::Text));
}

// --- mouse and keys

void StringGrid::mousePressEvent(QMouseEvent* event)
{
    // A click beside the edited cell ends its editing as Enter does; one the
    // save refuses goes no further.
    if (isEditingCell() && !commitCellEdit()) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->accept();
        return;
    }
    const int row = rowOf(index);
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the selection it is opened over.
        if (!selected(row, index.column()))
            moveTo(row, index.column(), false, Reveal::No);
        return;
    }
    moveTo(row, index.column(), event->modifiers() & Qt::ShiftModifier, Reveal::No);
    dragging_ = true;
    dragAt_ = event->position().toPoint();
    reveal_.start();
    emit gridClicked();
}

void StringGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    dragAt_ = event->position().toPoint();
    dragTo(dragAt_);
}

void StringGrid::dragTo(QPoint at)
{
    const QRect area = viewport()->rect();
    const int x = std::clamp(at.x(), 0, std::max(area.width() - 1, 0));
    int column = columnAt(x);
    if (column < 0)
        column = model_->columnCount() - 1;
    // Past an edge the view scrolls on, a row or a column at a time.
    if (at.x() < 0)
        --column;
    else if (at.x() >= area.width())
        ++column;
    int row = 0;
    if (at.y() < 0) {
        row = topRow() - 1;
    } else if (at.y() >= area.height()) {
        row = topRow() + pageRows();
    } else {
        const int y = std::clamp(at.y(), 0, std::max(model_->rowCount() * rowHeight() - 1, 0));
        row = rowOf(indexAt(QPoint(x, y)));
        if (row == 0)
            return;
    }
    const bool outside = !area.contains(at);
    moveTo(row, column, true, outside ? Reveal::Yes : Reveal::No);
    if (!outside)
        dragScroll_.stop();
    else if (!dragScroll_.isActive())
        dragScroll_.start();
}

void StringGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        dragScroll_.stop();
    }
    event->accept();
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // A second click on another cell than the first is its press first.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && (rowOf(index) != grid_->currentRow() || index.column() != column_)) {
            QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                              event->button(), event->buttons(), event->modifiers());
            mousePressEvent(&press);
        }
        emit gridDoubleClicked();
        if (index.isValid())
            editCurrentCell(EditStart::DoubleClick);
    }
    event->accept();
}

void StringGrid::openContextMenu()
{
    // The menu opens over the current cell, as a right click there opens it.
    QRect cell = visualRect(currentIndex());
    if (!cell.isValid())
        cell = QRect(0, 0, 1, 1);
    const QPoint at = viewport()->mapTo(this, cell.center());
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
    QCoreApplication::sendEvent(this, &menu);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int rows = rowCount();
    const int columns = model_->columnCount();
    const int page = pageRows();
    int row = grid_->currentRow();
    int column = std::clamp(column_, 0, std::max(columns - 1, 0));
    int scroll = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Left:
        --column;
        break;
    case Qt::Key_Right:
        ++column;
        break;
    case Qt::Key_PageUp:
        // A page up or down keeps the current row where it stands in sight.
        row -= page;
        scroll = -page;
        break;
    case Qt::Key_PageDown:
        row += page;
        scroll = page;
        break;
    case Qt::Key_Home:
        column = 0;
        if (control)
            row = 1;
        break;
    case Qt::Key_End:
        column = columns - 1;
        if (control)
            row = rows;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool forward = event->key() == Qt::Key_Tab && !shift;
        // Ctrl+Tab leaves the grid at once, as it leaves any control that takes Tab itself.
        if (control) {
            event->accept();
            QAbstractScrollArea::focusNextPrevChild(forward);
            return;
        }
        // Tab walks the cells; after the last one (Shift+Tab before the
        // first) it leaves the grid for the next control.
        const bool last = row >= rows && column >= columns - 1;
        const bool first = row <= 1 && column <= 0;
        if (!tabKeyNavigation() || (forward ? last : first)) {
            event->ignore();
            return;
        }
        if (forward) {
            if (column < columns - 1)
                ++column;
            else
                ++row, column = 0;
        } else if (column > 0) {
            --column;
        } else {
            --row, column = columns - 1;
        }
        break;
    }
    case Qt::Key_F2:
        if (!control && !shift && editCurrentCell(EditStart::Key)) {
            event->accept();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!control && !shift && !(event->modifiers() & Qt::AltModifier) && editCurrentCell(EditStart::Key)) {
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
        return;
    case Qt::Key_Menu:
        openContextMenu();
        return;
    case Qt::Key_F10:
        if (shift) {
            openContextMenu();
            return;
        }
        [[fallthrough]];
    default: {
        // A character typed on a cell opens its editor with the character in
        // place of the value, as a spreadsheet does.
        const QString typed = event->text();
        if (!control && !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && !typed.isEmpty() &&
            typed.at(0).isPrint() && editCurrentCell(EditStart::Typing, typed)) {
            event->accept();
            return;
        }
        const QModelIndex before = currentIndex();
        QTableView::keyPressEvent(event);
        if (currentIndex() != before)
            emit gridClicked();
        return;
    }
    }
    event->accept();
    row = std::clamp(row, 1, rows);
    column = std::clamp(column, 0, std::max(columns - 1, 0));
    const bool moved = row != grid_->currentRow() || column != column_;
    if (scroll)
        placeWindow(offset_ + scroll);
    const bool extend = shift && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab;
    moveTo(row, column, extend, Reveal::Yes);
    if (moved)
        emit gridClicked();
}

} // namespace morvane
