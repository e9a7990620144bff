// qtb in a pipeline: the file "-" as standard output of export, list and find
// and as standard input of import; the reports of info and check as JSON; a
// table its user may only read; the separators the CSV export refuses.
#include "QtbRun.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

class QtbStreamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"sklad.qtb", "postavki.qtb"})
            std::filesystem::copy_file(std::string(MORVANE_TEST_DATA) + "/" + name, dir.file(name));
        std::filesystem::create_directory(dir.file("tmp"));
    }
    Result run(const std::vector<std::string>& args) { return runQtb(args, dir.path().string()); }
    // A shell line with qtb as "$Q" and TMPDIR inside the test's folder.
    Result shell(const std::string& line)
    {
        return runShell("Q=" + quote(MORVANE_QTB_BINARY) + " TMPDIR=" + quote(dir.file("tmp")) + "; export TMPDIR; " +
                            line,
                        dir.path().string());
    }
    // Whether qtb left anything in its temporary folder.
    bool temporaryFolderEmpty() { return std::filesystem::is_empty(dir.file("tmp")); }

    TempDir dir;
};

TEST_F(QtbStreamsTest, ExportToStandardOutputWritesWhatAFileWouldHold)
{
    ASSERT_EQ(run({"export", "sklad.qtb", "file.csv"}).status, 0);
    const std::string file = TempDir::read(dir.file("file.csv"));
    // Through a pipe and into a file the shell opened; nothing but the CSV on standard output.
    for (const std::string& line : {std::string("\"$Q\" export sklad.qtb - --format csv | cat"),
                                    std::string("\"$Q\" export -f csv sklad.qtb - > shell.csv && cat shell.csv")}) {
        const Result r = shell(line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == file) << line;
    }
    // Windows-1251 with a separator of its own: "Код товара,На".
    EXPECT_EQ(shell("\"$Q\" export sklad.qtb - -f csv --cp1251 -s , | head -c 13").out,
              "\xCA\xEE\xE4 \xF2\xEE\xE2\xE0\xF0\xE0,\xCD\xE0");
    // The psql script as it goes out without a target.
    EXPECT_EQ(shell("\"$Q\" export sklad.qtb - -f pgsql | cat").out, run({"export", "sklad.qtb", "-f", "pgsql"}).out);
    // XLSX and SQLite need a file to seek in: written aside, copied out, nothing left.
    const Result xlsx = shell("\"$Q\" export sklad.qtb - -f xlsx | cat > piped.xlsx && unzip -p piped.xlsx "
                              "xl/worksheets/sheet1.xml");
    EXPECT_EQ(xlsx.status, 0) << xlsx.err;
    EXPECT_NE(xlsx.out.find("Олифа натуральная"), std::string::npos) << xlsx.out.substr(0, 300);
    const Result sqlite = shell("\"$Q\" export sklad.qtb - -f sqlite | head -c 15");
    EXPECT_EQ(sqlite.out, "SQLite format 3");
    EXPECT_TRUE(temporaryFolderEmpty());
    // Without --format "-" names no format.
    const Result unnamed = run({"export", "sklad.qtb", "-"});
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.out, "");
    EXPECT_EQ(unnamed.err.rfind("qtb export: На стандартный вывод («-») выгрузка идёт в формате из --format", 0), 0u)
        << unnamed.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
}

