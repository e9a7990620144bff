#pragma once

#include "ValueTransposition.h"
#include "QtbFile.h"
#include "Text.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

// Writes whole table files for tests, byte by byte as the format lays them
// out, so a fixture of thousands of records costs one write.
namespace tablefile {

// A descriptor as it stands in a header.
inline morvane::FieldDescriptor field(const std::string& title, int size, bool inUse = true,
                                      const std::string& marker = "*PL")
{
    return {marker, inUse ? "1" : "0", title, std::to_string(size)};
}

// A header of the given descriptors; the rest are a new table's unused fields.
inline morvane::Header header(std::initializer_list<morvane::FieldDescriptor> fields)
{
    morvane::Header h;
    int k = 0;
    for (const auto& f : fields)
        h[k++] = f;
    for (; k < morvane::qtb::MaxFields; ++k)
        h[k] = field("\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA " + std::to_string(k + 1), 20, false); // "Заголовок N"
    return h;
}

// The file: the header, then record n for each entry n of `records` (the
// values of the fields in use, in field order), marked deleted when n is in
// `deleted`; a table without records gets the empty-table placeholder.
inline std::string bytes(const morvane::Header& h, const std::vector<std::vector<std::string>>& records,
                         const std::set<int>& deleted = {})
{
    using namespace morvane;
    std::string out(qtb::FileTag);
    for (const auto& d : h)
        out += d.bytes();
    if (records.empty())
        return out + std::string(qtb::Placeholder);
    std::vector<int> widths;
    for (const auto& d : h)
        if (d.InUse == "1")
            widths.push_back(static_cast<int>(toInt(d.Size)));
    int n = 0;
    for (const auto& values : records) {
        ++n;
        out += deleted.count(n) ? qtb::DeletedTag : qtb::LiveTag;
        for (std::size_t i = 0; i < widths.size(); ++i)
            out += fitWidth(encodeValue(i < values.size() ? values[i] : std::string()), static_cast<std::size_t>(widths[i]));
        out += qtb::NumberTag;
        out += fitWidth(std::to_string(n), qtb::NumberWidth);
    }
    return out + std::string(qtb::EndTag);
}

// The bytes with `with` written over them from `at` on, as a damage writes:
// what would run past the end is cut off, and an `at` past the end changes nothing.
inline std::string replaced(std::string bytes, std::size_t at, const std::string& with)
{
    if (at >= bytes.size())
        return bytes;
    return bytes.replace(at, std::min(with.size(), bytes.size() - at), with);
}

// The small table the tests of damaged, repaired and packed files start
// from: "Name" 10 and "Note" 5, three records of `Length` bytes each.
namespace small {
inline const morvane::Header Goods = header({field("Name", 10), field("Note", 5)});
inline const std::vector<std::vector<std::string>> Three{{"alpha", "a"}, {"beta", "b"}, {"gamma", "c"}};
inline const std::string Whole = bytes(Goods, Three);
inline constexpr int Length = 10 + 5 + 15; // tag, fields, number
} // namespace small

} // namespace tablefile
