/*
 * Converts fields to the form the table stores and gathers what the import's checks need: the
 * longest values, characters that do not fit, control characters and a preview. Tally::add takes
 * one record at a time, and addTally folds a finished tally into the Source; folding must follow
 * file order, because the first lines found win and the lists are capped. RowTally does the same
 * for rows whose lines need no shift. The functions after it number the columns a plan takes, fill
 * a record's values by those numbers and build the new table.
 */
#include "CsvTally.h"

#include "Export.h"
#include "NewTable.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"

#include <algorithm>

namespace morvane::CsvImport {

bool tableValue(const Source& source, std::string_view field, std::string& out, std::string* bad,
                bool* replaced)
{
    const std::string_view text = Export::withoutCsvApostrophe(trimView(field));
    if (source.Kind == Encoding::Cp1251)
        out.assign(text);
    else if (!utf8ToCp1251(text, out, bad))
        return false;
    const bool changed = toTableForm(out);
    // Trimmed again, since a tab or line break turned into a blank may now stand at the end.
    if (changed)
        out.resize(trimView(out).size());
    // Set only when the value converts; on failure the caller's flag stays as it was.
    if (replaced)
        *replaced = changed;
    return true;
}

namespace {

// The first control character a value in table form holds, or 0 for none;
// most values hold no byte below a blank.
unsigned char firstControl(std::string_view value, bool& found)
{
    // char may be signed, and then Windows-1251 letters would be negative and pass for control
    // characters without the cast.
    for (const char ch : value)
        if (static_cast<unsigned char>(ch) < 32) {
            // A flag of its own is needed because the character found may itself be 0.
            found = true;
            return static_cast<unsigned char>(ch);
        }
    found = false;
    return 0;
}

} // namespace

std::string shown(const Source& source, const std::string& field)
{
    return source.Kind == Encoding::Utf8 ? field : cp1251ToUtf8(field);
}

void Tally::add(const Source& s, long long line, std::vector<std::string>& fields, std::size_t count)
{
    ++Records;
    // The preview shows the values as the file holds them, their line
    // breaks and tabs as the blanks the table takes.
    if (Preview.size() < PreviewRows) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < count; ++i) {
            row.push_back(shown(s, fields[i]));
            toTableForm(row.back());
        }
        Preview.push_back(std::move(row));
    }
    bool replacedHere = false;
    std::uint64_t badHere = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Fields past the known columns matter only if not blank, and just the first such line is
        // kept.
        if (i >= Columns.size()) {
            if (ExtraLine == 0 && !trimView(fields[i]).empty())
                ExtraLine = line;
            continue;
        }
        Column& c = Columns[i];
        bool replaced = false;
        if (!tableValue(s, fields[i], value, &bad, &replaced)) {
            if (c.BadCharLine == 0) {
                c.BadCharLine = line;
                c.BadChar = bad;
            }
            if (c.BadLines.size() < BadLinesShown)
                c.BadLines.push_back(line);
            // Failing columns 0 and 2 give 1 + 4 = 5; columns from 63 on share the last bit.
            badHere |= std::uint64_t(1) << std::min<std::size_t>(i, 63);
            continue;
        }
        replacedHere = replacedHere || replaced;
        // Growth gets an entry only for a new maximum: lengths 3, 2, 5 leave 3 and 5, each with
        // its line.
        if (value.size() > c.Longest) {
            c.Longest = value.size();
            c.Growth.emplace_back(line, value.size());
        }
        bool control = false;
        const unsigned char ch = firstControl(value, control);
        if (c.ControlLine == 0 && control) {
            c.ControlLine = line;
            c.Control = ch;
        }
    }
    if (replacedHere) {
        ++Replaced;
        if (ReplacedLines.size() < ReplacedShown)
            ReplacedLines.push_back(line);
    }
    if (badHere != 0)
        ++BadLineSets[badHere];
}

