/*
 * Does the bare work that the benchmark's steps are measured against: reading, decoding, writing
 * and dropping files from the cache; the timing itself is left to the caller. headerLayout
 * supplies the layout floorListing needs, and the arena that floorListing fills is what xlsxFloor
 * and sqliteFloor write out. In the arena a cell begins where the one before it ends, so only end
 * offsets are kept. bufferedRead and flushedWrite share one static buffer and so must not run at
 * the same time.
 */
#include "References.h"

#include "ValueTransposition.h"
#include "Text.h"

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace morvane::bench {

namespace {
constexpr std::size_t ReadBufferSize = 1 << 20;

// Closes the descriptor on every way out of a function, exceptions included.
class Fd {
public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~Fd() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};
} // namespace

// The reading buffer: page-aligned, as a copy into a buffer that is not can
// take several times as long on some processors, and made once, so a read
// times the reading alone.
char* readBuffer()
{
    // The memset touches every page, so the first timed read does not pay for mapping them in.
    static char* buffer = [] {
        auto* b = static_cast<char*>(std::aligned_alloc(4096, ReadBufferSize));
        std::memset(b, 0, ReadBufferSize);
        return b;
    }();
    return buffer;
}

std::int64_t bufferedRead(const std::string& path)
{
    Fd fd(path);
    char* buffer = readBuffer();
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, ReadBufferSize);
        // The end of the file and a read error both end the loop; the total then counts what was
        // read so far.
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

void floorListing(const std::string& path, const RecordLayout& layout, Arena& arena)
{
    Fd fd(path);
    const std::size_t rl = static_cast<std::size_t>(layout.RecordLength);
    // Each read goes to the same page-aligned place; the start of a record it
    // cut off is moved to just before that place, so the records stay in one piece.
    const std::size_t carry = (rl + 4095) / 4096 * 4096;
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, carry + ReadBufferSize)), &std::free);
    // The space before `into` is the record length rounded up to whole pages (100 gives 4096, 5000
    // gives 8192), so a cut-off record always fits there and `into` stays page-aligned.
    char* const into = buffer.get() + carry;
    std::size_t left = 0;
    std::int64_t offset = qtb::RecordAreaStart;
    arena.bytes.clear();
    arena.ends.clear();
    // Room for every record at once, as a reader that knows the record count
    // sizes its memory once: the floor times decoding, not growing the arena.
    const std::int64_t size = ::lseek(fd.get(), 0, SEEK_END);
    const std::size_t records = size > qtb::RecordAreaStart ? static_cast<std::size_t>(size - qtb::RecordAreaStart) / rl : 0;
    arena.bytes.reserve(records * (rl - qtb::RecordOverhead + qtb::NumberWidth));
    arena.ends.reserve(records * (layout.Widths.size() + 1));
    std::string decoded;
    for (;;) {
        const ssize_t n = ::pread(fd.get(), into, ReadBufferSize, offset);
        if (n <= 0)
            break;
        offset += n;
        // With 100-byte records a full first read holds 10485 of them and 76 bytes more. Those 76
        // are moved to end at `into`, and the first 24 bytes of the next read complete the record.
        const char* rec = into - left;
        const char* const end = into + n;
        for (; static_cast<std::size_t>(end - rec) >= rl; rec += rl) {
            // A '0' in the fourth byte marks a deleted record, which adds no cells.
            if (rec[3] == '0')
                continue;
            std::size_t field = 4;
            for (int width : layout.Widths) {
                decodeValueInto(trimView(std::string_view(rec + field, static_cast<std::size_t>(width))), decoded);
                arena.bytes += decoded;
                arena.ends.push_back(arena.bytes.size());
                field += static_cast<std::size_t>(width);
            }
            // The record number, the last 8 bytes, is stored trimmed but not decoded. It closes
            // each record, so a record has one cell more than the layout has fields.
            arena.bytes += trimView(std::string_view(rec + rl - 8, 8));
            arena.ends.push_back(arena.bytes.size());
        }
        left = static_cast<std::size_t>(end - rec);
        // The two ranges can overlap when a short read leaves the unfinished record starting
        // before `into`, hence memmove.
        std::memmove(into - left, rec, left);
    }
}

RecordLayout headerLayout(const std::string& path)
{
    Fd fd(path);
    std::string head(static_cast<std::size_t>(qtb::RecordAreaStart), '\0');
    if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        throw std::runtime_error("cannot read the header of " + path);
    std::array<std::string, qtb::MaxFields> inUse, sizes;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        // The descriptors follow one another from byte 3 of the header; every slot is passed on,
        // in use or not.
        const FieldDescriptor d = FieldDescriptor::parse(
            std::string_view(head).substr(3 + static_cast<std::size_t>(k) * qtb::DescriptorSize, qtb::DescriptorSize));
        inUse[k] = d.InUse;
        sizes[k] = d.Size;
    }
    return RecordLayout::build(inUse, sizes);
}

void flushedWrite(const std::string& path, std::int64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const char* buffer = readBuffer();
    // A write may take less than it was given, so only what was written is subtracted. What the
    // file holds does not matter: it is whatever the shared buffer has in it.
    for (std::int64_t left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, buffer, static_cast<std::size_t>(std::min<std::int64_t>(left, ReadBufferSize)));
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        left -= n;
    }
    ::fdatasync(fd);
    ::close(fd);
}

