#include "QtbFile.h"

#include "ValueTransposition.h"
#include "StoreError.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvane::QtbFile {

namespace {
constexpr std::size_t ChunkSize = 1 << 20;
}

std::string readItem(FileStream& stream, std::size_t width)
{
    std::string raw(width, ' ');
    stream.read(raw.data(), width);
    return itemText(raw);
}

std::string readItemAt(FileStream& stream, std::int64_t offset, std::size_t width)
{
    stream.seek(offset);
    return readItem(stream, width);
}

void create(FileStream& stream, const Header& header)
{
    std::string bytes(qtb::FileTag);
    for (const auto& d : header)
        bytes += d.bytes();
    bytes += qtb::Placeholder;
    stream.seek(0);
    stream.write(bytes);
}

bool headerIsQtb(FileStream& stream)
{
    return readItemAt(stream, 0, 3) == qtb::FileTag;
}

FieldDescriptor readDescriptor(FileStream& stream, int k)
{
    std::string raw(qtb::DescriptorSize, ' ');
    stream.seek(3 + static_cast<std::int64_t>(k) * qtb::DescriptorSize);
    stream.read(raw.data(), raw.size());
    return FieldDescriptor::parse(raw);
}

bool isEmpty(FileStream& stream)
{
    return readItemAt(stream, qtb::RecordAreaStart, 3) == qtb::NumberTag &&
           readItemAt(stream, qtb::EmptyTestOffset, 3) == qtb::EndTag;
}

RecordWalker::RecordWalker(FileStream& stream, const RecordLayout& layout, bool includeDeleted)
    : stream_(stream), layout_(layout), size_(stream.size()), pos_(qtb::RecordAreaStart),
      values_(layout.Fields.size()), decodedFlags_(layout.Fields.size(), 0), includeDeleted_(includeDeleted)
{
    int offset = 4; // after the record tag
    for (int width : layout.Widths) {
        offsets_.push_back(offset);
        offset += width;
    }
}

void RecordWalker::limit(std::int64_t from, std::int64_t to)
{
    pos_ = current_ = from;
    end_ = to;
    // The slot before belongs to the walk of the part before, which went on
    // to this one: a damage met first here comes after that record.
    if (from > qtb::RecordAreaStart && layout_.RecordLength > 0)
        last_ = from - layout_.RecordLength;
}

void RecordWalker::swapBuffer(std::string& buffer)
{
    chunk_.swap(buffer);
    // Its bytes are none of this walk's: placed before the start of the file,
    // where no read looks, they are read over as they are, not cleared first.
    chunkStart_ = -static_cast<std::int64_t>(chunk_.size()) - 1;
}

bool RecordWalker::fill(std::int64_t offset, std::size_t count)
{
    if (offset >= chunkStart_ && offset + static_cast<std::int64_t>(count) <= chunkStart_ + static_cast<std::int64_t>(chunk_.size()))
        return true;
    chunkStart_ = offset;
    // A chunk never reaches past the end of the file or of the walk, so small
    // tables and small parts of a walk take small buffers and read no more.
    const std::int64_t left = std::max<std::int64_t>(std::min(size_, end_) - offset, 0);
    chunk_.resize(std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(left, ChunkSize))));
    chunk_.resize(stream_.readAt(offset, chunk_.data(), chunk_.size()));
    return offset + static_cast<std::int64_t>(count) <= chunkStart_ + static_cast<std::int64_t>(chunk_.size());
}

// The bytes of an item; bytes beyond the end of the file read as blanks.
std::string_view RecordWalker::rawAt(std::int64_t offset, std::size_t count)
{
    if (offset + static_cast<std::int64_t>(count) <= size_) {
        fill(offset, count);
        return std::string_view(chunk_).substr(static_cast<std::size_t>(offset - chunkStart_), count);
    }
    // The item runs past the end of a cut-off file: present bytes, then blanks.
    tail_.assign(count, ' ');
    if (offset < size_) {
        fill(offset, static_cast<std::size_t>(size_ - offset));
        std::copy_n(chunk_.data() + (offset - chunkStart_), size_ - offset, tail_.data());
    }
    return tail_;
}

