/*
 * Counts the numbers among one column's cells, with their sum, smallest and largest. For a
 * listing, statisticsOf cuts the selected rows into parts, lets each part gather its own figures
 * and then merges them; for other grids selectionStatistics goes cell by cell. Both ways meet in
 * add(value), which passes over what readNumber does not take for a number.
 */
#include "SelectionStatistics.h"

#include "GridData.h"
#include "Parts.h"
#include "TableRows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morvane {

void SelectionStatistics::add(std::string_view value)
{
    const std::optional<Number> n = readNumber(value);
    if (!n)
        return;
    Sum.add(*n);
    // Min and Max start at 0 without any cell having held it, so the first number replaces them
    // outright; otherwise 5 and 7 would give a minimum of 0.
    if (Numbers == 0 || n->Value < Min)
        Min = n->Value;
    if (Numbers == 0 || n->Value > Max)
        Max = n->Value;
    ++Numbers;
}

void SelectionStatistics::add(const SelectionStatistics& other)
{
    // Figures that counted nothing still hold Min and Max of 0, which must not reach the merged
    // result.
    if (other.Numbers == 0)
        return;
    Sum.add(other.Sum);
    Min = Numbers == 0 ? other.Min : std::min(Min, other.Min);
    Max = Numbers == 0 ? other.Max : std::max(Max, other.Max);
    Numbers += other.Numbers;
}

SelectionStatistics statisticsOf(const TableRows& rows, int column, RowSelection& which,
                                 const std::atomic<bool>* cancel, std::atomic<std::uint64_t>* read)
{
    std::sort(which.list.begin(), which.list.end());
    // An empty list means that the range first..end is read instead, narrowed by the mask when it
    // has bits.
    const bool listed = !which.list.empty();
    // A first past the end gives no rows, where the plain unsigned difference would wrap to a huge
    // count.
    const std::size_t count = listed ? which.list.size() : which.end - std::min(which.first, which.end);
    const std::size_t parts = partsFor(count);
    std::vector<SelectionStatistics> of(parts);
    runParts(parts, [&](std::size_t k) {
        // Each part counts into its own figures on its stack and hands them
        // over once at its end: figures side by side in `of` share cache
        // lines, and every thread writing there at each value would make the
        // cores pass those lines to and fro (slower than reading the rows).
        SelectionStatistics s;
        std::string value;
        if (listed) {
            // Neighbouring parts share a bound, so no row is lost or read twice: 10 rows in 3
            // parts give 0..2, 3..5 and 6..9.
            const std::size_t first = count * k / parts;
            const std::size_t end = count * (k + 1) / parts;
            rows.forEachRecordOf(which.list.data() + first, end - first, [&](std::size_t i, std::string_view raw) {
                if ((i & 1023) == 1023) {
                    if (cancel && cancel->load(std::memory_order_relaxed))
                        return false;
                    if (read)
                        read->fetch_add(1024, std::memory_order_relaxed);
                }
                rows.cellOf(raw, column, value);
                s.add(value);
                return true;
            });
            of[k] = s;
            return;
        }
        const std::size_t first = which.first + count * k / parts;
        const std::size_t end = which.first + count * (k + 1) / parts;
        const bool masked = !which.mask.bits.empty();
        rows.forEachRecord(first, end, [&](std::size_t row, std::string_view raw) {
            if (masked && !which.mask.has(row))
                return true;
            rows.cellOf(raw, column, value);
            s.add(value);
            return true;
        }, cancel, read);
        of[k] = s;
    });
    SelectionStatistics total;
    for (const SelectionStatistics& s : of)
        total.add(s);
    // After a cancel this covers only what was read before it, so a caller that sets the flag has
    // to check it too.
    return total;
}

SelectionStatistics selectionStatistics(const GridData& grid, int column, int first, int last)
{
    SelectionStatistics s;
    if (column < 0 || column >= grid.columnCount())
        return s;
    if (std::optional<RowSelection> which = grid.selectionOf(column, first, last)) {
        s = statisticsOf(*grid.listed(), column, *which);
        // The empty rows after the listed records hold no numbers.
        return s;
    }
    grid.scanRows(first, last, [&](int, const std::vector<std::string_view>& cells) {
        s.add(cells[static_cast<std::size_t>(column)]);
        return true;
    });
    return s;
}

} // namespace morvane
