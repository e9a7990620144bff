#pragma once

#include "QtbFile.h"

#include <initializer_list>
#include <string>
#include <utility>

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
