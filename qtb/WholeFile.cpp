#include "WholeFile.h"

#include "StoreError.h"

#include "QtbFormat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <fcntl.h>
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
    std::optional<FileStream> straight = std::nullopt; // an output written straight instead
};

[[noreturn]] void refuse(const std::string& name, const std::string& reason)
{
    throw StoreError(StoreError::Kind::FileCreate, "Не удалось создать файл «" + name + "»: " + reason + ".");
}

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

// Whether the regular file at `path` starts as every QTB table does. A file
// that cannot be read is no table this program could have made.
bool startsAsTable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char start[3] = {};
    const bool table = ::pread(fd, start, sizeof start, 0) == 3 && std::string_view(start, 3) == qtb::FileTag;
    ::close(fd);
    return table;
}

// Why the thing that has the name (links followed, `st`) is not replaced,
// or nothing when it is a regular file.
std::string notReplaced(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return systemReason(EISDIR);
    if (S_ISBLK(st.st_mode))
        return "это блочное устройство, а не файл";
    if (S_ISSOCK(st.st_mode))
        return "это сокет, а не файл";
    return "это не обычный файл";
}

// A regular file is replaced only when the user may write it, and an
// export never replaces a table.
void refuseRegular(const std::string& name, const std::string& path, Taking taking)
{
    if (::access(path.c_str(), W_OK) != 0)
        refuse(name, errno == EACCES ? std::string("нет прав на запись в него") : systemReason(errno));
    if (taking == Taking::Output && startsAsTable(path))
        throw StoreError(StoreError::Kind::FileCreate,
                         "Файл «" + name + "» — таблица QTB, выгрузка не заменяет таблиц: выберите другое имя.");
}

// Just before the part file takes the name: what has the name now is still
// a file that may be replaced (another program may have put something else
// there meanwhile).
void refuseChanged(const std::string& name, const Target& t)
{
    if (t.taking == Taking::NewName)
        return;
    struct stat st {};
    if (::stat(t.path.c_str(), &st) != 0)
        return;
    if (const std::string why = notReplaced(st); !why.empty())
        refuse(name, why);
    if (!t.callerHolds)
        refuseRegular(name, t.path, t.taking);
}

} // namespace

int ownDescriptor(std::string path)
{
    const std::string mine = "/proc/" + std::to_string(::getpid()) + "/";
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() < 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (int depth = 0; depth < 40; ++depth) {
        const auto slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        char real[PATH_MAX];
        if (digits(last) && ::realpath(folder.c_str(), real)) {
            const std::string_view f = real;
            if (f.substr(0, mine.size()) == mine) {
                std::string_view rest = f.substr(mine.size()); // "fd" or "task/TID/fd"
                if (rest.substr(0, 5) == "task/" && rest.size() > 8 && rest.substr(rest.size() - 3) == "/fd" &&
                    digits(rest.substr(5, rest.size() - 8)))
                    rest = "fd";
                const int fd = std::stoi(last);
                if (rest == "fd" && ::fcntl(fd, F_GETFD) != -1)
                    return fd;
            }
        }
        std::optional<std::string> next = linkTarget(path);
        if (!next)
            return -1;
        path = std::move(*next);
    }
    return -1;
}

namespace {

// Where a save of `name` goes, decided before the work starts.
Target targetOf(const std::string& name, Taking taking, bool callerHolds)
{
    // A new name is taken as it is: a link there is a file that has it.
    if (taking == Taking::NewName)
        return {name, taking, callerHolds};
    if (taking == Taking::Output) {
        if (const int own = ownDescriptor(name); own >= 0) {
            // Written into the descriptor as it stands, at its offset (a
            // file opened for appending is appended to).
            const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                refuse(name, systemReason(errno));
            return {name, taking, callerHolds, nullptr, FileStream::straight(fd, name)};
        }
    }
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // Nothing there: a new file, where a link leading nowhere points.
        if (errno == ENOENT)
            return {resolveLinks(name), taking, callerHolds};
        refuse(name, systemReason(errno));
    }
    if (S_ISREG(st.st_mode)) {
        Target t{resolveLinks(name), taking, callerHolds};
        if (!callerHolds)
            refuseRegular(name, t.path, taking);
        return t;
    }
    if (taking == Taking::Output && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // Opened as any writer of a named pipe opens it: it waits for a reader.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            refuse(name, systemReason(errno));
        return {name, taking, callerHolds, nullptr, FileStream::straight(fd, name)};
    }
    refuse(name, notReplaced(st));
}

// The error of a file the user knows by another name: the part file's (or a
// scratch file's) name in it becomes `name`.
StoreError namedAs(const StoreError& e, const std::string& part, const std::string& name)
{
    std::string message = e.what();
    for (std::size_t at; (at = message.find(part)) != std::string::npos;)
        message.replace(at, part.size(), name);
    return StoreError(e.kind(), message);
}

