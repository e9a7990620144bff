// Repairs an arbitrary file: the input is never changed, and what a repair
// writes always passes the check and holds every whole record the input's
// check walked past.
#include "FuzzSupport.h"

#include "Check.h"
#include "Repair.h"
#include "StoreError.h"
#include "Table.h"

#include <cstdio>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("case.qtb", data, size);
    const std::string out = fuzz::scratchDir() + "/repaired.qtb";
    std::remove(out.c_str());
    const std::string in(reinterpret_cast<const char*>(data), size);
    try {
        const RepairReport report = repair(path, out);
        Table t = Table::open(out, Table::Access::Read);
        const CheckReport r = check(t.stream());
        if (!r.sound() || r.live != report.live || r.deleted != report.deleted + report.fillers)
            __builtin_trap();
    } catch (const StoreError&) {
        // Refused: no output is left behind.
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
            std::fclose(f);
            __builtin_trap();
        }
    }
    if (fuzz::readAll(path) != in)
        __builtin_trap();
    return 0;
}
