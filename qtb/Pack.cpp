#include "Pack.h"

#include "Check.h"
#include "StoreError.h"
#include "Table.h"
#include "WholeFile.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;

// Keeps the earlier file under `backup`: a second name for the same file
// where the file system allows it, a copy otherwise.
void keepBackup(FileStream& source, const std::string& path, const std::string& backup)
{
    if (FileStream::isHeld(backup))
        throw StoreError(StoreError::Kind::FileCreate, "Не удалось создать файл «" + backup + "»: " + systemReason(EWOULDBLOCK) + ".");
    if (std::remove(backup.c_str()) != 0 && errno != ENOENT)
        throw StoreError(StoreError::Kind::FileCreate, "Не удалось заменить файл «" + backup + "»: " + systemReason(errno) + ".");
    if (::link(path.c_str(), backup.c_str()) == 0)
        return;
    writeWholeFile(backup, [&](FileStream& copy) {
        std::string piece(BufferSize, '\0');
        source.seek(0);
        while (const std::size_t got = source.read(piece.data(), piece.size()))
            copy.write(std::string_view(piece.data(), got));
    });
}
} // namespace

std::string packBackupPath(const std::string& path)
{
    return path + ".bak";
}

PackResult pack(const std::string& path)
{
    Table table = Table::open(path);
    FileStream& in = table.stream();
    const CheckReport report = check(in);
    if (!report.sound())
        throw StoreError(StoreError::Kind::Damaged, "Таблица «" + path + "» повреждена (смещение " +
                                                        std::to_string(report.faults.front().offset) + ": " +
                                                        report.faults.front().text +
                                                        "). Сжимать можно только исправную таблицу: сначала восстановите её.");
    PackResult result;
    result.kept = report.live;
    result.removed = report.deleted;
    if (report.deleted == 0)
        return result;

    result.backup = packBackupPath(path);
    // The earlier table is kept as the backup before the packed one takes its name.
    writeWholeFile(path, [&](FileStream& out) {
        std::string buffer(qtb::RecordAreaStart, ' ');
        in.seek(0);
        in.read(buffer.data(), buffer.size());
        // A sound table is whole slots from 307 to the end tag: read them in
        // large pieces and copy the live ones.
        const std::size_t length = static_cast<std::size_t>(report.layout.RecordLength);
        const std::int64_t end = in.size() - 3;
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
        keepBackup(in, path, result.backup);
    }, true);
    return result;
}

} // namespace morvane
