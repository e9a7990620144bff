/*
 * Turns failures of SQLite and libxlsxwriter into Russian reasons, and holds back standard error
 * while the latter works. Both reason functions prefer a system error that telling() accepts and
 * fall back on the library's own code. The holder swaps descriptor 2 for a memory file, so it
 * affects the whole process; its state is shared by all instances under one mutex.
 */
#include "LibraryErrors.h"

#include "FileStream.h"

#include <xlsxwriter.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace morvane {

namespace {

// System errors that say more than the library's own kind of error.
bool telling(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EIO:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

std::string memoryReason()
{
    return "не хватило памяти";
}

} // namespace

std::string sqliteReason(sqlite3* db)
{
    // The failed call's own system error: SQLite keeps it only for some of
    // its errors, and errno still holds it right after the call.
    const int lastError = errno;
    // SQLite leaves a null handle when it cannot allocate the connection, hence the memory reason.
    if (!db)
        return memoryReason();
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, gives 10,
    // SQLITE_IOERR.
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    int system = sqlite3_system_errno(db);
    if (!telling(system))
        system = lastError;
    // Only kinds tied to file access take the system's reason; otherwise a stale errno could make
    // a broken constraint read as a full disk.
    if (telling(system) && (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
                            code == SQLITE_READONLY || code == SQLITE_PERM))
        return systemReason(system);
    switch (code) {
    case SQLITE_FULL:
        return systemReason(ENOSPC);
    case SQLITE_IOERR:
        return systemReason(EIO);
    case SQLITE_CANTOPEN:
        return "файл базы данных не открывается";
    case SQLITE_READONLY:
        return "база данных открыта только для чтения";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return systemReason(EACCES);
    case SQLITE_NOMEM:
        return memoryReason();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "база данных занята другой программой";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "это не база данных SQLite или она повреждена";
    case SQLITE_TOOBIG:
        return "значение слишком велико для базы данных";
    case SQLITE_CONSTRAINT:
        return "нарушено ограничение базы данных";
    default:
        return "ошибка SQLite № " + std::to_string(code);
    }
}

// Narrower than telling(): EACCES, for one, explains a failure but does not count here.
bool writeFailed(int systemError)
{
    return systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT || systemError == EIO;
}

std::string xlsxReason(int error, int systemError)
{
    // An errno of 0 or one outside the list falls through to the library's code.
    if (telling(systemError))
        return systemReason(systemError);
    switch (static_cast<lxw_error>(error)) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return memoryReason();
    case LXW_ERROR_CREATING_XLSX_FILE:
        return "файл не создаётся";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return "не удалось записать временный файл во временной папке";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return "не удалось собрать архив XLSX";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return "в ячейке больше 32767 знаков";
    default:
        return "ошибка библиотеки XLSX № " + std::to_string(error);
    }
}

namespace {
// Guards the three values below; overlapping holders share one redirection.
std::mutex heldMutex;
int heldCount = 0;
int heldFile = -1;   // where standard error goes meanwhile
int savedError = -1; // standard error itself

bool fromXlsxLibrary(std::string_view line)
{
    return line.substr(0, 7) == "[ERROR]" || line.substr(0, 9) == "[WARNING]";
}
} // namespace

XlsxMessagesHeld::XlsxMessagesHeld()
{
    const std::lock_guard<std::mutex> lock(heldMutex);
    // Only the first holder redirects. The count rises even if that fails, so the destructors stay
    // balanced.
    if (heldCount++ > 0)
        return;
    // Text already buffered must reach the real standard error before the switch.
    std::fflush(stderr);
    heldFile = ::memfd_create("morvane-stderr", MFD_CLOEXEC);
    savedError = heldFile >= 0 ? ::dup(STDERR_FILENO) : -1;
    if (savedError < 0 || ::dup2(heldFile, STDERR_FILENO) < 0) {
        if (heldFile >= 0)
            ::close(heldFile);
        if (savedError >= 0)
            ::close(savedError);
        // With -1 here the last destructor has nothing to restore, and messages go out as usual.
        heldFile = savedError = -1;
    }
}

XlsxMessagesHeld::~XlsxMessagesHeld()
{
    const std::lock_guard<std::mutex> lock(heldMutex);
    if (--heldCount > 0 || heldFile < 0)
        return;
    // Flushed before the descriptor is restored, so buffered messages land in the memory file and
    // get filtered.
    std::fflush(stderr);
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    std::string text;
    char piece[4096];
    for (off_t at = 0;;) {
        // Reads from an explicit offset, since the writes left the file's shared position at the
        // end.
        const ssize_t n = ::pread(heldFile, piece, sizeof piece, at);
        if (n <= 0)
            break;
        text.append(piece, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(heldFile);
    heldFile = savedError = -1;
    std::string kept;
    for (std::size_t start = 0; start < text.size();) {
        // Without a final line break, find gives npos and the minimum picks the last character: in
        // "ab\ncd" the second line runs from 3 to 5.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (!fromXlsxLibrary(line))
            kept += line;
        start = end;
    }
    // A write may take only part of the text, so it continues from what was accepted and gives up
    // on an error.
    for (std::size_t done = 0; done < kept.size();) {
        const ssize_t n = ::write(STDERR_FILENO, kept.data() + done, kept.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace morvane
