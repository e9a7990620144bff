/*
 * Holds the cells of a grid either as its own text, one arena with the end offset of each cell, or
 * as a listing read through a TableRows. Row 0 is the header and data rows count from 1, with at
 * least one data row kept. A sort and filters set over a listing make a view that maps shown rows
 * to records. That view is worked out in ensureOrder when rows are asked for, or beforehand by a
 * background pass that startRowView begins and finishRowView takes. Changes to the rows go through
 * dropOrder first, which ends the pass and forgets the mapping, and revision_ counts up when
 * content or view changes.
 */
#include "GridData.h"

#include "Parts.h"
#include "TextOrder.h"

#include <algorithm>
#include <bit>

namespace morvane {

namespace {
// A column added to a grid: 64 pixels at 8 a character.
constexpr double NewColumnChars = 8;
} // namespace

// headers_ and chars_ are sized from columns_, which is already raised to at least 1, so columns_
// has to stay declared before them: members are initialized in the order of their declaration.
GridData::GridData(int columns, double chars)
    : columns_(std::max(columns, 1)), headers_(columns_), chars_(columns_, chars)
{
    // Fills cellEnds_ with one empty data row, which setLastRow and removeLastRow count on when
    // they look at the last row's ends.
    reset();
}

// The listing is copied as an object of its own. The worked-out order, the mask, a running pass
// and statistics are left out; the sort and filter settings are copied, so ensureOrder can work
// the view out again for the copy.
GridData::GridData(const GridData& other)
    : columns_(other.columns_), headers_(other.headers_), chars_(other.chars_), arena_(other.arena_),
      cellEnds_(other.cellEnds_), rows_(other.rows_ ? std::make_unique<TableRows>(*other.rows_) : nullptr),
      emptyRows_(other.emptyRows_), listedColumns_(other.listedColumns_), currentRow_(other.currentRow_),
      rowSelected_(other.rowSelected_), revision_(other.revision_), cursorRevision_(other.cursorRevision_),
      sortColumn_(other.sortColumn_), descending_(other.descending_), filter_(other.filter_),
      columnFilters_(other.columnFilters_), columnsNarrow_(other.columnsNarrow_), viewRevision_(other.viewRevision_)
{
}

GridData& GridData::operator=(const GridData& other)
{
    // Copies first and then moves the copy in, so a failed copy leaves this grid as it was. It
    // relies on a move assignment: without one this line would call itself without end.
    if (this != &other)
        *this = GridData(other);
    return *this;
}

void GridData::setColumnCount(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_)
        return;
    // The view goes first, as its sort column and filter entries refer to columns by number and
    // the loops below must see the rows in their base order.
    clearRowView();
    // A listing keeps its records and changes just the number of columns. With 5 listed columns
    // cut to 3 and widened to 5 again, listedColumns_ stays 3 and columns 3 and 4 read empty.
    if (rows_) {
        // Cells beyond the new last column are gone, also if columns come back.
        listedColumns_ = std::min(listedColumns_, columns);
        headers_.resize(columns);
        chars_.resize(columns, NewColumnChars);
        columns_ = columns;
        ++revision_;
        return;
    }
    // Own cells lie row by row in one run of ends, so another column count means building the run
    // anew. A row "ab", "c" with ends 2, 3 becomes 2, 3, 3 when a third column is added. columns_
    // keeps the old count until the end, because cell() still reads by it.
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
    chars_.resize(columns, NewColumnChars);
    columns_ = columns;
    ++revision_;
}

// Counts the header too: 3 records shown give 4, and a filter that keeps nothing gives 2, for one
// empty row. Under a view the count comes from the records shown, without the empty rows that may
// follow a listing.
int GridData::rowCount() const
{
    if (!viewActive())
        return baseRowCount();
    ensureOrder();
    return static_cast<int>(std::max<std::size_t>(shownCount(), 1)) + 1;
}

// Counts records alone, without the header or empty rows, and so gives 0 for a grid with cells of
// its own. With a sort but no filter shown_ stays unused and the listing's size is the answer.
std::size_t GridData::shownCount() const
{
    if (!rows_)
        return 0;
    if (!viewActive())
        return rows_->size();
    ensureOrder();
    return filtered() ? shown_.size() : rows_->size();
}

