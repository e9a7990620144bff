#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

// The quick filter's first look at a record's stored bytes: which fields may
// hold the filter text, and whether the record number may. A field whose
// value holds the text always passes; most that do not fail here without
// being decoded. The value transposition stores the characters at even
// places of a value next to each other, and those at odd places too, so the
// text's characters at even places and those at odd places must each stand
// side by side in the field's stored bytes (a no-break space as a blank,
// case aside); the record number is stored as it reads.
class StoredFilter {
public:
    // Field i lies at fields[i].first, fields[i].second bytes wide, and the
    // record number text within `number` (as the pair), in a record of
    // `length` bytes. `fold` gives the byte a value's byte is compared as
    // (the quick filter's lower case; the column filters' also reads «ё» as
    // «е»), and `lowerNeedle` is already folded so.
    using Fold = unsigned char (*)(unsigned char);
    StoredFilter(std::string_view lowerNeedle, std::vector<std::pair<std::size_t, std::size_t>> fields,
                 std::pair<std::size_t, std::size_t> number, std::size_t length, Fold fold = nullptr);
    // What one thread reuses from record to record: the masks and which of
    // them are made, written at every record, with a cache line unused at
    // either end, so that no other thread's data (the filter itself, which
    // every thread reads) shares a line with them and is invalidated with
    // each record on the other cores.
    struct Scratch {
        std::vector<std::uint64_t> words;
    };
    // Bit i set: field i may hold the text; bit fields.size(): the record
    // number may. `raw` is a whole record (`length` bytes).
    std::uint32_t candidates(std::string_view raw, Scratch& scratch) const;

private:
    struct Class {
        unsigned char bytes[4];
        int count = 0;
    };
    std::size_t length_;
    std::size_t words_;                  // mask words a record takes, and one more
    std::vector<Class> classes_;         // each distinct character of the text, with the bytes read as it
    std::vector<int> even_, odd_, all_;  // the text's characters at even places, odd places, all, as classes
    std::vector<std::uint64_t> starts_;  // per field, then the number: where each half may start (2 masks each)
    std::size_t fields_;
    bool hasNumber_ = false; // the text is short enough to be in a record number
    bool passAll_ = false;   // a character read from more bytes than a class holds: nothing is ruled out
};

} // namespace morvane