bool RecordWalker::next()
{
    const int recordLength = layout_.RecordLength;
    while (pos_ < end_ && size_ - pos_ > 3 && !stopped_) {
        current_ = pos_;
        const std::string_view raw = rawAt(pos_, 4);
        if (raw.substr(0, 3) != "*DN") {
            stop();
            return false;
        }
        const std::string_view tag = itemView(raw);
        const bool deleted = tag.size() >= 4 && tag[3] == '0';
        last_ = pos_;
        if ((deleted && !includeDeleted_) || recordLength == 0) {
            pos_ += std::max(recordLength, 4);
            continue;
        }
        pos_ += recordLength;
        live_ = !deleted;
        std::fill(decodedFlags_.begin(), decodedFlags_.end(), 0);
        numberRead_ = false;
        return true;
    }
    return false;
}

bool RecordWalker::nextSlots(std::string_view& slots, std::int64_t& first)
{
    const std::int64_t step = layout_.RecordLength;
    if (step < 4) {
        // A layout without fields: next() stops at no record, but the walk
        // still ends as it does.
        while (next()) {
        }
        return false;
    }
    if (stopped_ || pos_ >= end_ || size_ - pos_ <= 3)
        return false;
    if (size_ - pos_ < step) {
        // The last slot is cut short: its missing bytes read as blanks.
        const std::string_view raw = rawAt(pos_, static_cast<std::size_t>(step));
        current_ = pos_;
        if (raw.substr(0, 3) != "*DN") {
            stop();
            return false;
        }
        last_ = first = pos_;
        pos_ += step;
        slots = raw;
        return true;
    }
    fill(pos_, static_cast<std::size_t>(step));
    const char* const data = chunk_.data() + (pos_ - chunkStart_);
    const std::int64_t whole = std::min((chunkStart_ + static_cast<std::int64_t>(chunk_.size()) - pos_) / step,
                                        (end_ - pos_ - 1) / step + 1); // the slots that start before end_
    std::int64_t k = 0;
    for (const char* tag = data; k < whole; ++k, tag += step)
        if (tag[0] != '*' || tag[1] != 'D' || tag[2] != 'N')
            break;
    if (k == 0) {
        current_ = pos_;
        stop();
        return false;
    }
    first = pos_;
    slots = std::string_view(data, static_cast<std::size_t>(k * step));
    pos_ += k * step;
    last_ = current_ = pos_ - step;
    return true;
}

// The walk met a slot that holds no record. The end of the table, with what
// an interrupted append may leave behind it (at most one record's bytes after
// the placeholder or a whole end tag), ends the walk quietly; anything else is
// damage, and the records after it are not read.
void RecordWalker::stop()
{
    stopped_ = true;
    const std::int64_t after = size_ - current_;
    const std::int64_t leftovers = std::max(layout_.RecordLength, 1);
    const std::string_view raw = rawAt(current_, 3);
    if (raw == qtb::EndTag && after - 3 <= leftovers)
        return;
    if (current_ == qtb::RecordAreaStart && raw == qtb::NumberTag &&
        itemView(rawAt(qtb::EmptyTestOffset, 3)) == qtb::EndTag && after - 14 <= leftovers)
        return;
    damaged_ = true;
}

std::optional<std::string> RecordWalker::damage()
{
    if (!damaged_)
        return std::nullopt;
    std::string last = "0";
    if (last_ >= 0 && layout_.RecordLength > 0) {
        const std::string_view tail = itemView(rawAt(last_ + layout_.RecordLength - 11, 11));
        last = tail.size() > 3 ? trim(tail.substr(3)) : std::string();
    }
    return "Файл «" + stream_.path() + "» повреждён после записи № " + last + " (с байта " +
           std::to_string(current_) + " в нём нет записей): показаны записи до этого места.";
}

const std::string& RecordWalker::value(std::size_t i)
{
    if (!decodedFlags_[i]) {
        const std::int64_t offset = current_ + offsets_[i];
        decodeValueInto(fieldText(rawAt(offset, static_cast<std::size_t>(layout_.Widths[i]))), values_[i]);
        decodedFlags_[i] = 1;
    }
    return values_[i];
}

bool RecordWalker::valueEquals(std::size_t i, std::string_view wanted)
{
    if (decodedFlags_[i])
        return values_[i] == wanted;
    const std::int64_t offset = current_ + offsets_[i];
    return fieldDecodesTo(rawAt(offset, static_cast<std::size_t>(layout_.Widths[i])), wanted);
}

