#pragma once

#include "StoreError.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace morvane::Xlsx {

// Bytes taken from the system, as its pages are first written: a sheet's
// hundreds of megabytes are not cleared by a pass of their own before the
// inflate writes them. (Huge pages were tried: on a busy machine the kernel's
// compaction for them cost more than the faults they save.)
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::size_t size);
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(Bytes&& other) noexcept;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes();
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // Has the system give the pages of bytes [from, from + size) before they
    // are written (a hint, and no write: the bytes there are kept), so that
    // another thread may take those faults ahead of the one writing.
    void populate(std::size_t from, std::size_t size);

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

// A refusal of a file that is no workbook, saying why.
StoreError notWorkbook(const std::string& path, const std::string& why);

// The members of an XLSX workbook (a ZIP archive) through libzip; a
// deflated member inflated by ISA-L (Debian's libisal) as a stream.
class Archive {
public:
    // Throws StoreError(FileOpen) for a file that cannot be opened or is no
    // regular file, StoreError(Layout) for a damaged archive.
    explicit Archive(const std::string& path);

    bool has(const std::string& name) const;

    // A member's bytes as the archive holds them, read through libzip
    // (which is for one thread at a time); inflated apart from it.
    struct Member {
        std::string name;
        std::string stored;     // deflated, or the member itself
        std::size_t size = 0;   // inflated
        std::uint32_t crc = 0;
        bool deflated = false;
    };
    // Throws StoreError(Layout) for a member not there or not readable.
    Member fetch(const std::string& name) const;

    // The whole of a member, inflated; its checksum checked.
    std::string read(const std::string& name) const { return inflated(fetch(name)); }
    // The same of a member fetched; on any thread, as it touches no libzip state.
    std::string inflated(const Member& member) const;

    // The member inflated into `out`, which holds the member's size (and is
    // not moved while this runs, so what it holds may be read while the rest comes),
    // calling grown(n) from this thread each time its first n bytes are there
    // (n growing, the last call with the whole). Throws as read() does, after
    // its last call of grown(), when the member is damaged.
    void inflate(const Member& member, Bytes& out, const std::function<void(std::size_t)>& grown) const;

private:
    // As inflate(), into the memory place(size) gives.
    void inflateInto(const Member& member, const std::function<char*(std::size_t)>& place,
                     const std::function<void(std::size_t)>& grown) const;
    StoreError unreadable(const std::string& name) const;
    std::string readRaw(zip_int64_t index, std::size_t size, zip_flags_t flags) const;

    struct ZipCloser {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::string path_;
    zip_uint64_t fileSize_ = 0;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

} // namespace morvane::Xlsx