std::string_view GridData::cell(int row, int column) const
{
    if (!viewActive())
        return baseCell(row, column);
    if (row < 1 || column < 0 || column >= columns_ || static_cast<std::size_t>(row) > shownCount())
        return {};
    // shownRecord gives a record number from 0, while base rows count from 1.
    return baseCell(static_cast<int>(shownRecord(row)) + 1, column);
}

// Reads past the view, by the place in the listing or in the own cells. Rows after the last record
// are the listing's empty rows; they and the columns from listedColumns_ on read as empty.
std::string_view GridData::baseCell(int row, int column) const
{
    if (row < 1 || row >= baseRowCount() || column < 0 || column >= columns_)
        return {};
    if (rows_) {
        if (static_cast<std::size_t>(row - 1) >= rows_->size() || column >= listedColumns_)
            return {};
        return rows_->cell(static_cast<std::size_t>(row - 1), column);
    }
    const std::size_t i = cellIndex(row, column);
    // A cell begins where the one before it ends, and the very first begins at 0.
    const std::uint64_t begin = i == 0 ? 0 : cellEnds_[i - 1];
    return std::string_view(arena_).substr(begin, cellEnds_[i] - begin);
}

// Hands rows first to last to the visitor, cut to the data rows there are, and returns false as
// soon as the visitor does. The same vector of views is refilled for the next row, so a visitor
// must copy what it wants to keep.
bool GridData::scanRows(int first, int last, const RowVisitor& each) const
{
    first = std::max(first, 1);
    last = std::min(last, rowCount() - 1);
    std::vector<std::string_view> views(static_cast<std::size_t>(columns_));
    int row = first;
    if (viewActive() && rows_->isHeld()) {
        // Rows as shown lie anywhere in the file: a block of them at a time
        // is read in file order into one arena, then handed out as shown.
        constexpr int Block = 1 << 16;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byRecord;
        std::vector<std::uint32_t> records;
        std::vector<std::uint64_t> ends;
        std::vector<std::size_t> firstEnd;
        std::string arena;
        std::string value;
        const int listed = std::min(listedColumns_, rows_->cellsPerRow());
        const int shownLast = std::min(last, static_cast<int>(shownCount()));
        for (; row <= shownLast;) {
            const int count = std::min(Block, shownLast - row + 1);
            byRecord.resize(static_cast<std::size_t>(count));
            // Pairs a record with its place in the block. Records shown as 7, 2, 5 sort to (2,1),
            // (5,2), (7,0): the first part gives the order of reading, the second the place to
            // hand the row out.
            for (int i = 0; i < count; ++i)
                byRecord[static_cast<std::size_t>(i)] = {shownRecord(row + i), static_cast<std::uint32_t>(i)};
            std::sort(byRecord.begin(), byRecord.end());
            records.resize(byRecord.size());
            for (std::size_t i = 0; i < byRecord.size(); ++i)
                records[i] = byRecord[i].first;
            arena.clear();
            ends.clear();
            // For each place in the block, the index in ends of that row's first cell; its other
            // cells follow on from there.
            firstEnd.assign(static_cast<std::size_t>(count), 0);
            rows_->forEachRecordOf(records.data(), records.size(), [&](std::size_t i, std::string_view raw) {
                firstEnd[byRecord[i].second] = ends.size();
                for (int c = 0; c < listed; ++c) {
                    rows_->cellOf(raw, c, value);
                    arena += value;
                    ends.push_back(arena.size());
                }
                return true;
            });
            // The views are made after the whole block is read, since the arena may move its bytes
            // while it grows.
            for (int i = 0; i < count; ++i, ++row) {
                const std::size_t at = firstEnd[static_cast<std::size_t>(i)];
                for (int c = 0; c < columns_; ++c) {
                    if (c >= listed) {
                        views[static_cast<std::size_t>(c)] = {};
                        continue;
                    }
                    // The first cell read into the block has no end before it, so it begins at 0.
                    const std::uint64_t begin = at + static_cast<std::size_t>(c) == 0 ? 0 : ends[at + static_cast<std::size_t>(c) - 1];
                    views[static_cast<std::size_t>(c)] =
                        std::string_view(arena).substr(begin, ends[at + static_cast<std::size_t>(c)] - begin);
                }
                if (!each(row, views))
                    return false;
            }
        }
        // The empty row of a filter that keeps nothing.
        std::fill(views.begin(), views.end(), std::string_view());
        for (; row <= last; ++row)
            if (!each(row, views))
                return false;
        return true;
    }
    if (viewActive()) {
        // The cells kept after the table closed: each row's cells are
        // copied, since reading the next row may end the views of this one.
        std::vector<std::string> cells(static_cast<std::size_t>(columns_));
        for (; row <= last; ++row) {
            for (int c = 0; c < columns_; ++c) {
                cells[static_cast<std::size_t>(c)].assign(cell(row, c));
                views[static_cast<std::size_t>(c)] = cells[static_cast<std::size_t>(c)];
            }
            if (!each(row, views))
                return false;
        }
        return true;
    }
    if (rows_) {
        // Without a view, base rows and records run alike, one apart. Rows 3 to 5 become scan(2,
        // 5): records 2, 3 and 4, the end not included.
        const auto listedEnd = static_cast<int>(rows_->size());
        if (row <= listedEnd && row <= last) {
            const bool whole = rows_->scan(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(std::min(last, listedEnd)),
                                           [&](std::size_t r, const std::vector<std::string>& cells) {
                                               for (int c = 0; c < columns_; ++c)
                                                   views[static_cast<std::size_t>(c)] =
                                                       c < listedColumns_ && static_cast<std::size_t>(c) < cells.size()
                                                           ? std::string_view(cells[static_cast<std::size_t>(c)])
                                                           : std::string_view();
                                               return each(static_cast<int>(r) + 1, views);
                                           });
            if (!whole)
                return false;
            // Goes on after the last record read; what is left up to last are the listing's empty
            // rows, which the loop below hands out. A grid with own cells comes to that loop with
            // its whole range.
            row = std::min(last, listedEnd) + 1;
        }
    }
    for (; row <= last; ++row) {
        for (int c = 0; c < columns_; ++c)
            views[static_cast<std::size_t>(c)] = cell(row, c);
        if (!each(row, views))
            return false;
    }
    return true;
}

