/*
 * Brings a sheet of a workbook into a table file in two steps. examine() reads the sheet, takes
 * the column titles from its first row and tallies the records; write() later codes the same rows
 * into the target. The Source carries the rows and the file's stamp from one to the other, so
 * write() needs a Source that examine() filled. Both share the sheet's pieces out among threads
 * and join the results in the order of the pieces.
 */
#include "XlsxImport.h"

#include "Parts.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "TableWriter.h"
#include "Text.h"
#include "WholeFile.h"
#include "XlsxReader.h"

#include <sys/stat.h>

namespace morvane::XlsxImport {

using CsvImport::Source;

namespace {

// The size and the time of change in nanoseconds. A failed stat gives a pair no real file has, so
// a file gone since examine() does not match in write().
std::pair<long long, long long> stamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {-1, -1};
    return {static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

} // namespace

bool examine(const std::string& path, const std::string& sheet, Source& out, const CsvImport::Progress& progress)
{
    Source s;
    s.Path = path;
    s.File = CsvImport::FileKind::Xlsx;
    s.Kind = CsvImport::Encoding::Utf8;
    // Stamped before the read, so a change made while the sheet is being read shows up as a
    // mismatch in write().
    std::tie(s.Size, s.ModifiedNs) = stamp(path);
    auto rows = std::make_shared<Xlsx::Sheet>();
    // Work goes on in a local Source, so `out` is untouched when this returns false or throws.
    if (!Xlsx::read(path, sheet, *rows, progress))
        return false;
    s.Sheet = rows->Name;

    // The first row that holds a value gives the titles; the rest are records.
    std::size_t first = 0;
    while (first < rows->Pieces.size() && rows->Pieces[first].empty())
        ++first;
    bool titles = true;
    if (first < rows->Pieces.size()) {
        CsvImport::RowTally head(s);
        rows->Pieces[first].each([&](long long line, std::vector<std::string>& fields, std::size_t count) {
            if (!titles)
                return head.add(line, fields, count);
            titles = false;
            for (std::size_t i = 0; i < count; ++i) {
                CsvImport::Column c;
                c.Title = std::string(trimView(fields[i]));
                s.Columns.push_back(std::move(c));
            }
            // The first tally was made while s.Columns was empty. It is replaced now that the
            // columns are known, and the rest of this piece goes to the new one.
            head = CsvImport::RowTally(s);
        });
        head.addTo(s);
    }
    // The other parts on all cores, each told to a tally of its own, added in order.
    const std::size_t rest = first < rows->Pieces.size() ? rows->Pieces.size() - first - 1 : 0;
    // All tallies are made before the threads start, so the vector does not move under them, and
    // each is written by one thread only.
    std::vector<CsvImport::RowTally> tallies;
    for (std::size_t k = 0; k < rest; ++k)
        tallies.emplace_back(s);
    const std::size_t parts = std::min(rest, coreThreads());
    runParts(parts, [&](std::size_t part) {
        // With 10 pieces left and 4 parts, part 1 takes k = 1, 5 and 9. Striding this way spreads
        // the pieces without any locking.
        for (std::size_t k = part; k < rest; k += parts)
            rows->Pieces[first + 1 + k].each([&](long long line, std::vector<std::string>& fields, std::size_t count) {
                tallies[k].add(line, fields, count);
            });
    });
    for (const CsvImport::RowTally& t : tallies)
        t.addTo(s);
    s.Rows = std::move(rows);
    out = std::move(s);
    return true;
}

bool write(const Source& source, const CsvImport::Plan& plan, const std::string& target, long long& records,
           const CsvImport::Progress& progress)
{
    if (!source.Rows)
        throw StoreError(StoreError::Kind::FileRead, "Файл «" + source.Path + "» не прочитан: откройте его снова.");
    if (stamp(source.Path) != std::pair{source.Size, source.ModifiedNs})
        throw StoreError(StoreError::Kind::FileRead,
                         "Файл «" + source.Path + "» изменился после просмотра: откройте его снова.");
    const std::vector<int> fieldOf = CsvImport::fieldsOf(plan);
    const Header head = CsvImport::header(plan);
    const std::vector<Xlsx::RowPiece>& pieces = source.Rows->Pieces;

    const bool written = writeWholeFileUnlessCancelled(target, [&](FileStream& stream) {
        TableWriter writer(stream, head);
        // Each part of the sheet is coded on a core of its own, and the
        // parts' records are written in order.
        const std::size_t threads = std::min(pieces.size(), coreThreads());
        struct Slot {
            std::string coded, value;
            long long count = 0;
        };
        std::vector<Slot> slots(2 * std::max<std::size_t>(threads, 1));
        bool titles = true; // the first row of the first part that holds one
        // before[i] is the number of records in the pieces ahead of i, so a thread can number its
        // records without waiting for the others. Pieces of 0, 5 and 4 rows give 0, 0, 4, 8: the
        // second loses its title row, and the third starts at record 5.
        std::vector<long long> before(pieces.size() + 1, 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const long long data = pieces[i].rows() - (titles && !pieces[i].empty() ? 1 : 0);
            if (!pieces[i].empty())
                titles = false;
            before[i + 1] = before[i] + data;
        }
        bool cancelled = false;
        runInOrder(
            pieces.size(), std::max<std::size_t>(threads, 1), slots.size(),
            [&](std::size_t i, std::size_t at) {
                Slot& slot = slots[at];
                // Slots are used again for later pieces, so what the last one left must go.
                slot.coded.clear();
                slot.count = 0;
                RecordCoder coder(writer.layout());
                QtbFile::Values values;
                // before[i] == 0 is not enough: when the first filled piece holds only the titles,
                // the next one has 0 as well. The scan makes sure that no earlier piece had rows.
                bool skip = before[i] == 0 && !pieces[i].empty() &&
                            std::all_of(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i),
                                        [](const Xlsx::RowPiece& p) { return p.empty(); });
                pieces[i].each([&](long long, std::vector<std::string>& fields, std::size_t count) {
                    if (skip) {
                        skip = false;
                        return;
                    }
                    CsvImport::recordValues(source, fieldOf, fields, count, values, slot.value);
                    // The increment both numbers the record, from 1, and leaves in slot.count the
                    // total that addCoded() is given.
                    coder.append(values, before[i] + ++slot.count, slot.coded);
                });
            },
            [&](std::size_t i, std::size_t at) {
                writer.addCoded(slots[at].coded, slots[at].count);
                // Progress is told in pieces, not records; without a callback the write cannot be
                // cancelled here.
                cancelled = progress && !progress(static_cast<long long>(i + 1), static_cast<long long>(pieces.size()));
                return !cancelled;
            });
        // Leaves before finish(), so a cancelled table is not completed.
        if (cancelled)
            return false;
        writer.finish();
        return true;
    }, Taking::NewName);
    // After a cancelled write the caller's `records` keeps its value.
    if (written)
        records = source.Records;
    return written;
}

} // namespace morvane::XlsxImport
