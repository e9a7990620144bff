#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

// A table file opened without sharing: a lock is taken at open, so a second
// opening of the same file, by this process or another running copy of the
// program, on this machine or another sharing the folder, fails while this
// stream is open.
//
// Reads that find fewer bytes than asked are not errors (a cut-off file reads
// as blanks at the item level); a write that transfers fewer bytes than asked
// is an error, since a full disk must never pass for success.
class FileStream {
public:
    // View: read-only and without any lock, so a viewer never keeps the
    // holder (or anybody) out; it reads the table as the holder writes it.
    enum class Mode { ReadOnly, ReadWrite, View };
    enum class Origin { Begin, Current, End };

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    // Opens an existing regular file. Throws StoreError(FileOpen).
    static FileStream open(const std::string& path, Mode mode);
    // Creates the file, or empties an existing one that nobody else holds.
    // A file held by another stream is left untouched. Throws StoreError(FileCreate).
    static FileStream create(const std::string& path);

    // Creates a new file of a unique name beside `path` (in its folder), for
    // writing a whole file that later takes `path` with renameTo or
    // takeNewName. The part files of any target that a killed writer left in
    // that folder (those nobody holds) are removed first. Until the part
    // takes its name or the stream is closed, SIGINT or SIGTERM removes it
    // before the process ends by the signal (where the signal's action was
    // the default one).
    // Throws StoreError(FileCreate).
    static FileStream createBeside(const std::string& path);
    // A stream that writes straight into `fd` (a named pipe, a character
    // device, the process's own output), which it takes over: the bytes go
    // out in order with write(2), as a pipe takes them, under the name
    // `path` in messages. It is neither locked nor renamed and cannot be
    // read back.
    static FileStream straight(int fd, std::string path);
    // A new file without a name in `folder`, read and written like any
    // other: a copy that goes with the process however it ends (standard
    // input kept where a reader can seek in it). Its path() is its
    // /proc/self/fd name. Throws StoreError(FileCreate).
    static FileStream unnamed(const std::string& folder);
    // Whether another stream, of this program or another running copy, holds
    // the file at `path` open. A missing file is held by nobody.
    static bool isHeld(const std::string& path);
    // Whether this user may open the file at `path` for writing: false for a
    // file without write permission, on a read-only medium or mount, or
    // marked immutable. A missing file is writable as far as this goes.
    static bool mayWrite(const std::string& path);
    // Whether anything has the name `path`: a file, a folder, a symbolic link
    // even one that leads nowhere. Throws StoreError(FileCreate) for a name
    // that cannot be looked up (too long, links in a loop, a file on the way).
    static bool nameTaken(const std::string& path);

    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;

    const std::string& path() const { return path_; }
    // Whether this stream writes straight into a pipe or a device (above).
    bool isStraight() const { return straight_; }
    // Whether the name still leads to the file this stream holds: false once
    // another program moved, deleted or replaced it.
    bool isStillAtPath() const;
    // The held file's size and time of last change, as the system keeps them:
    // what tells that another program wrote it.
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    // Gives the file the permissions of the file at `path`, if there is one.
    void takeModeOf(const std::string& path);

    // The crash test's seam. Every step that changes a file (a creation, a
    // write, a cut, a flush, a rename and the flush of its folder) is
    // counted; after stopAfter(k), the step after the k-th throws Stopped
    // before it does anything, leaving exactly what the first k steps wrote,
    // as a process killed there would. stopAfter(-1) never stops; both start
    // the count again. With `tearAt` (4096: a page), a write the seam stops
    // at that crosses a multiple of it is first done up to there, as Linux
    // ends the write of a killed process at a page; tore() says it was.
    struct Stopped {};
    static void stopAfter(long long steps, std::int64_t tearAt = 0);
    static bool tore();
    // Whether the seam has stopped the process: as after a kill, a cleanup
    // that unwinding would do (removing a part file) is left undone.
    static bool stopped();
    static long long steps();
    // The seam's journal: while kept, every step taken is also noted with
    // what it did, so that the crash test can build what a power cut after
    // any step leaves (writes since a file's last flush, and names since
    // their folder's last flush, may be lost). Files are told apart by their
    // inode. The removal of a part file is no step and not noted: a power cut
    // may always bring its name back, as a leftover the next save removes.
    // keepJournal starts it again, empty; off by default.
    struct JournalEntry {
        enum class Kind { Create, Write, Cut, Flush, Rename, Exchange, FlushFolder, Remove };
        Kind kind;
        std::uint64_t file = 0; // the inode (not for FlushFolder)
        std::string path;       // Create, Remove: the name; Rename, Exchange: the old name; FlushFolder: the folder
        std::string to;         // Rename, Exchange: the new name (Exchange: the other file's, which takes the old)
        std::int64_t at = 0;    // Write: the offset; Cut: the new length
        std::string bytes;      // Write: what was written
    };
    static void keepJournal(bool keep);
    static const std::vector<JournalEntry>& journal();

