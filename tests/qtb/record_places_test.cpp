// Where records lie: a walk in parts, its parts merged in file order, finds
// what one walk from the start finds, wherever a damage lies; the places it
// keeps (RowPlaces) answer the ordinals pushed, as runs or one a row; the slot
// reader gives the bytes the walk reads.
#include "RecordPlaces.h"
#include "StoreError.h"
#include "TableBuilder.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace morvane;
using tablefile::replaced;
using tablefile::field;

namespace {

std::vector<std::uint64_t> ordinals(const RowPlaces& places)
{
    std::vector<std::uint64_t> out;
    places.forRange(0, places.size(), [&](std::size_t, std::uint64_t n) {
        out.push_back(n);
        return true;
    });
    return out;
}

} // namespace

// A table of 40 MB is walked in two parts at least; whatever part the damage
// lies in, the places, the damage and the last part's find are those of one walk.
TEST(RecordPlacesTest, ABigTableWalkedInPartsFindsWhatOneWalkFinds)
{
    TempDir dir;
    const Header wide = tablefile::header({field("Name", 500), field("Note", 485)});
    const RecordLayout layout = layoutOf(wide);
    ASSERT_EQ(layout.RecordLength, 1000);
    std::vector<std::vector<std::string>> records;
    std::set<int> deleted;
    for (int n = 1; n <= 40000; ++n) {
        records.push_back({"n" + std::to_string(n), n % 3 ? "x" : "y"});
        if (n % 11 == 0 || (n >= 19990 && n <= 20010))
            deleted.insert(n);
    }
    const std::string whole = tablefile::bytes(wide, records, deleted);
    const auto slot = [&](int n) { return static_cast<std::size_t>(layout.position(n)); };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"whole", whole},
        {"damaged in the first part", replaced(whole, slot(5000), "XY#?")},
        {"damaged in the last part", replaced(whole, slot(35000), "XY#?")},
        {"damaged in both", replaced(replaced(whole, slot(35000), "XY#?"), slot(100), std::string(3, '\0'))},
        {"cut in the last record", whole.substr(0, slot(40000) + 600)},
        {"garbage after the end", whole + std::string(3000, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("wide.qtb");
        TempDir::write(path, c.bytes);
        Table table = Table::open(path, Table::Access::Read);
        if (std::thread::hardware_concurrency() > 1) {
            ASSERT_GE(QtbFile::WalkParts::of(table, layout).count, 2u);
        }

        std::vector<std::uint64_t> live, marked;
        std::vector<std::string> bytes;
        QtbFile::RecordWalker one = table.walk(layout);
        while (one.next()) {
            live.push_back(layout.slotOrdinal(one.offset()));
            bytes.emplace_back(one.record());
            if (one.value(1) == "x")
                marked.push_back(live.back());
        }
        const std::optional<std::string> damage = one.damage();

        auto all = QtbFile::walkInParts(table, layout, [&](QtbFile::RecordWalker& w, RowPlaces& places, auto&) {
            QtbFile::placeLiveSlots(w, layout, places);
        });
        EXPECT_EQ(ordinals(all.places), live);
        EXPECT_EQ(all.damage, damage);

        const QtbFile::SlotItems items(layout);
        using Last = std::optional<std::uint64_t>;
        auto found = QtbFile::walkInParts<Last>(table, layout, [&](QtbFile::RecordWalker& w, RowPlaces& places, Last& last) {
            QtbFile::forEachLiveSlot(w, layout, [&](const char* s, std::uint64_t ordinal) {
                if (QtbFile::fieldDecodesTo(items.field(s, 1), "x")) {
                    places.push(ordinal);
                    last = ordinal;
                }
            });
        });
        EXPECT_EQ(ordinals(found.places), marked);
        EXPECT_EQ(found.damage, damage);
        // The parts merged, up to the damaged one: the last that found one found the last match.
        Last last;
        for (const Last& l : found.extras)
            if (l)
                last = l;
        ASSERT_FALSE(marked.empty());
        EXPECT_EQ(last, marked.back());

        // The slot reader gives each listed record's bytes as the walk read them,
        // read in order and from the end back.
        QtbFile::SlotReader reader(table.stream(), layout);
        for (std::size_t i = 0; i < live.size(); i += 7)
            ASSERT_EQ(reader.at(live[i], i + 7 < live.size() ? live[i + 7] : live[i]), bytes[i]) << "row " << i;
        for (std::size_t i = live.size(); i-- > 0; i -= std::min<std::size_t>(i, 1234))
            ASSERT_EQ(reader.at(live[i], live[i]), bytes[i]) << "row " << i;
    }
}

// A slot past the end of the file reads as blanks, and a cut one as its bytes
// filled with blanks, as the walk reads them.
TEST(RecordPlacesTest, SlotsCutByTheEndOfTheFileReadAsBlanks)
{
    TempDir dir;
    const Header h = tablefile::header({field("Name", 10)});
    const RecordLayout layout = layoutOf(h);
    const std::string whole = tablefile::bytes(h, {{"one"}, {"two"}});
    const std::string path = dir.file("t.qtb");
    TempDir::write(path, whole.substr(0, static_cast<std::size_t>(layout.slotOffset(1)) + 12)); // cut in record 2
    Table table = Table::open(path, Table::Access::Read);
    QtbFile::SlotReader reader(table.stream(), layout);
    const std::string second = whole.substr(static_cast<std::size_t>(layout.slotOffset(1)), 12);
    EXPECT_EQ(reader.at(1, 1), second + std::string(static_cast<std::size_t>(layout.RecordLength) - 12, ' '));
    EXPECT_EQ(reader.at(5, 5), std::string(static_cast<std::size_t>(layout.RecordLength), ' '));
    EXPECT_EQ(reader.at(0, 1), whole.substr(qtb::RecordAreaStart, static_cast<std::size_t>(layout.RecordLength)));
}

// Places pushed one by one, in runs, appended or taken off answer the same
// ordinals as a plain list, whether kept as runs, one a row, or one a row past
// 32 bits.
TEST(RecordPlacesTest, PlacesAnswerTheOrdinalsPushedHoweverTheyAreKept)
{
    struct Case {
        const char* name;
        std::uint64_t first;
        std::uint64_t step; // 1: consecutive records, one run
        std::size_t count;
    };
    const Case cases[] = {
        {"one run", 5, 1, 100000},
        {"scattered: one a row", 3, 2, 5000},
        {"scattered past 32 bits", (std::uint64_t(1) << 32) - 2000, 3, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> plain;
        RowPlaces places;
        for (std::size_t i = 0; i < c.count; ++i) {
            plain.push_back(c.first + i * c.step);
            places.push(plain.back());
        }
        ASSERT_EQ(places.size(), plain.size());
        EXPECT_EQ(ordinals(places), plain);
        for (std::size_t row : {plain.size() - 1, std::size_t(0), plain.size() / 2, plain.size() / 2 - 1})
            EXPECT_EQ(places.ordinal(row), plain[row]) << "row " << row;

        // Appended after a run, and taken whole into an empty list.
        RowPlaces both;
        both.push(0, 2);
        both.append(places);
        RowPlaces moved;
        moved.append(std::move(places));
        EXPECT_EQ(ordinals(moved), plain);
        plain.insert(plain.begin(), {0, 1});
        EXPECT_EQ(ordinals(both), plain);
        both.pop();
        plain.pop_back();
        EXPECT_EQ(ordinals(both), plain);
    }
}
