// The record commands of the data view on an arbitrary file: it is opened as
// the main table, listed, and a copy of it is attached as the linked table
// when its key allows; then the control bytes choose a sequence of edits,
// deletes, adds with their saves, saves of one cell (a main record's key
// carried to its linked records or not), searches and row moves. Nothing may
// crash or hang, and no command may change either file beyond one whole
// record or one appended record, but for the linked records a key carried
// to: those change in their records alone.
#include "FuzzSupport.h"

#include "DataViewCommands.h"
#include "RecordCommands.h"
#include "StoreError.h"

#include <array>
#include <functional>
#include <optional>

using namespace morvane;
using Slot = Workspace::Slot;

namespace {
constexpr std::size_t ControlSize = 16;

struct Run {
    fuzz::Session s;
    RecordCommands rc{s.ws, s.view, s.ops, [](const std::string&) {}};
    std::string mainPath;
    std::string childPath;
    std::string linkedBox; // what the data view's linked file box holds
    int recordLength = 0;
};

void choose(GridData& grid, unsigned char c)
{
    if (grid.rowCount() > 1)
        grid.setCurrentRow(1 + c % (grid.rowCount() - 1));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t head = size < ControlSize ? size : ControlSize;
    std::array<unsigned char, ControlSize> ctl{};
    for (std::size_t i = 0; i < head; ++i)
        ctl[i] = data[i];
    Run r;
    r.mainPath = fuzz::writeInput("main.qtb", data + head, size - head);
    r.childPath = fuzz::writeInput("child.qtb", data + head, size - head);
    Workspace& ws = r.s.ws;
    try {
        if (!r.s.ops.loadMainHeader(r.mainPath))
            return 0;
        r.recordLength = ws.MainTable.layout().RecordLength;
        showAll(ws, r.s.ops);
    } catch (const StoreError&) {
        return 0;
    }

    RecordCommands::Texts texts;
    for (int k = 0; k < qtb::MaxFields; ++k)
        texts[k] = std::string(1, static_cast<char>('a' + ctl[8 + k] % 26)) + std::to_string(ctl[8 + k]);

    // Every command on its own; afterwards both files are checked.
    bool carried = false; // the last command carried a key to linked records
    auto command = [&](const std::function<void()>& body) {
        const std::string mainBefore = fuzz::readAll(r.mainPath);
        const std::string childBefore = fuzz::readAll(r.childPath);
        carried = false;
        try {
            body();
        } catch (const StoreError&) {
        }
        fuzz::expectConfinedWrite(mainBefore, fuzz::readAll(r.mainPath), r.recordLength);
        const std::string childAfter = fuzz::readAll(r.childPath);
        if (!carried)
            fuzz::expectConfinedWrite(childBefore, childAfter, r.recordLength);
        else if (childAfter.size() != childBefore.size() || childAfter.compare(0, 231, childBefore, 0, 231) != 0)
            fuzz::finding("a key carried to linked records changed the linked table's size or header");
    };
    // The cell editor's save of one field of the current row of a grid.
    auto saveCell = [&](Slot s, unsigned char c) {
        TableSlot& slot = ws.slot(s);
        GridData& grid = s == Slot::Main ? r.s.view.Grid1 : r.s.view.Grid2;
        if (!slot.File)
            return;
        const RecordLayout layout = slot.layout();
        if (layout.Fields.empty())
            return;
        const std::size_t column = c / 9 % layout.Fields.size();
        const int field = layout.Fields[column];
        const int row = grid.currentRow();
        std::optional<RecordCommands::CellEdit> cell = r.rc.BeginCellEdit(
            s, row, field, std::string(grid.cell(row, static_cast<int>(column))), texts[static_cast<std::size_t>(field)],
            r.linkedBox);
        if (!cell)
            return;
        const bool carry = (c & 0x40) && cell->Key && cell->Key->Refusal.empty();
        carried = carry;
        r.rc.SaveCell(*cell, carry);
    };
    auto saveAfter = [&](std::optional<RecordEdit> opened) {
        if (opened)
            r.rc.Save(*opened, texts);
    };
    for (std::size_t i = 1; i < 8; ++i) {
        const unsigned char c = ctl[i];
        switch (c % 9) {
        case 0:
            if (c & 0x10)
                command([&] { saveCell(c & 0x20 ? Slot::Linked : Slot::Main, c); });
            else
                command([&] { saveAfter(r.rc.Edit(Slot::Main, r.linkedBox)); });
            break;
        case 1:
            command([&] { r.rc.Delete(Slot::Main, r.linkedBox, {}); });
            break;
        case 2:
            command([&] { saveAfter(r.rc.Add(Slot::Main, r.linkedBox)); });
            break;
        case 3:
            command([&] {
                r.linkedBox = r.childPath;
                if (!r.rc.Attach(r.linkedBox))
                    r.linkedBox.clear();
            });
            break;
        case 4:
            command([&] { saveAfter(r.rc.Add(Slot::Linked, r.linkedBox)); });
            break;
        case 5:
            command([&] { saveAfter(r.rc.Edit(Slot::Linked, r.linkedBox)); });
            break;
        case 6:
            command([&] { r.rc.Delete(Slot::Linked, r.linkedBox, {}); });
            break;
        case 7:
            command([&] {
                choose(r.s.view.Grid1, c / 9);
                r.s.ops.listLinkedForCurrentRow();
                choose(r.s.view.Grid2, c / 3);
            });
            break;
        default:
            command([&] {
                // The data view's search list: the titles in use, then the record number.
                std::vector<std::string> columns = ws.MainTable.titlesInUse();
                if (columns.empty())
                    return;
                columns.emplace_back(qtb::RecordNumberTitle);
                r.s.view.Mode = c & 1 ? DataViewData::SearchMode::Equals : DataViewData::SearchMode::Contains;
                const std::string& column = columns[c / 9 % columns.size()];
                const std::string value(r.s.view.Grid1.cell(1, static_cast<int>(c / 9 % columns.size())));
                if (checkSearch(ws, column, value).empty())
                    search(ws, r.s.view, r.s.ops, column, value);
            });
            break;
        }
    }
    return 0;
}
