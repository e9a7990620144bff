// Lists the fields of an arbitrary file as a parent table in the structure
// dialog's list, picks each listed field as the key of a new child table, and
// checks that the child is written, loads, and links back to the parent.
#include "FuzzSupport.h"

#include "GridData.h"
#include "NewTable.h"
#include "QtbFile.h"
#include "StoreError.h"

#include <cstdio>

using namespace morvane;

namespace {
// Whether every descriptor of the parent carries a known marker, so that the
// main table loader reads all eight titles.
bool allMarkersKnown(const std::string& bytes)
{
    for (int k = 0; k < qtb::MaxFields; ++k) {
        const std::size_t at = 3 + static_cast<std::size_t>(k) * qtb::DescriptorSize;
        if (at + 3 > bytes.size())
            return false;
        const std::string_view marker(bytes.data() + at, 3);
        if (marker != qtb::OrdinaryMarker && marker != qtb::KeyMarker)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("parent.qtb", data, size);
    const std::string child = fuzz::scratchDir() + "/child.qtb";
    fuzz::Session s;
    GridData list(3);
    try {
        if (s.ops.TableStruct(path, list) != ParentList::Listed)
            return 0;
    } catch (const StoreError&) {
        return 0;
    }
    if (fuzz::readAll(path) != std::string(reinterpret_cast<const char*>(data), size))
        fuzz::finding("listing a parent's fields changed the parent");

    for (int r = 1; r < list.rowCount(); ++r) {
        NewTable table;
        table.Key = true;
        for (int k = 0; k < qtb::MaxFields; ++k) {
            table.Titles[k] = "F" + std::to_string(k + 1);
            table.Sizes[k] = "20";
        }
        table.Titles[0] = std::string(list.cell(r, 0));
        table.Sizes[0] = std::string(list.cell(r, 1));
        try {
            if (!table.fieldsRefusal().empty())
                continue;
        } catch (const StoreError&) {
            continue; // a size that is not a number ends the command as an error
        }
        std::remove(child.c_str());
        bool loaded = false;
        try {
            NewTable::create(s.ws, child, table.header());
            s.ws.closeMain();
            loaded = s.ops.loadMainHeader(child);
        } catch (const StoreError&) {
            fuzz::finding("a child made from a listed key cannot be written or loaded");
        }
        if (!loaded || s.ws.MainTable.FieldsInUse != 1 ||
            trim(s.ws.MainTable.Titles[0]) != trim(table.Titles[0]))
            fuzz::finding("a child made from a listed key loads with another key");

        if (!allMarkersKnown(std::string(reinterpret_cast<const char*>(data), size)))
            continue;
        // The parent as the main table: the new child must link to it.
        try {
            s.ws.closeMain();
            s.ops.loadMainHeader(path);
        } catch (const StoreError&) {
            continue; // another field of the parent has a size that is not a number
        }
        s.ws.LinkKeyTitle.clear();
        s.ws.LinkKeySize.clear();
        s.ops.attachLinkedTable(child);
        if (!s.ops.linkHolds())
            fuzz::finding("a child made from a listed key does not link to its parent");
        s.ws.closeMain();
        s.ws.closeLinked();
    }
    return 0;
}
