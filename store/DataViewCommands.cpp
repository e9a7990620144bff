#include "DataViewCommands.h"

#include "QtbFile.h"
#include "Number.h"
#include "Text.h"
#include "TextCodec.h"

#include <cmath>

namespace morvane {

void showAll(Workspace& ws, TableOperations& ops)
{
    ws.ShowAll = true;
    ops.listAll();
    ops.listLinkedForCurrentRow();
}

std::vector<DeletedRecord> deletedRecords(Workspace& ws, Workspace::Slot slot)
{
    TableSlot& t = ws.slot(slot);
    std::vector<DeletedRecord> out;
    if (t.table().isEmpty())
        return out;
    const RecordLayout layout = t.layout();
    QtbFile::RecordWalker w = t.table().walk(layout, true);
    while (w.next()) {
        if (w.live())
            continue;
        DeletedRecord d;
        if (!tryToInt(w.number(), d.Number))
            continue;
        for (std::size_t i = 0; i < layout.Fields.size(); ++i)
            d.Values.emplace_back(w.value(i));
        out.push_back(std::move(d));
    }
    return out;
}

void recallRecords(Workspace& ws, DataViewData& view, TableOperations& ops, Workspace::Slot slot,
                   const std::vector<long long>& numbers)
{
    TableSlot& t = ws.slot(slot);
    const RecordLayout layout = t.layout();
    for (const long long n : numbers)
        t.table().markLive(layout, n);
    Relisting after;
    if (slot == Workspace::Slot::Main) {
        after.Main = listingShown(ws);
        if (after.Main.What == MainListing::Kind::Kept)
            after.Main.What = MainListing::Kind::All;
    }
    relist(ws, view, ops, after);
}

MainListing searchShown(const Workspace& ws)
{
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
    return {MainListing::Kind::Found, std::string(qtb::RecordNumberTitle), std::to_string(number)};
}

void relist(Workspace& ws, DataViewData& view, TableOperations& ops, const Relisting& r)
{
    if (r.Repaint)
        r.Repaint();
    switch (r.Main.What) {
    case MainListing::Kind::Kept:
        if (r.SelectRow > 0)
            view.Grid1.selectRow(r.SelectRow);
        break;
    case MainListing::Kind::All:
        ops.listAll();
        break;
    case MainListing::Kind::Found:
        ops.listFound(r.Main.Column, r.Main.Value, view.Mode);
        break;
    case MainListing::Kind::Emptied:
        // Nothing is read: no table is held.
        view.Grid1.reset();
        view.Grid2.reset();
        ws.ListedCount = 0;
        return;
    }
    if (r.LinkedByKey)
        ops.listLinked();
    else
        ops.listLinkedForCurrentRow();
}

const char* const NoSearchColumn = "Не выбрана колонка поиска!";
const char* const NoSearchValue = "Не выбрано значение поиска!";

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
        if (!n) {
            const std::string record = cp1251ToUtf8(grid.cell(r, numberColumn));
            const std::string_view shown = trimView(value);
            sum.Refusal = "Запись № " + record + ": " +
                          (shown.empty() ? std::string("значение пусто") : "«" + cp1251ToUtf8(shown) + "»") +
                          " — не число";
            return sum;
        }
        total.add(*n);
    }
    if (!std::isfinite(total.value())) {
        sum.Refusal = notAll;
        return sum;
    }
    sum.Total = formatGeneral(total.value(), decimalSeparator);
    return sum;
}

} // namespace morvane
