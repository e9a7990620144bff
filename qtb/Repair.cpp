#include "Repair.h"

#include "StoreError.h"
#include "Table.h"
#include "WholeFile.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;

std::string place(const Fault& f)
{
    return "смещение " + std::to_string(f.offset) + ": " + f.text;
}

std::string action(Fault::Kind kind)
{
    switch (kind) {
    case Fault::Kind::Header:
        return "описание поля исправлено";
    case Fault::Kind::Placeholder:
        return "заглушка записана заново";
    case Fault::Kind::NotRecord:
        return "отброшено; на этом месте пустая удалённая запись, чтобы номера следующих записей не изменились";
    case Fault::Kind::CutRecord:
    case Fault::Kind::DanglingTail:
    case Fault::Kind::GarbageAfterEnd:
        return "отброшено";
    case Fault::Kind::BadNumber:
    case Fault::Kind::NumberMismatch:
    case Fault::Kind::DuplicateNumber:
        return "запись получила номер своего места";
    case Fault::Kind::ZeroByte:
        return "нулевые байты заменены пробелами";
    case Fault::Kind::MissingEnd:
        return "метка конца записана заново";
    default:
        return {};
    }
}

StoreError cannot(const std::string& path, const std::string& why)
{
    return StoreError(StoreError::Kind::Damaged, "Таблицу «" + path + "» восстановить нельзя: " + why + ".");
}
} // namespace

RepairReport repair(const std::string& inPath, const std::string& outPath, bool replace)
{
    std::error_code ec;
    if (std::filesystem::equivalent(inPath, outPath, ec))
        throw StoreError(StoreError::Kind::FileCreate,
                         "Восстановленная таблица пишется в другой файл: «" + outPath + "» — это сама таблица.");
    Table input = Table::open(inPath, Table::Access::Read);
    RepairReport report;
    // Asked to replace an earlier file: it is held, so nobody changes it
    // while it is copied and replaced, and a true copy of it is kept first.
    std::optional<Table> earlier;
    const std::string target = replace ? resolveLinks(outPath) : outPath;
    if (replace && FileStream::nameTaken(target)) {
        earlier.emplace(Table::open(target));
        report.backup = backupName(target);
    }
    FileStream& in = input.stream();

    // The header the new table gets: the descriptors as they stand, with
    // zero bytes as blanks and unknown markers as ordinary ones.
    Header header = rawHeader(in);
    for (int k = 0; k < qtb::MaxFields; ++k) {
        FieldDescriptor& d = header[k];
        if (d.Marker != qtb::OrdinaryMarker && !(k == 0 && d.Marker == qtb::KeyMarker))
            d.Marker = std::string(qtb::OrdinaryMarker);
        if (d.InUse != "1")
            d.InUse = "0";
    }
    const CheckReport found = check(in);
    for (const Fault::Kind kind : {Fault::Kind::NotQtb, Fault::Kind::SixField})
        if (found.hasFault(kind))
            for (const Fault& f : found.faults)
                if (f.kind == kind)
                    throw cannot(inPath, f.text);
    if (in.size() < qtb::RecordAreaStart)
        throw cannot(inPath, "заголовок обрезан");

    // The field widths under that header, for the visits of the records below
    // (which only come when the header gives a layout).
    std::vector<int> widths;
    try {
        std::array<std::string, qtb::MaxFields> inUse, sizes;
        for (int k = 0; k < qtb::MaxFields; ++k) {
            inUse[k] = header[k].InUse;
            sizes[k] = header[k].Size;
        }
        widths = RecordLayout::build(inUse, sizes).Widths;
    } catch (const StoreError&) {
    }

    if (earlier)
        keepCopy(earlier->stream(), report.backup);
    writeWholeFile(target, [&](FileStream& out) {
        std::string buffer(qtb::FileTag);
        for (const FieldDescriptor& d : header)
            buffer += d.bytes();
        long long written = 0;
        auto flushIfFull = [&] {
            if (buffer.size() >= BufferSize) {
                out.write(buffer);
                buffer.clear();
            }
        };
        const CheckReport under = check(
            in,
            [&](long long position, std::int64_t, std::string_view raw, bool record) {
                const std::size_t length = raw.size();
                std::string slot;
                if (record) {
                    slot.assign(raw);
                    // A reader ends a value's text at its first zero byte: blanks
                    // from there to the end of the field read the same.
                    std::size_t start = qtb::LiveTag.size();
                    for (const int width : widths) {
                        const std::size_t zero = slot.find('\0', start);
                        if (zero < start + static_cast<std::size_t>(width))
                            std::fill(slot.begin() + static_cast<std::ptrdiff_t>(zero),
                                      slot.begin() + static_cast<std::ptrdiff_t>(start) + width, ' ');
                        start += static_cast<std::size_t>(width);
                    }
                    ++(slot[3] == '1' ? report.live : report.deleted);
                } else {
                    slot = std::string(qtb::DeletedTag) + std::string(length - qtb::RecordOverhead, ' ') +
                           std::string(qtb::NumberTag);
                    ++report.fillers;
                }
                slot.replace(length - qtb::NumberWidth, qtb::NumberWidth, fitWidth(std::to_string(position), qtb::NumberWidth));
                buffer += slot;
                ++written;
                flushIfFull();
            },
            &header);
        // What the header still lacks after the fixes above cannot be guessed.
        for (const Fault& f : under.faults)
            if (f.kind == Fault::Kind::Header)
                throw cannot(inPath, f.text);
        if (!under.readable)
            throw cannot(inPath, "её заголовок не описывает её записи");
        buffer += written == 0 ? std::string(qtb::Placeholder) : std::string(qtb::EndTag);
        out.write(buffer);
        out.flush();

        // Header faults are those of the file itself; the record faults those
        // found under the header the new table has.
        for (const Fault& f : found.faults)
            if (f.kind == Fault::Kind::Header)
                report.lines.push_back(place(f) + " — " + action(f.kind));
        for (const Fault& f : under.faults)
            if (f.kind != Fault::Kind::Header)
                report.lines.push_back(place(f) + " — " + action(f.kind));
        if (under.leftovers)
            report.lines.push_back(place(*under.leftovers) + " — " + action(under.leftovers->kind));

        // What is renamed into place is sound, whatever the input held.
        const CheckReport result = check(out);
        if (!result.sound())
            throw StoreError(StoreError::Kind::Damaged,
                             "Восстановленная таблица не прошла проверку (смещение " +
                                 std::to_string(result.faults.front().offset) + ": " + result.faults.front().text +
                                 "); файл «" + outPath + "» не записан.");
    }, replace ? Taking::Replace : Taking::NewName, earlier.has_value());
    return report;
}

} // namespace morvane
