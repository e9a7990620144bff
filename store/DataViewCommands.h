#pragma once

#include "DataViewData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The listing, search and sum commands of the data view, apart from their
// widgets: the window passes what the user chose, shows what comes back and
// then brings its widgets in line with the data view's content.

// The search the Workspace records as the one the main grid shows, or Kept
// when none is recorded.
MainListing searchShown(const Workspace& ws);
// The listing the user had in the main grid, as the Workspace records it:
// every record after "Показать все", else searchShown.
MainListing listingShown(const Workspace& ws);
// The record numbered `number` alone, as a save lists it: found by the record
// number column (as a search in the mode shown finds it: "содержит" 1 finds
// 10 as well).
MainListing recordListing(long long number);

// The one relisting after a write (a save, a delete, an undo or redo, a
// recall, a pack), whose arguments say what to list.
struct Relisting {
    MainListing Main;
    // The main grid's row (from 1) selected afterwards, whatever was listed;
    // past the last row shown, the last. 0: as the listing leaves it.
    int SelectRow = 0;
    // The same for the linked grid, once it is listed.
    int SelectLinkedRow = 0;
    // The linked grid lists its key (LinkValue) again instead of following
    // the main grid's current row.
    bool LinkedByKey = false;
    // Called first, so the windows repaint between the write and the relisting.
    std::function<void()> Repaint;
};

// Relists the grids after a write: Repaint, the main grid as `Main` says
// (each grid keeps its sort and quick filter and sorts and filters its rows
// anew), then the linked grid for the main grid's current row or by its key.
void relist(Workspace& ws, DataViewData& view, TableOperations& ops, const Relisting& r);

// Where the user was: what the main grid listed, the search and "Показать
// все" the Workspace recorded, and the current row of each grid. An undo or
// a redo lists it again.
struct ListingPlace {
    MainListing Main;
    bool ShowAll = false;
    std::string SearchColumn;
    std::string SearchValue;
    int MainRow = 0;
    int LinkedRow = 0;

    bool operator==(const ListingPlace&) const = default;
};

// The place the user is at now.
ListingPlace placeShown(const Workspace& ws, const DataViewData& view);

// Lists `place` again: the main grid's listing (kept when it listed
// nothing), the Workspace's search and ShowAll as they were, and each grid's
// row, the linked grid following the main grid's row.
void relistPlace(Workspace& ws, DataViewData& view, TableOperations& ops, const ListingPlace& place);

// The data row (from 1) of the grid, as shown, whose record number cell
// holds `number`; 0 when none does.
int rowOfRecord(const GridData& grid, long long number);
// The refusals of "Перейти к записи…" (UTF-8): a number that is no whole
// number above zero, and a record `number` that no row shown holds.
extern const char* const NoRecordNumber;
std::string notShownRefusal(long long number);

// "Показать все": lists every live record of the main table, then follows
// the current main row into the linked grid.
void showAll(Workspace& ws, TableOperations& ops);

// A deleted record of a table, as "Восстановить" offers it: its number and
// the values of its fields in use (Windows-1251).
// Lists the deleted records of the table in `slot` into `grid`, in file
// order: one column a field in use, then the record number, the cells read
// from the file when asked for, so any number of them costs one walk over the
// record tags. One whose number is no number cannot be named and is left to a
// repair. Damage met on the way is said through `message`, what lies before
// it listed. Returns how many were listed.
long long listDeleted(Workspace& ws, Workspace::Slot slot, GridData& grid,
                      const std::function<void(const std::string&)>& message);

// Called between pieces of a long command with the records done and the
// records in all; returning false cancels the command.
using RecordProgress = std::function<bool(long long done, long long total)>;

// Brings back the deleted records numbered `numbers` of the table in `slot`,
// then shows them: the main grid lists the listing the user had, or every
// record when there was none; the linked grid follows the current main row.
// The records are written in one write at the end, all or none; a cancel
// through `progress` writes nothing, so the table and the grids are as
// before, and returns false.
// The refusals of "Восстановить удалённые…" (UTF-8): no linked table, no
// table open, no deleted record, none chosen.
extern const char* const RecallNoLinked;
extern const char* const RecallNoTable;
extern const char* const RecallNoneDeleted;
extern const char* const RecallNoneChosen;
bool recallRecords(Workspace& ws, DataViewData& view, TableOperations& ops, Workspace::Slot slot,
                   const std::vector<long long>& numbers, const RecordProgress& progress = {});

// The refusals of "Показать" (UTF-8).
extern const char* const NoSearchColumn;
extern const char* const NoSearchValue;
// A search value holding `character` (UTF-8), which Windows-1251 lacks, so
// no table holds it and no record could match.
std::string unencodableSearchRefusal(std::string_view character);

// The checks of "Показать", in their order: the refusal, or an empty text
// when the search can run. ShowAll is cleared first, so a refused search
// clears it as well. `column` is the chosen entry of the search column list
// and `value` the typed search value (Windows-1251).
std::string checkSearch(Workspace& ws, std::string_view column, std::string_view value);

// The search of "Показать" once its checks passed: stores the trimmed column
// and value, lists the matching main records and the linked records of the
// selected main row.
void search(Workspace& ws, DataViewData& view, TableOperations& ops, std::string_view column,
            std::string_view value);

// The click on the search mode label: "содержит" and "равно" take turns.
void toggleMode(DataViewData& view);

// "Сумма": the total of one column of the grid's data rows, each value read
// by the one number rule (readNumber) and added exactly, written in the
// general format with `decimalSeparator`; or the refusal: the first record
// whose value is no number (an empty one included) named by its number, or
// "Ошибка! Не все значения поля - числа!" when no column is chosen, nothing is
// listed or the total is beyond a double.
struct ColumnSum {
    std::string Total;   // Windows-1251 (digits and signs)
    std::string Refusal; // UTF-8; empty when the column was summed
};
ColumnSum sumColumn(const GridData& grid, int column, char decimalSeparator);

} // namespace morvane
