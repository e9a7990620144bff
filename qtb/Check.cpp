#include "Check.h"

#include "QtbFile.h"
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {
constexpr std::size_t WindowSize = 1 << 20;

// Reads the file through one window of a megabyte, so a table of a million
// records is checked in one pass at the speed of the disk.
class Bytes {
public:
    // The size is taken once, here; at() measures against it and does not see a file that grows
    // during the check.
    explicit Bytes(FileStream& stream) : stream_(stream), size_(stream.size()) {}

    std::int64_t size() const { return size_; }

    // `count` bytes at `offset`; fewer where the file ends.
    std::string_view at(std::int64_t offset, std::size_t count)
    {
        if (offset >= size_)
            return {};
        count = static_cast<std::size_t>(std::min<std::int64_t>(count, size_ - offset));
        // A read not wholly inside the window starts a new window at its own offset. With 1048576
        // bytes held from offset 0, a read of 100 bytes at 1048500 would end at 1048600, so the
        // window is refilled from 1048500 and the record comes out in one piece.
        if (offset < start_ || offset + static_cast<std::int64_t>(count) > start_ + static_cast<std::int64_t>(window_.size())) {
            start_ = offset;
            // Never past the end of the file: a small table takes a small window.
            window_.resize(std::max(count, static_cast<std::size_t>(std::min<std::int64_t>(WindowSize, size_ - offset))));
            // Each refill seeks first, so it does not matter where the stream was left in between.
            stream_.seek(offset);
            // Shrinks the window to what was really read, so that bytes which did not arrive are
            // never returned as content.
            window_.resize(stream_.read(window_.data(), window_.size()));
        }
        return std::string_view(window_).substr(static_cast<std::size_t>(offset - start_), count);
    }

    // Where fewer bytes remain than the text has, the shorter view compares unequal and the answer
    // is false.
    bool startsWith(std::int64_t offset, std::string_view text) { return at(offset, text.size()) == text; }

private:
    FileStream& stream_;
    std::int64_t size_;
    std::string window_;
    std::int64_t start_ = 0;
};

std::string at(std::int64_t offset)
{
    return std::to_string(offset);
}

// A text of the file as a message shows it: printable ASCII as it is, any
// other byte as \xNN, since the message is UTF-8 and the file is not.
std::string shown(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be signed; without the cast a byte above 0x7F could be negative and
        // index outside the digits below.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            // High half first: byte 0x0A gives 0 and 10, so it is shown as \x0A.
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

bool isMarker(std::string_view m)
{
    return m == qtb::OrdinaryMarker || m == qtb::KeyMarker;
}

// The record number a record's last 11 bytes carry, as every reader takes it.
std::string_view numberOf(std::string_view raw)
{
    const std::string_view tail = itemView(raw.substr(raw.size() - 11));
    return tail.size() > 3 ? trimView(tail.substr(3)) : std::string_view();
}

// A record number as the writers write it: decimal digits without a leading
// zero ("01" would list as "01" where the record is number 1).
bool isRecordNumber(std::string_view text, long long& n)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(qtb::NumberWidth) || text[0] == '0')
        return false;
    n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

// Checks the descriptors; returns the layout they give when it can be read.
std::optional<RecordLayout> checkHeader(const Header& header, std::string_view raw, std::vector<Fault>& faults)
{
    // Reports the first zero byte of each descriptor. When none is left, find returns npos, the
    // largest value, and the comparison fails; a zero byte in a later descriptor is reported in
    // that one's own turn. An empty raw skips the loop.
    for (std::size_t from = 0; from < raw.size(); from += qtb::DescriptorSize) {
        const std::size_t zero = raw.find('\0', from);
        if (zero < from + qtb::DescriptorSize)
            faults.push_back({Fault::Kind::Header, static_cast<std::int64_t>(3 + zero),
                              "нулевой байт в описании поля " + std::to_string(from / qtb::DescriptorSize + 1)});
    }

    // Fields from the first unknown marker on keep empty texts here, and the layout is built with
    // those.
    std::array<std::string, qtb::MaxFields> inUse, sizes;
    bool ended = false; // a reader stops at the first unknown marker
    bool usable = true;
    for (int k = 0; k < qtb::MaxFields && !ended; ++k) {
        const FieldDescriptor& d = header[k];
        const std::int64_t offset = 3 + static_cast<std::int64_t>(k) * qtb::DescriptorSize;
        const std::string n = std::to_string(k + 1);
        if (!isMarker(d.Marker)) {
            faults.push_back({Fault::Kind::Header, offset,
                              "поле " + n + ": метка «" + shown(d.Marker) + "» вместо «*PL» или «*PK»; описания полей после неё не читаются"});
            // The flag of this field is still checked below, but nothing of it is stored and the
            // loop ends after it.
            ended = true;
        } else if (k > 0 && d.Marker == qtb::KeyMarker) {
            faults.push_back({Fault::Kind::Header, offset, "поле " + n + ": ключом («*PK») может быть только поле 1"});
        }
        if (d.InUse != "0" && d.InUse != "1")
            faults.push_back({Fault::Kind::Header, offset + 3, "поле " + n + ": признак использования «" + shown(d.InUse) + "» вместо «0» или «1»"});
        if (ended)
            continue;
        inUse[k] = d.InUse;
        sizes[k] = d.Size;
        // The size of an unused field is not checked.
        if (d.InUse != "1")
            continue;
        long long size = 0;
        if (!tryToInt(d.Size, size) || size < 1 || size > static_cast<long long>(qtb::ScratchSize)) {
            // The size text stands after the marker (3 bytes), the flag (1 byte) and the title.
            faults.push_back({Fault::Kind::Header, offset + 4 + qtb::TitleWidth,
                              "поле " + n + ": длина «" + shown(trim(d.Size)) + "» не является числом от 1 до 1024"});
            // Only a bad size of a used field prevents the layout. Marker, key and flag faults are
            // reported and the build is still tried.
            usable = false;
        }
    }
    // An unknown marker in field 1 leaves inUse[0] empty, so this fault then comes in addition to
    // that one.
    if (inUse[0] != "1")
        faults.push_back({Fault::Kind::Header, 3 + 3, "поле 1 не используется, а оно должно использоваться всегда"});
    // Left until after the loop, so that one run reports the faults of all the fields read.
    if (!usable)
        return std::nullopt;
    try {
        RecordLayout layout = RecordLayout::build(inUse, sizes);
        // A record length of 0 must not get through: walk() advances by it and would never reach
        // the end of the file.
        if (layout.RecordLength == 0) {
            faults.push_back({Fault::Kind::Header, 3, "ни одно поле не используется"});
            return std::nullopt;
        }
        return layout;
    } catch (const StoreError& e) {
        // A layout that cannot be built is a finding about the file, so the exception becomes a
        // fault and does not leave check().
        faults.push_back({Fault::Kind::Header, 3, e.what()});
        return std::nullopt;
    }
}

class RecordArea {
public:
    RecordArea(Bytes& bytes, const RecordLayout& layout, CheckReport& report, const SlotVisitor& visit)
        : bytes_(bytes), layout_(layout), report_(report), visit_(visit), length_(layout.RecordLength)
    {
    }

    void run()
    {
        if (bytes_.startsWith(qtb::RecordAreaStart, qtb::NumberTag)) {
            placeholder();
            return;
        }
        if (!fits(qtb::RecordAreaStart)) {
            fault(Fault::Kind::HeaderMismatch, qtb::RecordAreaStart,
                  "заголовок не описывает записи: по длине записи " + std::to_string(length_) +
                      " на их местах нет меток «*DN» и «*NZ»");
            return;
        }
        walk();
        if (lastRecord_ >= 0)
            report_.lastNumber = std::string(numberOf(bytes_.at(lastRecord_, static_cast<std::size_t>(length_))));
        duplicates();
    }

private:
    void fault(Fault::Kind kind, std::int64_t offset, std::string text)
    {
        report_.faults.push_back({kind, offset, std::move(text)});
    }

    bool recordAt(std::int64_t offset)
    {
        const std::string_view raw = bytes_.at(offset, static_cast<std::size_t>(length_));
        // A slot cut by the end of the file is refused by its length, before its content is looked
        // at.
        return raw.size() == static_cast<std::size_t>(length_) && QtbFile::looksLikeRecord(raw);
    }

    // Whether the records can be read with this layout: the first slot is a
    // record, or at least the one after it is (the first alone is damaged).
    bool fits(std::int64_t first)
    {
        const std::int64_t size = bytes_.size();
        // Too little to judge the layout by, or an end tag at once: accepted here, and walk()
        // reports what is wrong with it.
        if (size - first <= 3 || bytes_.startsWith(first, qtb::EndTag))
            return true;
        if (recordAt(first))
            return true;
        if (size - first < length_)
            return bytes_.startsWith(first, "*DN"); // a cut first record
        // With records of 100 bytes this looks 100 bytes further on. If a record is there, the
        // length is right and walk() reports just the first slot. A damaged single slot has no
        // second one to confirm the length, so the result is a mismatch.
        return recordAt(first + length_);
    }

    void placeholder()
    {
        const std::int64_t size = bytes_.size();
        const std::int64_t start = qtb::RecordAreaStart;
        // Returns with report_.end still 0, as no end of the table was found.
        if (size < qtb::NewTableSize) {
            fault(Fault::Kind::Placeholder, start, "заглушка пустой таблицы обрезана: нет метки конца «*SE»");
            return;
        }
        // A wrong counter does not stop the check: the end tag is still looked for, and the end
        // can still be found.
        if (trim(bytes_.at(start + 3, qtb::NumberWidth)) != "0")
            fault(Fault::Kind::Placeholder, start + 3,
                  "счётчик заглушки пустой таблицы «" + shown(trim(bytes_.at(start + 3, qtb::NumberWidth))) + "» вместо «0»");
        // 11 is the 3 bytes of the number tag and the counter after it.
        if (!bytes_.startsWith(start + 11, qtb::EndTag)) {
            fault(Fault::Kind::Placeholder, start + 11, "в заглушке пустой таблицы нет метки конца «*SE»");
            return;
        }
        // The end is where the placeholder begins, not where it stops.
        report_.end = start;
        if (size == qtb::NewTableSize)
            return;
        // The first append writes the part beyond the placeholder first.
        if (size - qtb::NewTableSize <= length_)
            leftovers(qtb::NewTableSize, size - qtb::NewTableSize, "после заглушки");
        else
            fault(Fault::Kind::GarbageAfterEnd, qtb::NewTableSize,
                  "посторонние байты после конца таблицы: " + std::to_string(size - qtb::NewTableSize));
    }

    // What an append cut short leaves behind the end (at most one record's
    // bytes) is read as the end of the table by every reader and cut off by
    // the next write: no fault, but told.
    void leftovers(std::int64_t offset, std::int64_t count, const std::string& where)
    {
        // Stored apart from the faults, so a table with nothing else to report still counts as
        // sound().
        report_.leftovers = Fault{Fault::Kind::DanglingTail, offset,
                                  "хвост записи, оставленный прерванным добавлением (" + std::to_string(count) +
                                      " байт " + where + "); следующая запись в таблицу его отрежет"};
    }

    void walk()
    {
        const std::int64_t size = bytes_.size();
        std::int64_t o = qtb::RecordAreaStart;
        long long position = 1;
        for (;;) {
            const std::int64_t rest = size - o;
            if (rest >= 3 && bytes_.startsWith(o, qtb::EndTag)) {
                // A table without records ends with its placeholder, never
                // with the end tag alone: no write takes that end.
                if (o == qtb::RecordAreaStart) {
                    fault(Fault::Kind::Placeholder, o, "нет заглушки пустой таблицы: метка конца «*SE» сразу после заголовка");
                    return;
                }
                report_.end = o;
                if (rest > 3)
                    afterEnd(o, rest);
                return;
            }
            if (rest < length_) {
                if (rest == 0)
                    fault(Fault::Kind::MissingEnd, o, "нет метки конца «*SE» после последней записи");
                else if (bytes_.startsWith(o, "*DN"))
                    fault(Fault::Kind::CutRecord, o,
                          "запись № " + std::to_string(position) + " обрезана: " + std::to_string(rest) + " байт из " +
                              std::to_string(length_));
                else
                    fault(Fault::Kind::MissingEnd, o,
                          "конец файла испорчен: " + std::to_string(rest) + " байт, которые не запись и не метка «*SE»");
                return;
            }
            const std::string_view raw = bytes_.at(o, static_cast<std::size_t>(length_));
            const bool record = QtbFile::looksLikeRecord(raw);
            if (record)
                checkRecord(position, o, raw);
            else {
                fault(Fault::Kind::NotRecord, o, "на месте записи № " + std::to_string(position) + " не запись");
                if (!mismatched_)
                    unnumbered_.push_back(position);
            }
            if (visit_)
                visit_(position, o, raw, record);
            o += length_;
            ++position;
        }
    }

    // With records of 100 bytes, an append replaces the 3 bytes of the old tag with 103 bytes,
    // record and new tag, so 100 of them lie beyond it. Up to 100 bytes here are therefore
    // leftovers, and 101 or more are garbage.
    void afterEnd(std::int64_t o, std::int64_t rest)
    {
        // An append writes the part of its record beyond the old end tag
        // first; interrupted there, it leaves that part and a new "*SE".
        if (rest - 3 <= length_) {
            leftovers(o + 3, rest - 3, "после метки конца");
            return;
        }
        fault(Fault::Kind::GarbageAfterEnd, o + 3, "посторонние байты после метки конца «*SE»: " + std::to_string(rest - 3));
    }

    void checkRecord(long long position, std::int64_t o, std::string_view raw)
    {
        const bool live = raw[3] == '1';
        ++(live ? report_.live : report_.deleted);
        const std::size_t valuesEnd = raw.size() - 11;
        if (const void* zero = std::memchr(raw.data() + 4, '\0', valuesEnd - 4))
            fault(Fault::Kind::ZeroByte, o + (static_cast<const char*>(zero) - raw.data()),
                  "нулевой байт в значении записи № " + std::to_string(position));
        const std::string_view text = numberOf(raw);
        lastRecord_ = o;
        const std::int64_t numberOffset = o + length_ - qtb::NumberWidth;
        long long n = 0;
        if (!isRecordNumber(text, n)) {
            fault(Fault::Kind::BadNumber, numberOffset,
                  "номер записи № " + std::to_string(position) + " «" + std::string(text) + "» не является номером");
            if (!mismatched_)
                unnumbered_.push_back(position);
            return;
        }
        if (n != position) {
            fault(Fault::Kind::NumberMismatch, numberOffset,
                  "запись на месте № " + std::to_string(position) + " несёт номер " + shown(text));
            if (!mismatched_) {
                // Until now every number was its position: those records
                // are listed only now, for the search of repeated numbers.
                numbers_.reserve(static_cast<std::size_t>(position));
                std::size_t skip = 0;
                for (long long p = 1; p < position; ++p) {
                    if (skip < unnumbered_.size() && unnumbered_[skip] == p) {
                        ++skip;
                        continue;
                    }
                    numbers_.push_back({p, layout_.position(p) + length_ - qtb::NumberWidth});
                }
            }
            mismatched_ = true;
        }
        if (mismatched_)
            numbers_.push_back({n, numberOffset});
    }

    // Numbers that all equal their positions cannot repeat; otherwise every
    // number carried by an earlier record too is a fault.
    void duplicates()
    {
        if (!mismatched_)
            return;
        // The sort must be stable: equal numbers stay in file order, so the later record gets the
        // fault and the earlier one is named in it. Slots numbered 1, 2, 2 give one fault, at slot
        // 3, pointing to slot 2; a third copy would point to the second.
        std::stable_sort(numbers_.begin(), numbers_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < numbers_.size(); ++i)
            if (numbers_[i].first == numbers_[i - 1].first)
                fault(Fault::Kind::DuplicateNumber, numbers_[i].second,
                      "номер " + std::to_string(numbers_[i].first) + " уже есть у записи выше (смещение " +
                          at(numbers_[i - 1].second) + ")");
    }

    Bytes& bytes_;
    const RecordLayout& layout_;
    CheckReport& report_;
    const SlotVisitor& visit_;
    const int length_;
    bool mismatched_ = false;
    std::int64_t lastRecord_ = -1; // where the last whole record checked starts
    // The numbers and their places once a number was not its position;
    // before that, only the positions of the records without a number
    // (those not looked like records are no slots with numbers either).
    std::vector<std::pair<long long, std::int64_t>> numbers_;
    std::vector<long long> unnumbered_;
};
} // namespace

