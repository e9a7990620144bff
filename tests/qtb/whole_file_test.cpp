// Where a whole-file save goes: only a regular file is replaced (after its
// links), a pipe, a character device or the process's own output is written
// straight, everything else is refused by name; an output never replaces a
// table or a file the user may not write; a stop by SIGINT or SIGTERM leaves
// no part file; backup names fit a file name.
#include "Pack.h"
#include "PipeReader.h"
#include "Refusal.h"
#include "Repair.h"
#include "StoreError.h"
#include "Table.h"
#include "TableFile.h"
#include "TempDir.h"
#include "WholeFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvane;
using namespace tablefile::small;

namespace {

const std::string NewBytes = "new bytes\n";

bool writeNew(const std::string& name, Taking taking = Taking::Output)
{
    return writeWholeFileUnlessCancelled(name, [](FileStream& f) {
        f.write(NewBytes);
        return true;
    }, taking);
}

mode_t typeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Runs `body` in a child process; its status as waitpid gives it (exit
// status 3 for an exception: the child never goes on with the tests).
int inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 3;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A character device of the kind /dev/null is, made in the test's folder;
// false where this process may not make one.
bool makeNullDevice(const std::string& path)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

} // namespace

// A regular file, directly or through links, is replaced and the links
// stay; a named pipe, directly or through a link, gets the bytes straight and
// stays a pipe; a character device stays what it is; no part file is left.
TEST(WholeFileTest, OnlyARegularFileIsReplacedAndPipesAndDevicesAreWrittenStraight)
{
    TempDir dir;
    TempDir::write(dir.file("old.csv"), "old");
    std::filesystem::create_symlink("old.csv", dir.file("link.csv"));
    std::filesystem::create_symlink("link.csv", dir.file("link2.csv"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("fifo"), dir.file("fifo.csv"));

    for (const std::string name : {"old.csv", "link.csv", "link2.csv"}) {
        TempDir::write(dir.file("old.csv"), "old");
        EXPECT_TRUE(writeNew(dir.file(name))) << name;
        EXPECT_EQ(TempDir::read(dir.file("old.csv")), NewBytes) << name;
    }
    EXPECT_EQ(typeOf(dir.file("link.csv")), S_IFLNK);
    EXPECT_EQ(typeOf(dir.file("link2.csv")), S_IFLNK);

    for (const std::string name : {"fifo", "fifo.csv"}) {
        PipeReader reader(dir.file("fifo"));
        EXPECT_EQ(refusalOf([&] { writeNew(dir.file(name)); }), "") << name;
        EXPECT_EQ(reader.get(), NewBytes) << name;
        EXPECT_EQ(typeOf(dir.file("fifo")), S_IFIFO) << name;
    }
    EXPECT_EQ(typeOf(dir.file("fifo.csv")), S_IFLNK);

    // A character device: made here where this process may (a privileged
    // one), else /dev/null through a link, which such a process cannot
    // replace even when the save tries.
    const bool own = makeNullDevice(dir.file("null"));
    if (own || ::geteuid() != 0) {
        std::filesystem::create_symlink(own ? dir.file("null") : "/dev/null", dir.file("null.csv"));
        EXPECT_EQ(refusalOf([&] { writeNew(dir.file("null.csv")); }), "");
        EXPECT_EQ(typeOf(own ? dir.file("null") : "/dev/null"), S_IFCHR);
        EXPECT_EQ(typeOf(dir.file("null.csv")), S_IFLNK);
    }
    std::set<std::string> names{"fifo", "fifo.csv", "link.csv", "link2.csv", "old.csv"};
    if (own)
        names.insert({"null", "null.csv"});
    else if (::geteuid() != 0)
        names.insert("null.csv");
    const std::vector<std::string> left = dir.fileNames();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), names);
}

// The process's own output, however it is named, is written straight into
// the descriptor: into a pipe, and into a file opened for appending, after
// what it held (the file is not replaced).
TEST(WholeFileTest, StandardOutputIsWrittenIntoItsDescriptor)
{
    TempDir dir;
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "out-link"}) {
        std::filesystem::remove(dir.file("out-link"));
        std::filesystem::create_symlink("/dev/stdout", dir.file("out-link"));
        const std::string target = name == "out-link" ? dir.file(name) : name;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int status = inChild([&] {
            ::close(fds[0]);
            ::dup2(fds[1], 1);
            ::close(fds[1]);
            return writeNew(target) ? 0 : 1;
        });
        ::close(fds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        EXPECT_EQ(got, NewBytes) << name;

        TempDir::write(dir.file("log"), "before\n");
        struct stat was {};
        ::stat(dir.file("log").c_str(), &was);
        const int appended = inChild([&] {
            const int fd = ::open(dir.file("log").c_str(), O_WRONLY | O_APPEND);
            ::dup2(fd, 1);
            return writeNew(target) ? 0 : 1;
        });
        EXPECT_TRUE(WIFEXITED(appended) && WEXITSTATUS(appended) == 0) << name;
        EXPECT_EQ(TempDir::read(dir.file("log")), "before\n" + NewBytes) << name;
        struct stat now {};
        ::stat(dir.file("log").c_str(), &now);
        EXPECT_EQ(now.st_ino, was.st_ino) << name;
    }
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"log", "out-link"}));
}

