#include "FileStream.h"

#include "StoreError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <ctime>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

std::string systemReason(int error)
{
    switch (error) {
    case ENOENT:
        return "файл или папка не найдены";
    case EACCES:
    case EPERM:
        return "нет доступа";
    case EWOULDBLOCK:
        return "файл уже открыт этой или другой программой";
    case EISDIR:
        return "это папка, а не файл";
    case ENOSPC:
        return "нет места на диске";
    case EFBIG:
        return "превышен допустимый размер файла";
    case EROFS:
        return "диск только для чтения";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case ENOTDIR:
        return "неверный путь";
    case EIO:
        return "ошибка ввода-вывода";
    case EEXIST:
        return "файл с таким именем уже есть";
    case ELOOP:
        return "символические ссылки ведут по кругу";
    case ENXIO:
    case ENODEV:
        return "это не обычный файл";
    case EXDEV:
        return "файл на другом диске";
    default:
        return std::strerror(error);
    }
}

namespace {

[[noreturn]] void fail(StoreError::Kind kind, const std::string& what, const std::string& path, int error)
{
    throw StoreError(kind, what + " «" + path + "»: " + systemReason(error) + ".");
}

// The crash test's seam: how many steps that change a file were taken, and
// after how many the next one stops (-1: never).
long long stepsTaken = 0;
long long stopAt = -1;
std::int64_t tearUnit = 0;
bool toreLast = false;

bool journalKept = false;
std::vector<FileStream::JournalEntry> journalEntries;

// Counts one step that changes a file; throws Stopped instead when the seam
// says the process stops here, before anything of the step happens.
void step()
{
    if (stopAt >= 0 && stepsTaken >= stopAt)
        throw FileStream::Stopped{};
    ++stepsTaken;
}

struct flock wholeFile(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl; // l_start 0, l_len 0: the whole file, however it grows; l_pid 0 as OFD locks need
}

// Whether another open file description holds a lock on the file.
bool lockedElsewhere(int fd)
{
    struct flock fl = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Takes the lock that makes the file unshared; closes fd on failure. An
// open-file-description lock: it belongs to this stream, not to the process,
// so two streams of one program exclude each other as two programs do, and
// network file systems pass it on to the server, so two machines sharing a
// table exclude each other too. A stream opened for reading can take only a
// shared lock; it takes one only where nobody else holds any.
int lockOrClose(int fd, bool writable)
{
    if (!writable && lockedElsewhere(fd)) {
        ::close(fd);
        return EWOULDBLOCK;
    }
    struct flock fl = wholeFile(writable ? F_WRLCK : F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return 0;
    int error = errno;
    if (error == EACCES || error == EAGAIN)
        error = EWOULDBLOCK;
    ::close(fd);
    return error;
}

// Every part file starts so, whatever its target: the next save in the
// folder finds the leftovers of a killed writer by it.
constexpr std::string_view PartStart = ".morvane-";
constexpr std::string_view PartEnd = ".part";

// The part files of the target `path` are named from a short digest of its
// file name, so the part of a legal name is always a legal name too.
std::string partPrefix(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
    return std::string(PartStart) + digest + "-";
}

// The names of the part files being written, for the handler of SIGINT and
// SIGTERM to remove: a slot is Free, Taken while its name is copied in, and
// Armed once the handler may read it. Only lock-free atomics and unlink(2)
// are used from the handler.
enum SlotState : int { Free, Taken, Armed };
constexpr int PartSlots = 32;
struct PartSlot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
PartSlot partSlots[PartSlots];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removePartsAndEnd(int signal)
{
    for (PartSlot& slot : partSlots)
        if (slot.state.load() == Armed)
            ::unlink(slot.path);
    // SA_RESETHAND gave the signal its default action back and SA_NODEFER
    // leaves it unblocked: the process ends by it here, as it would have
    // without this handler (a shell reports 130 for SIGINT, 143 for SIGTERM).
    ::raise(signal);
}

// Installs the handler once, for each signal whose action is the default
// one: a signal the process ignores or handles itself is left alone.
void removePartsOnStop()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction stop {};
        stop.sa_handler = removePartsAndEnd;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
        ::sigaction(signal, &stop, nullptr);
    }
}

// Keeps `path` for the handler; -1 when it is too long or all slots are in use.
int armPartName(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < PartSlots; ++i) {
        int expected = Free;
        if (partSlots[i].state.compare_exchange_strong(expected, Taken)) {
            std::memcpy(partSlots[i].path, path.c_str(), path.size() + 1);
            partSlots[i].state.store(Armed);
            return i;
        }
    }
    return -1;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

void FileStream::stopAfter(long long steps, std::int64_t tearAt)
{
    stepsTaken = 0;
    stopAt = steps;
    tearUnit = tearAt;
    toreLast = false;
}

bool FileStream::stopped()
{
    return stopAt >= 0 && stepsTaken >= stopAt;
}

bool FileStream::tore()
{
    return toreLast;
}

long long FileStream::steps()
{
    return stepsTaken;
}

void FileStream::keepJournal(bool keep)
{
    journalKept = keep;
    journalEntries.clear();
}

const std::vector<FileStream::JournalEntry>& FileStream::journal()
{
    return journalEntries;
}

// Notes a step that was taken, once it has succeeded.
void FileStream::note(JournalEntry::Kind kind, std::string_view path, std::string_view to, std::int64_t at,
                      std::string_view bytes) const
{
    if (!journalKept)
        return;
    struct stat st {};
    if (kind != JournalEntry::Kind::FlushFolder)
        ::fstat(fd_, &st);
    journalEntries.push_back(
        {kind, static_cast<std::uint64_t>(st.st_ino), std::string(path), std::string(to), at, std::string(bytes)});
}

FileStream::~FileStream()
{
    close();
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), pos_(other.pos_), writes_(other.writes_),
      straight_(other.straight_), unlocked_(other.unlocked_), partSlot_(other.partSlot_),
      overlay_(std::move(other.overlay_))
{
    other.fd_ = -1;
    other.partSlot_ = -1;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        pos_ = other.pos_;
        writes_ = other.writes_;
        straight_ = other.straight_;
        unlocked_ = other.unlocked_;
        partSlot_ = other.partSlot_;
        overlay_ = std::move(other.overlay_);
        other.fd_ = -1;
        other.partSlot_ = -1;
    }
    return *this;
}

