#pragma once

#include "SelectionStatistics.h"
#include "TableRows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The plain content of a string grid with one fixed header row: column titles
// and how many characters each column is wide, the data rows' cells
// (Windows-1251 bytes) and the current row. How many pixels a character
// takes is the view's business.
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
    // Columns of `chars` characters each (a 139-pixel column of the grid at 8 a character).
    explicit GridData(int columns = 7, double chars = 139 / 8.0);
    GridData(const GridData& other);
    GridData& operator=(const GridData& other);
    GridData(GridData&&) noexcept = default;
    GridData& operator=(GridData&&) noexcept = default;

    int columnCount() const { return columns_; }
    // Changes the column count; existing cells keep their places.
    void setColumnCount(int columns);
    const std::string& header(int column) const { return headers_[column]; }
    void setHeader(int column, std::string title) { headers_[column] = std::move(title); ++revision_; }
    // How many characters wide a column is: for a listing, the larger of its
    // field's size and its title; a sheet and a view size the column by it.
    double columnChars(int column) const { return chars_[column]; }
    void setColumnChars(int column, double chars) { chars_[column] = chars; ++revision_; }

    // Header row plus data rows: never below 2. While the rows of a listing
    // are sorted or filtered, the rows shown (one empty row when none is).
    int rowCount() const;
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
    void addPlaces(RowPlaces places);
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

    // How the records of a listing are shown: sorted by a column (-1: in
    // listing order), ascending or descending, and narrowed to the rows any of
    // whose cells holds the filter text, case aside. Every row the grid gives
    // (cells, row count, current row, scans) is a row as shown. The settings
    // outlive a relisting, which sorts and filters its rows anew; new columns
    // end them. A grid of cells set one by one is never sorted or filtered.
    int sortColumn() const { return sortColumn_; }
    bool sortDescending() const { return descending_; }
    const std::string& filterText() const { return filter_; }
    void setSort(int column, bool descending);
    // The filter text in Windows-1251; an empty text shows every record.
    void setFilter(std::string text);
    void clearRowView();
    // Grows with every change of the settings above.
    std::uint64_t rowViewRevision() const { return viewRevision_; }
    // Sorts and filters now what is still to be sorted or filtered.
    void applyRowView() const { ensureOrder(); }
    // Records listed, and records shown of them.
    std::size_t listedCount() const { return rows_ ? rows_->size() : 0; }
    std::size_t shownCount() const;
    // The quick filter in the background: startFilter begins filtering the
    // listed records by `text` in a thread of its own and returns true (or
    // sets the filter at once and returns false when there is no listing to
    // read); `done` is called from that thread when finishFilter can take the
    // result. finishFilter sets the filter with that result and returns true,
    // or returns false when it is not (or no longer) the result for `text`.
    // Any change of the rows ends the thread first.
    bool startFilter(std::string text, std::function<void()> done);
    bool finishFilter(const std::string& text);
    // The filter box of each column (ColumnFilter entries, Windows-1251;
    // empty: none), which narrow the rows with the quick filter. Set at once,
    // or in the background with the quick filter's text as above; malformed
    // entries narrow nothing.
    const std::vector<std::string>& columnFilters() const { return columnFilters_; }
    void setColumnFilters(std::vector<std::string> entries);
    bool startFilter(std::string text, std::vector<std::string> columns, std::function<void()> done);
    bool finishFilter(const std::string& text, const std::vector<std::string>& columns);
    void cancelFilter();
    // Whether a background filter runs, or has finished and waits for finishFilter.
    bool filterPending() const { return rows_ && rows_->filterPending(); }

    // The whole row view in the background: the sort by `column` (-1: the
    // listing's order) and the filters, worked out from the listed records
    // in a thread of their own while every reader goes on seeing the rows as
    // shown before. startRowView returns false when it set the view at once
    // (nothing to read, or nothing that takes a pass); otherwise `done` is
    // called from that thread once finishRowView can show the result.
    // startFilter and finishFilter are the same with the sort asked for last.
    bool startRowView(int column, bool descending, std::string text, std::vector<std::string> columns,
                      std::function<void()> done);
    bool finishRowView();
    // The sort asked for last: the one a background pass still works out,
    // else the one shown. A pass ended by a change of the rows keeps it asked
    // for; cancelRowView ends the pass and forgets it, keeping the rows as shown.
    int wantedSortColumn() const { return wantSort_ ? wantSort_->first : sortColumn_; }
    bool wantedDescending() const { return wantSort_ ? wantSort_->second : descending_; }
    bool sortWanted() const { return wantSort_.has_value(); }
    void cancelRowView();
    // How far the background pass has gone, 0 to 1.
    double rowViewProgress() const { return rows_ ? rows_->viewProgress() : 0; }

    // The listed records shown in data rows first..last (from 1), for a pass
    // that reads them in file order; nullopt when the rows are no listing
    // held (cells set one by one, or a table let go).
    std::optional<RowSelection> selectionOf(int column, int first, int last) const;
    // The statistics of column `column` in data rows first..last as shown,
    // in the background: startStatistics returns false when there is no
    // listing to read (selectionStatistics then counts them at once);
    // `done` is called from that thread once finishStatistics gives them.
    // Any change of the rows ends it, as a new start does.
    bool startStatistics(int column, int first, int last, std::function<void()> done);
    std::optional<SelectionStatistics> finishStatistics();
    void cancelStatistics();
    bool statisticsPending() const { return rows_ && rows_->sidePassPending(); }

    // The listed records of the data rows shown, in the order shown; nullopt
    // when the rows are no listing held.
    std::optional<std::vector<std::uint32_t>> shownRecords() const;
    // Another pass over the listed records in the side pass's thread (it
    // ends the statistics' count): `body` reads them through listed() and
    // nothing else of the grid, since the window goes on. finishSidePass
    // tells, once it has finished, whether what it found holds (the table
    // was not written meanwhile) and ends it; any change of the rows ends it first.
    bool startSidePass(TableRows::SideBody body, std::uint64_t toRead, std::function<void()> done);
    bool sidePassFinished() const { return rows_ && rows_->sidePassFinished(); }
    bool finishSidePass() { return rows_ && rows_->takeSidePass(); }
    void cancelSidePass()
    {
        if (rows_)
            rows_->cancelSidePass();
    }
    double statisticsProgress() const { return rows_ ? rows_->sidePassProgress() : 0; }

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
    int baseRowCount() const
    {
        return rows_ ? static_cast<int>(rows_->size()) + emptyRows_ + 1
                     : static_cast<int>(cellEnds_.size() / columns_) + 1;
    }
    std::string_view baseCell(int row, int column) const;
    bool filtered() const { return !filter_.empty() || columnsNarrow_; }
    bool viewActive() const { return rows_ && (sortColumn_ >= 0 || filtered()); }
    // The filter the listed rows are narrowed by, for a quick filter text and column entries.
    static RowFilter rowFilter(const std::string& text, const std::vector<std::string>& columns);
    // The listed record shown in data row `row` (1-based) while the view is active.
    std::uint32_t shownRecord(int row) const
    {
        return filtered() ? shown_[static_cast<std::size_t>(row - 1)]
                                : sorted_.empty() ? static_cast<std::uint32_t>(row - 1) : sorted_[static_cast<std::size_t>(row - 1)];
    }
    void ensureOrder() const;
    // The listed records changed: their order and filter are worked out anew.
    void dropOrder();

    int columns_;
    std::vector<std::string> headers_;
    std::vector<double> chars_;
    std::string arena_;
    std::vector<std::uint64_t> cellEnds_; // end offset of each cell, row by row
    std::unique_ptr<TableRows> rows_;     // a listing's records, when set
    int emptyRows_ = 0;                   // empty data rows after the listed records
    int listedColumns_ = 0;               // columns of a listing that still show their cells
    int currentRow_ = 1;
    bool rowSelected_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t cursorRevision_ = 0;

    int sortColumn_ = -1;
    bool descending_ = false;
    std::string filter_;
    std::vector<std::string> columnFilters_;
    bool columnsNarrow_ = false;
    std::uint64_t viewRevision_ = 0;
    mutable bool sortedValid_ = false;
    mutable bool maskValid_ = false;
    mutable bool shownValid_ = false;
    mutable RowOrder::RowList sorted_;         // listed records in sort order, when sorted
    mutable RowOrder::RowMask mask_;            // listed records the filter keeps, when filtered
    mutable std::vector<std::uint32_t> shown_;  // records shown, when filtered
    // The sort asked for and not yet shown.
    std::optional<std::pair<int, bool>> wantSort_;
    // What the background pass of the rows works out, while it runs.
    struct Pass {
        int column = -1;
        bool descending = false;
        std::string text;
        std::vector<std::string> columns;
        bool sorts = false;   // it sorts (else the order shown stays)
        bool narrows = false; // it filters (else the rows kept stay)
        std::string key;
    };
    std::optional<Pass> pass_;
    std::shared_ptr<SelectionStatistics> statistics_; // what the side pass counts into
    void endPass();
};

} // namespace morvane
