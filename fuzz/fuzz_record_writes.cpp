// Appends, edits and deletes records on an arbitrary file that loaded as a
// table, then walks it again: nothing may crash or hang, and every write must
// stay inside one whole record or add one record after a whole end, so a
// damaged file is never damaged further.
#include "FuzzSupport.h"

#include "QtbFile.h"
#include "StoreError.h"

#include <functional>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first bytes choose the values written; the rest is the file.
    const std::size_t head = size < 16 ? size : 16;
    const std::string valuesSeed(reinterpret_cast<const char*>(data), head);
    const std::string path = fuzz::writeInput("table.qtb", data + head, size - head);
    fuzz::Session s;
    try {
        s.ws.MainTable.Path = path;
        if (!s.ops.loadMainHeader())
            return 0;
    } catch (const StoreError&) {
        return 0;
    }
    const RecordLayout layout = s.ws.MainTable.layout();
    QtbFile::Values values;
    for (int k = 0; k < qtb::MaxFields; ++k)
        values[k] = valuesSeed.substr(k % (head ? head : 1), 3);
    Table& table = s.ws.MainTable.table();

    // Each write on its own: a refused one must leave the file as it was.
    auto write = [&](const std::function<void()>& body) {
        const std::string before = fuzz::readAll(path);
        try {
            body();
        } catch (const StoreError&) {
            if (fuzz::readAll(path) != before)
                fuzz::finding("a refused write changed the file");
            return;
        }
        fuzz::expectConfinedWrite(before, fuzz::readAll(path), layout.RecordLength);
    };
    long long n = 0;
    write([&] { n = table.append(layout, values); });
    const long long chosen = head ? static_cast<unsigned char>(valuesSeed[0]) % 8 + 1 : 2;
    for (long long target : {n, 1LL, chosen}) {
        write([&] { table.change(layout, target, values); });
        write([&] { table.markDeleted(layout, target); });
    }
    try {
        s.ops.listAll();
    } catch (const StoreError&) {
    }
    return 0;
}
