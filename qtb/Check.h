#pragma once

#include "FileStream.h"
#include "QtbFormat.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// One fault of a table file: where it is and what it is.
struct Fault {
    enum class Kind {
        NotQtb,          // the file does not begin with "*SN"
        Header,          // a descriptor that cannot be read as one (marker, flag, size, zero byte)
        SixField,        // a table of the older six-field layout
        HeaderMismatch,  // the header does not describe the records
        Placeholder,     // the empty-table placeholder is not as written
        NotRecord,       // a whole slot of the record area that is not a record
        CutRecord,       // the file ends inside a record
        BadNumber,       // a record number that is no number
        NumberMismatch,  // a record number that is not its slot's position
        DuplicateNumber, // a record number carried by an earlier record too
        ZeroByte,        // a zero byte inside a value
        DanglingTail,    // the part of a record written beyond the end by an interrupted append (no fault: see CheckReport::leftovers)
        GarbageAfterEnd, // bytes after the end tag
        MissingEnd,      // no end tag "*SE" after the last record
    };

    Kind kind;
    std::int64_t offset; // byte position in the file
    std::string text;    // Russian (UTF-8)
};

// What the check found.
struct CheckReport {
    std::vector<Fault> faults;
    // Whether a header describing the records was found; only then are the
    // records walked and `layout` and the counts filled.
    bool readable = false;
    RecordLayout layout;
    Header header;
    long long live = 0;
    long long deleted = 0;
    std::string lastNumber; // as read from the last whole record, empty when none
    // Where the table ends: the placeholder or the end tag after the last
    // record; 0 when no such end was found.
    std::int64_t end = 0;
    // What an append cut short left behind that end: at most one record's
    // bytes, which every reader takes as the end of the table and the next
    // write cuts off. No fault; a pack and a repair leave it out.
    std::optional<Fault> leftovers;

    bool sound() const { return faults.empty(); }
    bool hasFault(Fault::Kind kind) const;
};

// Every whole slot of the record area, in file order: its position (1, 2, …),
// its offset, its bytes, and whether they look like a record.
using SlotVisitor = std::function<void(long long position, std::int64_t offset, std::string_view raw, bool record)>;

// Reads a whole table file and reports every fault with its position; the
// report has no fault only for a table that every reader and writer of this
// program takes as written. `header`, when given, stands for the file's own
// descriptors (a repair checks the records under the header it will write).
// Throws StoreError only for a file that cannot be read.
CheckReport check(FileStream& stream, const SlotVisitor& visit = {}, const Header* header = nullptr);

// The descriptors of a file as they stand, zero bytes read as blanks.
Header rawHeader(FileStream& stream);

} // namespace morvane