void FileStream::releasePartName() noexcept
{
    if (partSlot_ >= 0) {
        partSlots[partSlot_].state.store(Free);
        partSlot_ = -1;
    }
}

void FileStream::close() noexcept
{
    releasePartName();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

// Opens `path` with `flags` and takes its lock, exclusive when `writable`.
// O_NONBLOCK: a named pipe under a table's name must not make the open wait
// for a writer; it is refused like every file that is no regular file.
int openRegularLocked(const std::string& path, int flags, bool writable, StoreError::Kind kind, const char* what,
                      bool lock = true)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        fail(kind, what, path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            fail(kind, what, path, EISDIR);
        throw StoreError(kind, std::string(what) + " «" + path + "»: это не обычный файл.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!lock)
        return fd;
    if (const int error = lockOrClose(fd, writable))
        fail(kind, what, path, error);
    return fd;
}

} // namespace

FileStream FileStream::open(const std::string& path, Mode mode)
{
    const bool writable = mode == Mode::ReadWrite;
    FileStream opened(openRegularLocked(path, writable ? O_RDWR : O_RDONLY, writable, StoreError::Kind::FileOpen,
                                        "Не удалось открыть файл", mode != Mode::View),
                      path);
    opened.unlocked_ = mode == Mode::View;
    return opened;
}

FileStream FileStream::create(const std::string& path)
{
    const char* what = "Не удалось создать файл";
    step();
    // No O_TRUNC here: the file is emptied only once the lock shows nobody holds it.
    const int fd = openRegularLocked(path, O_RDWR | O_CREAT, true, StoreError::Kind::FileCreate, what);
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fail(StoreError::Kind::FileCreate, what, path, error);
    }
    FileStream made(fd, path);
    made.note(JournalEntry::Kind::Create, path);
    return made;
}

