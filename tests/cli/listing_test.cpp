// The listing's rows written straight from a record's stored bytes (as qtb
// list writes them) against the rows written from the record's decoded cells
// (as every other listing writes them), in every format, on values of every
// kind: Cyrillic, empty, plain ASCII long and short, the bytes each format
// escapes or quotes, no-break spaces, control characters the transposition
// moves to an end, and stored bytes no writer makes (zeros, blanks first).
#include "Listing.h"
#include "QtbFile.h"
#include "Text.h"
#include "ValueTransposition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace morvane;

TEST(Listing, RowsFromStoredBytesAreTheRowsOfTheDecodedCells)
{
    RecordLayout layout;
    layout.Fields = {0, 1, 2, 3, 4};
    layout.Widths = {1, 7, 16, 40, 70};
    layout.RecordLength = 15;
    for (const int w : layout.Widths)
        layout.RecordLength += w;
    const std::string alphabet = std::string("\xC0\xFF\xE0\xA8\xB9 \"\\,\t\n\r\x01\xA0\x98\x7F", 16);
    std::uint32_t seed = 2027;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const auto value = [&](std::size_t width) {
        std::string v(next() % (width + 1), ' ');
        const unsigned kind = next() % 4; // plain ASCII, Cyrillic, any of the alphabet, mixed
        for (char& c : v) {
            const bool special = kind == 2 || (kind == 3 && next() % 5 == 0);
            c = special ? alphabet[next() % alphabet.size()]
                : kind == 1 ? static_cast<char>(0xC0 + next() % 64)
                            : static_cast<char>('0' + next() % 75);
        }
        return v;
    };
    for (const std::string format : {"tsv", "csv", "json"}) {
        SCOPED_TRACE(format);
        cli::Out out;
        const cli::Listing listing(out, format, {"a", "b", "c", "d", "e"});
        out.buffer().clear();
        TextBuffer stored;
        TextBuffer decoded;
        std::string scratch;
        std::vector<std::string> cells;
        for (int n = 1; n <= 3000; ++n) {
            std::string raw = "*DN0";
            for (const int w : layout.Widths) {
                const auto width = static_cast<std::size_t>(w);
                if (next() % 10 == 0) {
                    // Stored bytes as no writer leaves them: anything, zeros and blanks among them.
                    std::string bytes(width, ' ');
                    for (char& c : bytes)
                        c = next() % 3 == 0 ? static_cast<char>(next() % 256) : static_cast<char>(next() % 2 ? 0 : ' ');
                    raw += bytes;
                } else {
                    raw += fitWidth(encodeValue(value(width)), width);
                }
            }
            raw += "*NZ" + fitWidth(std::to_string(n), 8);
            ASSERT_EQ(raw.size(), static_cast<std::size_t>(layout.RecordLength));
            stored.clear();
            decoded.clear();
            listing.storedRow(stored, n > 1, layout, raw, scratch);
            QtbFile::decodeRecord(layout, raw, cells);
            std::vector<std::string_view> values(cells.begin(), cells.end() - 1);
            listing.row(decoded, n > 1, values, cells.back());
            ASSERT_EQ(stored.text(), decoded.text()) << "record " << n;
        }
    }
}
