#pragma once

#include "FileStream.h"
#include "QtbFormat.h"
#include "StoreError.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The access rules of a QTB table file: every read and write of a table goes
// through these functions.
namespace QtbFile {

using Values = std::array<std::string, qtb::MaxFields>;

// Reads one item of `width` bytes at the stream's position, as a reader sees
// it: bytes missing at the end of the file read as blanks; the text is cut at
// its first zero byte and trimmed.
std::string readItem(FileStream& stream, std::size_t width);
std::string readItemAt(FileStream& stream, std::int64_t offset, std::size_t width);

// Rule 1: "*SN", the eight descriptors and the empty-table placeholder, 321 bytes.
void create(FileStream& stream, const Header& header);
// Rule 2: the first three bytes, trimmed, are "*SN".
bool headerIsQtb(FileStream& stream);
// Rule 3: descriptor k (0-based) as read, its 38 bytes with missing ones blank.
FieldDescriptor readDescriptor(FileStream& stream, int k);
// Rule 4: a table without records still holds its placeholder ("*NZ" at 307
// and "*SE" at 318). A first record whose data hold "*SE" at 318 is no placeholder.
bool isEmpty(FileStream& stream);

// Rule 5: walks the record area from 307, stopping at every live record, and
// with `includeDeleted` at every deleted record too. The walk ends at the
// first slot that does not start with "*DN": the end of the table, or damage. Fields are decoded on
// demand, so a search decodes only the fields it tests and the rest only for
// the records it lists.
class RecordWalker {
public:
    RecordWalker(FileStream& stream, const RecordLayout& layout, bool includeDeleted = false);

    // Walks only the slots that start in [from, to), both places of slots: the
    // walk starts at `from` and ends quietly before `to`, as a part of a
    // walk that others walk on from there. Before the first step.
    void limit(std::int64_t from, std::int64_t to);
    // Advances to the next record walked; false at the end of the record area.
    bool next();
    // Where the current record starts, and whether it is live.
    std::int64_t offset() const { return current_; }
    bool live() const { return live_; }
    // Decodes in-use field i (0-based among the fields in use) of the current record.
    const std::string& value(std::size_t i);
    // Whether in-use field i of the current record decodes to `wanted`, told
    // from its stored bytes without decoding them (the same answer as value(i) == wanted).
    bool valueEquals(std::size_t i, std::string_view wanted);
    // Walks on a chunk of the file at a time, for a caller that looks at the
    // records' bytes itself: sets `slots` to the bytes of the next run of
    // whole record slots (RecordLength bytes each, every one tagged "*DN",
    // deleted ones included whatever `includeDeleted` says), the first
    // starting at `first`; false once the walk has ended. A last slot cut
    // short by the end of the file comes alone, its missing bytes blank, as
    // next() reads it. The walk ends where next() ends it, with the same
    // damage; offset() and the fields are not kept. The view stays valid
    // until the walker moves on.
    bool nextSlots(std::string_view& slots, std::int64_t& first);
    // The bytes of the current record (RecordLength of them), as value() and
    // number() read them: a listing decodes them whole with decodeRecord.
    std::string_view record() { return rawAt(current_, static_cast<std::size_t>(layout_.RecordLength)); }
    // Decodes every field of the current record.
    void decodeAll();
    const std::string& decoded(std::size_t i) const { return values_[i]; }
    const std::string& number();
    // Reads through `buffer` from here on, leaving the walker's own buffer
    // there instead: swapped in before a walk and back after it, one buffer
    // serves walk after walk, so their reads touch no new memory.
    void swapBuffer(std::string& buffer);
    // After the walk: where the table is damaged, as a message naming the
    // file and the last record read before the damage; nothing when the walk
    // reached the end of the table (the records after a damaged slot are
    // never listed as records).
    std::optional<std::string> damage();

private:
    bool fill(std::int64_t offset, std::size_t count);
    void stop();
    std::string_view rawAt(std::int64_t offset, std::size_t count);

    FileStream& stream_;
    const RecordLayout layout_;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;       // start of the next record
    std::int64_t end_ = std::numeric_limits<std::int64_t>::max(); // no slot from here on is walked
    std::int64_t current_ = 0;   // start of the current record
    std::string chunk_;
    std::int64_t chunkStart_ = 0;
    std::string tail_;
    std::vector<int> offsets_; // of each in-use field within a record
    std::vector<std::string> values_;
    std::vector<char> decodedFlags_;
    std::string number_;
    bool numberRead_ = false;
    bool includeDeleted_ = false;
    bool live_ = false;
    bool stopped_ = false;
    bool damaged_ = false;
    std::int64_t last_ = -1; // start of the last record slot passed
};

// The items of one record slot, for code that looks at the slots of
// RecordWalker::nextSlots itself: each gives what the walk's value(),
// valueEquals() and number() give for the record in that slot.
class SlotItems {
public:
    explicit SlotItems(const RecordLayout& layout);
    // "*DN0" is a deleted record; a blank, zero or any other byte there leaves it live.
    static bool deleted(const char* slot) { return slot[3] == '0'; }
    // The stored bytes of in-use field i (0-based among the fields in use).
    std::string_view field(const char* slot, std::size_t i) const
    {
        return {slot + offsets_[i], static_cast<std::size_t>(widths_[i])};
    }
    // The record number text.
    std::string_view number(const char* slot) const;

private:
    std::vector<int> offsets_;
    std::vector<int> widths_;
    std::size_t length_ = 0;
};

// Whether a field's stored bytes decode to `wanted` (decodeValue of their item
// text), told without decoding them: most records differ in their first byte.
bool fieldDecodesTo(std::string_view stored, std::string_view wanted);
// Whether byte `c` is among `bytes`, eight bytes at a time with no call: a
// field's value holds only its stored bytes, reordered, so a search skips
// every field that lacks a byte of the wanted text without decoding it.
inline bool holdsByte(std::string_view bytes, char c)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const std::uint64_t pattern = Ones * static_cast<unsigned char>(c);
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + i, 8);
        v ^= pattern; // a byte equal to c is now zero
        if (((v - Ones) & ~v & Highs) != 0)
            return true;
    }
    for (; i < bytes.size(); ++i)
        if (bytes[i] == c)
            return true;
    return false;
}
// The item text of a field's stored bytes, as itemView gives it, found eight
// bytes at a time: listings decode every field they show through it.
std::string_view fieldText(std::string_view stored);
// Whether the value of a field (decodeValue of its stored bytes' item text)
// holds `wanted`, decoding only a field that holds the wanted text's last
// byte; on a match `value` is that value. The same answer as decoding every
// field and searching it, in one pass without calls, as a "содержит" search
// asks it of every record.
bool fieldContains(std::string_view stored, std::string_view wanted, std::string& value);
// The record number text in the last 11 bytes of a record ("*NZ" and the number).
std::string_view numberText(std::string_view tail);

