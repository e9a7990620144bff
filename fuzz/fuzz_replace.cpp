// «Заменить все» on an arbitrary file: it is opened as the main table and
// listed, then the control bytes choose a column, a text to find (a piece of
// a listed cell or bytes of their own), a replacement of any bytes and the
// matching. Nothing may crash or hang; a refused replacement writes nothing;
// a written one changes bytes only inside the tag and fields of record slots
// that held whole records, and its undo gives back every value the listing
// read (the bytes too where the file held them as this program writes them:
// a value stored otherwise, a zero byte inside it say, is written anew as a
// save writes it).
#include "FuzzSupport.h"

#include "DataViewCommands.h"
#include "FindReplace.h"
#include "RecordCommands.h"
#include "StoreError.h"
#include "TextCodec.h"

#include <array>
#include <vector>

using namespace morvane;

namespace {
constexpr std::size_t ControlSize = 16;

// What a write of many records may do: each byte that changed lies inside
// the tag and fields of a record slot that was a whole record before and is
// one after, the file's size and header as they were.
std::string manyRecordsFault(const std::string& before, const std::string& after, int recordLength)
{
    if (after == before)
        return {};
    if (recordLength < qtb::RecordOverhead)
        return "a table without fields in use was written";
    if (after.size() != before.size())
        return "a replacement changed the file's size";
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        if (static_cast<std::int64_t>(i) < qtb::RecordAreaStart)
            return "a replacement changed the header";
        const std::int64_t slot = qtb::RecordAreaStart + (static_cast<std::int64_t>(i) - qtb::RecordAreaStart) /
                                                             recordLength * recordLength;
        if (static_cast<std::int64_t>(i) >= slot + recordLength - 11)
            return "a replacement reached beyond a record's tag and fields";
        if (!wholeRecordAt(before, slot, recordLength) || !wholeRecordAt(after, slot, recordLength))
            return "a replacement wrote into a slot that held no whole record";
    }
    return {};
}
// Every cell of the grid's rows, as the listing reads them now, trimmed as
// values are compared (a blank read from a stored no-break space at a
// value's end is no part of it once a save writes the record anew).
std::vector<std::string> cellsOf(const GridData& grid)
{
    std::vector<std::string> out;
    grid.scanRows(1, grid.rowCount() - 1, [&](int, const std::vector<std::string_view>& cells) {
        for (std::string_view c : cells)
            out.push_back(trim(c));
        return true;
    });
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t head = size < ControlSize ? size : ControlSize;
    std::array<unsigned char, ControlSize> ctl{};
    for (std::size_t i = 0; i < head; ++i)
        ctl[i] = data[i];
    fuzz::Session s;
    RecordCommands rc{s.ws, s.view, s.ops, [](const std::string&) {}};
    std::vector<std::vector<RecordCommands::Change>> told;
    rc.setJournal([&](const std::vector<RecordCommands::Change>& c) { told.push_back(c); });
    const std::string path = fuzz::writeInput("main.qtb", data + head, size - head);
    Workspace& ws = s.ws;
    int recordLength = 0;
    int fields = 0;
    try {
        ws.MainTable.Path = path;
        if (!s.ops.loadMainHeader(path))
            return 0;
        recordLength = ws.MainTable.layout().RecordLength;
        fields = static_cast<int>(ws.MainTable.layout().Fields.size());
        showAll(ws, s.ops);
    } catch (const StoreError&) {
        return 0;
    }
    if (fields == 0)
        return 0;

    ReplaceRequest request;
    request.Column = ctl[0] % fields;
    request.WholeValue = ctl[1] & 1;
    request.MatchCase = ctl[1] & 2;
    // The text to find: a piece of a listed cell, or control bytes.
    const GridData& grid = s.view.Grid1;
    std::string find;
    if (ctl[2] & 1 && grid.rowCount() > 1) {
        const std::string cell(grid.cell(1 + ctl[3] % (grid.rowCount() - 1), request.Column));
        const std::size_t from = cell.empty() ? 0 : ctl[4] % cell.size();
        find = request.WholeValue ? cell : cell.substr(from, 1 + ctl[5] % 4);
    } else {
        find.assign(reinterpret_cast<const char*>(&ctl[3]), ctl[2] % 4);
    }
    // The replacement: up to ten bytes of any kind, control characters and
    // the unassigned byte among them.
    const std::string with(reinterpret_cast<const char*>(&ctl[6]), ctl[1] / 4 % 11);
    request.Find = cp1251ToUtf8(find);
    request.With = cp1251ToUtf8(with);

    const std::string before = fuzz::readAll(path);
    const std::vector<std::string> valuesBefore = cellsOf(grid);
    std::optional<long long> written;
    bool refused = false;
    try {
        const ReplacePlan plan = planReplace(ws, s.view, Workspace::Slot::Main, request);
        refused = !plan.Refusal.empty();
        written = rc.Replace(plan);
    } catch (const StoreError&) {
    }
    const std::string after = fuzz::readAll(path);
    // A write first cuts off what an append cut short left after the end.
    std::string base = before;
    if (const std::int64_t cut = leftoversAfterEnd(before, recordLength);
        cut > 0 && after.size() + static_cast<std::size_t>(cut) == before.size())
        base.resize(before.size() - static_cast<std::size_t>(cut));
    if ((refused || !written || *written == 0) && after != before)
        fuzz::finding("a replacement that wrote nothing changed the file");
    const std::string fault = manyRecordsFault(base, after, recordLength);
    if (!fault.empty())
        fuzz::finding(fault.c_str());
    if (written && *written > 0) {
        if (told.size() != 1)
            fuzz::finding("a replacement was not one change on the journal");
        try {
            if (!rc.Revert(told[0], {}))
                fuzz::finding("a replacement could not be undone");
        } catch (const StoreError&) {
            fuzz::finding("the undo of a replacement failed");
        }
        if (cellsOf(grid) != valuesBefore)
            fuzz::finding("the undo of a replacement did not give back every value");
        if (fuzz::readAll(path) != base && manyRecordsFault(base, fuzz::readAll(path), recordLength).size())
            fuzz::finding("the undo of a replacement wrote outside the records' tags and fields");
    }
    return 0;
}