FileStream FileStream::createBeside(const std::string& path)
{
    const std::string folder = folderOf(path);
    const std::string prefix = partPrefix(path);
    removeLeftovers(folder);
    removePartsOnStop();
    step();
    // O_EXCL: the name is new, so no file of anybody else is ever emptied.
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            folder + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter) + std::string(PartEnd);
        // The name is kept for the signal handler before the file is made,
        // so that no moment leaves a part file it would not remove. The name
        // holds this process's number: no other running program makes it.
        const int slot = armPartName(name);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            if (slot >= 0)
                partSlots[slot].state.store(Free);
            if (error == EEXIST)
                continue;
            fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, error);
        }
        // Between the creation and the lock, another save in the folder may
        // take the new file for a leftover: it then holds or has removed it,
        // and a file of another name is made.
        if (const int error = lockOrClose(fd, true)) {
            if (slot >= 0)
                partSlots[slot].state.store(Free);
            if (error == EWOULDBLOCK)
                continue;
            ::unlink(name.c_str());
            fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, error);
        }
        FileStream part(fd, name);
        part.partSlot_ = slot;
        if (part.isStillAtPath()) {
            part.note(JournalEntry::Kind::Create, name);
            return part;
        }
    }
    fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, EEXIST);
}

FileStream FileStream::straight(int fd, std::string path)
{
    FileStream out(fd, std::move(path));
    out.straight_ = true;
    return out;
}

FileStream FileStream::unnamed(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unnamed at once.
        std::string pattern = folder + "/.morvane-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        throw StoreError(StoreError::Kind::FileCreate,
                         "Не удалось создать временный файл в «" + folder + "»: " + systemReason(errno) + ".");
    return FileStream(fd, "/proc/self/fd/" + std::to_string(fd));
}

void FileStream::removeLeftovers(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() > PartStart.size() + PartEnd.size() && name.substr(0, PartStart.size()) == PartStart &&
            name.substr(name.size() - PartEnd.size()) == PartEnd)
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string full = folder + "/" + name;
        // A part file that nobody holds is what a killed writer left; one held
        // is being written by a running copy right now.
        const int fd = ::open(full.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (lockOrClose(fd, true) != 0)
            continue;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(full.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(full.c_str());
        ::close(fd);
    }
}

bool FileStream::nameTaken(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return true;
    if (errno != ENOENT)
        fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, errno);
    return false;
}

bool FileStream::isHeld(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = lockedElsewhere(fd);
    ::close(fd);
    return held;
}

bool FileStream::mayWrite(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY;
}

bool FileStream::isStillAtPath() const
{
    struct stat held {}, named {};
    return ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

FileStream::Stamp FileStream::stamp() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void FileStream::takeModeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd_, st.st_mode & 07777);
}

void FileStream::renameTo(const std::string& path)
{
    step();
    if (::rename(path_.c_str(), path.c_str()) != 0)
        fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, errno);
    releasePartName();
    note(JournalEntry::Kind::Rename, path_, path);
    path_ = path;
    syncFolder();
}

void FileStream::takeNewName(const std::string& path)
{
    step();
    int error = 0;
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system without it: a second name, which is only ever made
        // where no file has it, and then the part's name goes. Killed between
        // the two, the part's name is a leftover the next save removes.
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP) {
            if (::link(path_.c_str(), path.c_str()) == 0) {
                ::unlink(path_.c_str());
                error = 0;
            } else {
                error = errno;
                // Nor hard links: the name is looked at just before it is taken.
                if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
                    struct stat st {};
                    if (::lstat(path.c_str(), &st) == 0)
                        error = EEXIST;
                    else
                        error = ::rename(path_.c_str(), path.c_str()) == 0 ? 0 : errno;
                }
            }
        }
    }
    if (error != 0)
        fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, error);
    releasePartName();
    note(JournalEntry::Kind::Rename, path_, path);
    path_ = path;
    syncFolder();
}

namespace {
bool exchangesRefused = false;
} // namespace

void FileStream::refuseExchanges(bool refuse)
{
    exchangesRefused = refuse;
}

bool FileStream::exchangeNames(FileStream& other)
{
    if (exchangesRefused)
        return false;
    step();
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other.path_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)
            return false;
        fail(StoreError::Kind::FileCreate, "Не удалось создать файл", other.path_, error);
    }
    // The part name now leads to the other file: it is no part file of this
    // stream's to remove on a signal any more.
    releasePartName();
    note(JournalEntry::Kind::Exchange, path_, other.path_);
    std::swap(path_, other.path_);
    return true;
}

void FileStream::removeName()
{
    if (::unlink(path_.c_str()) == 0)
        note(JournalEntry::Kind::Remove, path_);
}

void FileStream::syncFolder()
{
    // A new name is durable only once its folder is.
    step();
    const std::string folder = folderOf(path_);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    note(JournalEntry::Kind::FlushFolder, folder);
}