// Reads the record that starts at `offset` as the record walk reads it (bytes
// beyond the end of the file read as blanks) into `cells`: the decoded value
// of each field in use, then the record number text. `raw` is a reusable buffer.
// A listing keeps only where its records start and reads its rows through this.
void readRecordAt(FileStream& stream, const RecordLayout& layout, std::int64_t offset, std::string& raw,
                  std::vector<std::string>& cells);
// The cells of one record's bytes (RecordLength of them), as readRecordAt gives them.
void decodeRecord(const RecordLayout& layout, std::string_view raw, std::vector<std::string>& cells);
// The same cells as views, without allocating: each field's value decoded
// into `room` (RecordLength bytes the caller keeps while it reads them), the
// record number text within `raw`. A listing of every record reads them so.
void decodeRecordViews(const RecordLayout& layout, std::string_view raw, char* room,
                       std::vector<std::string_view>& cells);
// Cell `column` of one record's bytes, as decodeRecord gives it (empty for a
// column past the number or bytes too few for a record).
void decodeCell(const RecordLayout& layout, std::string_view raw, int column, std::string& out);

// Whether the bytes of one record slot look like a record this program
// writes: "*DN0" or "*DN1" at its start and "*NZ" before its number. Only such
// a record is ever written into, so a cut or damaged file is never damaged further.
bool looksLikeRecord(std::string_view raw);
// A record number read from a file or from a grid's record number column.
// Throws StoreError(Number) naming it as a record number when it is none.
long long recordNumber(std::string_view text);

// The error for record n of the file at `path` that is to be changed but is not whole.
StoreError damagedRecord(const std::string& path, long long n);

// Whether the record area begins as the layout says: unless the walk would
// read no record, a record tag "*DN0" or "*DN1" at 307 and, where the file
// holds that far, "*NZ" where the layout puts the first record's number. A
// header that does not describe its records (a damaged descriptor, an older
// six-field table) fails this, and its records would only list as garbage.
bool firstRecordFits(FileStream& stream, const RecordLayout& layout);
// Whether a record tag "*DN" stands where the records of an older six-field
// table begin (231), as in a six-field table not yet converted.
bool recordsLieAsSixField(FileStream& stream);

// Where the table ends, as the next write sees it: the placeholder of a table
// without records or the end tag after a whole last record, possibly followed
// by the leftovers of an append that was cut short (at most one record's
// bytes); Damaged for any other end.
struct TableEnd {
    enum { Damaged, Placeholder, EndTag } Kind = Damaged;
    std::int64_t At = 0;        // where the placeholder or the end tag starts
    std::int64_t Leftovers = 0; // bytes after it
};
TableEnd findEnd(FileStream& stream, const RecordLayout& layout);
// Cuts the leftovers behind the end off, so that the file is again what an
// uninterrupted table is. Nothing happens for a damaged end.
void cutLeftovers(FileStream& stream, const TableEnd& end);

// Rule 6: appends a live record and returns its number. The record and the
// new end tag are written so that a failed write leaves the table as it was.
// Only a table that ends as this program leaves it is appended to (the
// placeholder of a table without records, or a whole last record in its place
// and "*SE"); throws StoreError(Damaged) for any other end, and
// StoreError(Limit) when the number would need more than 8 digits.
long long append(FileStream& stream, const RecordLayout& layout, const Values& values);

// A six-field table without records: "*SN", six descriptors, the placeholder.
constexpr std::int64_t SmallestSixFieldTable = 245;
// The record area of a six-field table is copied in pieces of this size:
// memory stays the same whatever the table's size, and large pieces keep the
// copy as fast as a plain file copy.
constexpr std::size_t PieceSize = 64 * 1024;
// Writes the eight-field table made from the six-field table `source` into
// `target` from its start: the first 231 bytes of `source`, two descriptors
// not in use for fields 7 and 8, then the bytes of `source` from 231 to its
// end (fields not in use take no bytes in records, so records stay as they are).
void convertSixField(FileStream& source, FileStream& target);

// The record's fields as written: encodeValue of each value of a field in use,
// filled with blanks to its size.
std::string fieldBytes(const RecordLayout& layout, const Values& values);

} // namespace QtbFile
} // namespace morvane
