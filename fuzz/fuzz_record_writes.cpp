// Appends, edits and deletes records on an arbitrary file that loaded as a
// table, then walks it again: nothing may crash or hang, and every write must
// stay inside one whole record or add one record after a whole end, so a
// damaged file is never damaged further.
#include "FuzzSupport.h"

#include "FileStream.h"
#include "Journal.h"
#include "QtbFile.h"
#include "StoreError.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first bytes choose the values written; the rest is the file.
    const std::size_t head = size < 16 ? size : 16;
    const std::string valuesSeed(reinterpret_cast<const char*>(data), head);
    const std::string path = fuzz::writeInput("table.qtb", data + head, size - head);
    // A journal beside the table, as a write cut short may leave one: the
    // values' bytes as they are (damaged, or spent), or (an odd first byte)
    // a valid one over a range of the table, whose old bytes are the
    // values' bytes; the opening rolls it back, spends it or sets it aside.
    // The input read as a journal too: its parse must never crash. With the
    // second bit of the first byte the journal is one of a pair (a write
    // into two tables as one) whose other table is a copy of this one,
    // "linked.qtb"; with the fourth the other journal, of the same pair and
    // over the same range, is beside it.
    const bool paired = head >= 4 && (data[0] & 1) && (data[0] & 2) && size > head;
    const bool primary = paired && (data[0] & 4), partner = paired && (data[0] & 8);
    const std::string linkedPath = fuzz::writeInput("linked.qtb", data + head, size - head);
    {
        const std::string linkedJournal = TableJournal::pathOf(linkedPath);
        std::remove(linkedJournal.c_str());
        std::remove((linkedJournal + ".bad").c_str());
        TableJournal::Contents parsed;
        TableJournal::decode(std::string_view(reinterpret_cast<const char*>(data), size), parsed);
        std::string journal = valuesSeed;
        const std::size_t tableSize = size - head;
        if (head >= 4 && (data[0] & 1) && tableSize > 0) {
            const FileStream table = FileStream::open(path, FileStream::Mode::ReadOnly);
            TableJournal::Contents c = TableJournal::identity(table);
            const std::size_t at = (static_cast<std::size_t>(data[1]) * 7) % tableSize;
            const std::size_t length = std::min<std::size_t>(head - 2, tableSize - at);
            TableJournal::Range r;
            r.offset = static_cast<std::int64_t>(at);
            r.before = valuesSeed.substr(2, length);
            r.after.assign(reinterpret_cast<const char*>(data) + head + at, length);
            c.ranges.push_back(r);
            using Role = TableJournal::Pair::Role;
            if (paired)
                c.pair = TableJournal::Pair{primary ? Role::Primary : Role::Secondary, std::string(16, 'p'),
                                            "linked.qtb", "linked.qtb-journal"};
            journal = TableJournal::encode(c);
            if (partner) {
                c.pair = TableJournal::Pair{primary ? Role::Secondary : Role::Primary, std::string(16, 'p'),
                                            "table.qtb", "table.qtb-journal"};
                const std::string other = TableJournal::encode(c);
                fuzz::writeBytes("linked.qtb-journal", other.data(), other.size());
            }
        }
        const std::string beside = TableJournal::pathOf(path);
        std::remove((beside + ".bad").c_str());
        fuzz::writeBytes(beside.substr(beside.find_last_of('/') + 1), journal.data(), journal.size());
    }
    fuzz::Session s;
    try {
        if (!s.ops.loadMainHeader(path))
            return 0;
    } catch (const StoreError&) {
        return 0;
    }
    // The opening of a primary whose secondary journal stands takes the
    // copy back with it (both hold the same bytes and journals, so both go
    // back or both are set aside); a secondary's opening never writes the other.
    if (primary && partner && fuzz::readAll(linkedPath) != fuzz::readAll(path))
        fuzz::finding("the two tables of a pair write were not both rolled back");
    if (paired && !primary && fuzz::readAll(linkedPath) != std::string(reinterpret_cast<const char*>(data) + head, size - head))
        fuzz::finding("the opening of a secondary table wrote the primary");
    const RecordLayout layout = s.ws.MainTable.layout();
    QtbFile::Values values;
    for (int k = 0; k < qtb::MaxFields; ++k)
        values[k] = valuesSeed.substr(k % (head ? head : 1), 3);
    Table& table = s.ws.MainTable.table();

    // Each write on its own: a refused one must leave the file as it was.
    auto write = [&](const std::function<void()>& body) {
        const std::string before = fuzz::readAll(path);
        try {
            body();
        } catch (const StoreError&) {
            if (fuzz::readAll(path) != before)
                fuzz::finding("a refused write changed the file");
            return;
        }
        fuzz::expectConfinedWrite(before, fuzz::readAll(path), layout.RecordLength);
    };
    long long n = 0;
    write([&] { n = table.append(layout, values); });
    const long long chosen = head ? static_cast<unsigned char>(valuesSeed[0]) % 8 + 1 : 2;
    for (long long target : {n, 1LL, chosen}) {
        write([&] { table.change(layout, target, values); });
        write([&] { table.markDeleted(layout, target); });
    }
    try {
        s.ops.listAll();
    } catch (const StoreError&) {
    }
    return 0;
}
