#include "GridModel.h"

#include "Cp1251.h"
#include "Number.h"

namespace morvane {

GridModel::GridModel(const GridData& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid)
{
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

bool GridModel::showsAsNumber(std::string_view cell)
{
    // A number by the one number rule; a code with a leading zero ("0012")
    // is text, as the exports take it.
    const std::optional<Number> n = readNumber(cell);
    return n && !n->LeadingZero;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::TextAlignmentRole && index.isValid())
        return QVariant::fromValue(
            Qt::Alignment(Qt::AlignVCenter) |
            (showsAsNumber(grid_.cell(offset_ + index.row() + 1, index.column())) ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // cell() answers empty for places the data no longer has, so a repaint
    // between a change and the next sync is harmless.
    return fromCp1251(grid_.cell(offset_ + index.row() + 1, index.column()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= grid_.columnCount())
        return {};
    return fromCp1251(grid_.header(section));
}

bool GridModel::sync(int offset, int count)
{
    if (seen_ == grid_.revision())
        return false;
    beginResetModel();
    offset_ = offset;
    rows_ = count;
    columns_ = grid_.columnCount();
    seen_ = grid_.revision();
    endResetModel();
    return true;
}

void GridModel::setWindow(int offset, int count)
{
    const bool moved = offset != offset_;
    offset_ = offset;
    if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    } else if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }
    if (moved && rows_ > 0 && columns_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::DisplayRole});
}

} // namespace morvane