// Writes the part file beside the target and gives it the target's name; no
// file is renamed when `write` returns false (cancelled), and the part file
// is removed then and on every failure. An output written straight gets the
// bytes as they come.
std::optional<FileStream> writeWhole(const std::string& name, Target& t,
                                     const std::function<bool(FileStream&)>& write)
{
    if (t.straight) {
        if (!write(*t.straight))
            return std::nullopt;
        t.straight->flush();
        return std::move(t.straight);
    }
    if (t.taking == Taking::NewName && FileStream::nameTaken(t.path))
        refuse(name, systemReason(EEXIST));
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
            refuseChanged(name, t);
            part.renameTo(t.path);
        }
    } catch (const StoreError& e) {
        std::remove(part.path().c_str());
        // The user knows the new file by its own name, not by the part's.
        throw namedAs(e, part.path(), name);
    }
    return part;
}
} // namespace

std::optional<std::string> linkTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0)
        return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

std::string resolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        std::optional<std::string> next = linkTarget(path);
        if (!next)
            return path;
        path = std::move(*next);
    }
    return path;
}

FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write, Taking taking,
                          bool callerHolds)
{
    Target t = targetOf(name, taking, callerHolds);
    return *writeWhole(name, t, [&](FileStream& part) {
        write(part);
        return true;
    });
}

bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write,
                                   Taking taking)
{
    Target t = targetOf(name, taking, false);
    return writeWhole(name, t, write).has_value();
}

void keepCopy(FileStream& held, const std::string& backup)
{
    // The backup's own name is replaced (a link there too), but only a file.
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        if (const std::string why = notReplaced(st); !why.empty())
            refuse(backup, why);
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

Replacement::Replacement(FileStream& held) : held_(&held), name_(held.path())
{
    part_ = FileStream::createBeside(name_);
    partName_ = part_->path();
    part_->takeModeOf(name_);
}

Replacement::~Replacement()
{
    // A process stopped by the crash test's seam leaves its part file, as a
    // killed one does.
    if (!FileStream::stopped())
        drop();
}

void Replacement::drop()
{
    // Only while it has its part name: once swapped, the part is the table.
    if (part_ && part_->path() == partName_) {
        std::remove(partName_.c_str());
        part_.reset();
    }
}

void Replacement::write(const std::function<void(FileStream&)>& fill)
{
    try {
        fill(*part_);
    } catch (const StoreError& e) {
        drop();
        throw namedAs(e, partName_, name_);
    }
}

FileStream Replacement::keepEarlierAs(const std::string& backup)
{
    FileStream& held = *held_;
    FileStream& part = *part_;
    const std::string& partName = partName_;
    bool swapped = false;
    try {
        struct stat st {};
        if (::lstat(backup.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            if (const std::string why = notReplaced(st); !why.empty())
                refuse(backup, why);
        part.flush();
        // Another program may have moved something else under the name.
        if (!held.isStillAtPath())
            throw StoreError(StoreError::Kind::Replaced,
                             "Файл «" + name_ + "» заменён другой программой: он не изменён, откройте его снова.");
        swapped = part.exchangeNames(held);
        if (swapped) {
            held.renameTo(backup);
        } else {
            keepCopy(held, backup);
            part.renameTo(name_);
        }
    } catch (const StoreError& e) {
        if (swapped && held.path() == partName) {
            // The backup did not take its name: the earlier file goes back
            // under its own, and the new one is dropped.
            try {
                part.exchangeNames(held);
            } catch (...) {
            }
        }
        if (part.path() == partName)
            drop();
        throw namedAs(e, partName, name_);
    }
    FileStream made = std::move(part);
    part_.reset();
    return made;
}

bool writeThroughNamedFile(FileStream& out, const std::function<bool(FileStream&)>& write)
{
    if (!out.isStraight())
        return write(out);
    const char* tmp = std::getenv("TMPDIR");
    FileStream scratch = FileStream::createBeside(std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane-output");
    const std::string scratchName = scratch.path();
    try {
        if (!write(scratch)) {
            std::remove(scratchName.c_str());
            return false;
        }
        std::string piece(CopyPiece, '\0');
        for (std::int64_t at = 0;;) {
            const std::size_t got = scratch.readAt(at, piece.data(), piece.size());
            if (got == 0)
                break;
            out.write(std::string_view(piece.data(), got));
            at += static_cast<std::int64_t>(got);
        }
    } catch (const StoreError& e) {
        std::remove(scratchName.c_str());
        throw namedAs(e, scratchName, out.path());
    }
    std::remove(scratchName.c_str());
    return true;
}

std::string backupName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(start);
    constexpr std::string_view Extension = ".bak";
    if (name.size() + Extension.size() <= NAME_MAX)
        return path + std::string(Extension);
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char digest[18];
    std::snprintf(digest, sizeof digest, "-%016llx", static_cast<unsigned long long>(h));
    std::size_t keep = NAME_MAX - Extension.size() - (sizeof digest - 1);
    // Not inside a character of a UTF-8 name: at most three continuation bytes.
    for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80; ++back)
        --keep;
    return path.substr(0, start) + std::string(name.substr(0, keep)) + digest + std::string(Extension);
}

} // namespace morvane
