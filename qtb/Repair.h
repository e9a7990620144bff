#pragma once

#include "Check.h"

#include <string>
#include <vector>

namespace morvane {

// What a repair did: the faults of the damaged table, each with what became
// of it, and the records carried over.
struct RepairReport {
    std::vector<std::string> lines; // Russian (UTF-8), one per fault: position, fault, action
    long long live = 0;
    long long deleted = 0;
    long long fillers = 0; // unreadable slots kept as empty deleted records
    std::string backup;    // where an earlier file of the output's name is kept; empty when there was none
};

// Writes to `outPath` a new table holding every record of `inPath` that can
// be read, live and deleted as they were, each at its place. A record keeps
// its number when the number is its place; a record whose number is no
// number, not its place or a repeat is given the number of its place. An
// unreadable slot between records becomes an empty deleted record, so the
// records after it keep their numbers. A cut record, the tail of an
// interrupted append and bytes after the end are dropped. Markers that are
// neither "*PL" nor "*PK" become "*PL", zero bytes in the header and in values
// blanks (which every reader takes them as).
//
// The input is only read. The output is written beside `outPath`, checked
// and takes its name once whole and sound: a name no file has, never
// replacing a file made under it meanwhile; with `replace`, an earlier file
// of that name is replaced, a true copy of it kept as NAME.bak first. Throws
// StoreError for a file that cannot be read or written, or an output name a
// file has (without `replace`), and StoreError(Damaged) when no header
// describing the records can be made (a table that is not QTB, an older
// six-field table, sizes that are no sizes) or when `outPath` is the input.
RepairReport repair(const std::string& inPath, const std::string& outPath, bool replace = false);

} // namespace morvane