namespace {
// The libraries have closed their own descriptors by now; syncing through a new one still brings
// the file's written data to disk.
void flushFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}
} // namespace

void xlsxFloor(const Arena& arena, std::size_t columns, const std::string& path)
{
    lxw_workbook_options options{};
    // In constant-memory mode a row is written out once a later one begins, so cells must come in
    // row order, as the loops below give them.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb)
        throw std::runtime_error("cannot create " + path);
    lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
    std::string cell;
    const std::size_t records = arena.ends.size() / columns;
    std::uint64_t from = 0;
    for (std::size_t r = 0; r < records; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const std::uint64_t to = arena.ends[r * columns + c];
            // Empty cells are not written, but `from` moves on all the same. Sheet rows start at
            // 1, leaving row 0 blank.
            if (to > from) {
                cell.assign(arena.bytes, from, to - from);
                worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(c), cell.c_str(),
                                       nullptr);
            }
            from = to;
        }
    // The file is put together and the workbook freed here, so the flush has to come after it.
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write " + path);
    flushFile(path);
}

// `columns` must be at least 2: the number's start is the end of the cell before it.
void sqliteFloor(const Arena& arena, std::size_t columns, const std::string& path)
{
    constexpr std::size_t Rows = 64;
    ::unlink(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    std::string create = "CREATE TABLE t (n INTEGER PRIMARY KEY";
    std::string row = "(?";
    for (std::size_t c = 1; c < columns; ++c) {
        create += ", c" + std::to_string(c) + " TEXT";
        row += ", ?";
    }
    row += ")";
    // The page size has to be set before the table creates the first page, and the journal mode
    // before the transaction opens.
    sqlite3_exec(db, "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    const auto prepare = [&](std::size_t count) {
        std::string insert = "INSERT INTO t VALUES " + row;
        for (std::size_t r = 1; r < count; ++r)
            insert += ", " + row;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, insert.c_str(), -1, &s, nullptr);
        return s;
    };
    sqlite3_stmt* many = prepare(Rows);
    sqlite3_stmt* one = prepare(1);
    const std::size_t records = arena.ends.size() / columns;
    // Binds record `r` from parameter `first` on. The number is last in the arena but first in the
    // table: with 4 columns, record 2 has its text in the cells ending at ends[8] to ends[10] and
    // its number between ends[10] and ends[11].
    const auto bind = [&](sqlite3_stmt* s, std::size_t r, int first) {
        const std::uint64_t start = r * columns == 0 ? 0 : arena.ends[r * columns - 1];
        const std::uint64_t numberFrom = arena.ends[r * columns + columns - 2];
        const std::uint64_t numberTo = arena.ends[r * columns + columns - 1];
        sqlite3_bind_int64(s, first, std::atoll(arena.bytes.substr(numberFrom, numberTo - numberFrom).c_str()));
        std::uint64_t from = start;
        for (std::size_t c = 0; c + 1 < columns; ++c) {
            const std::uint64_t to = arena.ends[r * columns + c];
            // SQLITE_STATIC makes SQLite read straight from the arena, which must stay unchanged
            // until the statement has run.
            sqlite3_bind_text(s, first + 1 + static_cast<int>(c), arena.bytes.data() + from, static_cast<int>(to - from),
                              SQLITE_STATIC);
            from = to;
        }
    };
    std::size_t r = 0;
    for (; r + Rows <= records; r += Rows) {
        for (std::size_t k = 0; k < Rows; ++k)
            bind(many, r + k, 1 + static_cast<int>(k * columns));
        sqlite3_step(many);
        sqlite3_reset(many);
    }
    // What does not fill a whole statement goes in singly: 150 records make two statements of 64
    // and 22 of one.
    for (; r < records; ++r) {
        bind(one, r, 1);
        sqlite3_step(one);
        sqlite3_reset(one);
    }
    // sqlite3_close refuses a connection that still has unfinalized statements.
    sqlite3_finalize(many);
    sqlite3_finalize(one);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!committed)
        throw std::runtime_error("cannot write " + path);
    flushFile(path);
}

double dropFromCache(const std::string& path)
{
    Fd fd(path);
    ::fdatasync(fd.get());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    if (size <= 0)
        return 0;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd.get(), 0);
    // When residency cannot be learned, here or from mincore, the answer is 1, fully cached, so a
    // failed check never passes for a cold file.
    if (map == MAP_FAILED)
        return 1;
    const long page = ::sysconf(_SC_PAGESIZE);
    // One byte a page, the last page counted even when partly filled: 10000 bytes in 4096-byte
    // pages make 3.
    std::vector<unsigned char> resident(static_cast<std::size_t>((size + page - 1) / page));
    double share = 1;
    if (::mincore(map, static_cast<std::size_t>(size), resident.data()) == 0) {
        std::size_t cached = 0;
        // Only the lowest bit tells whether the page is resident.
        for (unsigned char r : resident)
            cached += r & 1;
        share = static_cast<double>(cached) / static_cast<double>(resident.size());
    }
    ::munmap(map, static_cast<std::size_t>(size));
    return share;
}

double numberPrintedBy(const std::string& command)
{
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    double number = -1;
    if (std::fscanf(p, "%lf", &number) != 1)
        number = -1;
    // pclose waits for the command to end; a failing exit status discards even a number that was
    // read.
    return ::pclose(p) == 0 ? number : -1;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The text after "VmHWM:" is blanks, the figure and a unit; stol skips the blanks and stops at
    // the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace morvane::bench