void addTally(Source& s, const Tally& t, long long shift)
{
    for (std::size_t i = 0; i < t.Columns.size() && i < s.Columns.size(); ++i) {
        Column& to = s.Columns[i];
        const Column& from = t.Columns[i];
        // With Longest at 5, a piece's 3, 6 and 9 add 6 and 9, so Growth keeps rising across
        // pieces.
        for (const auto& [line, length] : from.Growth)
            if (length > to.Longest) {
                to.Longest = length;
                to.Growth.emplace_back(line + shift, length);
            }
        if (to.BadCharLine == 0 && from.BadCharLine != 0) {
            to.BadCharLine = from.BadCharLine + shift;
            to.BadChar = from.BadChar;
        }
        for (std::size_t k = 0; k < from.BadLines.size() && to.BadLines.size() < BadLinesShown; ++k)
            to.BadLines.push_back(from.BadLines[k] + shift);
        if (to.ControlLine == 0 && from.ControlLine != 0) {
            to.ControlLine = from.ControlLine + shift;
            to.Control = from.Control;
        }
    }
    for (std::size_t i = 0; i < t.Preview.size() && s.Preview.size() < PreviewRows; ++i)
        s.Preview.push_back(t.Preview[i]);
    s.Records += t.Records;
    if (s.ExtraLine == 0 && t.ExtraLine != 0)
        s.ExtraLine = t.ExtraLine + shift;
    s.Replaced += t.Replaced;
    for (std::size_t i = 0; i < t.ReplacedLines.size() && s.ReplacedLines.size() < ReplacedShown; ++i)
        s.ReplacedLines.push_back(t.ReplacedLines[i] + shift);
    for (const auto& [columns, lines] : t.BadLineSets)
        s.BadLineSets[columns] += lines;
}

struct RowTally::Data {
    Tally tally;
};

// The source is kept by pointer, so it must outlive this object.
RowTally::RowTally(const Source& source) : source_(&source), data_(std::make_unique<Data>())
{
    data_->tally.clear(source.Columns.size());
}
// Defaulted here, where Data is a complete type, as destroying what data_ holds requires.
RowTally::~RowTally() = default;
RowTally::RowTally(RowTally&&) noexcept = default;
RowTally& RowTally::operator=(RowTally&&) noexcept = default;

void RowTally::add(long long line, std::vector<std::string>& fields, std::size_t count)
{
    data_->tally.add(*source_, line, fields, count);
}

void RowTally::addTo(Source& source) const
{
    addTally(source, data_->tally, 0);
}

// A plan that takes the first and third of three columns gives 0, -1, 1.
std::vector<int> fieldsOf(const Plan& plan)
{
    std::vector<int> fieldOf;
    int k = 0;
    for (const Choice& c : plan)
        fieldOf.push_back(c.Take ? k++ : -1);
    return fieldOf;
}

void recordValues(const Source& source, const std::vector<int>& fieldOf, const std::vector<std::string>& fields,
                  std::size_t count, std::array<std::string, qtb::MaxFields>& values, std::string& scratch)
{
    // A record with fewer fields than columns would otherwise keep values of the record before.
    for (auto& v : values)
        v.clear();
    for (std::size_t c = 0; c < count && c < fieldOf.size(); ++c) {
        if (fieldOf[c] < 0)
            continue;
        // The checks have passed, so every value converts.
        tableValue(source, fields[c], scratch, nullptr);
        values[static_cast<std::size_t>(fieldOf[c])] = scratch;
    }
}

NewTable newTable(const Plan& plan)
{
    NewTable t;
    int k = 0;
    for (const Choice& c : plan) {
        // k moves on only for a taken column, so it matches the numbers of fieldsOf; columns
        // beyond MaxFields are left out.
        if (!c.Take || k >= qtb::MaxFields)
            continue;
        t.Used[k] = true;
        t.Titles[k] = c.Title;
        t.Sizes[k] = std::to_string(c.Size);
        ++k;
    }
    // The fields not in use as the structure dialog leaves them.
    for (; k < qtb::MaxFields; ++k) {
        t.Used[k] = false;
        t.Titles[k] = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA " + std::to_string(k + 1); // "Заголовок N"
        t.Sizes[k] = "20";
    }
    return t;
}

Header header(const Plan& plan)
{
    return newTable(plan).header();
}

} // namespace morvane::CsvImport
