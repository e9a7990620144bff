#pragma once

#include "FileStream.h"

#include <cstdio>
#include <string>

namespace morvane {

// A whole file written beside its target under a name of its own and renamed
// into place only when it is complete: a cancel, an error or a crash leaves
// the target as it was and, but for a crash, no part file behind.
class BesideFile {
public:
    explicit BesideFile(std::string target) : target_(std::move(target)), stream_(FileStream::createBeside(target_)) {}
    ~BesideFile()
    {
        if (!committed_)
            std::remove(stream_.path().c_str());
    }
    BesideFile(const BesideFile&) = delete;
    BesideFile& operator=(const BesideFile&) = delete;

    FileStream& stream() { return stream_; }
    // The part file's own name, for writers that open files by name.
    const std::string& partPath() const { return stream_.path(); }
    const std::string& target() const { return target_; }

    // Makes what was written durable and gives it the target's name.
    void commit()
    {
        stream_.flush();
        stream_.renameTo(target_);
        committed_ = true;
    }

private:
    std::string target_;
    FileStream stream_;
    bool committed_ = false;
};

} // namespace morvane
