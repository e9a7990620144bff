#pragma once

#include "GridModel.h"

#include <QTableView>
#include <QTimer>

#include <memory>

namespace morvane {

// A string grid with one fixed header row and no fixed column, over plain
// grid data. Its click event (clicked()) is raised by mouse clicks and by
// keyboard moves of the current cell, never by moves made from program code.
//
// The view holds only the rows in sight: its model is a window of the grid
// data (GridModel), and its vertical scroll bar counts the grid's data rows,
// so a listing of ten million rows costs the view no more than one of ten.
// The current cell, the selection (a block of cells from an anchor to the
// current cell), the keys that move them, the mouse and the wheel work in the
// grid's data rows, counted from 1 as GridData counts them; the selection of
// the view's own selection model mirrors the part in sight.
class StringGrid : public QTableView {
    Q_OBJECT
public:
    StringGrid(GridData& grid, QWidget* parent = nullptr);
    // A grid of its own, empty, until setGrid gives it the data it shows;
    // the form files create grids this way.
    explicit StringGrid(QWidget* parent = nullptr);

    // Shows `grid` from now on; the previous data is no longer looked at.
    void setGrid(GridData& grid);

    // Brings the view in line with the grid data: cells, titles and widths
    // when they changed, and a current row set by program code.
    void sync();
    void setColumnsResizable(bool on);
    // Whether a click on a column title asks for a sort (titleClicked); the
    // sort indicator shows the grid data's sort either way.
    void setSortable(bool on);
    // The widths of the first columns in pixels, kept whatever the grid data
    // says; the others take 8 pixels a character of the data's column.
    void setColumnPixels(QList<int> pixels);
    GridData& grid() { return *grid_; }
    GridModel* gridModel() { return model_; }

    // The grid's data rows, whether in sight or not.
    int rowCount() const { return grid_->rowCount() - 1; }
    // The data row shown at the top.
    int topRow() const { return offset_ + 1; }
    // The current cell's column.
    int currentColumn() const { return column_; }
    // The model index of a cell of data row `row`; invalid while the row is out of sight.
    QModelIndex indexOfRow(int row, int column = 0) const;
    // The data row of a model index; 0 for an invalid one.
    int rowOf(const QModelIndex& index) const;
    // Scrolls so that data row `row` is wholly in sight.
    void scrollToRow(int row);

    struct RowRange {
        int first = 0;
        int last = -1;
        int count() const { return last - first + 1; }
    };
    // The data rows the selection spans; the current row when nothing is selected.
    RowRange selectedRows() const;
    // The selected block of cells, in data rows (from 1) and columns; empty when nothing is selected.
    struct Block {
        int top = 0, bottom = -1, left = 0, right = -1;
        int rows() const { return top > 0 && bottom >= top ? bottom - top + 1 : 0; }
        int columns() const { return rows() > 0 && right >= left ? right - left + 1 : 0; }
    };
    Block selectedBlock() const;
    bool isSelected(int row, int column) const { return selected(row, column); }

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

public slots:
    // Selects every data row of the grid, in sight or not.
    void selectAll() override;

signals:
    void gridClicked();
    void gridDoubleClicked();
    void titleClicked(int column);
    // The selection or the current cell moved.
    void selectionMoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    // The grid with the keyboard focus is framed and draws its current cell
    // and selection active; without it they are drawn inactive, in a
    // paler colour, so the user sees which grid the keys act on.
    void focusOutEvent(QFocusEvent* event) override;
    static constexpr int FocusFrameWidth = 2;
    void paintEvent(QPaintEvent* event) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Reveal { No, Yes };

    void setUp();
    void attachSelection();
    // The context menu, opened from the keyboard (the Menu key, Shift+F10).
    void openContextMenu();
    void applyWidths();
    void applySortIndicator();
    void applyCursor();

    int rowHeight() const;
    // Data rows wholly in sight (at least one).
    int pageRows() const;
    int maxOffset() const;
    int windowRows(int offset) const;
    // Shows the rows from data row offset + 1 on, as far as they go.
    void placeWindow(int offset);
    void applyBar();
    // The view's current index and selection for the rows in sight.
    void mirror();
    // Tells a screen reader where the current cell is now, when it moved.
    void announceCurrent();
    int announcedRow_ = -1;
    int announcedColumn_ = -1;
    void adoptSelection();
    void showCell(int row, int column, ScrollHint hint);

    // Makes (row, column) current; `extend` keeps the anchor, so the block
    // from it to the new cell is selected.
    void moveTo(int row, int column, bool extend, Reveal reveal);
    void selectBlock(int row1, int column1, int row2, int column2);
    // The last column (0 for a grid without columns).
    int lastColumn() const;
    bool selected(int row, int column) const;
    void dragTo(QPoint at);
    bool singleSelection() const { return selectionMode() == QAbstractItemView::SingleSelection; }

    std::unique_ptr<GridData> own_; // the empty grid shown until setGrid
    GridData* grid_;
    GridModel* model_;
    std::uint64_t cursorSeen_ = ~std::uint64_t(0);
    std::uint64_t rowViewSeen_ = ~std::uint64_t(0);
    QList<int> fixedPixels_; // widths given by the form, in pixels

    int offset_ = 0;       // data rows above the window
    int internal_ = 0;     // > 0 while the view's state is set from here, not by the user
    bool placing_ = false; // placeWindow is running
    int column_ = 0;       // the current cell's column
    int anchorRow_ = 1;
    int anchorColumn_ = 0;
    // The selected block in data rows and columns; top 0: nothing selected.
    int top_ = 0;
    int bottom_ = 0;
    int left_ = 0;
    int right_ = 0;

    bool dragging_ = false;
    QPoint dragAt_;
    QTimer dragScroll_; // scrolls on while a drag is above or below the rows
    QTimer reveal_;     // brings a clicked row wholly into sight once a double click can no longer come
};

} // namespace morvane
