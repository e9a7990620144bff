/*
 * Connects exports and imports to the process's standard streams. Output either goes piece by
 * piece to the descriptor, or is first written to a file in a temporary folder and then copied
 * out. During that copy a scoped guard holds back stop signals through one process-wide flag,
 * which the handler sets and interrupted() reads; the guard's end removes the folder and raises
 * the signal again. Input is turned into a path: a regular file is used in place, anything else is
 * first read to its end into an unnamed file.
 */
#include "StandardStreams.h"

#include "StoreError.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::cli {

namespace {

void writeAll(int fd, std::string_view bytes, const char* what)
{
    while (!bytes.empty()) {
        // One write may take only part of the bytes: if 4 of 10 are accepted, remove_prefix leaves
        // 6 for the next pass. An interrupted call took nothing and is simply repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw StoreError(StoreError::Kind::FileWrite,
                             std::string("Не удалось записать ") + what + ": " + std::strerror(errno) + ".");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

// A handler may interrupt the program anywhere, so the flag has the type the language allows it to
// write; zero means no signal came.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStop(int signal)
{
    stopSignal = signal;
}

// While it lives, SIGINT and SIGTERM (in whichever thread they arrive) are
// only noted; when it ends it removes `folder` and then ends the program by
// the signal that came, as that signal would have.
class NotedSignals {
public:
    explicit NotedSignals(std::string& folder) : folder_(folder)
    {
        // Cleared before the handlers go in; clearing it afterwards could lose a signal that had
        // just arrived.
        stopSignal = 0;
        struct sigaction note {};
        note.sa_handler = noteStop;
        sigemptyset(&note.sa_mask);
        ::sigaction(SIGINT, &note, &previousInt_);
        ::sigaction(SIGTERM, &note, &previousTerm_);
        // A reader that stops early (`| head`) makes the copy fail rather than
        // end the program before the folder is gone.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previousPipe_);
    }
    ~NotedSignals()
    {
        // The order matters: the folder goes while signals are still only noted, then the previous
        // handlers return, and only then is the signal raised, so that it meets the previous
        // handling and not noteStop.
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            folder_.clear();
        }
        ::sigaction(SIGINT, &previousInt_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        ::sigaction(SIGPIPE, &previousPipe_, nullptr);
        if (stopSignal != 0)
            ::raise(stopSignal);
    }
    NotedSignals(const NotedSignals&) = delete;
    NotedSignals& operator=(const NotedSignals&) = delete;

private:
    std::string& folder_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousPipe_ {};
};

} // namespace

StandardOutput::StandardOutput() = default;

StandardOutput::~StandardOutput()
{
    // After copyFrom() the guard has already cleared the name, so there is normally nothing left
    // to remove here.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::function<void(std::string_view)> StandardOutput::sink()
{
    return [](std::string_view piece) { writeAll(STDOUT_FILENO, piece, "на стандартный вывод"); };
}

bool StandardOutput::interrupted()
{
    return stopSignal != 0;
}

void StandardOutput::copyFrom(const std::function<void(const std::string& file)>& write)
{
    // Must come before mkdtemp(), so that no signal can end the program between the folder's
    // creation and its removal. It holds folder_ by reference and sees the name assigned later.
    const NotedSignals noted(folder_);
    // mkdtemp() replaces the six X's in this string, which then holds the real folder name.
    std::string pattern = temporaryFolder() + "/qtb-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw StoreError(StoreError::Kind::FileCreate, "Не удалось создать временную папку в «" + temporaryFolder() +
                                                           "»: " + std::strerror(errno) + ".");
    folder_ = pattern;
    const std::string file = folder_ + "/export";
    write(file);
    // A stopped write may have left an incomplete file, so none of it is copied out.
    if (!interrupted()) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw StoreError(StoreError::Kind::FileRead, "Не удалось прочитать выгрузку: " +
                                                             std::string(std::strerror(errno)) + ".");
        std::string buffer(1 << 20, '\0');
        try {
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0 || interrupted())
                    break;
                writeAll(STDOUT_FILENO, {buffer.data(), static_cast<std::size_t>(n)}, "на стандартный вывод");
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    // `noted` ends here: the folder goes, then a signal that came meanwhile ends the program.
}

void StandardOutput::finish() {}

StandardInput::StandardInput()
{
    struct stat st {};
    // Only a regular file can be sought in and read again by name; a pipe or terminal goes on to
    // the copy.
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        path_ = "/proc/self/fd/0";
        return;
    }
    // Without a name: the copy goes with the program however it ends.
    copy_.emplace(FileStream::unnamed(temporaryFolder()));
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreError(StoreError::Kind::FileRead,
                             "Не удалось прочитать стандартный ввод: " + std::string(std::strerror(errno)) + ".");
        if (n == 0)
            break;
        copy_->write({buffer.data(), static_cast<std::size_t>(n)});
    }
    // The path belongs to copy_, which is a member so that the file stays open as long as this
    // object lives.
    path_ = copy_->path();
}

StandardInput::~StandardInput() = default;

std::string StandardInput::shown(std::string message) const
{
    const std::string name = "«" + path_ + "»";
    // Each search resumes where the last replacement was put, so every mention of the path is
    // changed.
    for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at))
        message.replace(at, name.size(), "«-» (стандартный ввод)");
    return message;
}

} // namespace morvane::cli
