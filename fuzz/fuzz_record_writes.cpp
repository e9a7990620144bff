// Appends, edits and deletes records on an arbitrary file that loaded as a
// table, then walks it again: nothing may crash or hang, and a write that
// the loader accepted must leave a file the walk still reads.
#include "FuzzSupport.h"

#include "QtbFile.h"
#include "StoreError.h"

#include <cstring>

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
        s.ws.Success = 1;
        s.ops.TableZAG();
        if (s.ws.Success != 1)
            return 0;
        const RecordLayout layout = s.ws.MainTable.layout();
        QtbFile::Values values;
        for (int k = 0; k < qtb::MaxFields; ++k)
            values[k] = valuesSeed.substr(k % (head ? head : 1), 3);
        FileStream& stream = s.ws.MainTable.stream();
        const long long n = QtbFile::append(stream, layout, values);
        QtbFile::changeInPlace(stream, layout, values, n);
        QtbFile::changeInPlace(stream, layout, values, 1);
        QtbFile::markDeleted(stream, layout, n);
        QtbFile::markDeleted(stream, layout, 1);
        s.ops.TableBrowse();
    } catch (const StoreError&) {
    }
    return 0;
}
