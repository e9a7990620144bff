#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Layout of a QTB table file: "*SN", eight 38-byte field descriptors, then
// either the 14-byte empty-table placeholder or fixed-length records and the
// end tag "*SE".
namespace qtb {
constexpr int MaxFields = 8;
constexpr int TitleWidth = 30;
constexpr int SizeWidth = 4;
constexpr int DescriptorSize = TitleWidth + 8;                        // 38
constexpr std::int64_t RecordAreaStart = 3 + MaxFields * DescriptorSize; // 307
constexpr std::int64_t EmptyTestOffset = MaxFields * DescriptorSize + 14; // 318
constexpr std::int64_t NewTableSize = RecordAreaStart + 14;             // 321
constexpr int OldFieldCount = 6;
constexpr std::int64_t OldRecordAreaStart = 3 + OldFieldCount * DescriptorSize; // 231
constexpr int RecordOverhead = 15;   // "*DN1" + "*NZ" + 8-digit number
constexpr int NumberWidth = 8;
constexpr long long MaxRecordNumber = 99999999;
constexpr std::size_t ScratchSize = 1024; // the largest field ever read or written

constexpr std::string_view FileTag = "*SN";
constexpr std::string_view EndTag = "*SE";
constexpr std::string_view NumberTag = "*NZ";
constexpr std::string_view OrdinaryMarker = "*PL";
constexpr std::string_view KeyMarker = "*PK";
constexpr std::string_view LiveTag = "*DN1";
constexpr std::string_view DeletedTag = "*DN0";
// "*NZ", the counter "0" and seven blanks, "*SE".
constexpr std::string_view Placeholder = "*NZ0       *SE";
// "№ записи" in Windows-1251: the record number column's title.
constexpr std::string_view RecordNumberTitle = "\xB9 \xE7\xE0\xEF\xE8\xF1\xE8";
} // namespace qtb

// One field descriptor, its parts exactly as read or to be written.
struct FieldDescriptor {
    std::string Marker; // "*PL" or "*PK"
    std::string InUse;  // "1" or "0"
    std::string Title;  // as read: up to 30 characters with their blanks
    std::string Size;   // as read: up to 4 characters with their blanks

    // The 38 bytes: the 4-character lead, the title filled to 30, the size filled to 4.
    std::string bytes() const;
    // Splits 38 raw bytes as a reader sees them (text up to a zero byte).
    static FieldDescriptor parse(std::string_view raw);
};

using Header = std::array<FieldDescriptor, qtb::MaxFields>;

// The fields a record carries: the in-use fields in order, with their widths.
struct RecordLayout {
    std::vector<int> Fields; // field indexes 0..7 of the fields in use
    std::vector<int> Widths; // their sizes in bytes
    int RecordLength = 0;    // sum of the widths + 15, or 0 when no field is in use

    // Builds the layout from the in-use flags and size texts as a slot holds
    // them. Throws StoreError(Number) for a size that is not a number and
    // StoreError(Layout) for one below 1 or beyond the 1024 bytes of an item.
    // The record itself may be longer than 1024 bytes.
    static RecordLayout build(const std::array<std::string, qtb::MaxFields>& inUse,
                              const std::array<std::string, qtb::MaxFields>& sizes);

    // Where record `number` lies when the records are numbered as they lie.
    std::int64_t position(long long number) const
    {
        return qtb::RecordAreaStart + (number - 1) * static_cast<std::int64_t>(RecordLength);
    }
    // Where the record slot of ordinal `ordinal` (0 for the first slot of the
    // record area, in file order) starts, and the ordinal of the slot that
    // starts at `offset`.
    std::int64_t slotOffset(std::uint64_t ordinal) const
    {
        return qtb::RecordAreaStart + static_cast<std::int64_t>(ordinal) * RecordLength;
    }
    std::uint64_t slotOrdinal(std::int64_t offset) const
    {
        return RecordLength > 0 ? static_cast<std::uint64_t>(offset - qtb::RecordAreaStart) / static_cast<std::uint64_t>(RecordLength)
                                : 0;
    }
};

// The record number text of a whole record read as one item.
std::string recordNumberText(std::string_view rawRecord, int recordLength);

} // namespace morvane
