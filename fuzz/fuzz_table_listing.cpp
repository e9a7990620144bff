// Loads an arbitrary file as the main table and as a linked table, and lists,
// searches and follows links through it.
#include "FuzzSupport.h"

#include "StoreError.h"
#include "Text.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("table.qtb", data, size);
    fuzz::Session s;
    try {
        if (!s.ops.loadMainHeader(path))
            return 0;
        s.ops.listAll();
        // Search every column for the value the listing showed in it, and for
        // a value of its own, in both modes.
        const GridData listed = s.view.Grid1;
        for (auto mode : {DataViewData::SearchMode::Contains, DataViewData::SearchMode::Equals}) {
            s.view.Mode = mode;
            for (int c = 0; c < listed.columnCount(); ++c) {
                const std::string column = trim(listed.header(c));
                for (const std::string& value : {std::string(trimView(listed.cell(1, c))), std::string("1")}) {
                    if (value.empty())
                        continue;
                    s.ops.listFound(column, value, mode);
                }
            }
        }

        // The same file as a linked table of a main table that has its key.
        s.ws.closeMain();
        s.ws.MainTable.Path = fuzz::scratchDir() + "/other.qtb";
        s.ws.LinkKeyTitle.clear();
        s.ws.LinkKeySize.clear();
        if (!s.ops.attachLinkedTable(path) || s.ws.LinkKeyTitle.empty())
            return 0;
        s.ws.LinkOn = true;
        s.ops.loadLinkedHeader(path);
        s.ws.LinkColumn = trim(s.ws.LinkKeyTitle);
        s.ws.LinkValue = s.view.Grid1.cell(1, 0).empty() ? "1" : std::string(s.view.Grid1.cell(1, 0));
        s.ops.listLinked();
        s.ops.listLinkedForCurrentRow();
    } catch (const StoreError&) {
        // A refused file ends the command with a message; that is the expected outcome.
    }
    return 0;
}
