// Imports an arbitrary file as CSV under the sizes the import proposes: a
// plan that is refused writes nothing, and one that is taken writes a sound
// table holding one record for every record the examination counted. The
// file is also read in pieces of a few bytes, so that records run over the
// pieces' ends: it must be refused alike, or examined alike and written to
// the same bytes.
#include "FuzzSupport.h"
#include "ProposedWrite.h"

#include "Check.h"
#include "CsvImport.h"
#include "StoreError.h"
#include "Table.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <tuple>

using namespace morvane;

namespace {

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sameColumns(const std::vector<CsvImport::Column>& a, const std::vector<CsvImport::Column>& b)
{
    const auto fields = [](const CsvImport::Column& c) {
        return std::tie(c.Title, c.Longest, c.Growth, c.BadCharLine, c.BadChar, c.ControlLine, c.Control);
    };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fields(a[i]) != fields(b[i]))
            return false;
    return true;
}

bool sameExamination(const CsvImport::Source& a, const CsvImport::Source& b)
{
    return a.Kind == b.Kind && a.Bom == b.Bom && a.Separator == b.Separator && sameColumns(a.Columns, b.Columns) &&
           a.Preview == b.Preview && a.Records == b.Records && a.ExtraLine == b.ExtraLine && a.Replaced == b.Replaced &&
           a.ReplacedLines == b.ReplacedLines;
}

// The file read in pieces of 1 to 16 bytes, told by its first byte: it is
// refused with the same words as whole, or examined alike and written to
// the same bytes as `whole` (when that was written).
void piecesReadAlike(const std::string& path, const std::uint8_t* data, std::size_t size,
                     const CsvImport::Source* whole, const std::string& refusedWhole, const std::string& wholeTable)
{
    const std::size_t pieceSize = size > 0 ? 1 + data[0] % 16 : 1;
    CsvImport::Source pieces;
    try {
        CsvImport::examine(path, pieces, {}, pieceSize);
    } catch (const StoreError& e) {
        if (whole || e.what() != refusedWhole)
            __builtin_trap();
        return;
    }
    if (!whole || !sameExamination(*whole, pieces))
        __builtin_trap();
    if (wholeTable.empty())
        return;
    const std::string out = fuzz::scratchDir() + "/pieces.qtb";
    std::remove(out.c_str());
    long long records = -1;
    if (!CsvImport::write(pieces, CsvImport::propose(pieces), out, records) || bytesOf(out) != wholeTable)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::writeInput("case.csv", data, size);
    const std::string out = fuzz::scratchDir() + "/imported.qtb";
    std::remove(out.c_str());
    CsvImport::Source source;
    try {
        if (!CsvImport::examine(path, source))
            __builtin_trap(); // nothing cancels it
    } catch (const StoreError& e) {
        // A file no table can be made from: a quote left open at the end.
        piecesReadAlike(path, data, size, nullptr, e.what(), {});
        return 0;
    }
    if (!fuzz::writeProposed(source, out)) {
        piecesReadAlike(path, data, size, &source, {}, {});
        return 0;
    }
    piecesReadAlike(path, data, size, &source, {}, bytesOf(out));
    return 0;
}
