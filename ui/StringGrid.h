#pragma once

#include "GridModel.h"

#include <QTableView>

#include <memory>

namespace morvane {

// A string grid with one fixed header row and no fixed column, over plain
// grid data. Its click event (clicked()) is raised by mouse clicks and by
// keyboard moves of the current cell, never by moves made from program code.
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

signals:
    void gridClicked();
    void gridDoubleClicked();
    void titleClicked(int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyCursor();

    void setUp();
    void applyWidths();
    void applySortIndicator();

    std::unique_ptr<GridData> own_; // the empty grid shown until setGrid
    GridData* grid_;
    GridModel* model_;
    std::uint64_t cursorSeen_ = ~std::uint64_t(0);
    bool programMove_ = false;
    std::uint64_t rowViewSeen_ = ~std::uint64_t(0);
    QList<int> fixedPixels_;
};

} // namespace morvane
