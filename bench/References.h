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

// The floor: one pass over the record area through a page-aligned 1 MiB
// buffer, decoding every field of every live record into one arena, and
// nothing else. The arena is emptied first and given room for every record.
void floorListing(const std::string& path, const RecordLayout& layout, Arena& arena);

// The layout of the table at `path`, read from its header without opening
// the table (and so without its lock, which the program may hold).
RecordLayout headerLayout(const std::string& path);

// One buffered read: the whole file through one page-aligned 1 MiB buffer
// (made once a process), and nothing else. Returns the bytes read.
std::int64_t bufferedRead(const std::string& path);

// A new file of `bytes` bytes at `path`, written through the one read
// buffer and flushed to disk, as a whole-file save must bring what it wrote
// to disk before it takes its name. The file is left for the caller.
void flushedWrite(const std::string& path, std::int64_t bytes);

// What the spreadsheet and database libraries take to write the cells of
// `arena`, `columns` a record (the last its number), into a new file at
// `path`, flushed to disk, and nothing else: every cell a string (the
// benchmark's values are ASCII, so they go to the library as they are) in one
// sheet of a constant-memory workbook; the number as the primary key and the
// rest as text in one SQLite table, 64 rows a statement, in one transaction
// without a journal.
void xlsxFloor(const Arena& arena, std::size_t columns, const std::string& path);
void sqliteFloor(const Arena& arena, std::size_t columns, const std::string& path);

// Drops the file's pages from the page cache (its dirty pages are written
// first, as only clean pages can be dropped) and returns the share of its
// pages still cached afterwards, 0 to 1.
double dropFromCache(const std::string& path);

// The number a shell command prints first, -1 when it printed none or failed.
double numberPrintedBy(const std::string& command);

// The peak memory of this process (VmHWM) in KiB, -1 when unknown.
long peakRssKb();

// Seconds `run` takes on the steady clock.
template <class F>
double secondsOf(F&& run);

} // namespace morvane::bench

#include <chrono>

template <class F>
double morvane::bench::secondsOf(F&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
