#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The plain content of a string grid with one fixed header row: column titles
// and widths, the data rows' cells (Windows-1251 bytes) and the current row.
// Rows are counted as the grid counts them: row 0 is the header, data rows
// start at 1. All cells live in one byte arena, so a million listed records
// take little memory and no allocation per cell.
class GridData {
public:
    explicit GridData(int columns = 7, int width = 139);

    int columnCount() const { return columns_; }
    // Changes the column count; existing cells keep their places.
    void setColumnCount(int columns);
    const std::string& header(int column) const { return headers_[column]; }
    void setHeader(int column, std::string title) { headers_[column] = std::move(title); ++revision_; }
    int columnWidth(int column) const { return widths_[column]; }
    void setColumnWidth(int column, int width) { widths_[column] = width; ++revision_; }

    // Header row plus data rows: never below 2.
    int rowCount() const { return static_cast<int>(cellEnds_.size() / columns_) + 1; }
    std::string_view cell(int row, int column) const;

    // Header row and one empty data row; row 1 becomes current.
    void reset();
    // Appends one empty data row.
    void addRow();
    // Removes the last data row (never the only one); the current row follows.
    void removeLastRow();
    // Replaces the cells of the last row: `count` texts for columns 0.., the rest empty.
    void setLastRow(const std::string_view* cells, int count);
    // Sets one cell anywhere; meant for small grids (it may move the cells after it).
    void setCell(int row, int column, std::string_view text);
    // Sets the row count of a small grid: new rows are empty, removed rows are gone.
    void setRowCount(int rows);

    int currentRow() const { return currentRow_; }
    // Moves the current row (from program code: raises no click).
    void setCurrentRow(int row);
    // Whether program code asked for the whole current row to be selected.
    bool rowSelected() const { return rowSelected_; }
    void selectRow(int row) { setCurrentRow(row); rowSelected_ = true; }

    // Grows with every change of titles, widths or cells, so a view knows when to reload.
    std::uint64_t revision() const { return revision_; }
    // Grows with every move of the current row, so a view knows when to follow.
    std::uint64_t cursorRevision() const { return cursorRevision_; }

private:
    std::size_t cellIndex(int row, int column) const
    {
        return static_cast<std::size_t>(row - 1) * columns_ + column;
    }

    int columns_;
    std::vector<std::string> headers_;
    std::vector<int> widths_;
    std::string arena_;
    std::vector<std::uint64_t> cellEnds_; // end offset of each cell, row by row
    int currentRow_ = 1;
    bool rowSelected_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t cursorRevision_ = 0;
};

} // namespace morvane