// reset() must come before the new rows are taken, since it lets go of rows_. The listing starts
// with one empty row, which the first setLastRecord or addPlaces uses up. Sort and filter settings
// stay and apply to the new rows.
void GridData::listFrom(std::unique_ptr<TableRows> rows)
{
    dropOrder();
    reset();
    rows_ = std::move(rows);
    emptyRows_ = 1;
    listedColumns_ = columns_;
}

// Turns the last row into the record at offset. An empty row at the end is used up first;
// otherwise the last record is replaced. With 4 records and 1 empty row the first call leaves 5
// records, and a second call still leaves 5.
void GridData::setLastRecord(std::int64_t offset)
{
    dropOrder();
    if (!rows_)
        return;
    if (emptyRows_ > 0)
        --emptyRows_;
    else
        rows_->pop();
    rows_->push(offset);
    ++revision_;
}

void GridData::addPlaces(RowPlaces places)
{
    dropOrder();
    if (!rows_ || places.size() == 0)
        return;
    // The empty row that stands in for a listing without records gives way to the first places
    // that come.
    if (rows_->size() == 0 && emptyRows_ > 0)
        --emptyRows_;
    rows_->append(std::move(places));
    ++revision_;
}

// Turns a listing into own cells, so that single cells can be changed. It reads through rowCount()
// and cell(), so the empty rows after the records are copied as well.
void GridData::copyOutListing()
{
    if (!rows_)
        return;
    const int rows = rowCount();
    std::string arena;
    std::vector<std::uint64_t> ends;
    ends.reserve(static_cast<std::size_t>(rows - 1) * columns_);
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < columns_; ++c) {
            arena += cell(r, c);
            ends.push_back(arena.size());
        }
    // The listing goes only now, as cell() has been reading from it up to here.
    rows_.reset();
    emptyRows_ = 0;
    arena_ = std::move(arena);
    cellEnds_ = std::move(ends);
}

// Back to own cells with one empty row, the current row on it. Headers, widths and the sort and
// filter settings are left as they are.
void GridData::reset()
{
    dropOrder();
    rows_.reset();
    emptyRows_ = 0;
    arena_.clear();
    cellEnds_.assign(columns_, 0);
    currentRow_ = 1;
    rowSelected_ = false;
    ++revision_;
    ++cursorRevision_;
}

void GridData::addRow()
{
    dropOrder();
    if (rows_) {
        ++emptyRows_;
        ++revision_;
        return;
    }
    // A cell whose end equals the end before it is empty, so a new row is the arena's size
    // repeated once for each column and adds no text.
    cellEnds_.insert(cellEnds_.end(), columns_, arena_.size());
    ++revision_;
}

