#pragma once

#include <string>

namespace morvane::bench {

// Writes a main table of `records` records with fields of sizes 20, 10 and 30
// ("Наименование", "Код", "Описание"); every fiftieth record is deleted.
// The "Код" of record i is i.
void writeMainTable(const std::string& path, long long records);

// Writes a child table keyed by "Код" (size 10) with `records` records spread
// evenly over the keys 1..keys, and fields of sizes 10 and 20.
void writeChildTable(const std::string& path, long long records, long long keys);

// Writes a six-field table of about `bytes` bytes.
void writeSixFieldTable(const std::string& path, long long bytes);

} // namespace morvane::bench
