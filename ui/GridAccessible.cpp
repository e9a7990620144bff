/*
 * Presents a StringGrid to assistive technology as a table of cells. The table object makes cell
 * objects on demand and keeps their ids by position; a cell stores just its place and reads the
 * grid whenever it is asked, so its text is current. Two row numberings meet here: inside, row 0
 * is the titles and data starts at 1, while Qt's table interface counts data rows from 0. Calls
 * that cross between them add or subtract one. Child indexes use the inside numbering, row by row.
 */
#include "GridAccessible.h"

#include "Cp1251.h"
#include "StringGrid.h"

#include <QHeaderView>

#include <algorithm>

namespace morvane {

namespace {

// A selection of a whole large listing is told as its count; the cells
// themselves are given up to this many.
constexpr int MostSelectedCells = 1000;

// One cell of the grid, or a title (row 0); it reads the grid each time it is asked.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The cell stands for a position, not for a record: when the grid shrinks it turns invalid,
    // and it is valid again if the grid grows back.
    GridCell(StringGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    bool isValid() const override
    {
        // The row limit is inclusive because of the title row: five data rows make rows 0 to 5
        // valid.
        return grid_ && row_ >= 0 && row_ <= grid_->rowCount() && column_ >= 0 &&
               column_ < grid_->grid().columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
            return {};
        const GridData& data = grid_->grid();
        return row_ == 0 ? fromCp1251(data.header(column_)) : fromCp1251(data.cell(row_, column_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r;
        if (row_ == 0) {
            // Section positions are relative to the header's own viewport, so they are mapped to
            // the screen through it and not through the grid's.
            const QHeaderView* h = grid_->horizontalHeader();
            r = QRect(h->sectionViewportPosition(column_), 0, h->sectionSize(column_), h->height());
            return QRect(h->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QModelIndex at = grid_->indexOfRow(row_, column_);
        // The empty rectangle makes state() report the cell as offscreen.
        if (!at.isValid())
            return {};
        r = grid_->visualRect(at);
        return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return row_ == 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        // Titles get none of these states, since selection and focus belong to data cells.
        if (row_ > 0) {
            s.selectable = true;
            s.focusable = true;
            s.selected = isSelected();
            s.focused = grid_->hasFocus() && isCurrent();
            s.active = isCurrent();
        }
        s.readOnly = true;
        if (rect().isEmpty())
            s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as void*, so the cast must pick the right base first; with two bases,
        // a plain this would point to the wrong part of the object.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && row_ > 0 && grid_->isSelected(row_, column_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        // The cast relies on the grid's interface having been made by GridAccessible::factory().
        auto* table = static_cast<GridAccessible*>(this->table());
        if (!table || row_ == 0)
            return {};
        return {table->cell(0, column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    // The interface's rows start at the first data row; a title stands above them.
    int rowIndex() const override { return row_ - 1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    bool isCurrent() const { return grid_->grid().currentRow() == row_ && grid_->currentColumn() == column_; }

    // Becomes null when the grid is destroyed, which isValid() and window() check, as a cell can
    // be asked after that.
    QPointer<StringGrid> grid_;
    int row_;
    int column_;
};

} // namespace

GridAccessible::GridAccessible(StringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

GridAccessible::~GridAccessible()
{
    // Registered cells have no QObject whose end would remove them from Qt's accessibility cache,
    // so they are deleted here by id.
    for (const QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* GridAccessible::factory(const QString&, QObject* object)
{
    if (auto* grid = qobject_cast<StringGrid*>(object))
        return new GridAccessible(grid);
    // Null tells Qt to try its other factories for this object.
    return nullptr;
}

StringGrid* GridAccessible::grid() const
{
    return static_cast<StringGrid*>(widget());
}

// Takes the inside row number. With 3 columns, row 2 and column 1 give 2 * 3 + 1 = 7, and child(7)
// turns it back by division and remainder.
int GridAccessible::childIndex(const StringGrid* grid, int row, int column)
{
    return row * grid->model()->columnCount() + column;
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessible::columnCount() const
{
    return grid()->model()->columnCount();
}

int GridAccessible::rowCount() const
{
    return grid()->rowCount();
}

QAccessibleInterface* GridAccessible::cell(int row, int column) const
{
    if (row < 0 || row > rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    // The row fills the upper 32 bits and the column the lower, so positions cannot collide, and
    // the key of a position stays the same when the number of columns changes, unlike its child
    // index.
    const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
    if (const auto found = cells_.constFind(key); found != cells_.constEnd())
        return QAccessible::accessibleInterface(*found);
    auto* made = new GridCell(grid(), row, column);
    // Registering hands the object to Qt's cache; just the id is kept here, and later calls for
    // the same position return the same object.
    cells_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

int GridAccessible::childCount() const
{
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface* GridAccessible::child(int index) const
{
    const int columns = columnCount();
    // The test for zero columns also protects the division below. An index past the end needs no
    // test, as cell() refuses its row.
    if (index < 0 || columns == 0)
        return nullptr;
    return cell(index / columns, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->parent() != this)
        return -1;
    auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!c)
        return -1;
    // Adding one undoes the shift in rowIndex(): a title reports -1 and comes back to row 0.
    return childIndex(grid(), c->rowIndex() + 1, c->columnIndex());
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const
{
    StringGrid* g = grid();
    const QPoint at = g->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = g->indexAt(at);
    if (!g->viewport()->rect().contains(at) || !index.isValid())
        return nullptr;
    return cell(g->rowOf(index), index.column());
}

QAccessibleInterface* GridAccessible::focusChild() const
{
    StringGrid* g = grid();
    if (!g->hasFocus())
        return nullptr;
    return cell(g->grid().currentRow(), g->currentColumn());
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const
{
    return cell(row + 1, column);
}

int GridAccessible::selectedCellCount() const
{
    // The count covers the whole block, even where selectedCells() stops at its limit.
    const StringGrid::Block b = grid()->selectedBlock();
    return b.rows() * b.columns();
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const
{
    const StringGrid::Block b = grid()->selectedBlock();
    QList<QAccessibleInterface*> out;
    // Both loops test the limit, so the list may end within a row: at 7 columns, 142 full rows
    // give 994 cells and the next row adds 6.
    for (int r = b.top; r <= b.bottom && out.size() < MostSelectedCells; ++r)
        for (int c = b.left; c <= b.right && out.size() < MostSelectedCells; ++c)
            if (QAccessibleInterface* i = cell(r, c))
                out << i;
    return out;
}

QString GridAccessible::columnDescription(int column) const
{
    if (column < 0 || column >= columnCount())
        return {};
    return fromCp1251(grid()->grid().header(column));
}

QList<int> GridAccessible::selectedColumns() const
{
    // A column is selected when the block spans every row.
    const StringGrid::Block b = grid()->selectedBlock();
    QList<int> out;
    // The rows() test matters in a grid without data, where a block from 1 to 0 would pass the
    // other two.
    if (b.rows() > 0 && b.top == 1 && b.bottom == rowCount())
        for (int c = b.left; c <= b.right; ++c)
            out << c;
    return out;
}

QList<int> GridAccessible::selectedRows() const
{
    const StringGrid::Block b = grid()->selectedBlock();
    QList<int> out;
    // Rows count as selected when the block spans every column. Block rows 3 to 5 are reported as
    // 2, 3 and 4, and the list stops at the same limit as the cells.
    if (b.columns() > 0 && b.left == 0 && b.right == columnCount() - 1)
        for (int r = b.top; r <= b.bottom && out.size() < MostSelectedCells; ++r)
            out << r - 1;
    return out;
}

bool GridAccessible::isColumnSelected(int column) const
{
    return selectedColumns().contains(column);
}

bool GridAccessible::isRowSelected(int row) const
{
    // Tests the block itself instead of searching selectedRows(), whose list is cut off: with rows
    // 1 to 5000 selected, row 2999 is still reported as selected.
    const StringGrid::Block b = grid()->selectedBlock();
    return b.columns() > 0 && b.left == 0 && b.right == columnCount() - 1 && row + 1 >= b.top && row + 1 <= b.bottom;
}

} // namespace morvane