void GridData::removeLastRow()
{
    // Header and one data row are the least a grid has.
    if (rowCount() <= 2)
        return;
    dropOrder();
    if (!rows_) {
        cellEnds_.resize(cellEnds_.size() - columns_);
        // At least one row is left here, so back() exists and is the end of the text that remains.
        arena_.resize(cellEnds_.back());
    } else if (emptyRows_ > 0) {
        --emptyRows_;
    } else {
        rows_->pop();
    }
    // The cursor moves just when it stood on the row removed; otherwise cursorRevision_ stays.
    if (currentRow_ > rowCount() - 1) {
        currentRow_ = rowCount() - 1;
        ++cursorRevision_;
    }
    ++revision_;
}

// Columns from count on become empty, and cells beyond columns_ are ignored. A listing is turned
// into own cells first.
void GridData::setLastRow(const std::string_view* cells, int count)
{
    dropOrder();
    copyOutListing();
    const std::size_t first = cellEnds_.size() - columns_;
    // Cuts the text back to where the last row begins. With 2 columns and ends 1, 3, 4, 9, first
    // is 2 and the arena is cut to 3 characters.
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
    dropOrder();
    if (row < 1 || row >= rowCount() || column < 0 || column >= columns_)
        return;
    copyOutListing();
    const std::size_t i = cellIndex(row, column);
    const std::uint64_t begin = i == 0 ? 0 : cellEnds_[i - 1];
    const std::uint64_t end = cellEnds_[i];
    arena_.replace(begin, end - begin, text);
    // The difference is signed, since the new text may be shorter, and shifts this end and those
    // after it. With ends 2, 5, 6, giving the second cell one character makes delta -2 and the
    // ends 2, 3, 4. The cost grows with the number of cells that follow.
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

// rowCount() is at least 2, so the bounds of the clamp are in order. The cells do not change,
// hence cursorRevision_ counts up and revision_ does not.
void GridData::setCurrentRow(int row)
{
    currentRow_ = std::clamp(row, 1, rowCount() - 1);
    rowSelected_ = false;
    ++cursorRevision_;
}

// Ends the pass in the listing and forgets what it was for. wantSort_ stays, so a sort asked for
// but not yet in force can still go into the next pass.
void GridData::endPass()
{
    if (rows_)
        rows_->cancelFilter();
    pass_.reset();
}

// Forgets the worked-out order and mask, which hold record numbers that a change of the rows makes
// wrong. The settings stay, so ensureOrder builds the view anew when it is next read.
void GridData::dropOrder()
{
    endPass();
    sortedValid_ = maskValid_ = shownValid_ = false;
    sorted_ = {};
    mask_ = {};
    shown_ = {};
}

// Brings the view up to date in place: sorted_ from the sort column, mask_ from the filters, then
// shown_ from both. A step is skipped while its result is valid, and a new sort or mask makes
// shown_ stale. When no pass has brought the results, the caller waits here while the rows are
// read.
void GridData::ensureOrder() const
{
    if (!viewActive())
        return;
    if (sortColumn_ >= 0 && !sortedValid_) {
        shownValid_ = false;
        sorted_ = {};
        sorted_ = RowOrder::sortRows(rows_->column(sortColumn_), descending_);
        sortedValid_ = true;
    } else if (sortColumn_ < 0 && !sorted_.empty()) {
        shownValid_ = false;
        sorted_ = {};
    }
    if (filtered() && !maskValid_) {
        shownValid_ = false;
        mask_ = rows_->filter(rowFilter(filter_, columnFilters_));
        maskValid_ = true;
    }
    if (filtered() && !shownValid_) {
        shown_.clear();
        shown_.reserve(mask_.count);
        const std::size_t n = rows_->size();
        if (sortColumn_ >= 0) {
            // In parts: each counts its rows shown, then writes them at its place.
            const std::size_t parts = partsFor(sorted_.size());
            // Part k leaves its count in starts[k + 1], and the running sum turns counts into
            // places. Counts 4, 0, 5 become 0, 4, 4, 9: the third part writes from 4 to 8, and 9
            // records are shown. The parts write to different elements, so they need no lock.
            std::vector<std::size_t> starts(parts + 1, 0);
            // Neighbouring parts share a bound, so no row is missed or taken twice: 10 rows in 3
            // parts split at 0, 3, 6 and 10.
            const auto bounds = [&](std::size_t k) { return sorted_.size() * k / parts; };
            runParts(parts, [&](std::size_t k) {
                std::size_t count = 0;
                for (std::size_t i = bounds(k); i < bounds(k + 1); ++i)
                    count += mask_.has(sorted_[i]);
                starts[k + 1] = count;
            });
            for (std::size_t k = 0; k < parts; ++k)
                starts[k + 1] += starts[k];
            shown_.resize(starts[parts]);
            runParts(parts, [&](std::size_t k) {
                std::size_t at = starts[k];
                for (std::size_t i = bounds(k); i < bounds(k + 1); ++i)
                    if (mask_.has(sorted_[i]))
                        shown_[at++] = sorted_[i];
            });
        } else {
            // Without a sort the records come in file order. bits & (bits - 1) clears the lowest
            // bit set, so the loop runs once for each record kept; bit 3 of word 1 is record 67.
            // Bits past the last record are passed over.
            for (std::size_t w = 0; w < mask_.bits.size(); ++w)
                for (std::uint64_t bits = mask_.bits[w]; bits; bits &= bits - 1) {
                    const std::size_t r = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    if (r < n)
                        shown_.push_back(static_cast<std::uint32_t>(r));
                }
        }
        shown_.shrink_to_fit();
        shownValid_ = true;
    }
}

void GridData::setSort(int column, bool descending)
{
    if (column >= columns_)
        column = -1;
    // Asking for a sort directly withdraws one still waiting for its pass, even if the sort asked
    // for is already in force.
    wantSort_.reset();
    endPass();
    if (column == sortColumn_ && descending == descending_)
        return;
    sortColumn_ = column;
    descending_ = descending;
    // The mask stays valid: a sort changes the order of the rows, not which of them pass the
    // filter.
    sortedValid_ = false;
    shownValid_ = false;
    ++viewRevision_;
    ++revision_;
}

void GridData::setFilter(std::string text)
{
    endPass();
    if (text == filter_)
        return;
    // sorted_ is left alone, so after a new filter only the mask and shown_ have to be made again.
    filter_ = std::move(text);
    maskValid_ = false;
    shownValid_ = false;
    if (!filtered())
        mask_ = {}, shown_ = {};
    ++viewRevision_;
    ++revision_;
}

void GridData::setColumnFilters(std::vector<std::string> entries)
{
    endPass();
    // Entry i belongs to column i, so empty entries at the end mean nothing. Cut off, a list with
    // them compares equal to the same list without.
    while (!entries.empty() && entries.back().empty())
        entries.pop_back();
    if (entries == columnFilters_)
        return;
    columnFilters_ = std::move(entries);
    // An entry may be filled in and still narrow nothing; rowFilter leaves such entries out.
    columnsNarrow_ = !rowFilter({}, columnFilters_).columns.empty();
    maskValid_ = false;
    shownValid_ = false;
    if (!filtered())
        mask_ = {}, shown_ = {};
    ++viewRevision_;
    ++revision_;
}

// Builds the filter and a key that names it. Text "ab" with a narrowing entry on column 2 gives
// "ab", \x01, "2", \x02 and the entry. Entries that do not narrow stay out of the key, so an empty
// key means there is nothing to filter, as startRowView relies on.
RowFilter GridData::rowFilter(const std::string& text, const std::vector<std::string>& columns)
{
    RowFilter by;
    by.lowerNeedle = TextOrder::lowered(text);
    by.key = by.lowerNeedle;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].empty())
            continue;
        ColumnFilter f = ColumnFilter::parse(columns[c]);
        if (!f.narrows())
            continue;
        by.key += '\x01' + std::to_string(c) + '\x02' + columns[c];
        by.columns.emplace_back(static_cast<int>(c), std::move(f));
    }
    return by;
}

