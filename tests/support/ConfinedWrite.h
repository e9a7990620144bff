#pragma once

#include "QtbFormat.h"
#include "Text.h"

#include <cstdint>
#include <string>
#include <string_view>

// The check of every write of the record commands on a file of any content,
// shared by the fuzz targets and the tests of damaged files: no command may
// damage a damaged file further.
namespace morvane {

// Whether the `length` bytes at `offset` of `file` lie inside it and look like
// a record this program writes: "*DN0" or "*DN1" first, "*NZ" before the number.
inline bool wholeRecordAt(const std::string& file, std::int64_t offset, int length)
{
    if (length < qtb::RecordOverhead || offset < qtb::RecordAreaStart ||
        offset + length > static_cast<std::int64_t>(file.size()))
        return false;
    const std::string_view r(file.data() + offset, static_cast<std::size_t>(length));
    return r.substr(0, 3) == "*DN" && (r[3] == '0' || r[3] == '1') &&
           r.substr(static_cast<std::size_t>(length) - 11, 3) == qtb::NumberTag;
}

// How many bytes an append cut short may have left after the end of `file`:
// after the placeholder of a table without records, or after an end tag that
// follows a whole last record, at most one record's bytes. 0 when there are none.
inline std::int64_t leftoversAfterEnd(const std::string& file, int recordLength)
{
    const auto size = static_cast<std::int64_t>(file.size());
    if (recordLength < qtb::RecordOverhead || size < qtb::NewTableSize)
        return 0;
    if (size > qtb::NewTableSize && size - qtb::NewTableSize <= recordLength &&
        file.compare(qtb::RecordAreaStart, 3, qtb::NumberTag) == 0 &&
        itemText(std::string_view(file).substr(qtb::RecordAreaStart + 3, qtb::NumberWidth)) == "0" &&
        file.compare(qtb::EmptyTestOffset, 3, qtb::EndTag) == 0)
        return size - qtb::NewTableSize;
    if (file.compare(file.size() - 3, 3, qtb::EndTag) == 0 && (size - 3 - qtb::RecordAreaStart) % recordLength == 0 &&
        wholeRecordAt(file, size - 3 - recordLength, recordLength))
        return 0; // a whole table
    const std::int64_t end = qtb::RecordAreaStart + (size - 4 - qtb::RecordAreaStart) / recordLength * recordLength;
    if (end > qtb::RecordAreaStart && file.compare(static_cast<std::size_t>(end), 3, qtb::EndTag) == 0 &&
        wholeRecordAt(file, end - recordLength, recordLength))
        return size - end - 3;
    return 0;
}

// What a write of the record commands may do to a file, whatever the file
// held before: first cut off what an append cut short left after the end
// (see leftoversAfterEnd), then what follows; nothing; or change bytes inside the tag and fields of one
// record slot of the layout that was a whole record; or append one record
// after a whole end (the placeholder of a table without records, or a whole
// last record followed by "*SE"). Anything else corrupts the file further.
inline std::string confinedWriteFault(const std::string& before, const std::string& after, int recordLength)
{
    if (after == before)
        return {};
    if (recordLength == 0)
        return "a table without fields in use was written";
    if (const std::int64_t cut = leftoversAfterEnd(before, recordLength); cut > 0) {
        const std::string whole = before.substr(0, before.size() - static_cast<std::size_t>(cut));
        if (after == whole || confinedWriteFault(whole, after, recordLength).empty())
            return {};
    }
    const auto size = static_cast<std::int64_t>(before.size());
    if (after.size() < before.size())
        return "a write made the file shorter";
    if (after.size() > before.size()) {
        if (before.size() < 3 || before.compare(before.size() - 3, 3, qtb::EndTag) != 0)
            return "a record was appended to a file that did not end in *SE";
        std::int64_t start = 0;
        std::int64_t grow = 0;
        if (size == qtb::NewTableSize && before.compare(qtb::RecordAreaStart, 3, qtb::NumberTag) == 0 &&
            itemText(std::string_view(before).substr(qtb::RecordAreaStart + 3, qtb::NumberWidth)) == "0") {
            start = qtb::RecordAreaStart;
            grow = recordLength - 11;
        } else {
            start = size - 3;
            if ((start - qtb::RecordAreaStart) % recordLength != 0 ||
                !wholeRecordAt(before, start - recordLength, recordLength))
                return "a record was appended after an end that is no whole record";
            grow = recordLength;
        }
        if (static_cast<std::int64_t>(after.size()) != size + grow)
            return "an append grew the file by other than one record";
        if (after.compare(0, static_cast<std::size_t>(start), before, 0, static_cast<std::size_t>(start)) != 0)
            return "an append changed bytes before the end it replaces";
        if (!wholeRecordAt(after, start, recordLength) || after.compare(after.size() - 3, 3, qtb::EndTag) != 0 ||
            after[static_cast<std::size_t>(start) + 3] != '1')
            return "an append left no whole live record and end tag";
        return {};
    }
    std::size_t first = 0;
    while (before[first] == after[first])
        ++first;
    std::size_t last = before.size() - 1;
    while (before[last] == after[last])
        --last;
    if (static_cast<std::int64_t>(first) < qtb::RecordAreaStart)
        return "a record write changed the header";
    const std::int64_t slot =
        qtb::RecordAreaStart + (static_cast<std::int64_t>(first) - qtb::RecordAreaStart) / recordLength * recordLength;
    if (static_cast<std::int64_t>(last) >= slot + recordLength - 11)
        return "a record write reached beyond one record's tag and fields";
    if (!wholeRecordAt(before, slot, recordLength))
        return "a record write went into a slot that held no whole record";
    if (!wholeRecordAt(after, slot, recordLength))
        return "a record write left no whole record";
    return {};
}


} // namespace morvane
