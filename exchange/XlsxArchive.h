#pragma once

#include "StoreError.h"

#include <zip.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace morvane::Xlsx {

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

    // The whole of a member, inflated; its checksum checked.
    std::string read(const std::string& name) const;

    // The member inflated into `out` (sized to the member first and not
    // resized after, so what it holds may be read while the rest comes),
    // calling grown(n) from this thread each time its first n bytes are there
    // (n growing, the last call with the whole). Throws as read() does, after
    // its last call of grown(), when the member is damaged.
    void inflate(const std::string& name, std::string& out, const std::function<void(std::size_t)>& grown) const;

private:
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