void GridData::clearRowView()
{
    setColumnFilters({});
    setFilter({});
    setSort(-1, false);
}

bool GridData::startFilter(std::string text, std::function<void()> done)
{
    return startFilter(std::move(text), columnFilters_, std::move(done));
}

bool GridData::finishFilter(const std::string& text)
{
    return finishFilter(text, columnFilters_);
}

bool GridData::startFilter(std::string text, std::vector<std::string> columns, std::function<void()> done)
{
    // The wanted sort goes along with the new filter, since starting a pass ends the one before it
    // and one pass does both.
    return startRowView(wantedSortColumn(), wantedDescending(), std::move(text), std::move(columns), std::move(done));
}

// Takes the result just when the pass under way is for this very text and these entries, trimmed
// as startRowView trims them. False too when no pass was started.
bool GridData::finishFilter(const std::string& text, const std::vector<std::string>& columns)
{
    std::vector<std::string> entries = columns;
    while (!entries.empty() && entries.back().empty())
        entries.pop_back();
    if (!pass_ || pass_->text != text || pass_->columns != entries)
        return false;
    return finishRowView();
}

// Returns true when a pass was started, with the view in force unchanged until finishRowView.
// False means the view was set at once by the setters, and done is not called.
bool GridData::startRowView(int column, bool descending, std::string text, std::vector<std::string> columns,
                            std::function<void()> done)
{
    if (column >= columns_)
        column = -1;
    // Unsorted has one form, (-1, false), so that the comparison with the sort in force holds.
    if (column < 0)
        descending = false;
    while (!columns.empty() && columns.back().empty())
        columns.pop_back();
    endPass();
    RowFilter by = rowFilter(text, columns);
    const bool sameSort = column == sortColumn_ && descending == descending_;
    const bool sameFilter = text == filter_ && columns == columnFilters_;
    // What takes a pass over the rows: a new sort, a new filter that narrows.
    const bool sorts = column >= 0 && !(sameSort && sortedValid_);
    const bool narrows = !by.key.empty() && !(sameFilter && maskValid_);
    // Nothing has to be read in the background: no open listing, or the results needed are already
    // there or no longer needed. Where rows are still to be read, ensureOrder does it on the next
    // use.
    if (!rows_ || !rows_->isHeld() || (!sorts && !narrows)) {
        setColumnFilters(std::move(columns));
        setFilter(std::move(text));
        setSort(column, descending);
        return false;
    }
    wantSort_.reset();
    if (!sameSort)
        wantSort_ = std::pair{column, descending};
    Pass pass;
    pass.column = column;
    pass.descending = descending;
    pass.sorts = sorts;
    pass.narrows = narrows;
    // The key says what the pass works out, and takeView gives the result by it. A descending sort
    // on column 3 with the filter unchanged is "s3d" and \x03; a new filter "ab" alone is "-",
    // \x03 and "ab".
    pass.key = (sorts ? "s" + std::to_string(column) + (descending ? "d" : "a") : std::string("-")) + '\x03' +
               (narrows ? by.key : std::string());
    TableRows::ViewWork work;
    work.sortColumn = sorts ? column : -1;
    work.descending = descending;
    work.narrow = narrows;
    work.key = pass.key;
    work.filter = std::move(by);
    pass.text = std::move(text);
    pass.columns = std::move(columns);
    rows_->startView(std::move(work), std::move(done));
    pass_ = std::move(pass);
    return true;
}