void RecordWalker::decodeAll()
{
    for (std::size_t i = 0; i < values_.size(); ++i)
        value(i);
}

const std::string& RecordWalker::number()
{
    if (!numberRead_) {
        number_.assign(numberText(rawAt(current_ + layout_.RecordLength - 11, 11)));
        numberRead_ = true;
    }
    return number_;
}

SlotItems::SlotItems(const RecordLayout& layout)
    : widths_(layout.Widths), length_(static_cast<std::size_t>(layout.RecordLength))
{
    int offset = 4; // after the record tag
    for (int width : layout.Widths) {
        offsets_.push_back(offset);
        offset += width;
    }
}

std::string_view SlotItems::number(const char* slot) const
{
    return numberText(std::string_view(slot + length_ - 11, 11));
}

bool fieldDecodesTo(std::string_view stored, std::string_view wanted)
{
    // A first byte above a blank is the first byte of the item text, and so
    // of its decoded value.
    if (!stored.empty() && !wanted.empty() && static_cast<unsigned char>(stored[0]) > 32 &&
        readAsStored(stored[0]) != wanted[0])
        return false;
    return decodesTo(fieldText(stored), wanted);
}

namespace {
std::uint64_t word(const char* at)
{
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

// Where the item text of `raw` ends: before its first zero byte, and before
// the blanks and control characters there. Eight bytes at a time, as fields
// are mostly text and then blanks.
std::size_t itemEnd(std::string_view raw)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const char* const p = raw.data();
    std::size_t e = 0;
    bool cut = false;
    for (; !cut && e + 8 <= raw.size(); e += 8) {
        const std::uint64_t v = word(p + e);
        // The lowest flagged byte is the first zero byte (little-endian).
        if (const std::uint64_t zero = (v - Ones) & ~v & Highs; zero != 0) {
            e += static_cast<std::size_t>(__builtin_ctzll(zero)) / 8;
            cut = true;
            break;
        }
    }
    if (!cut && e < raw.size() && raw.size() >= 8) {
        // The last bytes in the word that ends with the text's last: the bytes
        // of it before `e` hold no zero, so its lowest flagged byte is the first zero.
        const std::uint64_t v = word(p + raw.size() - 8);
        const std::uint64_t zero = (v - Ones) & ~v & Highs;
        e = zero != 0 ? raw.size() - 8 + static_cast<std::size_t>(__builtin_ctzll(zero)) / 8 : raw.size();
        cut = true;
    }
    while (!cut && e < raw.size() && p[e] != '\0')
        ++e;
    // The high bit of each byte above 32 is set in `above`.
    while (e >= 8) {
        const std::uint64_t v = word(p + e - 8);
        const std::uint64_t above = (((v & Lows) + Ones * 0x5F) | v) & Highs;
        if (above != 0)
            return e - static_cast<std::size_t>(__builtin_clzll(above)) / 8;
        e -= 8;
    }
    while (e > 0 && static_cast<unsigned char>(p[e - 1]) <= 32)
        --e;
    return e;
}
} // namespace

std::string_view fieldText(std::string_view stored)
{
    const std::size_t e = itemEnd(stored);
    std::size_t b = 0;
    while (b < e && static_cast<unsigned char>(stored[b]) <= 32)
        ++b;
    return stored.substr(b, e - b);
}

bool fieldContains(std::string_view stored, std::string_view wanted, std::string& value)
{
    if (!wanted.empty() && !holdsByte(stored, wanted.back()))
        return false;
    // The item text: up to the first zero byte, trimmed.
    const std::string_view item = fieldText(stored);
    const std::size_t length = item.size();
    if (wanted.size() > length)
        return false;
    // Decoded byte 2i is text byte i, byte 2i + 1 is text byte i + half.
    if (value.size() < length)
        value.resize(std::max(length, stored.size()));
    char* const out = value.data();
    const char* const text = item.data();
    const std::size_t half = (length + 1) / 2;
    for (std::size_t i = 0; i < length / 2; ++i) {
        out[2 * i] = text[i];
        out[2 * i + 1] = text[half + i];
    }
    if (length % 2 != 0)
        out[length - 1] = text[half - 1];
    // Control characters moved to either end are trimmed off the value.
    std::size_t from = 0;
    std::size_t to = length;
    while (from < to && static_cast<unsigned char>(out[from]) <= 32)
        ++from;
    while (to > from && static_cast<unsigned char>(out[to - 1]) <= 32)
        --to;
    for (std::size_t i = from; i < to; ++i)
        out[i] = readAsStored(out[i]);
    const std::size_t m = wanted.size();
    bool found = m == 0;
    for (std::size_t at = from; !found && at + m <= to; ++at) {
        if (out[at] != wanted[0])
            continue;
        std::size_t k = 1;
        while (k < m && out[at + k] == wanted[k])
            ++k;
        found = k == m;
    }
    if (found)
        value.assign(out + from, to - from);
    return found;
}