TEST_F(QtbStreamsTest, ImportReadsStandardInputFromAFileOrAPipe)
{
    TempDir::write(dir.file("in.csv"), "Код;Товар\n1;Гвозди\n2;\"Лак; белый\"\n");
    ASSERT_EQ(run({"import", "in.csv", "fromfile.qtb"}).status, 0);
    const std::string listed = run({"list", "fromfile.qtb"}).out;
    ASSERT_EQ(listed, "Код\tТовар\t№ записи\n1\tГвозди\t1\n2\tЛак; белый\t2\n");
    for (const std::string& line : {std::string("\"$Q\" import - redirected.qtb < in.csv"),
                                    std::string("cat in.csv | \"$Q\" import - piped.qtb")}) {
        const Result r = shell(line);
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
        const std::string table = line.find("piped") != std::string::npos ? "piped.qtb" : "redirected.qtb";
        EXPECT_EQ(r.out, "Создана таблица «" + table + "»; записей: 2.\n");
        EXPECT_EQ(run({"list", table}).out, listed) << line;
    }
    // A refusal names the line; nothing is made, no copy is left.
    const Result refused = shell("printf 'a;b\\n\"x;y\\n' | \"$Q\" import - bad.qtb");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qtb import: Строка 2: кавычка, открытая в значении, не закрыта до конца файла!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.qtb")));
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(QtbStreamsTest, ListAndFindTakeStandardOutputByName)
{
    EXPECT_EQ(run({"list", "sklad.qtb", "-", "-f", "csv"}).out, run({"list", "sklad.qtb", "-f", "csv"}).out);
    EXPECT_EQ(run({"find", "sklad.qtb", "Цена", "5", "-"}).out, run({"find", "sklad.qtb", "Цена", "5"}).out);
    EXPECT_NE(run({"find", "sklad.qtb", "Цена", "5"}).out.find("1005"), std::string::npos);
}

TEST_F(QtbStreamsTest, InfoAndCheckAsJson)
{
    const Result info = run({"info", "postavki.qtb", "--format", "json"});
    EXPECT_EQ(info.status, 0);
    std::string fields;
    const char* shown[] = {"Код товара", "Дата", "Количество", "Поставщик"};
    const int sizes[] = {6, 10, 8, 25};
    for (int k = 0; k < 8; ++k)
        fields += std::string(k ? ",\n  " : "\n  ") + "{\"number\": " + std::to_string(k + 1) + ", \"title\": \"" +
                  (k < 4 ? shown[k] : "Заголовок " + std::to_string(k + 1)) + "\", \"size\": " +
                  std::to_string(k < 4 ? sizes[k] : 20) + ", \"used\": " + (k < 4 ? "true" : "false") +
                  ", \"key\": " + (k == 0 ? "true" : "false") + "}";
    EXPECT_EQ(info.out, "{\"file\": \"postavki.qtb\", \"fields\": [" + fields +
                            "\n], \"recordLength\": 64, \"live\": 5, \"deleted\": 0, \"lastNumber\": 5}\n");

    EXPECT_EQ(run({"check", "sklad.qtb", "-f", "json"}).out,
              "{\"file\": \"sklad.qtb\", \"sound\": true, \"live\": 4, \"deleted\": 1, \"faults\": [], \"leftovers\": null}\n");
    // Record 2's tag lost, a quote in a record's number: each fault with its offset, exit status 1.
    std::string bad = TempDir::read(dir.file("sklad.qtb"));
    const std::size_t length = 66;
    bad.replace(307 + length, 4, "*XX1");
    TempDir::write(dir.file("bad.qtb"), bad + "\"");
    const Result c = run({"check", "bad.qtb", "--format=json"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "{\"file\": \"bad.qtb\", \"sound\": false, \"live\": 3, \"deleted\": 1, \"faults\": [\n"
                     "  {\"offset\": 373, \"text\": \"на месте записи № 2 не запись\"}\n"
                     "], \"leftovers\": {\"offset\": 640, \"text\": \"хвост записи, оставленный прерванным добавлением (1 "
                     "байт после метки конца); следующая запись в таблицу его отрежет\"}}\n");
}

// A table its user may only read (0444, not as root) is listed, described,
// searched and exported; a write to it is refused.
TEST_F(QtbStreamsTest, ATableThatMayOnlyBeReadIsRead)
{
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.file("sklad.qtb").c_str(), 0444);
    // As root every file may be written: the commands then run as nobody.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const auto runAs = [&](const std::string& args) { return shell(as + "\"$Q\" " + args + " </dev/null"); };
    const struct {
        std::string args;
        std::string expected; // the start of the output
    } reads[] = {
        {"list sklad.qtb", "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1001\t"},
        {"info sklad.qtb", "Файл: sklad.qtb\nПоле 1: «Код товара»"},
        {"find sklad.qtb Цена 410", "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1003\t"},
        {"export sklad.qtb - -f csv", "\xEF\xBB\xBFКод товара;"},
        {"check sklad.qtb", "Таблица исправна"},
    };
    for (const auto& c : reads) {
        const Result r = runAs(c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << c.args << ": " << r.out;
    }
    const Result add = runAs("add sklad.qtb 1 x 2 y");
    EXPECT_EQ(add.status, 1);
    EXPECT_EQ(add.err.rfind("qtb add: ", 0), 0u) << add.err;
}

TEST_F(QtbStreamsTest, TheSeparatorIsOneCharacterThatCannotBeReadAsPartOfAValue)
{
    for (const std::string refused : {"\"", "'", "\n", "\r", "\x01", "0", "7", "-", "+", ".", ";;", ""}) {
        SCOPED_TRACE(static_cast<int>(refused.empty() ? 0 : refused[0]));
        const Result r = run({"export", "sklad.qtb", "out.csv", "--separator", refused});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("qtb export: Разделитель", 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.csv")));
    }
    for (const std::string taken : {";", ",", "\t", "|"}) {
        const Result r = run({"export", "sklad.qtb", "out.csv", "-s", taken});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(TempDir::read(dir.file("out.csv")).substr(0, 3 + 19 + 1), "\xEF\xBB\xBFКод товара" + taken);
        std::filesystem::remove(dir.file("out.csv"));
    }
}

// SIGINT or SIGTERM while an XLSX goes to standard output (written aside in a
// temporary folder first): the folder goes, and qtb ends by the signal.
TEST_F(QtbStreamsTest, AnInterruptedExportToStandardOutputLeavesNothing)
{
    std::vector<std::vector<std::string>> records;
    for (int n = 1; n <= 300000; ++n)
        records.push_back({"r" + std::to_string(n), "x"});
    TempDir::write(dir.file("big.qtb"), tablefile::bytes(tablefile::small::Goods, records));
    for (const auto& [signal, status] : {std::pair{"INT", "130"}, std::pair{"TERM", "143"}}) {
        SCOPED_TRACE(signal);
        // The export gets the signals' own actions (a shell starts a command in
        // the background with SIGINT ignored); the signal is sent once its
        // temporary folder is there, while the sheet is written.
        const Result r = shell(std::string("env --default-signal=INT,TERM \"$Q\" export big.qtb - -f xlsx > out.xlsx & p=$!; "
                                           "for i in $(seq 1000); do [ -n \"$(ls tmp)\" ] && break; sleep 0.01; done; "
                                           "kill -") + signal + " $p; wait $p; echo $?");
        EXPECT_EQ(r.out, std::string(status) + "\n") << r.err;
        EXPECT_TRUE(temporaryFolderEmpty());
    }
}

// Every key of a JSON record is one column: a title met again, or a field
// titled as the record number's column, is keyed with « (2)».
TEST_F(QtbStreamsTest, JsonRecordsAreKeyedByTitlesEachOnce)
{
    ASSERT_EQ(run({"create", "j.qtb", "-F", "Товар:5", "-F", "№ записи:3", "-F", "Товар:4"}).status, 0);
    ASSERT_EQ(run({"add", "j.qtb", "a", "7", "b\"c"}).out, "1\n");
    const std::string keys = "\"Товар\", \"№ записи (2)\", \"Товар (2)\", \"№ записи\"";
    EXPECT_EQ(run({"list", "j.qtb", "-f", "json"}).out,
              "{\"fields\": [" + keys + "], \"records\": [\n"
              "  {\"Товар\": \"a\", \"№ записи (2)\": \"7\", \"Товар (2)\": \"b\\\"c\", \"№ записи\": \"1\"}\n]}\n");
    EXPECT_EQ(run({"find", "j.qtb", "Товар", "zz", "-f", "json"}).out, "{\"fields\": [" + keys + "], \"records\": []}\n");
}
