#include "Table.h"

#include "ValueTransposition.h"
#include "StoreError.h"
#include "Text.h"
#include "WholeFile.h"


namespace morvane {

namespace {
// The record number a whole record carries: the text after "*NZ" in its last 11 bytes.
std::string_view numberText(std::string_view raw)
{
    const std::string_view tail = itemView(raw.substr(raw.size() - 11));
    return tail.size() > 3 ? trimView(tail.substr(3)) : std::string_view();
}

} // namespace

Table Table::open(const std::string& path, Access access)
{
    return Table(FileStream::open(path, access == Access::Read ? FileStream::Mode::ReadOnly
                                                               : FileStream::Mode::ReadWrite),
                 access);
}

Table Table::create(const std::string& path, const Header& header)
{
    return Table(writeWholeFile(path, [&](FileStream& part) { QtbFile::create(part, header); }, Taking::NewName));
}

bool Table::isSixField()
{
    if (!isQtb() || stream_.size() < QtbFile::SmallestSixFieldTable)
        return false;
    return QtbFile::readItemAt(stream_, qtb::OldRecordAreaStart, 3) != qtb::OrdinaryMarker;
}

Table Table::convertSixField(Table& source, const std::string& targetPath, Taking taking)
{
    return Table(writeWholeFile(
        targetPath, [&](FileStream& part) { QtbFile::convertSixField(source.stream_, part); }, taking));
}

bool Table::readSlot(const RecordLayout& layout, std::int64_t offset, std::int64_t size, Record& record)
{
    if (size - offset <= 3)
        return false;
    record.raw.assign(static_cast<std::size_t>(layout.RecordLength), ' ');
    stream_.seek(offset);
    stream_.read(record.raw.data(), record.raw.size());
    record.offset = offset;
    return true;
}

std::optional<Table::Record> Table::find(const RecordLayout& layout, long long n, Which which)
{
    const int length = layout.RecordLength;
    if (length == 0 || n < 1 || isEmpty())
        return std::nullopt;
    const std::int64_t size = stream_.size();
    // A record that runs past the end of the file or has lost its tags is
    // never written into: the write would damage the file further.
    auto take = [&](Record& r) {
        if (r.offset + length > size || !QtbFile::looksLikeRecord(r.raw))
            throw QtbFile::damagedRecord(path(), n);
        r.number = n;
        r.live = r.raw.compare(0, 4, qtb::LiveTag) == 0;
        return which == Which::Any || r.live;
    };

    // The walk of the records ends at the first slot that does not start as a
    // record (the end, the leftovers of an append cut short, or damage).
    const auto isSlot = [](const Record& r) { return r.raw.compare(0, 3, "*DN") == 0; };
    Record r;
    // In every file this program writes, record n sits at its computed place.
    // An end tag there is the start of an append that was cut short: its
    // record was never saved.
    long long there = 0;
    if (readSlot(layout, layout.position(n), size, r) && r.raw.compare(0, 3, qtb::EndTag) != 0 &&
        tryToInt(numberText(r.raw), there) && there == n && take(r))
        return r;
    // Otherwise the first record that carries n, read from the start.
    for (std::int64_t offset = qtb::RecordAreaStart; readSlot(layout, offset, size, r) && isSlot(r); offset += length)
        if (QtbFile::recordNumber(numberText(r.raw)) == n && take(r))
            return r;
    return std::nullopt;
}

Table::Values Table::values(const RecordLayout& layout, const Record& record)
{
    Values out;
    std::size_t offset = qtb::LiveTag.size();
    const std::string_view raw = record.raw;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i) {
        const auto width = static_cast<std::size_t>(layout.Widths[i]);
        out[layout.Fields[i]] = decodeValue(itemView(raw.substr(offset, width)));
        offset += width;
    }
    return out;
}

void Table::refuseReplaced()
{
    if (!stream_.isStillAtPath())
        throw StoreError(StoreError::Kind::Replaced,
                         "Файл «" + path() +
                             "» изменён: другая программа переместила, удалила или заменила его, пока он был открыт. "
                             "Запись не сохранена; откройте таблицу заново.");
}

long long Table::append(const RecordLayout& layout, const Values& values)
{
    refuseReplaced();
    return QtbFile::append(stream_, layout, values);
}

void Table::change(const RecordLayout& layout, const Record& record, const Values& values)
{
    refuseReplaced();
    // The record is read again: only the record found, still whole at its
    // place and still carrying its number, is written into.
    Record now;
    long long n = 0;
    if (!readSlot(layout, record.offset, stream_.size(), now) ||
        record.offset + layout.RecordLength > stream_.size() || !QtbFile::looksLikeRecord(now.raw) ||
        !tryToInt(numberText(now.raw), n) || n != record.number)
        throw QtbFile::damagedRecord(path(), record.number);
    QtbFile::cutLeftovers(stream_, QtbFile::findEnd(stream_, layout));
    stream_.seek(record.offset);
    stream_.write(std::string(qtb::LiveTag) + QtbFile::fieldBytes(layout, values));
    stream_.flush();
}

bool Table::change(const RecordLayout& layout, long long n, const Values& values)
{
    const std::optional<Record> found = find(layout, n);
    if (!found)
        return false;
    change(layout, *found, values);
    return true;
}

bool Table::mark(const RecordLayout& layout, long long n, std::string_view tag)
{
    refuseReplaced();
    const std::optional<Record> found = find(layout, n);
    if (!found)
        return false;
    QtbFile::cutLeftovers(stream_, QtbFile::findEnd(stream_, layout));
    stream_.seek(found->offset);
    stream_.write(tag);
    stream_.flush();
    return true;
}

} // namespace morvane
