#include "QtbFile.h"

#include "Kodir.h"
#include "StoreError.h"
#include "Text.h"

#include <algorithm>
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
    : stream_(stream), layout_(layout), size_(stream.size()), pos_(qtb::RecordAreaStart), includeDeleted_(includeDeleted),
      values_(layout.Fields.size()), decodedFlags_(layout.Fields.size(), 0)
{
    int offset = 4; // after the record tag
    for (int width : layout.Widths) {
        offsets_.push_back(offset);
        offset += width;
    }
}

bool RecordWalker::fill(std::int64_t offset, std::size_t count)
{
    if (offset >= chunkStart_ && offset + static_cast<std::int64_t>(count) <= chunkStart_ + static_cast<std::int64_t>(chunk_.size()))
        return true;
    chunkStart_ = offset;
    // A chunk never reaches past the end of the file, so small tables take small buffers.
    const std::int64_t left = std::max<std::int64_t>(size_ - offset, 0);
    chunk_.resize(std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(left, ChunkSize))));
    stream_.seek(offset);
    chunk_.resize(stream_.read(chunk_.data(), chunk_.size()));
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
    while (size_ - pos_ > 3) {
        current_ = pos_;
        const std::string_view tag = itemView(rawAt(pos_, 4));
        const bool deleted = tag.size() >= 4 && tag[3] == '0';
        if ((deleted && !includeDeleted_) || recordLength == 0) {
            pos_ += std::max(recordLength, 4);
            continue;
        }
        pos_ += recordLength;
        live_ = !deleted;
        std::fill(decodedFlags_.begin(), decodedFlags_.end(), 0);
        numberRead_ = false;
        ++seen_;
        return true;
    }
    return false;
}

const std::string& RecordWalker::value(std::size_t i)
{
    if (!decodedFlags_[i]) {
        const std::int64_t offset = current_ + offsets_[i];
        KodirOutInto(itemView(rawAt(offset, static_cast<std::size_t>(layout_.Widths[i]))), values_[i]);
        decodedFlags_[i] = 1;
    }
    return values_[i];
}

void RecordWalker::decodeAll()
{
    for (std::size_t i = 0; i < values_.size(); ++i)
        value(i);
}

const std::string& RecordWalker::number()
{
    if (!numberRead_) {
        const std::string_view tail = itemView(rawAt(current_ + layout_.RecordLength - 11, 11));
        std::string text = tail.size() > 3 ? trim(tail.substr(3)) : std::string();
        number_ = std::move(text);
        numberRead_ = true;
    }
    return number_;
}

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
    stream.seek(offset);
    stream.read(raw.data(), length);
    std::size_t at = 4; // after the record tag
    for (std::size_t i = 0; i < layout.Widths.size(); ++i) {
        const auto width = static_cast<std::size_t>(layout.Widths[i]);
        KodirOutInto(itemView(std::string_view(raw).substr(at, width)), cells[i]);
        at += width;
    }
    const std::string_view tail = itemView(std::string_view(raw).substr(length - 11, 11));
    cells.back() = tail.size() > 3 ? trim(tail.substr(3)) : std::string();
}

std::string fieldBytes(const RecordLayout& layout, const Values& values)
{
    std::string out;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i)
        out += fitWidth(KodirIN(values[layout.Fields[i]]), layout.Widths[i]);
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

namespace {
enum class End { Damaged, Placeholder, LastRecord };

// How the table ends: as a 321-byte table whose placeholder counts 0, with a
// whole last record in its place followed by "*SE", or otherwise (damaged).
End tableEnd(FileStream& stream, const RecordLayout& layout, std::int64_t size)
{
    const int length = layout.RecordLength;
    if (length == 0 || readItemAt(stream, size - 3, 3) != qtb::EndTag)
        return End::Damaged;
    if (size == qtb::NewTableSize)
        return readItemAt(stream, qtb::RecordAreaStart, 3) == qtb::NumberTag &&
                       readItemAt(stream, qtb::RecordAreaStart + 3, qtb::NumberWidth) == "0"
                   ? End::Placeholder
                   : End::Damaged;
    const std::int64_t records = size - 3 - qtb::RecordAreaStart;
    if (records < length || records % length != 0)
        return End::Damaged;
    std::string last(static_cast<std::size_t>(length), ' ');
    stream.seek(size - 3 - length);
    stream.read(last.data(), last.size());
    return looksLikeRecord(last) ? End::LastRecord : End::Damaged;
}
} // namespace

long long append(FileStream& stream, const RecordLayout& layout, const Values& values)
{
    const std::int64_t oldSize = stream.size();
    // A record written over what is not the end of a whole table (a cut file,
    // a file whose header does not match its records) would damage it further.
    const End end = tableEnd(stream, layout, oldSize);
    const auto damaged = [&] {
        return StoreError(StoreError::Kind::Damaged,
                          "Файл «" + stream.path() +
                              "» повреждён: таблица обрезана или её конец испорчен. Запись не добавлена.");
    };
    if (end == End::Damaged)
        throw damaged();
    stream.seek(-11, FileStream::Origin::End);
    long long last = 0;
    if (const std::string text = readItem(stream, qtb::NumberWidth); !tryToInt(text, last))
        throw StoreError(StoreError::Kind::Number, "Файл «" + stream.path() + "» повреждён: номер последней записи «" +
                                                       text + "» не является целым числом. Запись не добавлена.");
    // Records are numbered from 1: a last record numbered 0 would make the
    // record overwrite it as if it were the placeholder.
    if (end == End::LastRecord && last < 1)
        throw damaged();
    const long long number = last + 1;
    if (number > qtb::MaxRecordNumber)
        throw StoreError(StoreError::Kind::Limit,
                         "Нельзя добавить запись: номера записей исчерпаны (больше 99999999).");

    const std::int64_t start = oldSize - (end == End::Placeholder ? 14 : 3);
    std::string bytes(qtb::LiveTag);
    bytes += fieldBytes(layout, values);
    bytes += qtb::NumberTag;
    bytes += fitWidth(std::to_string(number), qtb::NumberWidth);
    bytes += qtb::EndTag;

    // Grow the file first with the part beyond the old end; only once that has
    // room, overwrite the old end tag or placeholder. A full disk thus leaves
    // the table exactly as it was.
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
