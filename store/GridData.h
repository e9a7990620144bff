#pragma once

#include "TableRows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The plain content of a string grid with one fixed header row: column titles
// and widths, the data rows' cells (Windows-1251 bytes) and the current row.
// Rows are counted as the grid counts them: row 0 is the header, data rows
// start at 1.
//
// The data rows are either cells set one by one (small grids such as the
// structure dialog's field list; all in one byte arena) or, for a listing, the
// records of a held table: then the grid keeps only where each listed record
// starts (TableRows), the rows after them are empty rows, and a cell is read
// from the file when asked for. Either way the grid answers the same cells.
class GridData {
public:
    explicit GridData(int columns = 7, int width = 139);
    GridData(const GridData& other);
    GridData& operator=(const GridData& other);
    GridData(GridData&&) noexcept = default;
    GridData& operator=(GridData&&) noexcept = default;

    int columnCount() const { return columns_; }
    // Changes the column count; existing cells keep their places.
    void setColumnCount(int columns);
    const std::string& header(int column) const { return headers_[column]; }
    void setHeader(int column, std::string title) { headers_[column] = std::move(title); ++revision_; }
    int columnWidth(int column) const { return widths_[column]; }
    void setColumnWidth(int column, int width) { widths_[column] = width; ++revision_; }

    // Header row plus data rows: never below 2.
    int rowCount() const
    {
        return rows_ ? static_cast<int>(rows_->size()) + emptyRows_ + 1
                     : static_cast<int>(cellEnds_.size() / columns_) + 1;
    }
    // The text of a cell. A listed row's cells are read from its table; the
    // view stays valid until the grid changes or another row's cells are read.
    std::string_view cell(int row, int column) const;
    // Calls `each` with the cells of data rows first..last in order, one per
    // column; a listing's records are read in large sequential reads rather
    // than a read per row. Stops and returns false when `each` does.
    using RowVisitor = std::function<bool(int row, const std::vector<std::string_view>& cells)>;
    bool scanRows(int first, int last, const RowVisitor& each) const;

    // Header row and one empty data row; row 1 becomes current.
    void reset();
    // As reset(), then the data rows list records of `rows`' table: each
    // setLastRecord puts one record into the last row.
    void listFrom(std::unique_ptr<TableRows> rows);
    // Makes the last row show the record that starts at `offset` (after listFrom).
    void setLastRecord(std::int64_t offset);
    // Lists the records of `places` after the listed ones (after listFrom):
    // the first record of a listing takes its empty row, each further one a
    // row of its own, as setLastRecord after addRow would.
    void addPlaces(const RowPlaces& places);
    // The listed records, or null when the rows are cells set one by one.
    const TableRows* listed() const { return rows_.get(); }
    // Appends one empty data row.
    void addRow();
    // Removes the last data row (never the only one); the current row follows.
    void removeLastRow();
    // Replaces the cells of the last row: `count` texts for columns 0.., the rest empty.
    // Meant for small grids: a listing's rows are first copied into cells.
    void setLastRow(const std::string_view* cells, int count);
    // Sets one cell anywhere; meant for small grids (it may move the cells
    // after it, and a listing's rows are first copied into cells).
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
    // Turns a listing into cells set one by one.
    void copyOutListing();

    int columns_;
    std::vector<std::string> headers_;
    std::vector<int> widths_;
    std::string arena_;
    std::vector<std::uint64_t> cellEnds_; // end offset of each cell, row by row
    std::unique_ptr<TableRows> rows_;     // a listing's records, when set
    int emptyRows_ = 0;                   // empty data rows after the listed records
    int listedColumns_ = 0;               // columns of a listing that still show their cells
    int currentRow_ = 1;
    bool rowSelected_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t cursorRevision_ = 0;
};

} // namespace morvane