std::string_view numberText(std::string_view tail)
{
    if (tail.size() == 11 && tail.substr(0, 3) == qtb::NumberTag) {
        // The usual item: the tag, then the number; done inline, as a search
        // by record number reads it for every record.
        std::size_t b = 3;
        std::size_t e = 3;
        while (e < 11 && tail[e] != '\0')
            ++e;
        while (e > b && static_cast<unsigned char>(tail[e - 1]) <= 32)
            --e;
        while (b < e && static_cast<unsigned char>(tail[b]) <= 32)
            ++b;
        return tail.substr(b, e - b);
    }
    const std::string_view item = itemView(tail);
    return item.size() > 3 ? trimView(item.substr(3)) : std::string_view();
}

namespace {
// The record number cell of a record's bytes: the text after "*NZ" in its last 11 bytes.
std::string_view recordNumberCell(std::string_view raw, std::size_t length)
{
    return numberText(raw.substr(length - 11, 11));
}
} // namespace

void readRecordAt(FileStream& stream, const RecordLayout& layout, std::int64_t offset, std::string& raw,
                  std::vector<std::string>& cells)
{
    const std::size_t length = static_cast<std::size_t>(layout.RecordLength);
    cells.resize(layout.Widths.size() + 1);
    if (length < static_cast<std::size_t>(qtb::RecordOverhead)) {
        for (auto& c : cells)
            c.clear();
        return;
    }
    raw.assign(length, ' ');
    // Another program may be writing the record of a viewed table just now.
    const std::size_t got = stream.readSettled(offset, raw.data(), length);
    stream.seek(offset + static_cast<std::int64_t>(got));
    decodeRecord(layout, raw, cells);
}

void decodeRecord(const RecordLayout& layout, std::string_view raw, std::vector<std::string>& cells)
{
    const std::size_t length = static_cast<std::size_t>(layout.RecordLength);
    cells.resize(layout.Widths.size() + 1);
    if (length < static_cast<std::size_t>(qtb::RecordOverhead) || raw.size() < length) {
        for (auto& c : cells)
            c.clear();
        return;
    }
    std::size_t at = 4; // after the record tag
    for (std::size_t i = 0; i < layout.Widths.size(); ++i) {
        const auto width = static_cast<std::size_t>(layout.Widths[i]);
        decodeValueInto(fieldText(std::string_view(raw).substr(at, width)), cells[i]);
        at += width;
    }
    cells.back() = recordNumberCell(raw, length);
}

void decodeRecordViews(const RecordLayout& layout, std::string_view raw, char* room,
                       std::vector<std::string_view>& cells)
{
    const std::size_t length = static_cast<std::size_t>(layout.RecordLength);
    cells.resize(layout.Widths.size() + 1);
    if (length < static_cast<std::size_t>(qtb::RecordOverhead) || raw.size() < length) {
        for (auto& c : cells)
            c = {};
        return;
    }
    std::size_t at = 4; // after the record tag
    for (std::size_t i = 0; i < layout.Widths.size(); ++i) {
        const auto width = static_cast<std::size_t>(layout.Widths[i]);
        cells[i] = decodeValueAt(fieldText(raw.substr(at, width)), room + at);
        at += width;
    }
    cells.back() = recordNumberCell(raw, length);
}

