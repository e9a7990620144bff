// Where an export goes and what it says when it cannot: every format into a
// named pipe as into a file, never over a table, the libraries' failures in
// the program's words naming the target, and a stop by a signal leaving only
// what was there before.
#include "DatabaseExport.h"
#include "Export.h"
#include "FileSizeLimit.h"
#include "PipeReader.h"
#include "Refusal.h"
#include "StoreError.h"
#include "TableFile.h"
#include "TempDir.h"
#include "Unzip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvane;

namespace {

GridData gridOf(int rows)
{
    GridData g(3);
    g.setHeader(0, "Name");
    g.setHeader(1, "Price");
    g.setHeader(2, "\xB9 \xE7\xE0\xEF\xE8\xF1\xE8"); // "№ записи"
    g.reset();
    for (int r = 1; r <= rows; ++r) {
        if (r > 1)
            g.addRow();
        const std::string name = "item " + std::to_string(r);
        const std::string price = std::to_string(r) + ",50";
        const std::string number = std::to_string(r);
        const std::string_view cells[] = {name, price, number};
        g.setLastRow(cells, 3);
    }
    return g;
}

Export::Options optionsFor(Export::Format kind)
{
    Export::Options o;
    o.Kind = kind;
    o.TableName = "goods";
    return o;
}

const char* nameOf(Export::Format kind)
{
    switch (kind) {
    case Export::Format::CsvUtf8:
        return "csv";
    case Export::Format::CsvCp1251:
        return "csv1251";
    case Export::Format::Xlsx:
        return "xlsx";
    case Export::Format::Sqlite:
        return "sqlite";
    case Export::Format::Pgsql:
        return "pgsql";
    }
    return "?";
}

const Export::Format AllFormats[] = {Export::Format::CsvUtf8, Export::Format::CsvCp1251, Export::Format::Xlsx,
                                     Export::Format::Sqlite, Export::Format::Pgsql};

// What the process writes on standard error while `run` runs.
std::string standardErrorOf(const std::function<void()>& run)
{
    TempDir dir;
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return TempDir::read(dir.file("stderr"));
}

} // namespace

// Every format exported into a named pipe gives the reader the file an
// export to a regular file writes (for XLSX, whose archive holds the time it
// was made, the same sheet), and the pipe stays a pipe with nothing beside it.
TEST(ExportTargetsTest, EveryFormatGoesIntoANamedPipeAsIntoAFile)
{
    TempDir dir;
    const GridData g = gridOf(500);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const Export::Format kind : AllFormats) {
        const std::string file = dir.file(std::string("file.") + nameOf(kind));
        ASSERT_TRUE(Export::write(g, file, optionsFor(kind))) << nameOf(kind);
        PipeReader reader(dir.file("pipe"));
        EXPECT_EQ(refusalOf([&] { Export::write(g, dir.file("pipe"), optionsFor(kind)); }), "") << nameOf(kind);
        const std::string got = reader.get();
        if (kind == Export::Format::Xlsx) {
            TempDir::write(dir.file("got.xlsx"), got);
            const std::string sheet = unzip(file, "xl/worksheets/sheet1.xml");
            EXPECT_NE(sheet.find("item 500"), std::string::npos);
            EXPECT_EQ(unzip(dir.file("got.xlsx"), "xl/worksheets/sheet1.xml"), sheet);
            std::filesystem::remove(dir.file("got.xlsx"));
        } else {
            EXPECT_EQ(got, TempDir::read(file)) << nameOf(kind);
        }
        struct stat st {};
        ::lstat(dir.file("pipe").c_str(), &st);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << nameOf(kind);
        std::filesystem::remove(file);
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"pipe"}) << nameOf(kind);
    }
}

// No export replaces a table, whatever the target is called and in every
// format; the table stays byte for byte.
TEST(ExportTargetsTest, NoFormatReplacesATable)
{
    TempDir dir;
    const GridData g = gridOf(3);
    using namespace tablefile::small;
    for (const Export::Format kind : AllFormats) {
        for (const std::string& name : {std::string("b.qtb"), std::string("b.") + Export::extensionOf(kind)}) {
            TempDir::write(dir.file(name), Whole);
            EXPECT_EQ(refusalOf([&] { Export::write(g, dir.file(name), optionsFor(kind)); }),
                      "Файл «" + dir.file(name) + "» — таблица QTB, выгрузка не заменяет таблиц: выберите другое имя.")
                << nameOf(kind) << " " << name;
            EXPECT_EQ(TempDir::read(dir.file(name)), Whole) << nameOf(kind) << " " << name;
        }
    }
}

