// qtb find: the data view's search, with its matching rules.
#include "Cli.h"
#include "Listing.h"
#include "Text.h"
#include "Cp1251Text.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

namespace {

// Prints the records whose value in one column contains or equals the given text. find checks the
// column against the table's titles, lets listFound fill the grid, then passes the grid row by row
// to a Listing in the chosen format. Column and value are encoded first, so they are compared in
// the table's own encoding, and toUtf8 brings the column name back for the message.
struct Options {
    bool equals = false;
    std::string format = "tsv";
};

int find(const std::vector<std::string>& words, const Options& o, Out& out)
{
    Loaded t(words[0], Table::Access::Read);
    const std::string column = trim(encode(words[1], words[1]));
    const std::string value = trim(encode(words[2], words[2]));
    if (column.empty())
        refuse("Не выбрана колонка поиска!");
    if (value.empty())
        refuse("Не выбрано значение поиска!");
    // Fields holds indexes into the slot's titles. These are trimmed as the asked name was, or
    // padding would make equal names differ.
    bool known = column == qtb::RecordNumberTitle;
    for (int k : t.layout().Fields)
        known = known || trim(t.slot().Titles[k]) == column;
    if (!known)
        refuse("В таблице нет колонки «" + toUtf8(column) + "»!");

    t.ops.listFound(column, value, o.equals ? DataViewData::SearchMode::Equals : DataViewData::SearchMode::Contains);

    Listing listing(out, o.format, t.titles());
    const GridData& grid = t.view.Grid1;
    const int columns = grid.columnCount();
    // The last grid column goes to row() as an argument of its own: of four columns, 0 to 2 fill
    // values and 3 is passed apart.
    std::vector<std::string_view> values(static_cast<std::size_t>(columns - 1));
    // Found records run from row 1 to ListedCount inclusive; row 0 is not one of them.
    for (long long r = 1; r <= t.ws.ListedCount; ++r) {
        for (int c = 0; c + 1 < columns; ++c)
            values[static_cast<std::size_t>(c)] = grid.cell(static_cast<int>(r), c);
        listing.row(values, grid.cell(static_cast<int>(r), columns - 1));
    }
    listing.finish();
    // The search stops where the table is damaged, as the data view's does.
    t.refuseDamage();
    return Done;
}

} // namespace

void defineFind(Definitions& d)
{
    auto o = std::make_shared<Options>();
    Command& c = d.add("find", "find ТАБЛИЦА КОЛОНКА ЗНАЧЕНИЕ [-] [-e] [-f tsv|csv|json]",
                       "записи, у которых значение в колонке содержит ЗНАЧЕНИЕ (с --equals — равно ему); колонка "
                       "«№ записи» — номер; вывод — на стандартный вывод («-»)",
                       3, 4, [o](const std::vector<std::string>& words, Out& out) {
                           refuseOutputOtherThanStandard(words, 3, "find");
                           return find(words, *o, out);
                       });
    c.app->add_flag("-e,--equals", o->equals, "значение равно ЗНАЧЕНИЮ, а не содержит его");
    d.addChoice(*c.app, "-f,--format", o->format, listingFormats(), "tsv (по умолчанию), csv или json");
}

} // namespace morvane::cli
