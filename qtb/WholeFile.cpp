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
// A file of that name held open by another stream is never replaced.
void refuseHeld(const std::string& path)
{
    if (FileStream::isHeld(path))
        throw StoreError(StoreError::Kind::FileCreate,
                         "Не удалось создать файл «" + path + "»: " + systemReason(EWOULDBLOCK) + ".");
}

// The file a name leads to: a symbolic link is followed, so that a table
// reached through a link is written where the link points and the link stays.
std::string followLinks(std::string path)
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

// Writes the part file beside the file `name` leads to and renames it into
// place; no file is renamed when `write` returns false (cancelled), and the
// part file is removed then and on every failure.
std::optional<FileStream> writeWhole(const std::string& name, const std::function<bool(FileStream&)>& write,
                                     bool callerHolds)
{
    const std::string path = followLinks(name);
    if (!callerHolds)
        refuseHeld(path);
    FileStream part = FileStream::createBeside(path);
    try {
        part.takeModeOf(path);
        if (!write(part)) {
            std::remove(part.path().c_str());
            return std::nullopt;
        }
        part.flush();
        if (!callerHolds)
            refuseHeld(path);
        part.renameTo(path);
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
} // namespace

FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write,
                          bool callerHolds)
{
    return *writeWhole(
        name,
        [&](FileStream& part) {
            write(part);
            return true;
        },
        callerHolds);
}

bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write)
{
    return writeWhole(name, write, false).has_value();
}

} // namespace morvane
