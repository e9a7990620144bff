#pragma once

#include <string_view>

#include "GridData.h"

#include <QAbstractTableModel>

namespace morvane {

// A read-only table model over a window of plain grid data: model row r is
// data row offset() + r + 1 of the grid, and the grid's header row is the
// horizontal header. The view that uses it (StringGrid) keeps the window to
// the rows in sight, so a view's per-row bookkeeping costs a screenful
// whatever the grid holds, and cells are decoded only when painted.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(const GridData& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reloads, showing `count` data rows from `offset` on, when the grid data
    // changed since the last call (a new model holds nothing until its first
    // sync); returns whether it did.
    bool sync(int offset, int count);
    // Shows `count` data rows from `offset` on: rows come or go at the end,
    // and the cells of the rows kept are given anew when the offset moved.
    void setWindow(int offset, int count);
    int offset() const { return offset_; }
    const GridData& grid() const { return grid_; }

    // Whether a cell (Windows-1251) is a number, shown right-aligned in the
    // grids and in print as spreadsheets show numbers; any other value is
    // aligned left.
    static bool showsAsNumber(std::string_view cell);

private:
    const GridData& grid_;
    std::uint64_t seen_ = ~std::uint64_t(0);
    int offset_ = 0;
    int rows_ = 0;
    int columns_ = 0;
};

} // namespace morvane
