#include "GridData.h"

#include <algorithm>

namespace morvane {

GridData::GridData(int columns, int width)
    : columns_(std::max(columns, 1)), headers_(columns_), widths_(columns_, width)
{
    reset();
}

void GridData::setColumnCount(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_)
        return;
    const int rows = rowCount();
    std::string arena;
    std::vector<std::uint64_t> ends;
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (c < columns_)
                arena += cell(r, c);
            ends.push_back(arena.size());
        }
    arena_ = std::move(arena);
    cellEnds_ = std::move(ends);
    headers_.resize(columns);
    widths_.resize(columns, 64);
    columns_ = columns;
    ++revision_;
}

std::string_view GridData::cell(int row, int column) const
{
    if (row < 1 || row >= rowCount() || column < 0 || column >= columns_)
        return {};
    const std::size_t i = cellIndex(row, column);
    const std::uint64_t begin = i == 0 ? 0 : cellEnds_[i - 1];
    return std::string_view(arena_).substr(begin, cellEnds_[i] - begin);
}

void GridData::reset()
{
    arena_.clear();
    cellEnds_.assign(columns_, 0);
    currentRow_ = 1;
    rowSelected_ = false;
    ++revision_;
    ++cursorRevision_;
}

void GridData::addRow()
{
    cellEnds_.insert(cellEnds_.end(), columns_, arena_.size());
    ++revision_;
}

void GridData::removeLastRow()
{
    if (rowCount() <= 2)
        return;
    cellEnds_.resize(cellEnds_.size() - columns_);
    arena_.resize(cellEnds_.back());
    if (currentRow_ > rowCount() - 1) {
        currentRow_ = rowCount() - 1;
        ++cursorRevision_;
    }
    ++revision_;
}

void GridData::setLastRow(const std::string_view* cells, int count)
{
    const std::size_t first = cellEnds_.size() - columns_;
    arena_.resize(first == 0 ? 0 : cellEnds_[first - 1]);
    for (int c = 0; c < columns_; ++c) {
        if (c < count)
            arena_.append(cells[c]);
        cellEnds_[first + c] = arena_.size();
    }
    ++revision_;
}

void GridData::setCell(int row, int column, std::string_view text)
{
    if (row < 1 || row >= rowCount() || column < 0 || column >= columns_)
        return;
    const std::size_t i = cellIndex(row, column);
    const std::uint64_t begin = i == 0 ? 0 : cellEnds_[i - 1];
    const std::uint64_t end = cellEnds_[i];
    arena_.replace(begin, end - begin, text);
    const std::int64_t delta = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(end - begin);
    for (std::size_t j = i; j < cellEnds_.size(); ++j)
        cellEnds_[j] = static_cast<std::uint64_t>(static_cast<std::int64_t>(cellEnds_[j]) + delta);
    ++revision_;
}

void GridData::setRowCount(int rows)
{
    rows = std::max(rows, 2);
    while (rowCount() < rows)
        addRow();
    while (rowCount() > rows)
        removeLastRow();
}

void GridData::setCurrentRow(int row)
{
    currentRow_ = std::clamp(row, 1, rowCount() - 1);
    rowSelected_ = false;
    ++cursorRevision_;
}

} // namespace morvane
