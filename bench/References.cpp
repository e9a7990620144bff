/*
 * Reads tables in three plain ways that the benchmarks use as yardsticks: raw bytes, a buffered
 * pass that decodes cells, and one system call per item. They share the small Fd holder, which
 * throws if the file does not open, and rely on the fixed record length from the layout.
 */
#include "References.h"

#include "ValueTransposition.h"
#include "Text.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace morvane::bench {

namespace {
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

std::int64_t bufferedRead(const std::string& path)
{
    Fd fd(path);
    std::string buffer(1 << 20, '\0');
    std::int64_t total = 0;
    for (;;) {
        // Zero at the end of the file and a negative result on an error both end the loop.
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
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
    std::string buffer(1 << 20, '\0');
    std::size_t have = 0;
    std::int64_t offset = qtb::RecordAreaStart;
    arena.bytes.clear();
    arena.ends.clear();
    std::string decoded;
    for (;;) {
        // New bytes go behind the `have` bytes left from the last round, so a record cut by the
        // buffer's end is completed here.
        const ssize_t n = ::pread(fd.get(), buffer.data() + have, buffer.size() - have, offset);
        if (n <= 0)
            break;
        offset += n;
        have += static_cast<std::size_t>(n);
        std::size_t pos = 0;
        // Stops at a remainder shorter than a record, which is how the closing end tag is passed
        // over. The record length must be above zero or this loop would not advance.
        for (; have - pos >= rl; pos += rl) {
            const char* rec = buffer.data() + pos;
            // The fourth byte of the record tag is '0' for a deleted record.
            if (rec[3] == '0')
                continue;
            std::size_t field = 4;
            for (int width : layout.Widths) {
                decodeValueInto(trimView(std::string_view(rec + field, static_cast<std::size_t>(width))), decoded);
                arena.bytes += decoded;
                // Ends are running totals: cell k spans from ends[k - 1] to ends[k].
                arena.ends.push_back(arena.bytes.size());
                field += static_cast<std::size_t>(width);
            }
            arena.bytes += trimView(std::string_view(rec + rl - 8, 8));
            arena.ends.push_back(arena.bytes.size());
        }
        // The unfinished tail moves to the front. At 75 bytes a record, a full buffer holds 13981
        // records and 1 byte over.
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(pos), buffer.begin() + static_cast<std::ptrdiff_t>(have),
                  buffer.begin());
        have -= pos;
    }
}

std::vector<std::string> itemByItemListing(const std::string& path, const RecordLayout& layout)
{
    Fd fd(path);
    const std::int64_t size = ::lseek(fd.get(), 0, SEEK_END);
    std::vector<std::string> cells;
    char item[qtb::ScratchSize];
    // Blanks fill the item first, so a short read leaves spaces instead of the item before. The
    // width must not exceed ScratchSize.
    auto read = [&](std::int64_t at, std::size_t width) {
        std::fill(item, item + width, ' ');
        (void)::pread(fd.get(), item, width, at);
        return itemText(std::string_view(item, width));
    };
    // Three bytes or fewer left can be no record tag, only the end tag.
    for (std::int64_t pos = qtb::RecordAreaStart; size - pos > 3;) {
        const std::string tag = read(pos, 4);
        pos += 4;
        if (tag.size() >= 4 && tag[3] == '0') {
            pos += layout.RecordLength - 4;
            continue;
        }
        for (int width : layout.Widths) {
            cells.push_back(decodeValue(read(pos, static_cast<std::size_t>(width))));
            pos += width;
        }
        const std::string number = read(pos, 11);
        // Drops the 3-byte number tag in front of the number.
        cells.push_back(number.size() > 3 ? number.substr(3) : std::string());
        pos += 11;
    }
    return cells;
}

} // namespace morvane::bench
