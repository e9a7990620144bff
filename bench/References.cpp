#include "References.h"

#include "ValueTransposition.h"
#include "Text.h"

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
        const char* rec = into - left;
        const char* const end = into + n;
        for (; static_cast<std::size_t>(end - rec) >= rl; rec += rl) {
            if (rec[3] == '0')
                continue;
            std::size_t field = 4;
            for (int width : layout.Widths) {
                decodeValueInto(trimView(std::string_view(rec + field, static_cast<std::size_t>(width))), decoded);
                arena.bytes += decoded;
                arena.ends.push_back(arena.bytes.size());
                field += static_cast<std::size_t>(width);
            }
            arena.bytes += trimView(std::string_view(rec + rl - 8, 8));
            arena.ends.push_back(arena.bytes.size());
        }
        left = static_cast<std::size_t>(end - rec);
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
        const FieldDescriptor d = FieldDescriptor::parse(
            std::string_view(head).substr(3 + static_cast<std::size_t>(k) * qtb::DescriptorSize, qtb::DescriptorSize));
        inUse[k] = d.InUse;
        sizes[k] = d.Size;
    }
    return RecordLayout::build(inUse, sizes);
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
    if (map == MAP_FAILED)
        return 1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<std::size_t>((size + page - 1) / page));
    double share = 1;
    if (::mincore(map, static_cast<std::size_t>(size), resident.data()) == 0) {
        std::size_t cached = 0;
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
    return ::pclose(p) == 0 ? number : -1;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace morvane::bench
