#pragma once

#include "DataViewData.h"
#include "QtbFormat.h"
#include "TableOperations.h"
#include "Text.h"
#include "Workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace morvane::fuzz {

// A scratch folder of this fuzzing process, holding the file under test; in
// memory where the machine offers it, since every write is synced to disk.
inline const std::string& scratchDir()
{
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const std::string& dir = *[] {
        auto* made = new std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/morvane-fuzz-XXXXXX"
                                                                       : "/tmp/morvane-fuzz-XXXXXX");
        if (!::mkdtemp(made->data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(scratchDir()); });
        return made;
    }();
    return dir;
}

inline std::string writeBytes(const std::string& name, const char* data, std::size_t size)
{
    const std::string path = scratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    return writeBytes(name, reinterpret_cast<const char*>(data), size);
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Workspace, the data view's content and the table operations, with messages dropped.
struct Session {
    Workspace ws;
    DataViewData view;
    TableOperations ops{ws, view, [](const std::string&) {}};
};

[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    __builtin_trap();
}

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

// What a write of the record commands may do to a file, whatever the file
// held before: nothing; or change bytes inside the tag and fields of one
// record slot of the layout that was a whole record; or append one record
// after a whole end (the placeholder of a table without records, or a whole
// last record followed by "*SE"). Anything else corrupts the file further.
inline void expectConfinedWrite(const std::string& before, const std::string& after, int recordLength)
{
    if (after == before)
        return;
    if (recordLength == 0)
        finding("a table without fields in use was written");
    const auto size = static_cast<std::int64_t>(before.size());
    if (after.size() < before.size())
        finding("a write made the file shorter");
    if (after.size() > before.size()) {
        if (before.size() < 3 || before.compare(before.size() - 3, 3, qtb::EndTag) != 0)
            finding("a record was appended to a file that did not end in *SE");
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
                finding("a record was appended after an end that is no whole record");
            grow = recordLength;
        }
        if (static_cast<std::int64_t>(after.size()) != size + grow)
            finding("an append grew the file by other than one record");
        if (after.compare(0, static_cast<std::size_t>(start), before, 0, static_cast<std::size_t>(start)) != 0)
            finding("an append changed bytes before the end it replaces");
        if (!wholeRecordAt(after, start, recordLength) || after.compare(after.size() - 3, 3, qtb::EndTag) != 0 ||
            after[static_cast<std::size_t>(start) + 3] != '1')
            finding("an append left no whole live record and end tag");
        return;
    }
    std::size_t first = 0;
    while (before[first] == after[first])
        ++first;
    std::size_t last = before.size() - 1;
    while (before[last] == after[last])
        --last;
    if (static_cast<std::int64_t>(first) < qtb::RecordAreaStart)
        finding("a record write changed the header");
    const std::int64_t slot =
        qtb::RecordAreaStart + (static_cast<std::int64_t>(first) - qtb::RecordAreaStart) / recordLength * recordLength;
    if (static_cast<std::int64_t>(last) >= slot + recordLength - 11)
        finding("a record write reached beyond one record's tag and fields");
    if (!wholeRecordAt(before, slot, recordLength))
        finding("a record write went into a slot that held no whole record");
    if (!wholeRecordAt(after, slot, recordLength))
        finding("a record write left no whole record");
}

} // namespace morvane::fuzz
