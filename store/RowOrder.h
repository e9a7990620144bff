#pragma once

#include <atomic>
#include <cstdlib>
#include <utility>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// How the rows of a listing are ordered and narrowed for the user: the sort
// by a column (numbers, by the one number rule of readNumber, as numbers;
// text in Russian alphabetical order) and
// the quick filter. Values are Windows-1251 bytes.
namespace RowOrder {

// A key whose unsigned order is the order of the numbers.
std::uint64_t numberKey(double value);

// The key of an empty value: after every other key, in either direction.
constexpr std::uint64_t EmptyKey = ~std::uint64_t(0);

// Text order: letters compared without case first («ё» as «е»; digits before
// Latin letters, Latin before Cyrillic, other signs before all of them), then
// «е» before «ё», then lower case before upper case. A text's sort key is the
// byte string of its alphabet places (1 and up), a zero, and then its «ё»
// marks and its case marks, a bit a character, packed eight to a byte; eight
// of its bytes at a time make one 64-bit key part (part 0 holds bytes 0..7).
// `done` tells whether the part reaches the key's end: two texts whose parts
// up to such a part are equal are the same text.
std::uint64_t textKeyPart(std::string_view value, std::size_t part, bool& done);
// Negative, zero or positive as `a` sorts before, with or after `b` (both trimmed, not empty).
int compareText(std::string_view a, std::string_view b);

// The byte of the same letter in lower case (Cyrillic and Latin); other bytes as they are.
unsigned char lower(unsigned char c);
// The byte of the same letter in upper case.
unsigned char upper(unsigned char c);
// `text` in lower case.
std::string lowered(std::string_view text);

// A set of rows, one bit a row.
struct RowMask {
    std::vector<std::uint64_t> bits;
    std::size_t count = 0; // rows set
    bool has(std::size_t row) const { return (bits[row >> 6] >> (row & 63)) & 1; }
};

// Where a sort reads the values of the column it sorts by. Rows are counted
// from 0 in listing order.
struct ColumnSource {
    std::size_t rows = 0;
    // Calls each(row, value) for rows first..end-1 in order (only for the
    // rows of `only`, when given) until `each` returns false. May run in
    // several threads at once for separate row ranges when `parallel` is set.
    using Each = std::function<bool(std::size_t, std::string_view)>;
    std::function<void(std::size_t first, std::size_t end, const RowMask* only, const Each& each)> range;
    bool parallel = false;
    // The column holds record numbers: it always sorts as numbers.
    bool numbers = false;
};

// Rows in an order: a sort's result, in a buffer of exactly its size (the
// sort builds it in the place of its larger work buffer).
class RowList {
public:
    RowList() = default;
    RowList(std::uint32_t* rows, std::size_t size) : rows_(rows), size_(size) {}
    RowList(RowList&& other) noexcept : rows_(std::exchange(other.rows_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    RowList& operator=(RowList&& other) noexcept
    {
        std::swap(rows_, other.rows_);
        std::swap(size_, other.size_);
        return *this;
    }
    RowList(const RowList&) = delete;
    RowList& operator=(const RowList&) = delete;
    ~RowList() { std::free(rows_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint32_t* data() { return rows_; }
    // Gives up the buffer without freeing it (it was moved by realloc).
    std::uint32_t* release()
    {
        size_ = 0;
        return std::exchange(rows_, nullptr);
    }
    std::uint32_t operator[](std::size_t i) const { return rows_[i]; }
    const std::uint32_t* begin() const { return rows_; }
    const std::uint32_t* end() const { return rows_ + size_; }

private:
    std::uint32_t* rows_ = nullptr;
    std::size_t size_ = 0;
};

// The rows in the order of their values: numbers as numbers when every
// non-empty value reads as one, otherwise as text; empty values last in
// either direction, and equal values in listing order.
RowList sortRows(const ColumnSource& source, bool descending);


// Whether `value` holds `lowerNeedle` (already lower case), case aside.
bool containsLowered(std::string_view value, std::string_view lowerNeedle, std::string& scratch);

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
    // `length` bytes.
    StoredFilter(std::string_view lowerNeedle, std::vector<std::pair<std::size_t, std::size_t>> fields,
                 std::pair<std::size_t, std::size_t> number, std::size_t length);
    // What one thread reuses from record to record.
    struct Scratch {
        std::vector<std::uint64_t> words;
        std::vector<char> made;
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
};

} // namespace RowOrder
} // namespace morvane