bool CheckReport::hasFault(Fault::Kind kind) const
{
    // Looks at the faults only. A dangling tail from check() is in `leftovers`, so asking for that
    // kind gives false.
    return std::any_of(faults.begin(), faults.end(), [&](const Fault& f) { return f.kind == kind; });
}

Header rawHeader(FileStream& stream)
{
    // Filled with blanks beforehand, so descriptors missing from a short file read as blank.
    std::string raw(qtb::MaxFields * qtb::DescriptorSize, ' ');
    stream.seek(3);
    stream.read(raw.data(), raw.size());
    // Must come before the parsing, so that text behind a zero byte is kept and not cut off.
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    Header h;
    for (int k = 0; k < qtb::MaxFields; ++k)
        h[k] = FieldDescriptor::parse(std::string_view(raw).substr(k * qtb::DescriptorSize, qtb::DescriptorSize));
    return h;
}

namespace {
// Separate from check(), so that each early return below still gets its faults sorted there. Those
// returns leave `readable` false.
void checkInto(CheckReport& report, FileStream& stream, const SlotVisitor& visit, const Header* header)
{
    Bytes bytes(stream);
    if (trim(bytes.at(0, 3)) != qtb::FileTag) {
        report.faults.push_back({Fault::Kind::NotQtb, 0, "файл не начинается с «*SN»: это не таблица QTB"});
        return;
    }
    if (bytes.size() < qtb::RecordAreaStart) {
        // The offset is the end of the file, where the missing part of the header would begin.
        report.faults.push_back({Fault::Kind::Header, bytes.size(),
                                 "заголовок обрезан: файл короче " + std::to_string(qtb::RecordAreaStart) + " байт"});
        return;
    }
    // The descriptors as a reader sees them: each text cut at a zero byte.
    const std::string raw(bytes.at(3, qtb::MaxFields * qtb::DescriptorSize));
    if (header) {
        report.header = *header;
    } else {
        // Parsed from the copy in `raw`, since a view from at() might not outlast the reads that
        // follow.
        for (int k = 0; k < qtb::MaxFields; ++k)
            report.header[k] = FieldDescriptor::parse(std::string_view(raw).substr(k * qtb::DescriptorSize, qtb::DescriptorSize));
    }
    // An older six-field table has its records or placeholder where the
    // seventh descriptor stands.
    if (!isMarker(report.header[6].Marker) &&
        (bytes.startsWith(qtb::OldRecordAreaStart, "*DN") || bytes.startsWith(qtb::OldRecordAreaStart, qtb::NumberTag))) {
        // Returns before checkHeader(), which would take the bytes of the old record area for a
        // seventh descriptor.
        report.faults.push_back({Fault::Kind::SixField, qtb::OldRecordAreaStart,
                                 "это таблица старой структуры из 6 полей: её надо сначала преобразовать"});
        return;
    }
    // With a header from the caller the zero bytes of the file's own descriptors do not matter, so
    // an empty text is passed and none are reported.
    const std::optional<RecordLayout> layout =
        checkHeader(report.header, header ? std::string_view() : std::string_view(raw), report.faults);
    if (!layout)
        return;
    report.layout = *layout;
    const std::size_t before = report.faults.size();
    RecordArea(bytes, *layout, report, visit).run();
    // Only a mismatch found by run() makes the records unreadable. Damaged records, wrong numbers
    // or a missing end leave this true.
    report.readable = !std::any_of(report.faults.begin() + static_cast<std::ptrdiff_t>(before), report.faults.end(),
                                   [](const Fault& f) { return f.kind == Fault::Kind::HeaderMismatch; });
}
} // namespace

CheckReport check(FileStream& stream, const SlotVisitor& visit, const Header* header)
{
    CheckReport report;
    checkInto(report, stream, visit, header);
    // Duplicates are found after the walk but lie further up in the file. Faults at the same
    // offset keep the order they were found in, so a wrong number comes before the note that it is
    // also a duplicate.
    std::stable_sort(report.faults.begin(), report.faults.end(),
                     [](const Fault& a, const Fault& b) { return a.offset < b.offset; });
    return report;
}

} // namespace morvane
