// Imports an arbitrary file as an XLSX workbook (its first sheet) under the
// sizes the import proposes: an archive or a sheet that cannot be read is
// refused by a StoreError, never a crash; a refused plan writes nothing, and
// one that is taken writes a sound table holding one record for every row the
// examination counted.
#include "FuzzSupport.h"
#include "ProposedWrite.h"

#include "StoreError.h"
#include "XlsxImport.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("case.xlsx", data, size);
    const std::string out = fuzz::scratchDir() + "/imported.qtb";
    std::remove(out.c_str());
    CsvImport::Source source;
    try {
        if (!XlsxImport::examine(path, {}, source))
            __builtin_trap(); // nothing cancels it
    } catch (const StoreError&) {
        return 0;
    }
    fuzz::writeProposed(source, out);
    return 0;
}
