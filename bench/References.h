#pragma once

#include "QtbFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::bench {

// The decoded cells of a listing: one byte arena with the end offset of each cell.
struct Arena {
    std::string bytes;
    std::vector<std::uint64_t> ends;
};

// The floor: one pass over the record area through a reused 1 MiB buffer,
// decoding every field of every live record into one arena, and nothing else.
// The arena is emptied first and keeps its capacity, as a grid's does.
void floorListing(const std::string& path, const RecordLayout& layout, Arena& arena);

// One buffered read: the whole file through a reused 1 MiB buffer, and
// nothing else. Returns the bytes read.
std::int64_t bufferedRead(const std::string& path);

// The item-by-item reader: one read system call per item (record tag, each
// field, number), keeping the decoded cells.
std::vector<std::string> itemByItemListing(const std::string& path, const RecordLayout& layout);

} // namespace morvane::bench
