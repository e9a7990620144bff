#include "XlsxArchive.h"

#include "FileStream.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::Xlsx {

StoreError notWorkbook(const std::string& path, const std::string& why)
{
    return StoreError(StoreError::Kind::Layout, "Файл «" + path + "» — не книга XLSX: " + why + ".");
}

namespace {

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// How much is inflated between two calls of grown(): small enough that the
// sheet's first rows are parsed while the rest inflates.
constexpr std::size_t InflateStep = 1 << 20;

} // namespace

Archive::Archive(const std::string& path) : path_(path)
{
    // Opened by descriptor, so a file that is no regular file is refused before libzip reads it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw StoreError(StoreError::Kind::FileOpen, "Не удалось открыть файл «" + path + "»: " + systemReason(errno) + ".");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw StoreError(StoreError::Kind::FileOpen, "Не удалось открыть файл «" + path + "»: это не обычный файл.");
    }
    fileSize_ = static_cast<zip_uint64_t>(st.st_size);
    int error = 0;
    zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!z) {
        ::close(fd);
        throw notWorkbook(path, "архив ZIP повреждён");
    }
    zip_.reset(z);
}

bool Archive::has(const std::string& name) const { return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0; }

Bytes::Bytes(std::size_t size) : size_(size)
{
    if (size == 0)
        return;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(at);
    mapped_ = size;
}

void Bytes::populate(std::size_t from, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (from >= size_ || !data_)
        return;
    // From the page that holds `from`: madvise takes whole pages.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t start = from / page * page;
    ::madvise(data_ + start, std::min(size, size_ - from) + (from - start), MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)size;
#endif
}

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

Bytes& Bytes::operator=(Bytes&& other) noexcept
{
    if (this != &other) {
        this->~Bytes();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

Bytes::~Bytes()
{
    if (data_)
        ::munmap(data_, mapped_);
    data_ = nullptr;
}

Archive::Member Archive::fetch(const std::string& name) const
{
    const zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
    if (index < 0)
        throw notWorkbook(path_, "в архиве нет «" + name + "»");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_METHOD))
        throw unreadable(name);
    // Deflate makes at most 1032 bytes of 2 (Mark Adler's bound): a
    // member claiming more is damaged, and no memory is taken for it.
    // The deflated bytes lie in the file, so they are no more than it holds.
    if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > fileSize_ ||
        st.size > (st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size / 2 * 1032 + 1032))
        throw unreadable(name);
    Member m;
    m.name = name;
    m.size = static_cast<std::size_t>(st.size);
    m.deflated = st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_CRC);
    m.crc = static_cast<std::uint32_t>(st.crc);
    m.stored = m.deflated ? readRaw(index, static_cast<std::size_t>(st.comp_size), ZIP_FL_COMPRESSED)
                          : readRaw(index, m.size, 0);
    return m;
}

std::string Archive::inflated(const Member& member) const
{
    std::string out;
    inflateInto(member, [&](std::size_t size) { out.resize(size); return out.data(); }, {});
    return out;
}

void Archive::inflate(const Member& member, Bytes& out, const std::function<void(std::size_t)>& grown) const
{
    inflateInto(member, [&](std::size_t size) {
        if (out.size() != size)
            out = Bytes(size);
        return out.data();
    }, grown);
}

void Archive::inflateInto(const Member& member, const std::function<char*(std::size_t)>& place,
                          const std::function<void(std::size_t)>& grown) const
{
    const std::size_t size = member.size;
    if (!member.deflated) {
        std::copy(member.stored.begin(), member.stored.end(), place(size));
        if (grown)
            grown(size);
        return;
    }
    // ISA-L inflates the deflated bytes a step at a time into the member's
    // place, keeping its checksum as it goes.
    const std::string& packed = member.stored;
    char* const out = place(size);
    inflate_state state;
    isal_inflate_init(&state);
    state.avail_in = 0;
    state.crc_flag = ISAL_GZIP_NO_HDR;
    std::size_t fed = 0; // the deflated bytes handed to ISA-L, in pieces its counts hold
    std::size_t done = 0;
    unsigned char spare = 0; // where output past the member's size would go: a sign of damage
    bool damaged = false;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        const std::size_t step = std::min(size - done, InflateStep);
        state.next_out = step > 0 ? reinterpret_cast<uint8_t*>(out + done) : &spare;
        state.avail_out = step > 0 ? static_cast<uint32_t>(step) : 1;
        if (state.avail_in == 0 && fed < packed.size()) {
            const std::size_t piece = std::min<std::size_t>(packed.size() - fed, std::size_t(1) << 30);
            state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(packed.data() + fed));
            state.avail_in = static_cast<uint32_t>(piece);
            fed += piece;
        }
        const uint32_t inBefore = state.avail_in;
        const uint32_t room = state.avail_out;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) {
            damaged = true;
            break;
        }
        const std::size_t made = room - state.avail_out;
        if (step == 0 && made > 0) {
            damaged = true; // more than the member's size
            break;
        }
        done += made;
        if (made == 0 && state.avail_in == inBefore && state.block_state != ISAL_BLOCK_FINISH) {
            damaged = true; // cut short: no more comes
            break;
        }
        if (grown && made > 0 && state.block_state != ISAL_BLOCK_FINISH)
            grown(done);
    }
    damaged = damaged || done != size || state.crc != member.crc;
    if (grown && !damaged)
        grown(done);
    if (damaged)
        throw unreadable(member.name);
}

StoreError Archive::unreadable(const std::string& name) const
{
    return notWorkbook(path_, "часть «" + name + "» не читается");
}

std::string Archive::readRaw(zip_int64_t index, std::size_t size, zip_flags_t flags) const
{
    const std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), flags));
    if (!f)
        throw unreadable(zip_get_name(zip_.get(), static_cast<zip_uint64_t>(index), 0));
    std::string out(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const zip_int64_t n = zip_fread(f.get(), out.data() + got, size - got);
        if (n <= 0)
            throw unreadable(zip_get_name(zip_.get(), static_cast<zip_uint64_t>(index), 0));
        got += static_cast<std::size_t>(n);
    }
    return out;
}

} // namespace morvane::Xlsx
