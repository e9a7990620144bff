#pragma once

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

// Reads a named pipe to its end on a thread of its own, as another program
// would. The reader is open before the write starts, and the test keeps a
// writer's end of its own until get(), so the reader ends even when the
// writer never opened the pipe.
class PipeReader {
public:
    explicit PipeReader(const std::string& fifo)
        : read_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          keep_(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        ::fcntl(read_, F_SETFL, 0);
        thread_ = std::thread([this] {
            char buf[1 << 16];
            for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;)
                got_.append(buf, static_cast<std::size_t>(n));
        });
    }
    ~PipeReader() { get(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Everything read, once the pipe's writers are gone.
    std::string get()
    {
        if (keep_ >= 0)
            ::close(keep_);
        keep_ = -1;
        if (thread_.joinable())
            thread_.join();
        if (read_ >= 0)
            ::close(read_);
        read_ = -1;
        return got_;
    }

private:
    int read_;
    int keep_;
    std::string got_;
    std::thread thread_;
};
