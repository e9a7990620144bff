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

// How the rows of a listing are ordered for the user: the sort by a column
// (numbers, by the one number rule of readNumber, as numbers; text in Russian
// alphabetical order, store/TextOrder), the rows' keys made here and sorted
// by store/RadixSort. Values are Windows-1251 bytes.
namespace RowOrder {

// A key whose unsigned order is the order of the numbers.
std::uint64_t numberKey(double value);

// The key of an empty value: after every other key, in either direction.
constexpr std::uint64_t EmptyKey = ~std::uint64_t(0);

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
    // Set from another thread to end the sort early; sortRows then returns
    // an empty list (its `range` should stop reading too).
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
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
// either direction, and equal values in listing order. Empty when the
// source's cancel was set.
RowList sortRows(const ColumnSource& source, bool descending);
} // namespace RowOrder
} // namespace morvane
