/*
 * Carries out the data view's commands on a Workspace, its TableOperations and the two grids:
 * listing, searching, recalling deleted records, summing a column and finding a record's row. Both
 * recallRecords and relistPlace go through relist, which fills the main grid, selects its row and
 * only then lists the linked grid, since that listing can depend on the row. The recorded search
 * and ShowAll live in the Workspace, while the search mode and MainListed live in DataViewData, so
 * restoring a listing touches both. Code that works on rows counts data rows from 1 and takes the
 * record number from a grid's last column.
 */
#include "DataViewCommands.h"

#include "QtbFile.h"
#include "RecordPlaces.h"
#include "Number.h"
#include "Text.h"
#include "TextCodec.h"

#include <algorithm>
#include <cmath>

namespace morvane {

void showAll(Workspace& ws, TableOperations& ops)
{
    ws.ShowAll = true;
    ops.listAll();
    ops.listLinkedForCurrentRow();
}

long long listDeleted(Workspace& ws, Workspace::Slot slot, GridData& grid,
                      const std::function<void(const std::string&)>& message)
{
    TableSlot& t = ws.slot(slot);
    const RecordLayout layout = t.layout();
    // One column more than the layout has fields: with 4 fields the record number sits in column
    // 4, the last. The grid is replaced before the empty check, so an empty table still leaves a
    // fresh grid and not the rows of an earlier listing.
    grid = GridData(static_cast<int>(layout.Fields.size()) + 1);
    Table& table = t.table();
    if (table.isEmpty())
        return 0;
    grid.listFrom(t.listing(layout));
    const QtbFile::SlotItems items(layout);
    auto walked = QtbFile::walkInParts(table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces& places, auto&) {
        QtbFile::forEachLiveSlot(
            walker, layout,
            [&](const char* record, std::uint64_t ordinal) {
                long long number = 0;
                // The number is only tested here; what is kept is the slot's ordinal, from which
                // the grid later finds the record. A slot skipped here is also missing from the
                // returned count.
                if (tryToInt(items.number(record), number))
                    places.push(ordinal);
            },
            true);
    });
    // Counted before the places are moved into the grid, as the moved-from container can no longer
    // be relied on for its size.
    const auto listed = static_cast<long long>(walked.places.size());
    grid.addPlaces(std::move(walked.places));
    if (walked.damage && message)
        message(*walked.damage);
    return listed;
}

bool recallRecords(Workspace& ws, DataViewData& view, TableOperations& ops, Workspace::Slot slot,
                   const std::vector<long long>& numbers, const RecordProgress& progress)
{
    TableSlot& t = ws.slot(slot);
    const RecordLayout layout = t.layout();
    const auto total = static_cast<long long>(numbers.size());
    // All the records are recalled in one write at the end, or, cancelled,
    // none.
    Table::Batch batch(t.table());
    // With 1000 numbers, progress is asked at 0 and 512. A cancel leaves before commit and before
    // relist. An empty list skips the loop but still commits, reports 0 of 0 and relists.
    for (long long i = 0; i < total; ++i) {
        // Asked every so many records: a piece costs about as long as a repaint.
        if (progress && i % 512 == 0 && !progress(i, total))
            return false;
        batch.markLive(layout, numbers[static_cast<std::size_t>(i)]);
    }
    batch.commit();
    // The answer is ignored here: the batch is already committed, so there is nothing left to
    // cancel.
    if (progress)
        progress(total, total);
    Relisting after;
    // For another slot Main stays Kept, so the main grid's rows are left alone and only the linked
    // grid is listed again. For the main table, Kept would hide the recalled records, so it
    // becomes All.
    if (slot == Workspace::Slot::Main) {
        after.Main = listingShown(ws);
        if (after.Main.What == MainListing::Kind::Kept)
            after.Main.What = MainListing::Kind::All;
    }
    relist(ws, view, ops, after);
    return true;
}

MainListing searchShown(const Workspace& ws)
{
    // Both parts are needed: a column recorded without a value counts as no search and gives the
    // default, Kept.
    if (!ws.SearchColumn.empty() && !ws.SearchValue.empty())
        return {MainListing::Kind::Found, ws.SearchColumn, ws.SearchValue};
    return {};
}

MainListing listingShown(const Workspace& ws)
{
    return ws.ShowAll ? MainListing{MainListing::Kind::All, {}, {}} : searchShown(ws);
}

MainListing recordListing(long long number)
{
    return {MainListing::Kind::Saved, std::string(qtb::RecordNumberTitle), std::to_string(number)};
}

ListingPlace placeShown(const Workspace& ws, const DataViewData& view)
{
    return {view.MainListed, ws.ShowAll, ws.SearchColumn, ws.SearchValue, view.Grid1.currentRow(),
            view.Grid2.currentRow()};
}

void relistPlace(Workspace& ws, DataViewData& view, TableOperations& ops, const ListingPlace& place)
{
    Relisting r;
    r.Main = place.Main;
    // Emptied would make relist reset both grids and return before it selects any row.
    if (r.Main.What == MainListing::Kind::Emptied)
        r.Main.What = MainListing::Kind::Kept;
    r.SelectRow = place.MainRow;
    r.SelectLinkedRow = place.LinkedRow;
    relist(ws, view, ops, r);
    // A listing found by a search records that search; the place's own stands.
    ws.ShowAll = place.ShowAll;
    ws.SearchColumn = place.SearchColumn;
    ws.SearchValue = place.SearchValue;
}

