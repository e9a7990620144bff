#include "FileStream.h"

#include "StoreError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    default:
        return std::strerror(error);
    }
}

namespace {

[[noreturn]] void fail(StoreError::Kind kind, const std::string& what, const std::string& path, int error)
{
    throw StoreError(kind, what + " «" + path + "»: " + systemReason(error) + ".");
}

// Takes the exclusive lock that makes the file unshared; closes fd on failure.
int lockOrClose(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    const int error = errno;
    ::close(fd);
    return error;
}

} // namespace

FileStream::~FileStream()
{
    close();
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), pos_(other.pos_), writes_(other.writes_)
{
    other.fd_ = -1;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        pos_ = other.pos_;
        writes_ = other.writes_;
        other.fd_ = -1;
    }
    return *this;
}

void FileStream::close() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileStream FileStream::open(const std::string& path, Mode mode)
{
    const char* what = "Не удалось открыть файл";
    // O_NONBLOCK: a named pipe under a table's name must not make the open
    // wait for a writer; it is refused below like every file that is no
    // regular file.
    const int fd = ::open(path.c_str(), (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fail(StoreError::Kind::FileOpen, what, path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            fail(StoreError::Kind::FileOpen, what, path, EISDIR);
        throw StoreError(StoreError::Kind::FileOpen, std::string(what) + " «" + path + "»: это не обычный файл.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (const int error = lockOrClose(fd))
        fail(StoreError::Kind::FileOpen, what, path, error);
    return FileStream(fd, path);
}

FileStream FileStream::create(const std::string& path)
{
    const char* what = "Не удалось создать файл";
    // No O_TRUNC here: the file is emptied only once the lock shows nobody holds it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        fail(StoreError::Kind::FileCreate, what, path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            fail(StoreError::Kind::FileCreate, what, path, EISDIR);
        throw StoreError(StoreError::Kind::FileCreate, std::string(what) + " «" + path + "»: это не обычный файл.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (const int error = lockOrClose(fd))
        fail(StoreError::Kind::FileCreate, what, path, error);
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fail(StoreError::Kind::FileCreate, what, path, error);
    }
    return FileStream(fd, path);
}

FileStream FileStream::createBeside(const std::string& path)
{
    // O_EXCL: the name is new, so no file of anybody else is ever emptied.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, errno);
        }
        if (const int error = lockOrClose(fd)) {
            ::unlink(name.c_str());
            fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, error);
        }
        return FileStream(fd, name);
    }
    fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, EEXIST);
}

bool FileStream::isHeld(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const int error = lockOrClose(fd);
    if (error == 0)
        ::close(fd);
    return error == EWOULDBLOCK;
}

void FileStream::renameTo(const std::string& path)
{
    if (::rename(path_.c_str(), path.c_str()) != 0)
        fail(StoreError::Kind::FileCreate, "Не удалось создать файл", path, errno);
    path_ = path;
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
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, pos_ + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(StoreError::Kind::FileRead, "Не удалось прочитать файл", path_, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    pos_ += static_cast<std::int64_t>(done);
    return done;
}

void FileStream::write(std::string_view bytes)
{
    ++writes_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, pos_ + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
        }
        if (n == 0)
            fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    pos_ += static_cast<std::int64_t>(done);
}

void FileStream::truncate(std::int64_t length)
{
    ++writes_;
    if (::ftruncate(fd_, length) != 0)
        fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
}

void FileStream::flush()
{
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        fail(StoreError::Kind::FileWrite, "Не удалось записать файл", path_, errno);
}

} // namespace morvane
