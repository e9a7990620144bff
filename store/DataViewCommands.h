#pragma once

#include "DataViewData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The listing, search and sum commands of the data view, apart from their
// widgets: the window passes what the user chose, shows what comes back and
// then brings its widgets in line with the data view's content.

// "Показать все": lists every live record of the main table, then follows
// the current main row into the linked grid.
void showAll(Workspace& ws, TableOperations& ops);

// Why "Показать" refused to search.
enum class SearchRefusal {
    None,
    NoColumn, // "Не выбрана колонка поиска!"
    NoValue,  // "Не выбрано значение поиска!"
};

// The checks of "Показать", in their order. ShowAll is cleared first, so a
// refused search clears it as well. `column` is the chosen entry of the
// search column list and `value` the typed search value (Windows-1251).
SearchRefusal checkSearch(Workspace& ws, std::string_view column, std::string_view value);

// The search of "Показать" once its checks passed: stores the trimmed column
// and value, lists the matching main records and the linked records of the
// selected main row.
void search(Workspace& ws, DataViewData& view, TableOperations& ops, std::string_view column,
            std::string_view value);

// The click on the search mode label: "содержит" and "равно" take turns.
void toggleMode(DataViewData& view);

// "Сумма": the total of one column of the grid's data rows in the general
// format, or nothing when the column is not one of the grid's or a cell of it
// is not a number (an empty cell included).
std::optional<std::string> sumColumn(const GridData& grid, int column, char decimalSeparator);

} // namespace morvane
