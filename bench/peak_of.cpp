// Runs a command and prints its peak memory in KiB, as the kernel counts it
// for the child (ru_maxrss). A process of its own that loads only the C
// library, the command's output thrown away, so that the child's count starts from this small process and not
// from the benchmark's memory, which a spawn from the benchmark would carry
// into the child's count. Exits 1, printing nothing, when the command fails.
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const pid_t pid = ::fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        // The command's own output is thrown away: only the figure is printed.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
