// Imports an arbitrary file as an XLSX workbook (its first sheet) under the
// sizes the import proposes: an archive or a sheet that cannot be read is
// refused by a StoreError, never a crash; a refused plan writes nothing, and
// one that is taken writes a sound table holding one record for every row the
// examination counted.
#include "FuzzSupport.h"

#include "Check.h"
#include "CsvImport.h"
#include "StoreError.h"
#include "Table.h"
#include "XlsxImport.h"

#include <cstdio>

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
    const CsvImport::Plan plan = CsvImport::propose(source);
    const std::string refused = CsvImport::refusal(source, plan);
    long long records = -1;
    try {
        if (!CsvImport::write(source, plan, out, records))
            __builtin_trap();
    } catch (const StoreError&) {
        if (refused.empty())
            __builtin_trap();
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
            std::fclose(f);
            __builtin_trap();
        }
        return 0;
    }
    if (!refused.empty() || records != source.Records)
        __builtin_trap();
    Table t = Table::open(out, Table::Access::Read);
    const CheckReport r = check(t.stream());
    if (!r.sound() || r.live != records || r.deleted != 0)
        __builtin_trap();
    return 0;
}