std::int64_t FileStream::size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(StoreError::Kind::FileRead, "Не удалось прочитать файл", path_, errno);
    return st.st_size;
}

std::int64_t FileStream::seek(std::int64_t offset, Origin origin)
{
    std::int64_t base = 0;
    if (origin == Origin::Current)
        base = pos_;
    else if (origin == Origin::End)
        base = size();
    pos_ = base + offset;
    if (pos_ < 0)
        pos_ = 0;
    return pos_;
}

std::size_t FileStream::read(char* out, std::size_t count)
{
    const std::size_t done = readAt(pos_, out, count);
    pos_ += static_cast<std::int64_t>(done);
    return done;
}

std::size_t FileStream::readAt(std::int64_t offset, char* out, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(StoreError::Kind::FileRead, "Не удалось прочитать файл", path_, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (!overlay_.empty()) {
        const std::int64_t end = offset + static_cast<std::int64_t>(done);
        auto r = std::upper_bound(overlay_.begin(), overlay_.end(), offset,
                                  [](std::int64_t at, const auto& range) { return at < range.first; });
        if (r != overlay_.begin())
            --r;
        for (; r != overlay_.end() && r->first < end; ++r) {
            const std::int64_t from = std::max(offset, r->first);
            const std::int64_t to = std::min(end, r->first + static_cast<std::int64_t>(r->second.size()));
            if (from < to)
                std::copy_n(r->second.data() + (from - r->first), to - from, out + (from - offset));
        }
    }
    return done;
}

namespace {
std::function<void()> midRead;
// A file whose time of change is older than this was not being written
// while it was read: a write changes the time before its bytes.
constexpr std::int64_t QuietNs = 50'000'000;
constexpr int SettleTries = 16;
} // namespace

void FileStream::betweenReadHalves(std::function<void()> between)
{
    midRead = std::move(between);
}

std::size_t FileStream::readSettled(std::int64_t offset, char* out, std::size_t count) const
{
    const auto once = [&](char* to) {
        if (!midRead || count < 2)
            return readAt(offset, to, count);
        const std::size_t half = count / 2;
        std::size_t got = readAt(offset, to, half);
        midRead();
        if (got == half)
            got += readAt(offset + static_cast<std::int64_t>(half), to + half, count - half);
        return got;
    };
    std::size_t got = once(out);
    if (!unlocked_)
        return got;
    Stamp seen = stamp();
    std::string again;
    for (int i = 0; i < SettleTries; ++i) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        if (nowNs - seen.changedNs > QuietNs)
            return got;
        again.resize(count);
        const std::size_t gotAgain = once(again.data());
        const Stamp after = stamp();
        if (gotAgain == got && after == seen && std::memcmp(out, again.data(), got) == 0)
            return got;
        std::memcpy(out, again.data(), gotAgain);
        got = gotAgain;
        seen = after;
    }
    return got;
}

void FileStream::write(std::string_view bytes)
{
    ++writes_;
    // The seam stops at this write: a kill tears it at a page.
    if (stopAt >= 0 && stepsTaken >= stopAt && tearUnit > 0) {
        const std::int64_t edge = (pos_ / tearUnit + 1) * tearUnit;
        if (edge < pos_ + static_cast<std::int64_t>(bytes.size())) {
            const std::int64_t at = pos_;
            stopAt = -1;
            write(bytes.substr(0, static_cast<std::size_t>(edge - at)));
            stopAt = stepsTaken;
            toreLast = true;
            throw Stopped{};
        }
    }
    step();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = straight_ ? ::write(fd_, bytes.data() + done, bytes.size() - done)
                                    : ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                               pos_ + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
        }
        if (n == 0)
            fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    note(JournalEntry::Kind::Write, {}, {}, pos_, bytes);
    pos_ += static_cast<std::int64_t>(done);
}

void FileStream::truncate(std::int64_t length)
{
    ++writes_;
    step();
    if (::ftruncate(fd_, length) != 0)
        fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
    note(JournalEntry::Kind::Cut, {}, {}, length);
}

void FileStream::startWriteback(std::int64_t offset, std::int64_t count) const
{
    if (fd_ >= 0 && !straight_)
        ::sync_file_range(fd_, offset, count, SYNC_FILE_RANGE_WRITE);
}

void FileStream::flush()
{
    step();
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
    note(JournalEntry::Kind::Flush);
}

} // namespace morvane
