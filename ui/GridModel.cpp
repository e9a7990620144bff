#include "GridModel.h"

#include "Cp1251.h"

namespace morvane {

GridModel::GridModel(const GridData& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid)
{
    sync();
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // cell() answers empty for places the data no longer has, so a repaint
    // between a change and the next sync is harmless.
    return fromCp1251(grid_.cell(index.row() + 1, index.column()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= grid_.columnCount())
        return {};
    return fromCp1251(grid_.header(section));
}

bool GridModel::sync()
{
    if (seen_ == grid_.revision())
        return false;
    beginResetModel();
    rows_ = grid_.rowCount() - 1;
    columns_ = grid_.columnCount();
    seen_ = grid_.revision();
    endResetModel();
    return true;
}

} // namespace morvane