// Puts the finished pass in force. When the result cannot be had, pass_ stays and the call can be
// repeated.
bool GridData::finishRowView()
{
    if (!pass_ || !rows_)
        return false;
    std::optional<TableRows::ViewResult> result = rows_->takeView(pass_->key);
    if (!result)
        return false;
    Pass pass = std::move(*pass_);
    pass_.reset();
    if (wantSort_ && *wantSort_ == std::pair{pass.column, pass.descending})
        wantSort_.reset();
    // viewRevision_ counts a change of the settings. A pass that merely rebuilt an order dropped
    // with a change of the rows leaves it, while revision_ below counts up either way.
    if (pass.column != sortColumn_ || pass.descending != descending_ || pass.text != filter_ ||
        pass.columns != columnFilters_)
        ++viewRevision_;
    sortColumn_ = pass.column;
    descending_ = pass.descending;
    // With a sort set but not done by the pass, sorted_ was valid when the pass began and is kept.
    // The mask below follows the same rule.
    if (pass.sorts) {
        sorted_ = std::move(result->sorted);
        sortedValid_ = true;
    } else if (sortColumn_ < 0) {
        sorted_ = {};
        sortedValid_ = false;
    }
    filter_ = std::move(pass.text);
    columnFilters_ = std::move(pass.columns);
    columnsNarrow_ = !rowFilter({}, columnFilters_).columns.empty();
    if (pass.narrows) {
        mask_ = std::move(result->mask);
        maskValid_ = true;
    } else if (!filtered()) {
        mask_ = {};
        maskValid_ = false;
    }
    shownValid_ = false;
    if (!filtered())
        shown_ = {};
    ++revision_;
    // Sort and mask are in place, so this just joins them into shown_.
    ensureOrder();
    return true;
}

