#pragma once

// What a CSV file's records (or an XLSX sheet's rows) tell the import's
// checks, gathered piece by piece and added in order to the Source. Only the
// import's own files include this.

#include "ImportSource.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {
struct NewTable;
}

namespace morvane::CsvImport {

// A field's value as the table would take it: Windows-1251, trimmed, without
// an export's apostrophe, each line break and tab a blank. Returns false (and
// the character in `bad`) when it cannot be held; `replaced` tells whether a
// line break or tab was taken as a blank.
bool tableValue(const Source& source, std::string_view field, std::string& out, std::string* bad,
                bool* replaced = nullptr);

std::string shown(const Source& source, const std::string& field);

// What the records of a piece of the file tell examine(), their lines counted
// in the piece's frame; added in order to the Source with addTally.
struct Tally {
    std::vector<Column> Columns; // all but the titles
    std::vector<std::vector<std::string>> Preview;
    long long Records = 0;
    long long ExtraLine = 0;
    long long Replaced = 0;
    std::vector<long long> ReplacedLines;
    std::map<std::uint64_t, long long> BadLineSets;
    std::string value, bad; // room for one value at a time

    void clear(std::size_t columns)
    {
        Columns.assign(columns, Column{});
        Preview.clear();
        Records = ExtraLine = Replaced = 0;
        ReplacedLines.clear();
        BadLineSets.clear();
    }

    void add(const Source& s, long long line, std::vector<std::string>& fields, std::size_t count);
};

// Adds what a piece told, its lines `shift` on from its frame, to what the
// pieces before it told.
void addTally(Source& s, const Tally& t, long long shift);

// The new table the plan describes: the taken columns in order, the other
// fields not in use as the structure dialog leaves them.
NewTable newTable(const Plan& plan);

} // namespace morvane::CsvImport