// What is no regular file is refused by its name and left as it is: a
// folder, a block device, a socket for every save; a pipe and a character
// device for a save that makes a table (which must be a file to be held).
TEST(WholeFileTest, WhatIsNoFileIsRefusedByName)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.csv"));
    std::filesystem::create_symlink("folder.csv", dir.file("folder-link.csv"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.qtb").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir.file("sock.csv");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const bool block = ::mknod(dir.file("disk.csv").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    const bool chr = makeNullDevice(dir.file("null.qtb"));

    struct Case {
        std::string name;
        Taking taking;
        std::string reason;
        mode_t type;
    };
    std::vector<Case> cases{
        {"folder.csv", Taking::Output, "это папка, а не файл", S_IFDIR},
        {"folder-link.csv", Taking::Output, "это папка, а не файл", S_IFLNK},
        {"folder.csv", Taking::Replace, "это папка, а не файл", S_IFDIR},
        {"sock.csv", Taking::Output, "это сокет, а не файл", S_IFSOCK},
        {"fifo.qtb", Taking::Replace, "это не обычный файл", S_IFIFO},
    };
    if (block)
        cases.push_back({"disk.csv", Taking::Output, "это блочное устройство, а не файл", S_IFBLK});
    if (chr)
        cases.push_back({"null.qtb", Taking::Replace, "это не обычный файл", S_IFCHR});
    for (const Case& c : cases) {
        EXPECT_EQ(refusalOf([&] { writeNew(dir.file(c.name), c.taking); }),
                  "Не удалось создать файл «" + dir.file(c.name) + "»: " + c.reason + ".")
            << c.name;
        EXPECT_EQ(typeOf(dir.file(c.name)), c.type) << c.name;
    }
    // A table-making save replacing a pipe (a conversion the user agreed to).
    TempDir::write(dir.file("six.qtb"), TempDir::read(MORVANE_TEST_DATA "/staryi.qtb"));
    Table six = Table::open(dir.file("six.qtb"));
    EXPECT_EQ(refusalOf([&] { Table::convertSixField(six, dir.file("fifo.qtb"), Taking::Replace); }),
              "Не удалось создать файл «" + dir.file("fifo.qtb") + "»: это не обычный файл.");
    ::close(sock);
    for (const std::string& name : dir.fileNames())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// An output never replaces a QTB table, known by its bytes whatever its
// name or the links before it; a table's own save may (a conversion over an
// earlier table).
TEST(WholeFileTest, AnOutputNeverReplacesATable)
{
    TempDir dir;
    for (const std::string name : {"b.qtb", "b.csv", "B"})
        TempDir::write(dir.file(name), Whole);
    std::filesystem::create_symlink("b.qtb", dir.file("link.csv"));
    for (const std::string name : {"b.qtb", "b.csv", "B", "link.csv"}) {
        EXPECT_EQ(refusalOf([&] { writeNew(dir.file(name)); }),
                  "Файл «" + dir.file(name) + "» — таблица QTB, выгрузка не заменяет таблиц: выберите другое имя.")
            << name;
    }
    for (const std::string name : {"b.qtb", "b.csv", "B"})
        EXPECT_EQ(TempDir::read(dir.file(name)), Whole) << name;
    // Known by its first bytes: a file that begins otherwise is replaced,
    // and a table-making save may replace a table.
    TempDir::write(dir.file("c.csv"), "*SX");
    EXPECT_TRUE(writeNew(dir.file("c.csv")));
    EXPECT_EQ(TempDir::read(dir.file("c.csv")), NewBytes);
    EXPECT_TRUE(writeNew(dir.file("b.csv"), Taking::Replace));
    EXPECT_EQ(TempDir::read(dir.file("b.csv")), NewBytes);
}

// A file the user may not write is not replaced, though its folder would let
// the rename through. Root may write any file: the case then runs as the
// unprivileged user "nobody".
TEST(WholeFileTest, AFileTheUserMayNotWriteIsNotReplaced)
{
    TempDir dir;
    const std::string target = dir.file("locked.csv");
    TempDir::write(target, "old");
    ::chmod(target.c_str(), 0444);
    const std::string expected = "Не удалось создать файл «" + target + "»: нет прав на запись в него.";
    if (::geteuid() != 0) {
        EXPECT_EQ(refusalOf([&] { writeNew(target); }), expected);
    } else {
        ::chmod(dir.path().c_str(), 0777);
        const int status = inChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
            return refusalOf([&] { writeNew(target); }) == expected ? 0 : 1;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Root itself may write it, and does.
        EXPECT_TRUE(writeNew(target));
        TempDir::write(target, "old");
        ::chmod(target.c_str(), 0444);
    }
    EXPECT_EQ(TempDir::read(target), "old");
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"locked.csv"});
}