// Unlike cancelFilter, this also forgets the sort that was waiting for the pass. The view in force
// stays.
void GridData::cancelRowView()
{
    endPass();
    wantSort_.reset();
}

// Turns shown rows, both ends included, into records for a pass: a range, a range with a mask, or
// a list. Nothing when the listing is not held or the column is not in it.
std::optional<RowSelection> GridData::selectionOf(int column, int first, int last) const
{
    if (!rows_ || !rows_->isHeld() || column < 0 || column >= listedColumns_ || column >= rows_->cellsPerRow())
        return std::nullopt;
    RowSelection which;
    first = std::max(first, 1);
    if (!viewActive()) {
        which.first = static_cast<std::size_t>(first - 1);
        // Rows 3 to 5 become records 2 up to 5, the end not included. When last lies before first,
        // end is raised to first and the range is empty.
        which.end = std::min(static_cast<std::size_t>(std::max(last, 0)), rows_->size());
        which.end = std::max(which.end, which.first);
        return which;
    }
    ensureOrder();
    const std::size_t shown = shownCount();
    last = std::min(last, static_cast<int>(shown));
    if (first == 1 && static_cast<std::size_t>(last) == shown) {
        // Every row shown: the order does not matter, only which they are.
        which.end = rows_->size();
        if (filtered())
            which.mask = mask_;
        return which;
    }
    for (int r = first; r <= last; ++r)
        which.list.push_back(shownRecord(r));
    // An empty list means that the range counts, so the range must be empty too.
    if (which.list.empty())
        which.first = which.end = 0;
    return which;
}

bool GridData::startStatistics(int column, int first, int last, std::function<void()> done)
{
    cancelStatistics();
    std::optional<RowSelection> which = selectionOf(column, first, last);
    if (!which)
        return false;
    // With a mask this is still the whole range, not the number of records the mask keeps.
    const std::uint64_t count = which->list.empty() ? which->end - which->first : which->list.size();
    auto result = std::make_shared<SelectionStatistics>();
    statistics_ = result;
    const TableRows* rows = rows_.get();
    // The body shares result, so it can write there even after statistics_ is reset. It holds the
    // listing by plain pointer, so the pass must not outlive rows_.
    rows_->startSidePass(
        [rows, column, result, which = std::make_shared<RowSelection>(std::move(*which))](
            const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& read) {
            *result = statisticsOf(*rows, column, *which, &cancel, &read);
        },
        count, std::move(done));
    return true;
}

// A copy of the record numbers, from 0 and in the order shown, which stays as it is when the view
// changes later.
std::optional<std::vector<std::uint32_t>> GridData::shownRecords() const
{
    if (!rows_ || !rows_->isHeld())
        return std::nullopt;
    std::vector<std::uint32_t> shown;
    if (!viewActive()) {
        shown.resize(rows_->size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i] = static_cast<std::uint32_t>(i);
        return shown;
    }
    ensureOrder();
    const auto count = static_cast<int>(shownCount());
    shown.reserve(static_cast<std::size_t>(count));
    for (int r = 1; r <= count; ++r)
        shown.push_back(shownRecord(r));
    return shown;
}

bool GridData::startSidePass(TableRows::SideBody body, std::uint64_t toRead, std::function<void()> done)
{
    // Statistics and other side passes use the same place in the listing, so starting one ends the
    // other.
    cancelStatistics();
    if (!rows_ || !rows_->isHeld())
        return false;
    rows_->startSidePass(std::move(body), toRead, std::move(done));
    return true;
}

std::optional<SelectionStatistics> GridData::finishStatistics()
{
    if (!rows_ || !statistics_ || !rows_->sidePassFinished())
        return std::nullopt;
    // Taken before the pass is asked for, so statistics_ is given up also when the pass was ended.
    // While the pass runs, the return above leaves it for a later call.
    const std::shared_ptr<SelectionStatistics> result = std::move(statistics_);
    if (!rows_->takeSidePass())
        return std::nullopt;
    return *result;
}

void GridData::cancelStatistics()
{
    if (rows_)
        rows_->cancelSidePass();
    statistics_.reset();
}

// Ends the pass but keeps wantSort_, unlike cancelRowView.
void GridData::cancelFilter()
{
    if (rows_)
        rows_->cancelFilter();
    pass_.reset();
}

} // namespace morvane
