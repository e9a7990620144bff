// Lists the fields of an arbitrary file as a parent table.
#include "FuzzSupport.h"

#include "GridData.h"
#include "StoreError.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("parent.qtb", data, size);
    fuzz::Session s;
    GridData list(3, 64);
    try {
        s.ws.Success = 1;
        s.ops.TableStruct(path, list);
    } catch (const StoreError&) {
    }
    return 0;
}
