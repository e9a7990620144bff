// One buffered read of a file by a process of its own that loads nothing but
// the C library: the reference of a command timed from its start to its end.
// The same read as the benchmark's: one page-aligned 1 MiB buffer.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    constexpr std::size_t Size = 1 << 20;
    char* buffer = static_cast<char*>(std::aligned_alloc(4096, Size));
    while (::read(fd, buffer, Size) > 0) {
    }
    ::close(fd);
    return 0;
}
