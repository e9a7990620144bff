// Checks an arbitrary file: the check never fails on it, and a file it finds
// sound is one every reader lists whole and an append accepts.
#include "FuzzSupport.h"

#include "Check.h"
#include "StoreError.h"
#include "Table.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("case.qtb", data, size);
    try {
        Table t = Table::open(path);
        const CheckReport r = check(t.stream());
        for (std::size_t i = 1; i < r.faults.size(); ++i)
            if (r.faults[i].offset < r.faults[i - 1].offset || r.faults[i].offset < 0 ||
                r.faults[i].offset > static_cast<std::int64_t>(size))
                __builtin_trap();
        if (!r.sound())
            return 0;
        // Sound: the walk lists exactly the records counted, numbered 1, 2, …
        long long n = 0;
        if (!t.isEmpty()) {
            QtbFile::RecordWalker w = t.walk(r.layout, true);
            while (w.next())
                if (w.number() != std::to_string(++n))
                    __builtin_trap();
        }
        if (n != r.live + r.deleted)
            __builtin_trap();
        // and an append goes through and leaves it sound.
        t.append(r.layout, {});
        if (!check(t.stream()).sound())
            __builtin_trap();
    } catch (const StoreError& e) {
        // Only running out of numbers may stop the append of a sound table.
        if (e.kind() != StoreError::Kind::Limit && e.kind() != StoreError::Kind::FileOpen)
            __builtin_trap();
    }
    return 0;
}