    std::int64_t seek(std::int64_t offset, Origin origin = Origin::Begin);
    std::int64_t position() const { return pos_; }
    std::int64_t size() const;

    // Lays `earlier` (offset, bytes) over every read, where a reader that
    // may not write finds a write cut short beside the table: the file reads
    // as it was before it. The ranges are in order and apart.
    void overlay(std::vector<std::pair<std::int64_t, std::string>> earlier) { overlay_ = std::move(earlier); }

    // Reads up to `count` bytes at the position into `out`; returns how many came.
    std::size_t read(char* out, std::size_t count);
    // Reads up to `count` bytes at `offset` into `out`, leaving the position
    // alone; returns how many came. Several threads may read so at once.
    std::size_t readAt(std::int64_t offset, char* out, std::size_t count) const;
    // Reads as readAt does; in a stream that holds no lock (View), whose file
    // another program may be writing while it is read, a read that a write
    // may have met (the file's time of change is recent) is read again until
    // two reads in a row agree, so that bytes half old and half new are
    // never taken. Returns how many came.
    std::size_t readSettled(std::int64_t offset, char* out, std::size_t count) const;
    // The torn-read test's seam: while set, each read of readSettled is made
    // in two halves with `between` run between them, as another program's
    // write may land in the middle of a read. Empty: reads are whole.
    static void betweenReadHalves(std::function<void()> between);
    // Writes all of `bytes` at the position, or throws StoreError(FileWrite).
    void write(std::string_view bytes);
    // Grows with every write and cut through this stream, so what was read
    // before (a grid's cached rows) knows when it may be out of date.
    std::uint64_t writeCount() const { return writes_; }
    // Cuts or extends the file to `length` bytes.
    void truncate(std::int64_t length);
    // Makes what was written durable before anything reads the file again.
    void flush();
    // Asks the system to start writing the bytes from `offset` on (`count`
    // of them) to disk now, without waiting, so that a long write's flush at
    // its end has less left to do. Promises nothing: only flush() makes
    // bytes durable.
    void startWriteback(std::int64_t offset, std::int64_t count) const;
    // Gives the open file the name `path`, replacing a file of that name in
    // one step. Throws StoreError(FileCreate).
    void renameTo(const std::string& path);
    // Gives the open file the name `path` only while no file has it, in one
    // step: a file that took the name meanwhile is never replaced (the error
    // then says the file exists). Throws StoreError(FileCreate).
    void takeNewName(const std::string& path);
    // Swaps the names of this file and of `other` in one step (both in one
    // folder): this file takes `other`'s name, `other` this one's, and no
    // moment leaves either name without a file or a file with two names.
    // A part file that so replaces a table keeps the earlier table under its
    // part name, for the caller to move on. Returns false, having changed
    // nothing, where the file system cannot swap names. The folder is not
    // flushed here. Throws StoreError(FileCreate).
    bool exchangeNames(FileStream& other);
    // The tests' seam of a file system that cannot swap names: while set,
    // exchangeNames changes nothing and returns false.
    static void refuseExchanges(bool refuse);
    // Makes the file's name, and every name made or moved in its folder,
    // durable.
    void flushFolder() { syncFolder(); }
    // Removes the file's name (the stream stays open). No step of the seam:
    // a power cut may always bring the name back.
    void removeName();

private:
    FileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void releasePartName() noexcept;
    static void removeLeftovers(const std::string& folder);
    void syncFolder();
    void note(JournalEntry::Kind kind, std::string_view path = {}, std::string_view to = {}, std::int64_t at = 0,
              std::string_view bytes = {}) const;
    void close() noexcept;

    int fd_ = -1;
    std::string path_;
    std::int64_t pos_ = 0;
    std::uint64_t writes_ = 0;
    bool straight_ = false;
    bool unlocked_ = false; // opened for viewing: others may write while it reads
    // The slot under which this part file's name is kept for removal on
    // SIGINT and SIGTERM, or -1.
    int partSlot_ = -1;
    std::vector<std::pair<std::int64_t, std::string>> overlay_;
};

// Russian reason for a system error number, for error messages.
std::string systemReason(int error);

} // namespace morvane