// SIGINT or SIGTERM during a whole-file save removes its part file, and the
// process ends by the signal: an output over an earlier file, a new name.
TEST(WholeFileTest, AStopBySignalLeavesNoPartFile)
{
    struct Case {
        int signal;
        Taking taking;
        const char* name;
    };
    for (const Case c : {Case{SIGINT, Taking::Output, "old.csv"}, Case{SIGTERM, Taking::Output, "old.csv"},
                         Case{SIGINT, Taking::NewName, "new.qtb"}, Case{SIGTERM, Taking::NewName, "new.qtb"}}) {
        TempDir dir;
        TempDir::write(dir.file("old.csv"), "old");
        const int status = inChild([&] {
            writeWholeFileUnlessCancelled(dir.file(c.name), [&](FileStream& f) {
                f.write("half");
                ::kill(::getpid(), c.signal);
                f.write(" and the rest");
                return true;
            }, c.taking);
            return 0;
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal << " " << c.name;
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"old.csv"}) << c.signal << " " << c.name;
        EXPECT_EQ(TempDir::read(dir.file("old.csv")), "old");
    }
}

// Backup names fit a file name: NAME.bak while it does, a shorter name of
// its own for a long one; a table of a 252- to 255-byte name is packed.
TEST(WholeFileTest, BackupNamesFitAFileNameAndLongNamesArePacked)
{
    TempDir dir;
    EXPECT_EQ(backupName(dir.file("t.qtb")), dir.file("t.qtb.bak"));
    EXPECT_EQ(backupName("t.qtb"), "t.qtb.bak");
    const std::string longest(251, 'a');
    EXPECT_EQ(backupName(dir.file(longest)), dir.file(longest + ".bak"));
    std::set<std::string> backups;
    for (const std::size_t length : {252, 253, 254, 255}) {
        // Two-byte characters, so a cut can fall inside one.
        std::string name;
        while (name.size() + 2 <= length - 4)
            name += "\xD0\xB6";
        name.resize(length - 4, 'x');
        name += ".qtb";
        ASSERT_EQ(name.size(), length);
        const std::string bak = backupName(dir.file(name));
        const std::string bakName = std::filesystem::path(bak).filename().string();
        EXPECT_LE(bakName.size(), std::size_t{NAME_MAX}) << length;
        EXPECT_EQ(bakName.substr(bakName.size() - 4), ".bak");
        EXPECT_EQ(bakName.substr(0, 100), name.substr(0, 100));
        // Whole characters: no lone continuation byte before the digest.
        const std::size_t dash = bakName.rfind('-');
        EXPECT_NE(static_cast<unsigned char>(bakName[dash - 1]), 0xD0) << length;
        backups.insert(bak);

        TempDir::write(dir.file(name), tablefile::bytes(Goods, Three, {2}));
        const PackResult r = pack(dir.file(name));
        EXPECT_EQ(r.removed, 1) << length;
        EXPECT_EQ(r.backup, bak);
        EXPECT_EQ(TempDir::read(bak), tablefile::bytes(Goods, Three, {2}));
        EXPECT_EQ(TempDir::read(dir.file(name)), tablefile::bytes(Goods, {Three[0], Three[2]}));
    }
    EXPECT_EQ(backups.size(), 4u);

    // A repair over an earlier table of such a name keeps it the same way.
    const std::string name = std::string(251, 'r') + ".qtb";
    TempDir::write(dir.file("in.qtb"), Whole);
    TempDir::write(dir.file(name), tablefile::bytes(Goods, {Three[0]}));
    const RepairReport report = repair(dir.file("in.qtb"), dir.file(name), true);
    EXPECT_EQ(report.backup, backupName(dir.file(name)));
    EXPECT_EQ(TempDir::read(report.backup), tablefile::bytes(Goods, {Three[0]}));
    EXPECT_EQ(TempDir::read(dir.file(name)), Whole);
}
