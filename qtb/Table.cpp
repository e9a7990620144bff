#include "Table.h"

#include "ValueTransposition.h"
#include "StoreError.h"
#include "Text.h"
#include "WholeFile.h"

#include <unistd.h>


namespace morvane {

namespace {
// The record number a whole record carries: the text after "*NZ" in its last 11 bytes.
std::string_view numberText(std::string_view raw)
{
    const std::string_view tail = itemView(raw.substr(raw.size() - 11));
    return tail.size() > 3 ? trimView(tail.substr(3)) : std::string_view();
}

} // namespace

// A journal beside a name that a new table has just taken belongs to no
// table there is: it is removed, so it is never taken for the new one's.
void dropJournal(const std::string& path)
{
    ::unlink(TableJournal::pathOf(path).c_str());
}

Table Table::open(const std::string& path, Access access)
{
    const FileStream::Mode mode = access == Access::Read   ? FileStream::Mode::ReadOnly
                                  : access == Access::View ? FileStream::Mode::View
                                                           : FileStream::Mode::ReadWrite;
    Table t(FileStream::open(path, mode), access);
    // A writer, who holds the table, rolls a journal left beside it back; a
    // reader reads through it as it says the table was. A journal beside a
    // table another program holds is that program's write under way, not a
    // leftover: a viewer reads the table as it is.
    if (access == Access::ReadWrite)
        t.notice_ = t.journal_.recover(t.stream_);
    else if (access == Access::Read || !FileStream::isHeld(path))
        t.notice_ = t.journal_.overlay(t.stream_);
    return t;
}

Table Table::create(const std::string& path, const Header& header)
{
    Table t(writeWholeFile(path, [&](FileStream& part) { QtbFile::create(part, header); }, Taking::NewName));
    dropJournal(t.path());
    return t;
}

bool Table::isSixField()
{
    if (!isQtb() || stream_.size() < QtbFile::SmallestSixFieldTable)
        return false;
    return QtbFile::readItemAt(stream_, qtb::OldRecordAreaStart, 3) != qtb::OrdinaryMarker;
}

Table Table::convertSixField(Table& source, const std::string& targetPath, Taking taking)
{
    Table t(writeWholeFile(
        targetPath, [&](FileStream& part) { QtbFile::convertSixField(source.stream_, part); }, taking));
    dropJournal(t.path());
    return t;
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
    journal_.settle();
    return QtbFile::append(stream_, layout, values);
}

void Table::change(const RecordLayout& layout, const Record& record, const Values& values)
{
    Batch b(*this);
    b.change(layout, record, values);
    b.commit();
}

bool Table::change(const RecordLayout& layout, long long n, const Values& values)
{
    Batch b(*this);
    if (!b.change(layout, n, values))
        return false;
    b.commit();
    return true;
}

bool Table::mark(const RecordLayout& layout, long long n, std::string_view tag)
{
    Batch b(*this);
    if (!b.mark(layout, n, tag))
        return false;
    b.commit();
    return true;
}

std::string& Table::Batch::slot(const RecordLayout& layout, const Record& record)
{
    const auto [at, made] = slots_.try_emplace(record.offset);
    if (!layout_)
        layout_ = layout;
    if (made)
        at->second.before = at->second.after = record.raw;
    return at->second.after;
}

void Table::Batch::change(const RecordLayout& layout, const Record& record, const Values& values)
{
    table_.refuseReplaced();
    // The record is read again: only the record found, still whole at its
    // place and still carrying its number, is written into.
    Record now;
    long long n = 0;
    if (!table_.readSlot(layout, record.offset, table_.stream_.size(), now) ||
        record.offset + layout.RecordLength > table_.stream_.size() || !QtbFile::looksLikeRecord(now.raw) ||
        !tryToInt(numberText(now.raw), n) || n != record.number)
        throw QtbFile::damagedRecord(table_.path(), record.number);
    // Another program may have written the record since it was read (a
    // table viewed and then taken, a program that takes no lock): its
    // changes are never overwritten.
    if (now.raw != record.raw) {
        const Values before = Table::values(layout, record), after = Table::values(layout, now);
        std::vector<RecordChanged::Field> changed;
        for (int k : layout.Fields)
            if (before[k] != after[k])
                changed.push_back({k, before[k], after[k]});
        throw RecordChanged("Запись № " + std::to_string(record.number) + " в файле «" + table_.path() +
                                "» изменена другой программой: она не записана.",
                            record.number, now.raw.compare(0, 4, qtb::LiveTag) != 0, std::move(changed));
    }
    const std::string fields = std::string(qtb::LiveTag) + QtbFile::fieldBytes(layout, values);
    slot(layout, now).replace(0, fields.size(), fields);
}

bool Table::Batch::change(const RecordLayout& layout, long long n, const Values& values)
{
    const std::optional<Record> found = table_.find(layout, n);
    if (!found)
        return false;
    change(layout, *found, values);
    return true;
}

bool Table::Batch::mark(const RecordLayout& layout, long long n, std::string_view tag)
{
    table_.refuseReplaced();
    const std::optional<Record> found = table_.find(layout, n);
    if (!found)
        return false;
    slot(layout, *found).replace(0, tag.size(), tag);
    return true;
}

void Table::Batch::commit()
{
    if (slots_.empty())
        return;
    const std::vector<TableJournal::Range> ranges = take();
    table_.journal_.commit(table_.stream_, ranges);
}

void Table::Batch::commitTogether(Batch& primary, Batch& secondary)
{
    if (!primary.empty())
        primary.table_.refuseReplaced();
    if (!secondary.empty())
        secondary.table_.refuseReplaced();
    const std::vector<TableJournal::Range> p = primary.empty() ? std::vector<TableJournal::Range>() : primary.take();
    const std::vector<TableJournal::Range> s =
        secondary.empty() ? std::vector<TableJournal::Range>() : secondary.take();
    TableJournal::commitTogether(primary.table_.journal_, primary.table_.stream_, p, secondary.table_.journal_,
                                 secondary.table_.stream_, s);
}

std::vector<TableJournal::Range> Table::Batch::take()
{
    table_.refuseReplaced();
    // What an append cut short left behind the end goes first, as before
    // every write; the journal then names the table's size without it.
    const QtbFile::TableEnd end = QtbFile::findEnd(table_.stream_, *layout_);
    if (end.Kind != QtbFile::TableEnd::Damaged && end.Leftovers > 0) {
        table_.journal_.settle();
        QtbFile::cutLeftovers(table_.stream_, end);
    }
    // Of each record, the bytes from the first that changes to the last.
    std::vector<TableJournal::Range> ranges;
    for (const auto& [offset, s] : slots_) {
        std::size_t first = 0, last = s.after.size();
        while (first < last && s.before[first] == s.after[first])
            ++first;
        while (last > first && s.before[last - 1] == s.after[last - 1])
            --last;
        if (first < last)
            ranges.push_back({offset + static_cast<std::int64_t>(first), s.before.substr(first, last - first),
                              s.after.substr(first, last - first)});
    }
    slots_.clear();
    return ranges;
}

} // namespace morvane