// A full disk (here a file size limit) in the middle of an XLSX or SQLite
// export: the message is the program's own, in Russian, and names the
// target; nothing of the library's is printed, no part file named or left,
// an earlier file kept.
TEST(ExportTargetsTest, LibraryFailuresAreToldInTheProgramsWordsNamingTheTarget)
{
    TempDir dir;
    const GridData g = gridOf(20000);
    for (const Export::Format kind : {Export::Format::Xlsx, Export::Format::Sqlite}) {
        const std::string target = dir.file(std::string("out.") + nameOf(kind));
        TempDir::write(target, "earlier");
        std::string message;
        const std::string printed = standardErrorOf([&] {
            const FileSizeLimit limit(64 * 1024);
            message = refusalOf([&] { Export::write(g, target, optionsFor(kind)); });
        });
        EXPECT_EQ(message, "Не удалось записать файл «" + target + "»: превышен допустимый размер файла.")
            << nameOf(kind);
        EXPECT_EQ(printed, "") << nameOf(kind);
        EXPECT_EQ(TempDir::read(target).size(), 7u);
        EXPECT_EQ(TempDir::read(target).substr(0, 7), "earlier");
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{std::string("out.") + nameOf(kind)});
        std::filesystem::remove(target);
    }
}

// The folder taken away while an XLSX export runs: the library cannot make
// its archive and would print its own error naming the part file; the user
// gets the program's words naming the target, and nothing is printed.
TEST(ExportTargetsTest, AnXlsxArchiveThatCannotBeMadeIsToldInTheProgramsWords)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    const std::string target = dir.file("sub/out.xlsx");
    const GridData g = gridOf(10000);
    std::string message;
    const std::string printed = standardErrorOf([&] {
        message = refusalOf([&] {
            Export::write(g, target, optionsFor(Export::Format::Xlsx), [&](long long, long long) {
                std::filesystem::remove_all(dir.file("sub"));
                return true;
            });
        });
    });
    EXPECT_EQ(message, "Не удалось записать файл «" + target + "»: файл или папка не найдены.");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{});
}

// What else is written on standard error during an XLSX export is passed on.
TEST(ExportTargetsTest, OtherMessagesDuringAnXlsxExportStillReachStandardError)
{
    TempDir dir;
    const GridData g = gridOf(10000);
    const std::string printed = standardErrorOf([&] {
        Export::write(g, dir.file("out.xlsx"), optionsFor(Export::Format::Xlsx), [](long long, long long) {
            std::fputs("a line of another part of the program\n", stderr);
            return true;
        });
    });
    EXPECT_EQ(printed, "a line of another part of the program\na line of another part of the program\n");
}

// SIGINT or SIGTERM in the middle of an export (from its progress, as a
// user's Ctrl+C or a kill would come) ends the process by the signal and
// leaves only the earlier file, as it was.
TEST(ExportTargetsTest, AStopBySignalLeavesOnlyTheEarlierFile)
{
    for (const Export::Format kind : {Export::Format::CsvUtf8, Export::Format::Xlsx, Export::Format::Sqlite}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            TempDir dir;
            const std::string target = dir.file(std::string("out.") + nameOf(kind));
            TempDir::write(target, "earlier");
            const GridData g = gridOf(20000);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                try {
                    Export::write(g, target, optionsFor(kind), [&](long long, long long) {
                        ::kill(::getpid(), signal);
                        return true;
                    });
                } catch (...) {
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << nameOf(kind) << " " << signal;
            EXPECT_EQ(dir.fileNames(), std::vector<std::string>{std::string("out.") + nameOf(kind)})
                << nameOf(kind) << " " << signal;
            EXPECT_EQ(TempDir::read(target), "earlier");
        }
    }
}
