#include "Pack.h"

#include "Check.h"
#include "StoreError.h"
#include "Table.h"
#include "WholeFile.h"
#include "Text.h"

#include <algorithm>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;
} // namespace

std::string packBackupPath(const std::string& path)
{
    return backupName(path);
}

PackResult pack(const std::string& name)
{
    // A table reached through a symbolic link is packed where the link
    // points, beside the file itself, and the link stays.
    const std::string path = resolveLinks(name);
    Table table = Table::open(path);
    FileStream& in = table.stream();
    const CheckReport report = check(in);
    if (!report.sound())
        throw StoreError(StoreError::Kind::Damaged, "Таблица «" + name + "» повреждена (смещение " +
                                                        std::to_string(report.faults.front().offset) + ": " +
                                                        report.faults.front().text +
                                                        "). Сжимать можно только исправную таблицу: сначала восстановите её.");
    PackResult result;
    result.kept = report.live;
    result.removed = report.deleted;
    if (report.deleted == 0)
        return result;

    result.backup = packBackupPath(path);
    // First a true copy of the table as it is, under the backup's name; only
    // then does the packed table take the table's name. Stopped at any step,
    // the table is as before or as after, and the backup is the one before or
    // a whole copy of the table before the pack.
    keepCopy(in, result.backup);
    writeWholeFile(path, [&](FileStream& out) {
        std::string buffer(qtb::RecordAreaStart, ' ');
        in.seek(0);
        in.read(buffer.data(), buffer.size());
        // A sound table is whole slots from 307 to its end tag (after which
        // an append cut short may have left a tail): read them in large
        // pieces and copy the live ones.
        const std::size_t length = static_cast<std::size_t>(report.layout.RecordLength);
        const std::int64_t end = report.end;
        std::string piece((BufferSize / length + 1) * length, ' ');
        long long n = 0;
        for (std::int64_t at = qtb::RecordAreaStart; at < end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(piece.size(), end - at));
            in.seek(at);
            if (in.read(piece.data(), want) != want)
                throw StoreError(StoreError::Kind::FileRead, "Не удалось прочитать файл «" + path + "».");
            for (std::size_t o = 0; o + length <= want; o += length) {
                if (piece[o + 3] != '1')
                    continue;
                buffer.append(piece, o, length);
                buffer.replace(buffer.size() - qtb::NumberWidth, qtb::NumberWidth,
                               fitWidth(std::to_string(++n), qtb::NumberWidth));
            }
            at += static_cast<std::int64_t>(want);
            if (buffer.size() >= BufferSize) {
                out.write(buffer);
                buffer.clear();
            }
        }
        buffer += n == 0 ? std::string(qtb::Placeholder) : std::string(qtb::EndTag);
        out.write(buffer);
    }, Taking::Replace, true);
    return result;
}

} // namespace morvane
