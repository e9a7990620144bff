#pragma once

#include "QtbFile.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Builds table headers for tests: fields given as (title, size) are in use in
// order; the rest are written as a new table's unused fields.
inline morvane::Header makeHeader(std::initializer_list<std::pair<std::string, int>> used, bool key = false)
{
    morvane::Header h;
    int k = 0;
    for (const auto& [title, size] : used) {
        h[k] = {k == 0 && key ? "*PK" : "*PL", "1", title, std::to_string(size)};
        ++k;
    }
    for (; k < morvane::qtb::MaxFields; ++k)
        h[k] = {"*PL", "0", "Заголовок " + std::to_string(k + 1), "20"};
    return h;
}

// The values of a record: the given texts for fields 1, 2, ... and the rest empty.
inline morvane::QtbFile::Values vals(std::initializer_list<std::string> v)
{
    morvane::QtbFile::Values out;
    int k = 0;
    for (const auto& s : v)
        out[k++] = s;
    return out;
}

// The record layout a header describes.
inline morvane::RecordLayout layoutOf(const morvane::Header& h)
{
    std::array<std::string, morvane::qtb::MaxFields> inUse, sizes;
    for (int k = 0; k < morvane::qtb::MaxFields; ++k) {
        inUse[k] = h[k].InUse;
        sizes[k] = h[k].Size;
    }
    return morvane::RecordLayout::build(inUse, sizes);
}

// Creates the table file `path` through the format: header `h`, then the records in order.
inline void createTable(const std::string& path, const morvane::Header& h,
                        const std::vector<morvane::QtbFile::Values>& records = {})
{
    morvane::FileStream s = morvane::FileStream::create(path);
    morvane::QtbFile::create(s, h);
    for (const auto& v : records)
        morvane::QtbFile::append(s, layoutOf(h), v);
}
