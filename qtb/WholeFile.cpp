#include "WholeFile.h"

#include "StoreError.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {
constexpr std::size_t CopyPiece = 1 << 20;

StoreError heldError(const std::string& path)
{
    return StoreError(StoreError::Kind::FileCreate,
                      "Не удалось создать файл «" + path + "»: " + systemReason(EWOULDBLOCK) + ".");
}

// How the part file takes its name.
struct Target {
    std::string path;     // the name the part file takes
    Taking taking;
    bool callerHolds;     // the caller holds the file there: no other stream can
    const FileStream* held = nullptr; // a file the caller holds, which may have that name too
};

// A file of that name held open by another stream is never replaced.
void refuseHeld(const Target& t)
{
    if (t.callerHolds || t.taking == Taking::NewName)
        return;
    if (t.held) {
        struct stat there {};
        if (::stat(t.path.c_str(), &there) == 0) {
            struct stat mine {};
            if (::stat(t.held->path().c_str(), &mine) == 0 && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
                return;
        }
    }
    if (FileStream::isHeld(t.path))
        throw heldError(t.path);
}

// Writes the part file beside the target and gives it the target's name; no
// file is renamed when `write` returns false (cancelled), and the part file
// is removed then and on every failure.
std::optional<FileStream> writeWhole(const std::string& name, const Target& t,
                                     const std::function<bool(FileStream&)>& write)
{
    if (t.taking == Taking::NewName && FileStream::nameTaken(t.path))
        throw StoreError(StoreError::Kind::FileCreate,
                         "Не удалось создать файл «" + name + "»: " + systemReason(EEXIST) + ".");
    refuseHeld(t);
    FileStream part = FileStream::createBeside(t.path);
    try {
        part.takeModeOf(t.path);
        if (!write(part)) {
            std::remove(part.path().c_str());
            return std::nullopt;
        }
        part.flush();
        if (t.taking == Taking::NewName) {
            part.takeNewName(t.path);
        } else {
            refuseHeld(t);
            part.renameTo(t.path);
        }
    } catch (const StoreError& e) {
        std::remove(part.path().c_str());
        // The user knows the new file by its own name, not by the part's.
        std::string message = e.what();
        for (std::size_t at; (at = message.find(part.path())) != std::string::npos;)
            message.replace(at, part.path().size(), name);
        throw StoreError(e.kind(), message);
    }
    return part;
}

Target targetOf(const std::string& name, Taking taking, bool callerHolds)
{
    // A new name is taken as it is: a link there is a file that has it.
    return {taking == Taking::Replace ? resolveLinks(name) : name, taking, callerHolds};
}
} // namespace

std::string resolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0)
            return path;
        target.resize(static_cast<std::size_t>(n));
        const auto slash = path.find_last_of('/');
        path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return path;
}

FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write, Taking taking,
                          bool callerHolds)
{
    return *writeWhole(name, targetOf(name, taking, callerHolds), [&](FileStream& part) {
        write(part);
        return true;
    });
}

bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write,
                                   Taking taking)
{
    return writeWhole(name, targetOf(name, taking, false), write).has_value();
}

void keepCopy(FileStream& held, const std::string& backup)
{
    Target t{backup, Taking::Replace, false, &held};
    writeWhole(backup, t, [&](FileStream& copy) {
        copy.takeModeOf(held.path());
        std::string piece(CopyPiece, '\0');
        const std::int64_t size = held.size();
        for (std::int64_t at = 0; at < size;) {
            const std::size_t got = held.readAt(at, piece.data(), piece.size());
            if (got == 0)
                break;
            copy.write(std::string_view(piece.data(), got));
            at += static_cast<std::int64_t>(got);
        }
        return true;
    });
}

} // namespace morvane
