#pragma once

#include "GridData.h"

#include <QAbstractTableModel>

namespace morvane {

// A read-only table model over plain grid data: data row r of the grid is
// model row r - 1, and the grid's header row is the horizontal header. Cells
// are decoded only when a view asks for them, so a million rows cost nothing
// until they are scrolled into sight.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(const GridData& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reloads when the grid data changed since the last call; returns whether it did.
    bool sync();
    const GridData& grid() const { return grid_; }

private:
    const GridData& grid_;
    std::uint64_t seen_ = ~std::uint64_t(0);
    int rows_ = 0;
    int columns_ = 0;
};

} // namespace morvane
