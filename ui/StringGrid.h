#pragma once

#include "GridModel.h"

#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace morvane {

class CellEditor;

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

    // Editing in the cell. F2, Enter, a double click or a typed character
    // (which replaces the value) opens a one-line editor over the current
    // cell when `canEdit` gives the cell's field size for it (nullopt: the
    // cell takes no editor; `how` says what asked, so a key can be answered).
    // Enter or Tab (or leaving the cell) hands the text to `commit`, which
    // saves it and returns true, or refuses and returns false: the editor then
    // stays with the text typed. Esc closes it and nothing is handed over.
    enum class EditStart { Key, Typing, DoubleClick };
    using CanEdit = std::function<std::optional<int>(int row, int column, EditStart how)>;
    using CommitEdit = std::function<bool(int row, int column, const QString& text)>;
    void setCellEditing(CanEdit canEdit, CommitEdit commit);
    // Opens the editor over the current cell: with its value, or with `typed`
    // in its place. Returns whether it opened.
    bool editCurrentCell(EditStart how, const QString& typed = {});
    bool isEditingCell() const;
    // The open editor (objectName "CellEditor"), or nullptr.
    QLineEdit* cellEditor() const;
    // Hands the text over as Enter does; true when the editor closed.
    bool commitCellEdit();
    // Closes the editor as Esc does.
    void cancelCellEdit();

public slots:
    // Selects every data row of the grid, in sight or not.
    void selectAll() override;

signals:
    void gridClicked();
    void gridDoubleClicked();
    void titleClicked(int column);
    // The selection or the current cell moved.
    void selectionMoved();
    // The cell's editor opened (true) or closed (false).
    void cellEditing(bool open);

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
    friend class CellEditor;
    // The editor over its cell, or out of sight while the cell is.
    void placeEditor();
    void closeEditor();
    // The editor's keys that end the editing: Enter, Tab (forward or back), Esc.
    void editorKey(int key, bool shift);
    void editorLeft();
    CanEdit canEdit_;
    CommitEdit commit_;
    CellEditor* editor_ = nullptr;
    int editRow_ = 0;
    int editColumn_ = 0;
    int editSize_ = 0;
    bool editing_ = false; // the editor is open (it may be out of sight with its row)
    bool closing_ = false;
    bool committing_ = false;
    void showEditorLength();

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