void decodeCell(const RecordLayout& layout, std::string_view raw, int column, std::string& out)
{
    const std::size_t length = static_cast<std::size_t>(layout.RecordLength);
    const auto fields = static_cast<int>(layout.Widths.size());
    out.clear();
    if (length < static_cast<std::size_t>(qtb::RecordOverhead) || raw.size() < length || column < 0 || column > fields)
        return;
    if (column == fields) {
        const std::string_view tail = itemView(raw.substr(length - 11, 11));
        if (tail.size() > 3)
            out.assign(trimView(tail.substr(3)));
        return;
    }
    std::size_t at = 4; // after the record tag
    for (int i = 0; i < column; ++i)
        at += static_cast<std::size_t>(layout.Widths[static_cast<std::size_t>(i)]);
    decodeValueInto(fieldText(raw.substr(at, static_cast<std::size_t>(layout.Widths[static_cast<std::size_t>(column)]))),
                    out);
}

std::string fieldBytes(const RecordLayout& layout, const Values& values)
{
    std::string out;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i)
        out += fitWidth(encodeValue(values[layout.Fields[i]]), layout.Widths[i]);
    return out;
}

namespace {
// "Заголовок " in Windows-1251: the default title of an unused field.
constexpr std::string_view DefaultTitle = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA ";
} // namespace

void convertSixField(FileStream& source, FileStream& target)
{
    std::vector<char> piece(PieceSize);
    const auto header = static_cast<std::size_t>(qtb::OldRecordAreaStart);
    // A source cut short in its header reads as blanks, like every item.
    std::fill_n(piece.begin(), header, ' ');
    source.seek(0);
    source.read(piece.data(), header);
    target.seek(0);
    target.write(std::string_view(piece.data(), header));
    for (const char* n : {"7", "8"})
        target.write(FieldDescriptor{std::string(qtb::OrdinaryMarker), "0", std::string(DefaultTitle) + n, "20"}.bytes());

    const std::int64_t size = source.size();
    source.seek(qtb::OldRecordAreaStart);
    while (source.position() < size) {
        const std::size_t got = source.read(piece.data(), piece.size());
        if (got == 0)
            break;
        target.write(std::string_view(piece.data(), got));
    }
}

bool looksLikeRecord(std::string_view raw)
{
    const std::size_t length = raw.size();
    return length >= static_cast<std::size_t>(qtb::RecordOverhead) && raw.substr(0, 3) == "*DN" &&
           (raw[3] == '0' || raw[3] == '1') && raw.substr(length - 11, 3) == qtb::NumberTag;
}

bool firstRecordFits(FileStream& stream, const RecordLayout& layout)
{
    const std::int64_t size = stream.size();
    if (size - qtb::RecordAreaStart <= 3 || isEmpty(stream))
        return true;
    if (layout.RecordLength == 0)
        return false;
    std::string raw(static_cast<std::size_t>(layout.RecordLength), ' ');
    stream.seek(qtb::RecordAreaStart);
    const std::size_t got = stream.read(raw.data(), raw.size());
    const std::size_t numberTag = raw.size() - 11;
    return raw.compare(0, 3, "*DN") == 0 && (raw[3] == '0' || raw[3] == '1') &&
           (got < numberTag + 3 || raw.compare(numberTag, 3, qtb::NumberTag) == 0);
}

bool recordsLieAsSixField(FileStream& stream)
{
    return readItemAt(stream, qtb::OldRecordAreaStart, 3) == "*DN";
}

long long recordNumber(std::string_view text)
{
    long long n = 0;
    if (!tryToInt(text, n))
        throw StoreError(StoreError::Kind::Number, "Номер записи «" + trim(text) + "» не является целым числом.");
    return n;
}

StoreError damagedRecord(const std::string& path, long long n)
{
    return StoreError(StoreError::Kind::Damaged, "Запись № " + std::to_string(n) + " в файле «" + path +
                                                     "» повреждена: изменить или удалить её нельзя.");
}