int rowOfRecord(const GridData& grid, long long number)
{
    const int last = grid.columnCount() - 1;
    if (last < 0)
        return 0;
    const std::string wanted = std::to_string(number);
    int found = 0;
    // Compared as trimmed text, not as numbers: 12 matches a cell padded with spaces but not
    // "012". Returning false ends the scan, so the first match in the shown order wins.
    grid.scanRows(1, grid.rowCount() - 1, [&](int row, const std::vector<std::string_view>& cells) {
        if (trimView(cells[static_cast<std::size_t>(last)]) != wanted)
            return true;
        found = row;
        return false;
    });
    return found;
}

namespace {
// Selects data row `row` of the grid, or its last row shown when there are fewer.
void selectWithin(GridData& grid, int row)
{
    // With a rowCount of 5, data rows are 1 to 4, so row 7 selects 4. The inner max keeps the
    // upper bound at 1 or more, because clamp requires that it not lie below the lower one.
    if (row > 0)
        grid.selectRow(std::clamp(row, 1, std::max(grid.rowCount() - 1, 1)));
}
} // namespace

void relist(Workspace& ws, DataViewData& view, TableOperations& ops, const Relisting& r)
{
    if (r.Repaint)
        r.Repaint();
    switch (r.Main.What) {
    case MainListing::Kind::Kept:
        break;
    case MainListing::Kind::All:
        ops.listAll();
        view.MainListed = r.Main;
        break;
    case MainListing::Kind::Found:
    case MainListing::Kind::Saved:
        ops.listFound(r.Main.Column, r.Main.Value, view.Mode);
        view.MainListed = r.Main;
        break;
    case MainListing::Kind::Emptied:
        // Nothing is read: no table is held.
        view.Grid1.reset();
        view.Grid2.reset();
        view.MainListed = r.Main;
        ws.ListedCount = 0;
        return;
    }
    // Must come before the linked listing, which otherwise would follow whichever row the main
    // listing left current.
    selectWithin(view.Grid1, r.SelectRow);
    if (r.LinkedByKey)
        ops.listLinked();
    else
        ops.listLinkedForCurrentRow();
    // Selected last, because the listing just above replaces the linked grid's rows.
    selectWithin(view.Grid2, r.SelectLinkedRow);
}

const char* const NoSearchColumn = "Не выбрана колонка поиска!";
const char* const NoSearchValue = "Не выбрано значение поиска!";

std::string unencodableSearchRefusal(std::string_view character)
{
    return "В значении поиска есть знак «" + std::string(character) + "», которого не может быть в таблице!";
}

std::string checkSearch(Workspace& ws, std::string_view column, std::string_view value)
{
    ws.ShowAll = false;
    if (trimView(column).empty())
        return NoSearchColumn;
    if (trimView(value).empty())
        return NoSearchValue;
    return {};
}

void search(Workspace& ws, DataViewData& view, TableOperations& ops, std::string_view column,
            std::string_view value)
{
    // Cleared before listFound so that a value found afterwards comes from this search; a key left
    // by an earlier one would otherwise pass the test below.
    ws.LinkValue.clear();
    view.Grid2.reset();
    ops.listFound(trim(column), trim(value), view.Mode);
    // A search on the link column lists the linked records of its last match;
    // only while a linked table is attached, so a key read from a refused file
    // never opens a file that is not the attached one.
    if (!ws.LinkValue.empty() && ws.LinkOn) {
        ws.LinkColumn = trim(ws.LinkKeyTitle);
        ops.listLinked();
    }
    ops.listLinkedForCurrentRow();
}

void toggleMode(DataViewData& view)
{
    // Only the stored mode changes. The rows shown stay as they are until the next listFound,
    // which is handed the new mode.
    view.Mode = view.Mode == DataViewData::SearchMode::Contains ? DataViewData::SearchMode::Equals
                                                                : DataViewData::SearchMode::Contains;
}

ColumnSum sumColumn(const GridData& grid, int column, char decimalSeparator)
{
    ColumnSum sum;
    const std::string notAll = "Ошибка! Не все значения поля - числа!";
    const int numberColumn = grid.columnCount() - 1;
    // Nothing listed leaves one empty row, without a record number.
    if (column < 0 || column >= grid.columnCount() || grid.cell(1, numberColumn).empty()) {
        sum.Refusal = notAll;
        return sum;
    }
    NumberSum total;
    for (int r = 1; r < grid.rowCount(); ++r) {
        const std::string_view value = grid.cell(r, column);
        const std::optional<Number> n = readNumber(value);
        // The first bad value ends the sum and Total stays empty. For the values 2, blank and 5,
        // the refusal names the second row's record and says its value is empty; the 5 is not
        // read.
        if (!n) {
            // Cells hold Windows-1251 while the refusal is UTF-8, so both the record number and
            // the quoted value are converted before being joined to the text.
            const std::string record = cp1251ToUtf8(grid.cell(r, numberColumn));
            const std::string_view shown = trimView(value);
            sum.Refusal = "Запись № " + record + ": " +
                          (shown.empty() ? std::string("значение пусто") : "«" + cp1251ToUtf8(shown) + "»") +
                          " — не число";
            return sum;
        }
        total.add(*n);
    }
    // Checked once on the finished total, since values that each read as numbers can still add up
    // to more than a double holds.
    if (!std::isfinite(total.value())) {
        sum.Refusal = notAll;
        return sum;
    }
    sum.Total = formatGeneral(total.value(), decimalSeparator);
    return sum;
}

const char* const NoRecordNumber = "Номер записи — целое число больше нуля";

std::string notShownRefusal(long long number)
{
    return "Записи № " + std::to_string(number) + " нет среди показанных";
}

const char* const RecallNoLinked = "Не выбран связанный файл!";
const char* const RecallNoTable = "Таблица не открыта!";
const char* const RecallNoneDeleted = "Удалённых записей нет!";
const char* const RecallNoneChosen = "Не выбрано ни одной записи!";

} // namespace morvane
