#pragma once

#include "Check.h"
#include "CsvImport.h"
#include "StoreError.h"
#include "Table.h"

#include <cstdio>
#include <string>

namespace morvane::fuzz {

// Writes an examined import into `out` under the sizes the import proposes,
// and stops the run on what must never happen: a write refused that the plan
// did not refuse, a refused write leaving a file, a refusal the write did not
// keep, or a table written that is not sound or does not hold one record for
// every row the examination counted. Returns whether the table was written.
inline bool writeProposed(const morvane::CsvImport::Source& source, const std::string& out)
{
    const CsvImport::Plan plan = CsvImport::propose(source);
    const std::string refused = CsvImport::refusal(source, plan);
    long long records = -1;
    try {
        if (!CsvImport::write(source, plan, out, records))
            __builtin_trap(); // nothing cancels it
    } catch (const StoreError&) {
        if (refused.empty())
            __builtin_trap();
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
            std::fclose(f);
            __builtin_trap();
        }
        return false;
    }
    if (!refused.empty() || records != source.Records)
        __builtin_trap();
    Table t = Table::open(out, Table::Access::Read);
    const CheckReport r = check(t.stream());
    if (!r.sound() || r.live != records || r.deleted != 0)
        __builtin_trap();
    return true;
}

} // namespace morvane::fuzz