TableEnd findEnd(FileStream& stream, const RecordLayout& layout)
{
    const int length = layout.RecordLength;
    const std::int64_t size = stream.size();
    TableEnd end;
    if (length == 0)
        return end;
    // A table without records, perhaps with the leftovers of an append that
    // was cut short behind its placeholder.
    if (size >= qtb::NewTableSize && size - qtb::NewTableSize <= length && isEmpty(stream)) {
        if (readItemAt(stream, qtb::RecordAreaStart + 3, qtb::NumberWidth) != "0")
            return end;
        end.Kind = TableEnd::Placeholder;
        end.At = qtb::RecordAreaStart;
        end.Leftovers = size - qtb::NewTableSize;
        return end;
    }
    // A whole last record and "*SE" at the end, or an end tag in its place
    // followed by at most one record's bytes that an append left unfinished.
    auto endTagAt = [&](std::int64_t at) {
        if (at <= qtb::RecordAreaStart || (at - qtb::RecordAreaStart) % length != 0 ||
            readItemAt(stream, at, 3) != qtb::EndTag)
            return false;
        std::string last(static_cast<std::size_t>(length), ' ');
        stream.seek(at - length);
        stream.read(last.data(), last.size());
        return looksLikeRecord(last);
    };
    if (endTagAt(size - 3)) {
        end.Kind = TableEnd::EndTag;
        end.At = size - 3;
        return end;
    }
    if (size - 4 >= qtb::RecordAreaStart) {
        const std::int64_t at = qtb::RecordAreaStart + (size - 4 - qtb::RecordAreaStart) / length * length;
        if (endTagAt(at)) {
            end.Kind = TableEnd::EndTag;
            end.At = at;
            end.Leftovers = size - at - 3;
        }
    }
    return end;
}

void cutLeftovers(FileStream& stream, const TableEnd& end)
{
    if (end.Kind == TableEnd::Damaged || end.Leftovers == 0)
        return;
    stream.truncate(stream.size() - end.Leftovers);
    stream.flush();
}

long long append(FileStream& stream, const RecordLayout& layout, const Values& values)
{
    // A record written over what is not the end of a whole table (a cut file,
    // a file whose header does not match its records) would damage it further.
    const TableEnd end = findEnd(stream, layout);
    const auto damaged = [&] {
        return StoreError(StoreError::Kind::Damaged,
                          "Файл «" + stream.path() +
                              "» повреждён: таблица обрезана или её конец испорчен. Запись не добавлена.");
    };
    if (end.Kind == TableEnd::Damaged)
        throw damaged();
    // The placeholder's counter, or the last record's number before the end tag.
    const std::int64_t numberAt = end.Kind == TableEnd::Placeholder ? end.At + 3 : end.At - qtb::NumberWidth;
    long long last = 0;
    if (const std::string text = readItemAt(stream, numberAt, qtb::NumberWidth); !tryToInt(text, last))
        throw StoreError(StoreError::Kind::Number, "Файл «" + stream.path() + "» повреждён: номер последней записи «" +
                                                       text + "» не является целым числом. Запись не добавлена.");
    // Records are numbered from 1: a last record numbered 0 would make the
    // record overwrite it as if it were the placeholder.
    if (end.Kind == TableEnd::EndTag && last < 1)
        throw damaged();
    const long long number = last + 1;
    if (number > qtb::MaxRecordNumber)
        throw StoreError(StoreError::Kind::Limit,
                         "Нельзя добавить запись: номера записей исчерпаны (больше 99999999).");

    // What an append cut short left behind the end goes first, so the table
    // ends exactly as an uninterrupted one does.
    cutLeftovers(stream, end);
    const std::int64_t oldSize = stream.size();
    const std::int64_t start = end.At;
    std::string bytes(qtb::LiveTag);
    bytes += fieldBytes(layout, values);
    bytes += qtb::NumberTag;
    bytes += fitWidth(std::to_string(number), qtb::NumberWidth);
    bytes += qtb::EndTag;

    // Grow the file first with the part beyond the old end; only once that has
    // room and is durable, overwrite the old end tag or placeholder. A full
    // disk thus leaves the table exactly as it was, and a stop between the two
    // leaves the old end followed by leftovers, which readers take as the end.
    const std::size_t inside = static_cast<std::size_t>(oldSize - start);
    if (bytes.size() > inside) {
        try {
            stream.seek(oldSize);
            stream.write(std::string_view(bytes).substr(inside));
            stream.flush();
        } catch (const StoreError&) {
            try {
                stream.truncate(oldSize);
            } catch (const StoreError&) {
            }
            throw;
        }
    }
    stream.seek(start);
    stream.write(std::string_view(bytes).substr(0, std::min(inside, bytes.size())));
    stream.flush();
    return number;
}

} // namespace morvane::QtbFile
