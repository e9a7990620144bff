// qtb run as a program: each subcommand's output, messages and exit status on
// the test tables and on damaged tables.
#include "Check.h"
#include "FileStream.h"
#include "Journal.h"
#include "Table.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace morvane;
using namespace tablefile::small;

#include "QtbRun.h"

// Gives each test a new folder with its own copies of three tables, so a test may write to them or
// damage them without touching another test. `run` starts the program in that folder, so the tests
// name files without a path, and with /dev/null as its input, so no question can be answered.
// sklad.qtb has five records, the fourth deleted; postavki.qtb has five live records whose first
// field is a key; staryi.qtb has the old structure of six fields.
class QtbCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The originals stay as they are in MORVANE_TEST_DATA, where a later test reads them again
        // to show that sklad.qtb, or its backup, still holds the first bytes.
        for (const char* name : {"sklad.qtb", "postavki.qtb", "staryi.qtb"})
            std::filesystem::copy_file(std::string(MORVANE_TEST_DATA) + "/" + name, dir.file(name));
    }
    Result run(const std::vector<std::string>& args) { return runQtb(args, dir.path().string()); }

    TempDir dir;
};

// Compares whole outputs, header and column order included, in tsv, csv and json. Record numbers
// are the ones stored in the table: the live rows of sklad.qtb are numbered 1, 2, 3 and 5, since a
// listing leaves out the deleted record without renumbering.
TEST_F(QtbCliTest, ListAndFindAsTheDataViewShowsThem)
{
    const std::string header = "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n";
    Result r = run({"list", "sklad.qtb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header + "1001\tГвозди строительные 100 мм\t125,50\tкг\t1\n"
                              "1002\tШурупы по дереву\t89,90\tуп\t2\n"
                              "1003\tКраска белая ПФ-115\t410\tл\t3\n"
                              "1005\tОлифа натуральная\t230,75\tл\t5\n");
    EXPECT_EQ(r.err, "");
    // Here --deleted lists the deleted records alone, not the live ones with them. The same key of
    // an export into a database writes both kinds, as ExportIntoSqlite checks.
    EXPECT_EQ(run({"list", "sklad.qtb", "--deleted"}).out, header + "1004\tКисть плоская 50 мм\t65\tшт\t4\n");
    // This CSV separates values by commas, so "12,5" and "7,5" with their decimal comma come out
    // in quotes and 40 does not. The file that export makes is separated by semicolons, and there
    // such a value stays bare.
    EXPECT_EQ(run({"list", "postavki.qtb", "--format", "csv"}).out,
              "Код товара,Дата,Количество,Поставщик,№ записи\n1001,12.01.2026,40,ООО Метиз,1\n"
              "1001,03.02.2026,\"12,5\",ООО Метиз,2\n1003,15.01.2026,20,Лакокраска,3\n"
              "1005,20.01.2026,\"7,5\",Лакокраска,4\n1001,28.02.2026,100,Торговый дом Север,5\n");
    // Without --equals the search takes a value that contains the text anywhere: "ра" is inside
    // "Краска" and inside "натуральная", so records 3 and 5 match. JSON gives prices and record
    // numbers as strings too.
    EXPECT_EQ(run({"find", "sklad.qtb", "Наименование", "ра", "--format=json"}).out,
              "{\"fields\": [\"Код товара\", \"Наименование\", \"Цена\", \"Ед. изм.\", \"№ записи\"], \"records\": [\n"
              "  {\"Код товара\": \"1003\", \"Наименование\": \"Краска белая ПФ-115\", \"Цена\": \"410\", "
              "\"Ед. изм.\": \"л\", \"№ записи\": \"3\"},\n"
              "  {\"Код товара\": \"1005\", \"Наименование\": \"Олифа натуральная\", \"Цена\": \"230,75\", "
              "\"Ед. изм.\": \"л\", \"№ записи\": \"5\"}\n]}\n");

    // The search's own rules: "содержит" on the number column, exact
    // case-sensitive "равно", deleted records never found.
    struct Case {
        // The words after find; args[2], the text searched for, names the case in a failure.
        std::vector<std::string> args;
        std::string numbers;
    };
    // The codes in postavki.qtb are 1001, 1001, 1003, 1005 and 1001. So "1001" finds records 1, 2
    // and 5, "100" is part of all five, and "100" with --equals matches none. "ооо метиз" fails on
    // case alone, and the blanks around " 5 " do not count.
    for (const Case& c : std::vector<Case>{
             {{"postavki.qtb", "Код товара", "1001"}, "1 2 5"},
             {{"postavki.qtb", "Код товара", "100"}, "1 2 3 4 5"},
             {{"postavki.qtb", "Код товара", "100", "--equals"}, ""},
             {{"postavki.qtb", "Поставщик", "ооо метиз", "--equals"}, ""},
             {{"postavki.qtb", "№ записи", " 5 ", "--equals"}, "5"},
             {{"sklad.qtb", "Код товара", "1004"}, ""},
         }) {
        std::vector<std::string> args{"find"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result f = run(args);
        // Finding nothing is no failure: the three cases without a match must exit with 0 too.
        EXPECT_EQ(f.status, 0) << c.args[2];
        std::string numbers;
        std::istringstream lines(f.out);
        std::string line;
        std::getline(lines, line); // the header
        // The record number is the last column, so it is what follows the last tab of a row. The
        // three rows for code 1001 give "1 2 5".
        while (std::getline(lines, line))
            numbers += (numbers.empty() ? "" : " ") + line.substr(line.rfind('\t') + 1);
        EXPECT_EQ(numbers, c.numbers) << c.args[2];
    }
}

// The bytes each format escapes, in values and in titles, and the UTF-8 that
// every value and title is written in; the record number is written as it is.
TEST_F(QtbCliTest, ListEscapesWhatEachFormatEscapes)
{
    // One value as each format writes it. TSV escapes the tab, line breaks and the backslash; CSV
    // puts a value in quotes for a comma, a quote or a line break but not for a tab; JSON escapes
    // quotes, backslashes and the control characters, yet leaves 7F as it is. Byte 98 has no
    // letter in Windows-1251 and comes out as U+0098, in UTF-8 C2 98.
    const struct {
        std::string value; // Windows-1251
        std::string tsv, csv, json;
    } cases[] = {
        {"a\tbc", "a\\tbc", "a\tbc", "a\\u0009bc"},
        {"l\nm\rno", "l\\nm\\rno", "\"l\nm\rno\"", "l\\u000am\\u000dno"},
        {"x\\y", "x\\\\y", "x\\y", "x\\\\y"},
        {"q\"r,s", "q\"r,s", "\"q\"\"r,s\"", "q\\\"r,s"},
        {"m\x01\x7F\x98n", "m\x01\x7F\xC2\x98n", "m\x01\x7F\xC2\x98n", "m\\u0001\x7F\xC2\x98n"},
        {"\xC0\xFF\xB9\xA8", "\xD0\x90\xD1\x8F\xE2\x84\x96\xD0\x81", "\xD0\x90\xD1\x8F\xE2\x84\x96\xD0\x81",
         "\xD0\x90\xD1\x8F\xE2\x84\x96\xD0\x81"},
    };
    // Titles "T,\t\"1\"" and "Ц\\"; "Ц" in UTF-8 is D0 A6.
    const Header h = tablefile::header({tablefile::field("T,\t\"1\"", 12), tablefile::field("\xD6\\", 3)});
    std::vector<std::vector<std::string>> records;
    for (const auto& c : cases)
        records.push_back({c.value, "\xD6"});
    // The file is put together by the test and not by `add`, which turns a tab or a line break
    // into a blank and refuses other control characters such as code 7. Only so do these bytes
    // reach the listing.
    TempDir::write(dir.file("marks.qtb"), tablefile::bytes(h, records));

    // The titles go through the same escaping as the values: the first holds a comma, a tab and
    // quotes, the second ends in a backslash, which is doubled in tsv and json and left alone in
    // csv.
    std::string tsv = "T,\\t\"1\"\t\xD0\xA6\\\\\t№ записи\n";
    std::string csv = "\"T,\t\"\"1\"\"\",\xD0\xA6\\,№ записи\n";
    std::string json =
        "{\"fields\": [\"T,\\u0009\\\"1\\\"\", \"\xD0\xA6\\\\\", \"№ записи\"], \"records\": [";
    int n = 0;
    for (const auto& c : cases) {
        const std::string number = std::to_string(++n);
        tsv += c.tsv + "\t\xD0\xA6\t" + number + "\n";
        csv += c.csv + ",\xD0\xA6," + number + "\n";
        // The comma between two records is written before each record but the first, so none is
        // left before the closing bracket.
        json += std::string(n > 1 ? "," : "") + "\n  {\"T,\\u0009\\\"1\\\"\": \"" + c.json +
                "\", \"\xD0\xA6\\\\\": \"\xD0\xA6\", \"№ записи\": \"" + number + "\"}";
    }
    json += "\n]}\n";
    EXPECT_EQ(run({"list", "marks.qtb"}).out, tsv);
    EXPECT_EQ(run({"list", "marks.qtb", "--format", "csv"}).out, csv);
    EXPECT_EQ(run({"list", "marks.qtb", "--format", "json"}).out, json);
}

// All eight field descriptions are shown, but the record length counts only the fields in use: 6 +
// 10 + 8 + 25 = 49, and 15 bytes for the tag, the number's mark and the number make 64.
TEST_F(QtbCliTest, InfoDescribesTheTable)
{
    const Result r = run({"info", "postavki.qtb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Файл: postavki.qtb\n"
                     "Поле 1: «Код товара», размер 6, используется, ключ\n"
                     "Поле 2: «Дата», размер 10, используется\n"
                     "Поле 3: «Количество», размер 8, используется\n"
                     "Поле 4: «Поставщик», размер 25, используется\n"
                     "Поле 5: «Заголовок 5», размер 20, не используется\n"
                     "Поле 6: «Заголовок 6», размер 20, не используется\n"
                     "Поле 7: «Заголовок 7», размер 20, не используется\n"
                     "Поле 8: «Заголовок 8», размер 20, не используется\n"
                     "Длина записи: 64\nЗаписей действующих: 5\nЗаписей удалённых: 0\nПоследний номер: 5\n");
}

// Runs the refused commands first and compares the file once after them, then makes one good write
// of each kind. The later checks build on the earlier ones: record 6 exists only after the add,
// and the recall of 4 and the deletion of 1 together decide what --deleted shows.
TEST_F(QtbCliTest, RecordCommandsWriteAndRefuseAsTheEditor)
{
    const std::string before = TempDir::read(dir.file("sklad.qtb"));
    struct Refusal {
        std::vector<std::string> args;
        int status;
        // The whole text on standard error, or empty where only the presence of some message is
        // checked.
        std::string err;
    };
    // A command that was understood but cannot be done on this table exits with 1; a command line
    // that cannot be read, such as the record number "x" or an unknown format, exits with 2. The
    // case with the empty code is on postavki.qtb because its first field is a key, and a key may
    // not be empty.
    for (const Refusal& c : std::vector<Refusal>{
             {{"add", "sklad.qtb", "1006", "Дюбель", "5"}, 1, "qtb add: В таблице полей: 4, а значений дано: 3.\n"},
             {{"add", "sklad.qtb", "1234567", "Дюбель", "5", "шт"}, 1,
              "qtb add: Значение поля «Код товара» длиннее 6 знаков!\n"},
             {{"add", "sklad.qtb", "1006", "Дю\x07" "бель", "5", "шт"}, 1,
              "qtb add: В значении поля «Наименование» есть управляющий символ (код 7), которого не может быть в "
              "таблице!\n"},
             {{"add", "sklad.qtb", "1006", "Дюбель ✓", "5", "шт"}, 1,
              "qtb add: В поле «Наименование» есть символ «✓», которого нет в кодировке Windows-1251!\n"},
             {{"add", "postavki.qtb", "", "01.03.2026", "1", "X"}, 1,
              "qtb add: Не задан ключ (поле «Код товара»): такая запись не видна ни под одной записью главной "
              "таблицы!\n"},
             {{"edit", "sklad.qtb", "4", "1004", "Кисть", "65", "шт"}, 1,
              "qtb edit: В таблице нет действующей записи № 4!\n"},
             {{"delete", "sklad.qtb", "9"}, 1, "qtb delete: В таблице нет действующей записи № 9!\n"},
             {{"recall", "sklad.qtb", "3"}, 1, "qtb recall: Запись № 3 не удалена!\n"},
             {{"recall", "sklad.qtb", "x"}, 2,
              "qtb recall: Номер записи «x» не является целым числом больше нуля.\nВызов: qtb recall ТАБЛИЦА НОМЕР\n"
              "Подробнее: qtb recall --help\n"},
             {{"list", "staryi.qtb"}, 1,
              "qtb list: Таблицу «staryi.qtb» нельзя открыть. Её заголовок не описывает её записи: это таблица старой "
              "структуры из 6 полей, её надо сначала преобразовать.\n"},
             {{"list", "missing.qtb"}, 1, ""},
             {{"list", "sklad.qtb", "--format", "xml"}, 2, ""},
             {{"list", "sklad.qtb", "--bogus"}, 2, ""},
             {{"frobnicate"}, 2, "qtb: неизвестная команда «frobnicate». Список команд: qtb --help.\n"},
         }) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        else
            EXPECT_NE(r.err, "");
        EXPECT_EQ(r.out, "");
    }
    // Equal bytes mean that no refusal came after a part of the write.
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), before);

    Result r = run({"add", "sklad.qtb", "1006", "Дюбель", "5", "шт"});
    EXPECT_EQ(r.status, 0);
    // The number follows the five stored records, not the four live ones, so it is 6. It is all
    // that add prints, so a script can take it as it is.
    EXPECT_EQ(r.out, "6\n");
    EXPECT_EQ(run({"edit", "sklad.qtb", "6", "1006", "Дюбель 6 мм", "7", "шт"}).status, 0);
    EXPECT_EQ(run({"delete", "sklad.qtb", "1"}).status, 0);
    EXPECT_EQ(run({"recall", "sklad.qtb", "4"}).status, 0);
    EXPECT_EQ(run({"find", "sklad.qtb", "№ записи", "6", "--equals"}).out,
              "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1006\tДюбель 6 мм\t7\tшт\t6\n");
    // Record 4 was recalled and record 1 deleted, so the list of deleted records now holds 1 in
    // place of 4.
    EXPECT_EQ(run({"list", "sklad.qtb", "--deleted"}).out,
              "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1001\tГвозди строительные 100 мм\t125,50\tкг\t1\n");
    // Every write went through the format's own writers: the table stays sound.
    EXPECT_EQ(run({"check", "sklad.qtb"}).status, 0);
}

// Values the transposition would garble ("Лак 3": odd length, a blank just
// before the last character) are stored with that blank as a no-break space
// and read back, listed and found as typed; a line break or tab is taken as a
// blank, as the editor and the import take them.
TEST_F(QtbCliTest, AddStoresEveryValueAsTyped)
{
    // The size before the first add fixes where the new records begin, which the byte checks need.
    const std::string before = TempDir::read(dir.file("sklad.qtb"));
    ASSERT_EQ(run({"add", "sklad.qtb", "1006", "Лак 3", "5", "шт"}).out, "6\n");
    ASSERT_EQ(run({"add", "sklad.qtb", "1007", "Товар №10; сорт 1", "5", "шт"}).out, "7\n");
    // The tab gives one blank, and carriage return with line feed gives one blank together, so the
    // value is read back as "Дю бель 8".
    ASSERT_EQ(run({"add", "sklad.qtb", "1008", "Дю\tбель\r\n8", "5", "шт"}).out, "8\n");
    // Record 6's "Наименование" (30 bytes after the 6 of "Код товара"): "Лак 3"
    // is stored as "Лк3а" and a no-break space.
    const std::string after = TempDir::read(dir.file("sklad.qtb"));
    // An append starts where the end mark of three bytes stood, so record 6 begins at the old size
    // less 3. Within a record come the tag of 4 bytes, the fields of 6, 30, 10 and 5 bytes, and 11
    // bytes for the mark and the number: 66 in all.
    const std::size_t record6 = before.size() - 3;
    // The characters at places 1, 3 and 5 are stored first, then those at 2 and 4: Л, к, 3, а and
    // the blank. A plain blank would stand last, where it could not be told from the 25 blanks
    // that fill the field.
    EXPECT_EQ(after.substr(record6 + 4 + 6, 30), "\xCB\xEA\x33\xE0\xA0" + std::string(25, ' '));
    // Record 7 starts 66 bytes after record 6. Its name has 17 characters with a blank at place
    // 16, and the characters at even places are stored last, so byte 17 of the field is that
    // blank, kept as A0.
    EXPECT_EQ(after.substr(record6 + 4 + 6 + 30 + 10 + 5 + 11 + 4 + 6, 17).back(), '\xA0');
    // The search is given a plain blank, so the stored no-break space has to be turned back before
    // the values are compared.
    EXPECT_EQ(run({"find", "sklad.qtb", "Наименование", "Лак 3", "--equals"}).out,
              "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1006\tЛак 3\t5\tшт\t6\n");
    EXPECT_EQ(run({"find", "sklad.qtb", "Наименование", "сорт 1"}).out,
              "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1007\tТовар №10; сорт 1\t5\tшт\t7\n");
    EXPECT_EQ(run({"find", "sklad.qtb", "№ записи", "8", "--equals"}).out,
              "Код товара\tНаименование\tЦена\tЕд. изм.\t№ записи\n1008\tДю бель 8\t5\tшт\t8\n");
    EXPECT_EQ(run({"edit", "sklad.qtb", "6", "1006", "Лак 5", "5", "шт"}).status, 0);
    // An edit needs the same care as an add: the new value also has five characters with a blank
    // before the last one.
    EXPECT_NE(run({"list", "sklad.qtb"}).out.find("1006\tЛак 5\t5\tшт\t6\n"), std::string::npos);
    EXPECT_EQ(run({"check", "sklad.qtb"}).status, 0);
}

// Covers the making of tables: create with free fields, create with a key taken from a parent
// table, the refusals of both, and convert. The order matters: new.qtb has to exist for the
// refusal of a second create, and staryi8.qtb for the refusal of a second convert.
TEST_F(QtbCliTest, CreateAndConvertWithTheDialogsChecks)
{
    EXPECT_EQ(run({"create", "new.qtb", "--field", "Имя:10", "--field", "Телефон:12"}).status, 0);
    // Titles in Windows-1251: "Имя", "Телефон".
    const Header h = tablefile::header({tablefile::field("\xC8\xEC\xFF", 10),
                                        tablefile::field("\xD2\xE5\xEB\xE5\xF4\xEE\xED", 12)});
    EXPECT_EQ(TempDir::read(dir.file("new.qtb")), tablefile::bytes(h, {}));
    // The size is given as a number too, so the check does not rest only on the helper that built
    // the expected bytes.
    EXPECT_EQ(TempDir::read(dir.file("new.qtb")).size(), 321u);
    EXPECT_EQ(run({"list", "new.qtb"}).out, "Имя\tТелефон\t№ записи\n");

    // The key becomes field 1, and its title and its size of 6 come from the parent's field, not
    // from the command line.
    EXPECT_EQ(run({"create", "child.qtb", "--parent", "sklad.qtb", "--key", "Код товара", "--field", "Кол:5"}).status, 0);
    // The position must equal the byte length of the first line, 20 here, so the description of
    // field 1 opens the second line.
    EXPECT_EQ(run({"info", "child.qtb"}).out.substr(0, 120).find("Поле 1: «Код товара», размер 6, используется, ключ"),
              std::string("Файл: child.qtb\n").size());

    struct Refusal {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Field 1 may be at most 70 long. A length of 1010 passes for field 2, but the record would
    // take 5 + 1010 + 15 = 1030 bytes, over the limit of 1024. "A5" without a colon and --parent
    // without --key are faults of the command line, hence status 2.
    for (const Refusal& c : std::vector<Refusal>{
             {{"create", "new.qtb", "--field", "A:5"}, 1, "qtb create: Файл new.qtb уже существует!\n"},
             {{"create", "b.qtb", "--field", "A:71"}, 1, "qtb create: Длина поля 1 не задана или больше 70!\n"},
             {{"create", "b.qtb", "--field", " :5"}, 1, "qtb create: Заголовок поля 1 не задан!\n"},
             {{"create", "b.qtb", "--field", "A:5", "--field", "B:0"}, 1, "qtb create: Длина поля 2 не задана!\n"},
             {{"create", "b.qtb", "--field", "A:5", "--field", "B:1010"}, 1,
              "qtb create: Запись такой таблицы заняла бы 1030 байт, а допустимо не больше 1024: уменьшите длины "
              "полей!\n"},
             {{"create", "b.qtb", "--parent", "sklad.qtb", "--key", "Нет такого"}, 1,
              "qtb create: В родительской таблице нет поля «Нет такого»!\n"},
             {{"create", "b.qtb", "--field", "A5"}, 2, ""},
             {{"create", "b.qtb", "--parent", "sklad.qtb"}, 2, ""},
             {{"convert", "sklad.qtb"}, 1, "qtb convert: Эта структура имеет больше 6-ти полей или не QTB формат!\n"},
         }) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Each refused create but the first named b.qtb, so none of them may have left a file behind,
    // not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.qtb")));

    const Result r = run({"convert", "staryi.qtb"});
    EXPECT_EQ(r.status, 0);
    // With no target given, the name is the source's with an 8 before the extension, and nothing
    // else is printed.
    EXPECT_EQ(r.out, "staryi8.qtb\n");
    EXPECT_EQ(run({"check", "staryi8.qtb"}).status, 0);
    EXPECT_EQ(run({"convert", "staryi.qtb"}).status, 1) << "an existing result is not replaced";
}

// Takes one damaged table through check, repair and a second check, then packs a sound one. repair
// writes to another file and leaves the damaged one as it was; pack changes the table under its
// own name and keeps the former file as a .bak.
TEST_F(QtbCliTest, CheckRepairAndPack)
{
    const Result sound = run({"check", "sklad.qtb"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, "Таблица исправна: записей действующих 4, удалённых 1.\n");

    // Record 2's tag lost and more bytes after the end than a record has.
    const std::string damaged = std::string(Whole).replace(307 + Length, 4, "*XX1") + std::string(Length + 1, 'j');
    TempDir::write(dir.file("bad.qtb"), damaged);
    const Result c = run({"check", "bad.qtb"});
    EXPECT_EQ(c.status, 1);
    // The header takes 307 bytes and a record 30. So record 2 starts at 307 + 30 = 337, and after
    // three records and the end mark of 3 bytes the table ends at 400. The 31 bytes beyond are one
    // more than a record, too many for the tail of an interrupted append.
    EXPECT_EQ(c.out, "смещение 337: на месте записи № 2 не запись\n"
                     "смещение 400: посторонние байты после метки конца «*SE»: 31\n"
                     "Неисправностей: 2.\n");
    const Result r = run({"repair", "bad.qtb", "fixed.qtb"});
    EXPECT_EQ(r.status, 0) << r.err;
    // repair exits with 0 although it dropped something, and names each thing it dropped. The
    // empty deleted record in place of record 2 lets "gamma" keep number 3, as the listing below
    // shows.
    EXPECT_EQ(r.out, "смещение 337: на месте записи № 2 не запись — отброшено; на этом месте пустая удалённая запись, "
                     "чтобы номера следующих записей не изменились\n"
                     "смещение 400: посторонние байты после метки конца «*SE»: 31 — отброшено\n"
                     "Записано в «fixed.qtb»: записей действующих 2, удалённых 0, пустых удалённых на месте нечитаемых 1.\n");

    EXPECT_EQ(TempDir::read(dir.file("bad.qtb")), damaged);
    EXPECT_EQ(run({"check", "fixed.qtb"}).status, 0);
    EXPECT_EQ(run({"list", "fixed.qtb"}).out, "Name\tNote\t№ записи\nalpha\ta\t1\ngamma\tc\t3\n");
    EXPECT_EQ(run({"repair", "staryi.qtb", "x.qtb"}).status, 1);
    EXPECT_EQ(run({"repair", "bad.qtb"}).status, 2);

    // Pack asks; with no terminal to ask on and no --yes it refuses.
    const std::string before = TempDir::read(dir.file("sklad.qtb"));
    // The input is /dev/null, so pack cannot ask; it must not take that as a yes.
    const Result refused = run({"pack", "sklad.qtb"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qtb pack: Таблица не сжата: сжатие меняет номера записей, его надо подтвердить (ключ --yes).\n");
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), before);
    const Result packed = run({"pack", "sklad.qtb", "--yes"});
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.out, "Удалено записей: 1; осталось: 4, номера от 1 до 4. Прежний файл сохранён как «sklad.qtb.bak».\n");
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb.bak")), before);
    // The last tab of the listing stands before the last record's number, so this compares that
    // number and the line's end. Record 4 was dropped and record 5 took its place, hence 4.
    EXPECT_EQ(run({"list", "sklad.qtb"}).out.substr(run({"list", "sklad.qtb"}).out.rfind('\t')), "\t4\n");
    // --yes confirms the renumbering; it does not push a damaged table through.
    EXPECT_EQ(run({"pack", "bad.qtb", "--yes"}).status, 1);
    EXPECT_EQ(TempDir::read(dir.file("bad.qtb")), damaged);
}

// The repair into a new name gives the bytes to compare with. The repair onto sklad.qtb must then
// fail and change nothing, and with --replace it must give those same bytes and leave the former
// table in the backup.
TEST_F(QtbCliTest, RepairReplacesAnExistingFileOnlyWhenAskedAndKeepsItsCopy)
{
    // An existing table is replaced only when asked, and then kept as a backup.
    TempDir::write(dir.file("bad.qtb"), std::string(Whole).replace(307 + Length, 4, "*XX1"));
    ASSERT_EQ(run({"repair", "bad.qtb", "fixed.qtb"}).status, 0);
    const std::string fixed = TempDir::read(dir.file("fixed.qtb"));
    const Result again = run({"repair", "bad.qtb", "sklad.qtb"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("уже существует"), std::string::npos) << again.err;
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), TempDir::read(std::string(MORVANE_TEST_DATA) + "/sklad.qtb"));
    const Result replaced = run({"repair", "bad.qtb", "sklad.qtb", "--replace"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("Прежний файл «sklad.qtb» сохранён как «sklad.qtb.bak»."), std::string::npos)
        << replaced.out;
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb.bak")), TempDir::read(std::string(MORVANE_TEST_DATA) + "/sklad.qtb"));
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), fixed);
}

// Goes through the ways to ask for help or the version, and through an empty command line. Asking
// for help is a success: status 0 and the text on standard output. Giving no command is a usage
// fault: status 2 and the list of commands on standard error.
TEST_F(QtbCliTest, EverySubcommandHasHelp)
{
    // A file named "-h" or "--help" beside would be opened if the word were
    // taken as a table: the help is shown instead, and nothing is made.
    TempDir::write(dir.file("-h"), "not a table");
    for (const char* c : {"info", "list", "find", "add", "edit", "delete", "recall", "create", "convert", "check",
                          "repair", "export", "import", "pack"}) {
        for (const char* flag : {"-h", "--help"}) {
            const Result r = run({c, flag});
            EXPECT_EQ(r.status, 0) << c << " " << flag;
            // rfind with the start 0 can match only at the very beginning, so the result 0 means
            // that the output starts with this text. Other checks below use the same form.
            EXPECT_EQ(r.out.rfind(std::string("qtb ") + c + " ", 0), 0u) << c << " " << flag << ": " << r.out;
            EXPECT_NE(r.out.find("-h, --help"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "") << c;
        }
    }
    // After the arguments too, and every option of the command is in its help.
    const Result listHelp = run({"list", "sklad.qtb", "-h"});
    EXPECT_EQ(listHelp.status, 0);
    for (const char* option : {"-d, --deleted", "-f, --format tsv|csv|json"})
        EXPECT_NE(listHelp.out.find(option), std::string::npos) << listHelp.out;
    const Result exportHelp = run({"export", "-h"});
    for (const char* option : {"-f, --format csv|xlsx|sqlite|pgsql", "--cp1251", "-s, --separator", "-d, --deleted"})
        EXPECT_NE(exportHelp.out.find(option), std::string::npos) << exportHelp.out;
    // "--" ends the options: a table named "-h" is then opened (and refused as no table).
    const Result named = run({"list", "--", "-h"});
    // The message tells the two readings apart: the file "-h" was opened and found to be no table,
    // so the word was taken as a name.
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "qtb list: Это не QTB формат!\n");

    for (const char* flag : {"-h", "--help", "help"}) {
        const Result r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("qtb — работа с таблицами QTB", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("qtb export ТАБЛИЦА"), std::string::npos);
    }
    for (const char* flag : {"-V", "--version"}) {
        const Result r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("qtb ", 0), 0u);
        // The first line break is also the last character, so the version is a single line; the
        // size check after it makes sure that something follows "qtb ".
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        EXPECT_GT(r.out.size(), std::string("qtb \n").size());
    }
    const Result none = run({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Команды:"), std::string::npos);
}

// Short options, "--name=value", options between the arguments and "--"
// read as the long options always were; every fault of a command line is a
// usage error on standard error in Russian, with the command's synopsis, and
// exit status 2, and nothing is done.
TEST_F(QtbCliTest, TheCommandLineReadsAndRefusesInTheUsualWays)
{
    // The listing given by the long options is the measure for every short form below. It holds
    // the deleted record 4, so a form that lost -d would give other rows.
    const std::string csv = run({"list", "sklad.qtb", "--format", "csv", "--deleted"}).out;
    ASSERT_NE(csv.find("1004,"), std::string::npos) << csv;
    // A value may be joined to its short option (-fcsv), short options may share one minus if the
    // one with a value comes last (-df csv), options may stand before or after the table, and "-"
    // names standard output, where list writes anyway.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", "sklad.qtb", "-f", "csv", "-d"},
             {"list", "-d", "sklad.qtb", "-fcsv"},
             {"list", "--format=csv", "sklad.qtb", "--deleted"},
             {"list", "-df", "csv", "sklad.qtb"},
             {"list", "sklad.qtb", "-", "-f", "csv", "-d"},
             {"list", "-f", "tsv", "-f", "csv", "-d", "sklad.qtb"}, // the last given is taken
         }) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, csv) << args[1] << " " << args[2];
    }
    EXPECT_EQ(run({"find", "sklad.qtb", "-e", "Код товара", "1002"}).out,
              run({"find", "sklad.qtb", "Код товара", "1002", "--equals"}).out);
    // A value that starts with a minus: a negative number is a value, any word after "--" too.
    ASSERT_EQ(run({"create", "n.qtb", "-F", "Имя:10", "--field=Сумма:6"}).status, 0);
    // No "--" is needed for -5, because a negative number is taken as a value. "-y" looks like an
    // option, so the "--" has to come before it.
    EXPECT_EQ(run({"add", "n.qtb", "x", "-5"}).out, "1\n");
    EXPECT_EQ(run({"add", "n.qtb", "--", "-y", "-12"}).out, "2\n");
    EXPECT_EQ(run({"list", "n.qtb"}).out, "Имя\tСумма\t№ записи\nx\t-5\t1\n-y\t-12\t2\n");

    const std::string before = TempDir::read(dir.file("sklad.qtb"));
    struct Case {
        std::vector<std::string> args;
        std::string message; // the first line on standard error
    };
    // Each list of allowed formats belongs to its command, so tsv is refused for export and csv
    // for info. "-1" passes as an argument, being a negative number, and is then refused by the
    // rule for record numbers, not as an unknown key.
    for (const Case& c : std::vector<Case>{
             {{"list", "sklad.qtb", "--bogus"}, "qtb list: Неизвестный ключ --bogus команды list."},
             {{"list", "sklad.qtb", "-x"}, "qtb list: Неизвестный ключ -x команды list."},
             {{"list", "sklad.qtb", "--format"}, "qtb list: Ключу --format нужно значение."},
             {{"list", "sklad.qtb", "-f", "xml"}, "qtb list: Неизвестный формат «xml»: допустимы tsv, csv и json."},
             {{"export", "sklad.qtb", "x.csv", "-f", "tsv"},
              "qtb export: Неизвестный формат «tsv»: допустимы csv, xlsx, sqlite и pgsql."},
             {{"info", "sklad.qtb", "-f", "csv"}, "qtb info: Неизвестный формат «csv»: допустимы text и json."},
             {{"list"}, "qtb list: Не хватает аргументов команды list."},
             {{"list", "sklad.qtb", "out.txt"},
              "qtb list: Команда list пишет только на стандартный вывод («-»), а не в «out.txt»: в файл выгружает qtb "
              "export."},
             {{"delete", "sklad.qtb", "1", "2"}, "qtb delete: Лишний аргумент «2» команды delete."},
             {{"delete", "sklad.qtb", "-1"}, "qtb delete: Номер записи «-1» не является целым числом больше нуля."},
             {{"pack", "sklad.qtb", "--yes=maybe"}, ""},
             {{"--bogus"}, "qtb: неизвестный ключ «--bogus». Список команд: qtb --help."},
         }) {
        const Result r = run(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        // Where the message is left open, the line must at least start with the program and the
        // command.
        if (!c.message.empty())
            EXPECT_EQ(first, c.message);
        else
            EXPECT_EQ(first.rfind("qtb " + c.args[0] + ": ", 0), 0u) << r.err;
        // Without a command there is no synopsis to show, so "--bogus" on its own is left out
        // here.
        if (c.args[0] != "--bogus")
            EXPECT_NE(r.err.find("\nВызов: qtb " + c.args[0] + " "), std::string::npos) << r.err;
    }
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.csv")));
}

// Damages a sound table of three records in one way at a time and asks for the same round each
// time: check finds it, repair writes a table that passes check, list shows the expected records,
// and the damaged file keeps its bytes.
TEST_F(QtbCliTest, EveryDamagedTableIsFoundAndRepaired)
{
    // Writes over bytes in place, so the offsets behind them do not shift.
    auto replaced = [](std::string b, std::size_t at, const std::string& with) { return b.replace(at, with.size(), with); };
    // Where record 2 starts. The number takes the last 8 bytes of a record, so that of record 2 is
    // at slot2 + Length - 8 and that of record 3 one Length further.
    const std::size_t slot2 = 307 + Length;
    struct Case {
        const char* what;
        std::string bytes;
        std::string listed; // the repaired table, as list shows it
    };
    const std::string all = "alpha\ta\t1\nbeta\tb\t2\ngamma\tc\t3\n";
    // The table is 400 bytes long. Cutting 10 takes the end mark and the last 7 bytes of record 3,
    // which is then lost; cutting 3 takes the end mark alone, and all records stay. A wrong number
    // is put right from the record's place, and a zero as the first byte of "beta" leaves that
    // value empty.
    for (const Case& c : std::vector<Case>{
             {"record tag lost", replaced(Whole, slot2, "*XX1"), "alpha\ta\t1\ngamma\tc\t3\n"},
             {"cut inside the last record", Whole.substr(0, Whole.size() - 10), "alpha\ta\t1\nbeta\tb\t2\n"},
             {"end tag missing", Whole.substr(0, Whole.size() - 3), all},
             {"number that is no number", replaced(Whole, slot2 + Length - 8, "x2"), all},
             // Listed as "02" while it is record 2; found by the fuzzer of the check.
             {"number with a leading zero", replaced(Whole, slot2 + Length - 8, "02"), all},
             {"duplicate number", replaced(Whole, slot2 + 2 * Length - 8, "2"), all},
             {"zero byte in a value", replaced(Whole, slot2 + 4, std::string(1, '\0')), "alpha\ta\t1\n\tb\t2\ngamma\tc\t3\n"},
             {"garbage after the end", Whole + std::string(Length + 1, 'g'), all},
             {"unknown marker in descriptor 3", replaced(Whole, 3 + 2 * 38, "*XY"), all},
         }) {
        TempDir::write(dir.file("bad.qtb"), c.bytes);
        // repair refuses a target that exists, so the result of the case before has to go first.
        std::filesystem::remove(dir.file("fixed.qtb"));
        const Result checked = run({"check", "bad.qtb"});
        EXPECT_EQ(checked.status, 1) << c.what;
        EXPECT_EQ(checked.out.rfind("смещение ", 0), 0u) << c.what;
        EXPECT_EQ(run({"repair", "bad.qtb", "fixed.qtb"}).status, 0) << c.what;
        EXPECT_EQ(run({"check", "fixed.qtb"}).status, 0) << c.what;
        EXPECT_EQ(run({"list", "fixed.qtb"}).out, "Name\tNote\t№ записи\n" + c.listed) << c.what;
        EXPECT_EQ(TempDir::read(dir.file("bad.qtb")), c.bytes) << c.what;
    }
}

namespace {
// The rows of an SQL query on a SQLite file, read through libsqlite3: each
// row its columns' texts joined by "|", NULL as "NULL".
std::vector<std::string> sqliteRows(const std::string& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        // SQLite usually gives a handle even when the open fails, and that one has to be closed
        // too; closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    // After a failed prepare `s` is null: the loop is skipped and sqlite3_finalize does nothing
    // with it. The caller then gets an empty list besides the recorded failure.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c)
                row += "|";
            const unsigned char* text = sqlite3_column_text(s, c);
            // SQLite returns a null pointer for NULL, which must not be added to a string. An
            // empty text gives an empty string, so the two stay apart in the result.
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}
} // namespace

// "qtb export t.qtb t.sqlite": one table named after the file, the record
// number its INTEGER PRIMARY KEY, INTEGER and REAL columns where every value
// is such a number, an empty value NULL, the live records, with --deleted every record and a
// column "удалена". Read back through libsqlite3.
TEST_F(QtbCliTest, ExportIntoSqlite)
{
    // The fields are chosen for how a column's type is found: "Цена" gets whole and decimal
    // numbers, with a comma and with a point, "Код" a value with leading zeros, "Кол-во" a
    // negative number, and "Товар" is a title used twice.
    ASSERT_EQ(run({"create", "склад.qtb", "--field", "Товар:30", "--field", "Цена:8", "--field", "Код:6", "--field",
                   "Кол-во:5", "--field", "Товар:5"})
                  .status,
              0);
    for (const std::vector<std::string>& r : {std::vector<std::string>{"Гвозди", "125,50", "0012", "10", ""},
                                              {"Лак 3", "7", "15", "-2", "x"},
                                              {"Дюбель \"Б\"", "1.5", "7", "3", "y"}}) {
        std::vector<std::string> args{"add", "склад.qtb"};
        args.insert(args.end(), r.begin(), r.end());
        ASSERT_EQ(run(args).status, 0);
    }
    ASSERT_EQ(run({"delete", "склад.qtb", "2"}).status, 0);

    const Result live = run({"export", "склад.qtb", "live.sqlite"});
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.out, "Выгружено записей: 2.\n");
    const std::string db = dir.file("live.sqlite");
    EXPECT_EQ(sqliteRows(db, "SELECT name FROM sqlite_master WHERE type = 'table'"), std::vector<std::string>{"склад"});
    // name|type|pk; a title used twice gets " (2)".
    EXPECT_EQ(sqliteRows(db, "SELECT name, type, pk FROM pragma_table_info('склад')"),
              (std::vector<std::string>{"№ записи|INTEGER|1", "Товар|TEXT|0", "Цена|REAL|0", "Код|TEXT|0",
                                        "Кол-во|INTEGER|0", "Товар (2)|TEXT|0"}));
    // typeof looks at the stored values and not at the column types: "125,50" has become the
    // number 125.5. "Код" stays text, since 0012 as a number would lose its zeros.
    EXPECT_EQ(sqliteRows(db, "SELECT *, typeof(\"Цена\"), typeof(\"Кол-во\") FROM \"склад\" ORDER BY 1"),
              (std::vector<std::string>{"1|Гвозди|125.5|0012|10|NULL|real|integer",
                                        "3|Дюбель \"Б\"|1.5|7|3|y|real|integer"}));

    ASSERT_EQ(run({"export", "склад.qtb", "ALL.SQLITE", "--deleted"}).status, 0);
    // The last column is 1 for the deleted record 2 and 0 for the others. Its price "7" reads 7.0,
    // because the column as a whole is REAL.
    EXPECT_EQ(sqliteRows(dir.file("ALL.SQLITE"), "SELECT * FROM \"склад\" ORDER BY 1"),
              (std::vector<std::string>{"1|Гвозди|125.5|0012|10|NULL|0", "2|Лак 3|7.0|15|-2|x|1",
                                        "3|Дюбель \"Б\"|1.5|7|3|y|0"}));
    EXPECT_EQ(sqliteRows(dir.file("ALL.SQLITE"), "SELECT type FROM pragma_table_info('склад') WHERE name = 'удалена'"),
              std::vector<std::string>{"INTEGER"});

    // The extension is taken in any case; --deleted is only for a database.
    ASSERT_EQ(run({"export", "склад.qtb", "OUT.XLSX"}).status, 0);
    // An XLSX file is a ZIP archive and starts with "PK"; the exported CSV starts with the UTF-8
    // byte order mark. So the first bytes show which format the extension chose.
    EXPECT_EQ(TempDir::read(dir.file("OUT.XLSX")).substr(0, 2), "PK");
    ASSERT_EQ(run({"export", "склад.qtb", "Out.Csv"}).status, 0);
    EXPECT_EQ(TempDir::read(dir.file("Out.Csv")).substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(run({"export", "склад.qtb", "x.csv", "--deleted"}).status, 2);
    // With neither a target nor a format the command is incomplete. A format alone is enough, as
    // the pgsql script in the next test shows.
    EXPECT_EQ(run({"export", "склад.qtb"}).status, 2);
}

// An export into a database that holds other tables adds its own and keeps
// them; a second export of the same table is refused until --replace.
TEST_F(QtbCliTest, ExportIntoAnExistingDatabaseAddsItsTableAndReplacesOnlyWhenAsked)
{
    ASSERT_EQ(run({"create", "склад.qtb", "--field", "Товар:10", "--field", "Цена:8"}).status, 0);
    ASSERT_EQ(run({"add", "склад.qtb", "Гвозди", "125,50"}).status, 0);
    ASSERT_EQ(run({"add", "склад.qtb", "Лак", ""}).status, 0);
    const std::string db = dir.file("shop.db");
    {
        // The test closes its own handle in this block, so it holds no lock on the database when
        // qtb opens it.
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE other (x); INSERT INTO other VALUES (1), (2)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(h);
    }
    const Result added = run({"export", "склад.qtb", "shop.db"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(sqliteRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"),
              (std::vector<std::string>{"other", "склад"}));
    // The empty price of "Лак" is NULL, which sum passes over while count(*) counts the row: 125.5
    // and 2.
    EXPECT_EQ(sqliteRows(db, "SELECT sum(\"Цена\"), count(*) FROM \"склад\""), std::vector<std::string>{"125.5|2"});

    // The third record tells the outcomes apart: after the refused export the database still has 2
    // rows, after the replacing one 3 rows with the sum 125.5 + 0.1 = 125.6.
    ASSERT_EQ(run({"add", "склад.qtb", "Олифа", "0,10"}).status, 0);
    const Result again = run({"export", "склад.qtb", "shop.db"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "qtb export: В базе данных «shop.db» уже есть таблица «склад»: чтобы заменить её, задайте --replace.\n");
    EXPECT_EQ(sqliteRows(db, "SELECT count(*) FROM \"склад\""), std::vector<std::string>{"2"});

    const Result replaced = run({"export", "склад.qtb", "shop.db", "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(sqliteRows(db, "SELECT sum(\"Цена\"), count(*) FROM \"склад\""), std::vector<std::string>{"125.6|3"});
    // The rows 1 and 2 still add up to 3, so only the table of the same name was replaced.
    EXPECT_EQ(sqliteRows(db, "SELECT sum(x) FROM other"), std::vector<std::string>{"3"});
    EXPECT_EQ(run({"export", "склад.qtb", "t.csv", "--replace"}).status, 2);

    // The psql script drops the table first only when asked.
    const Result script = run({"export", "склад.qtb", "--format", "pgsql", "--replace"});
    // With a format and no target the script goes to standard output. The DROP comes after BEGIN,
    // so PostgreSQL undoes it with the rest if the transaction fails, and the former table is not
    // lost.
    ASSERT_EQ(script.status, 0);
    EXPECT_NE(script.out.find("BEGIN;\nDROP TABLE IF EXISTS \"склад\";\nCREATE TABLE"), std::string::npos) << script.out;
    EXPECT_EQ(run({"export", "склад.qtb", "--format", "pgsql"}).out.find("DROP"), std::string::npos);
}

// qtb import reads a workbook as the data view does: its first sheet, or
// the one --sheet names.
TEST_F(QtbCliTest, ImportReadsAWorkbooksSheet)
{
    ASSERT_EQ(run({"create", "склад.qtb", "--field", "Товар:10", "--field", "Цена:8", "--field", "Код:5"}).status, 0);
    ASSERT_EQ(run({"add", "склад.qtb", "Гвозди", "125,50", "0012"}).status, 0);
    ASSERT_EQ(run({"add", "склад.qtb", "Лак", "", "7"}).status, 0);
    ASSERT_EQ(run({"export", "склад.qtb", "out.xlsx"}).status, 0);
    const Result first = run({"import", "out.xlsx", "back.qtb"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Создана таблица «back.qtb»; записей: 2.\n");
    // No record is deleted here, so the numbers agree too and the listings can be compared whole.
    // "0012" has to come back with its zeros.
    EXPECT_EQ(run({"list", "back.qtb"}).out, run({"list", "склад.qtb"}).out);
    EXPECT_EQ(run({"import", "out.xlsx", "named.qtb", "--sheet", "Лист1"}).status, 0);
    const Result missing = run({"import", "out.xlsx", "none.qtb", "--sheet", "Цены"});
    EXPECT_EQ(missing.status, 1);
    // The message names the sheets that the workbook does have; "Лист1" is the one that export
    // wrote.
    EXPECT_EQ(missing.err, "qtb import: В книге «out.xlsx» нет листа «Цены»; листы в ней: «Лист1».\n");
    ASSERT_EQ(run({"export", "склад.qtb", "out.csv"}).status, 0);
    // A CSV file has no sheets, so --sheet with it is a usage fault.
    EXPECT_EQ(run({"import", "out.csv", "csv.qtb", "--sheet", "Лист1"}).status, 2);
}

TEST_F(QtbCliTest, ExportedTableImportsBackAsTheSameRecords)
{
    // sklad.qtb has a deleted record: the live ones go out, and a table made
    // from them with the same sizes holds the same records renumbered 1..n.
    ASSERT_EQ(run({"export", "sklad.qtb", "out.csv"}).status, 0);
    const std::string csv = TempDir::read(dir.file("out.csv"));
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(csv.find("1005;Олифа натуральная;230,75;"), std::string::npos) << csv;

    ASSERT_EQ(run({"import", "out.csv", "back.qtb", "--sizes", "6,30,10,5"}).status, 0);
    const std::string listed = run({"list", "sklad.qtb"}).out;
    std::string renumbered;
    for (const char* line : {"1001\tГвозди строительные 100 мм\t125,50\tкг\t1", "1002\tШурупы по дереву\t89,90\tуп\t2",
                                    "1003\tКраска белая ПФ-115\t410\tл\t3", "1005\tОлифа натуральная\t230,75\tл\t4"})
        renumbered += std::string(line) + "\n";
    // The header is the first line of the original listing with its line break; in the rows the
    // fourth live record has number 4 where sklad.qtb has 5.
    EXPECT_EQ(run({"list", "back.qtb"}).out, listed.substr(0, listed.find('\n') + 1) + renumbered);
    EXPECT_EQ(run({"check", "back.qtb"}).status, 0);

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case refused[] = {
        {{"import", "out.csv", "back.qtb"}, 1},                          // the table exists
        {{"import", "out.csv", "small.qtb", "--sizes", "2,30,10,5"}, 1}, // "1001" is longer than 2
        {{"import", "out.csv", "few.qtb", "--sizes", "6,30"}, 2},       // fewer sizes than columns
        {{"export", "sklad.qtb", "out.txt"}, 2},                         // neither CSV nor XLSX
    };
    for (const Case& c : refused) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_FALSE(r.err.empty()) << c.args[2];
    }
    // A refused import must leave no table, not even one with the rows that came before the value
    // that was too long.
    EXPECT_FALSE(std::filesystem::exists(dir.file("small.qtb")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("few.qtb")));
}

TEST_F(QtbCliTest, EveryReaderOfADamagedTableShowsWhatItReadAndFails)
{
    // Record 2's tag zeroed: the reader ends there, after record 1.
    TempDir::write(dir.file("bad.qtb"), std::string(Whole).replace(307 + Length, 4, std::string(4, '\0')));
    const std::string damage = "повреждён после записи № 1 (с байта 337 в нём нет записей)";
    struct Case {
        std::vector<std::string> args;
        std::string out; // what was read before the damage
    };
    // Each reading command gives what it read before the damage and still fails, so a script that
    // looks at the status does not take a short listing for a whole one. The end of the output is
    // compared, since info prints the fields first.
    for (const Case& c : std::vector<Case>{
             {{"list", "bad.qtb"}, "Name\tNote\t№ записи\nalpha\ta\t1\n"},
             {{"list", "bad.qtb", "--deleted"}, "Name\tNote\t№ записи\n"},
             {{"find", "bad.qtb", "Name", "a"}, "Name\tNote\t№ записи\nalpha\ta\t1\n"},
             {{"info", "bad.qtb"}, "Записей действующих: 1\nЗаписей удалённых: 0\nПоследний номер: 1\n"},
             {{"export", "bad.qtb", "out.csv"}, "Выгружено записей: 1.\n"},
         }) {
        const Result r = run(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
        EXPECT_EQ(r.err.rfind("qtb " + c.args[0] + ": Файл «bad.qtb» " + damage, 0), 0u) << r.err;
    }
    // The file with the records read so far is kept, although export exits with 1.
    EXPECT_NE(TempDir::read(dir.file("out.csv")).find("alpha"), std::string::npos);
}

// A big table is listed in pieces in parallel: every format, the deleted
// records and a damage anywhere give what one walk from the start gives.
TEST_F(QtbCliTest, ABigTableListsAsOneWalkWouldInEveryFormat)
{
    // With 30 bytes to a record this makes a table of about 9 MB.
    constexpr int Count = 300000;
    std::vector<std::vector<std::string>> records;
    std::set<int> deleted;
    for (int n = 1; n <= Count; ++n) {
        // Every fourth note holds a comma, which CSV has to quote, and every seventh record is
        // deleted, so both selections have rows all through the table. The two repeat out of step
        // and meet first at record 28.
        records.push_back({"r" + std::to_string(n), n % 4 == 0 ? "a,b" : "x"});
        if (n % 7 == 0)
            deleted.insert(n);
    }
    const std::string whole = tablefile::bytes(Goods, records, deleted);
    // What a listing of records 1..last (live or deleted ones) writes in a format.
    const auto expected = [&](const std::string& format, bool deletedOnly, int last) {
        // The expected text comes from one plain loop in the order of the numbers, so it does not
        // depend on how the program divides the table.
        std::string out = format == "json" ? "{\"fields\": [\"Name\", \"Note\", \"№ записи\"], \"records\": ["
                          : format == "csv" ? "Name,Note,№ записи\n"
                                            : "Name\tNote\t№ записи\n";
        // Set once a row is written: the JSON comma depends on whether a row came before, not on
        // the record number. With no rows at all the list closes on its first line.
        bool any = false;
        for (int n = 1; n <= last; ++n) {
            if ((deleted.count(n) != 0) != deletedOnly)
                continue;
            const std::string name = "r" + std::to_string(n), note = n % 4 == 0 ? "a,b" : "x";
            if (format == "json")
                out += std::string(any ? ",\n  " : "\n  ") + "{\"Name\": \"" + name + "\", \"Note\": \"" + note +
                       "\", \"№ записи\": \"" + std::to_string(n) + "\"}";
            else if (format == "csv")
                out += name + "," + (note == "a,b" ? "\"a,b\"" : note) + "," + std::to_string(n) + "\n";
            else
                out += name + "\t" + note + "\t" + std::to_string(n) + "\n";
            any = true;
        }
        if (format == "json")
            out += any ? "\n]}\n" : "]}\n";
        return out;
    };
    TempDir::write(dir.file("big.qtb"), whole);
    for (const std::string format : {"tsv", "csv", "json"}) {
        for (const bool deletedOnly : {false, true}) {
            std::vector<std::string> args{"list", "big.qtb", "--format", format};
            if (deletedOnly)
                args.push_back("--deleted");
            const Result r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
            // failure, and each can run to megabytes.
            EXPECT_TRUE(r.out == expected(format, deletedOnly, Count)) << format << " " << deletedOnly;
        }
    }
    // A tag zeroed in the second record, in the middle and in the last: the
    // listing ends after the record before it.
    for (const int bad : {2, Count / 2 + 3, Count - 1}) {
        SCOPED_TRACE(bad);
        // `bad` is 2, 150003 and 299999. For 150003 the offset is 307 + 150002 * 30 = 4500367, and
        // the listing ends after record 150002.
        const std::size_t at = 307 + static_cast<std::size_t>(bad - 1) * Length;
        TempDir::write(dir.file("bad.qtb"), std::string(whole).replace(at, 4, std::string(4, '\0')));
        for (const bool deletedOnly : {false, true}) {
            std::vector<std::string> args{"list", "bad.qtb"};
            if (deletedOnly)
                args.push_back("--deleted");
            const Result r = run(args);
            EXPECT_EQ(r.status, 1);
            // For bad = 2 the listing of deleted records is the header alone, since record 1 is
            // live.
            EXPECT_TRUE(r.out == expected("tsv", deletedOnly, bad - 1)) << deletedOnly;
            // The message gives the last good record and the offset from the start of the file,
            // wherever in the table the damage lies.
            EXPECT_EQ(r.err.rfind("qtb list: Файл «bad.qtb» повреждён после записи № " + std::to_string(bad - 1) +
                                      " (с байта " + std::to_string(at) + " в нём нет записей)",
                                  0),
                      0u)
                << r.err;
        }
    }
}

TEST_F(QtbCliTest, TheTailOfAnInterruptedAppendIsNoFaultNorAnObstacleToPack)
{
    // An append writes over the old end mark and goes on past it. What lies past it is the rest of
    // the new record and the new end mark, 27 + 3 = 30 bytes: the end of a table with four
    // records. Put after a table whose own end mark is whole, they make an append that was cut
    // before the old mark was overwritten.
    const std::string four = tablefile::bytes(Goods, {Three[0], Three[1], Three[2], {"delta", "d"}});
    const std::string tail = four.substr(four.size() - Length);
    // Record 2 is deleted so that pack has something to drop.
    const std::string withDeleted = tablefile::bytes(Goods, Three, {2});
    TempDir::write(dir.file("t.qtb"), withDeleted + tail);
    const Result c = run({"check", "t.qtb"});
    EXPECT_EQ(c.status, 0) << c.out;
    // The tail starts at 307 + 3 * 30 + 3 = 400. It is reported, yet the table counts as sound and
    // the status is 0.
    EXPECT_EQ(c.out, "смещение 400: хвост записи, оставленный прерванным добавлением (30 байт после метки конца); "
                     "следующая запись в таблицу его отрежет\n"
                     "Таблица исправна: записей действующих 2, удалённых 1.\n");
    const Result listed = run({"list", "t.qtb"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "Name\tNote\t№ записи\nalpha\ta\t1\ngamma\tc\t3\n");
    const Result packed = run({"pack", "t.qtb", "--yes"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    // The packed table equals one built afresh from records 1 and 3, so neither the deleted record
    // nor the tail is left in it; the backup keeps both.
    EXPECT_EQ(TempDir::read(dir.file("t.qtb")), tablefile::bytes(Goods, {Three[0], Three[2]}));
    EXPECT_EQ(TempDir::read(dir.file("t.qtb.bak")), withDeleted + tail);
}

// pack is given the name of a link and must work on the table behind it: the link stays a link,
// and the backup is named after real.qtb, not after link.qtb.
TEST_F(QtbCliTest, PackThroughALinkKeepsTheLinkAndATrueBackup)
{
    const std::string before = tablefile::bytes(Goods, Three, {2});
    TempDir::write(dir.file("real.qtb"), before);
    std::filesystem::create_symlink("real.qtb", dir.file("link.qtb"));
    // A backup left as a second name of the table by an earlier program does not block the pack.
    std::filesystem::create_hard_link(dir.file("real.qtb"), dir.file("real.qtb.bak"));
    // At this point real.qtb.bak is the table itself under a second name. Copying into it in place
    // would write over the table, so the backup has to become a file of its own.
    const Result r = run({"pack", "link.qtb", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Прежний файл сохранён как «real.qtb.bak»"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.qtb")));
    EXPECT_EQ(TempDir::read(dir.file("real.qtb")), tablefile::bytes(Goods, {Three[0], Three[2]}));
    EXPECT_EQ(TempDir::read(dir.file("real.qtb.bak")), before);
    // A count of 1 means that the backup no longer shares its contents with the table.
    EXPECT_EQ(std::filesystem::hard_link_count(dir.file("real.qtb.bak")), 1u);
    EXPECT_EQ(run({"add", "link.qtb", "delta", "d"}).status, 0);
    EXPECT_EQ(TempDir::read(dir.file("real.qtb.bak")), before) << "the backup is no name of the live table";
}

// Tries names that cannot be a table in each place where these commands take a file. Each run must
// end with the command's own message and status 1, not with a hang, a crash or a new file.
TEST_F(QtbCliTest, EveryNameAndFileThatIsNoTableGetsAMessage)
{
    const std::string folder = dir.path().string();
    std::filesystem::create_directory(dir.file("folder.qtb"));
    // A plain open of a named pipe for reading waits for a writer, and /dev/zero never ends, so a
    // command that went on to read one of them would not come back.
    ASSERT_EQ(::mkfifo(dir.file("fifo.qtb").c_str(), 0644), 0);
    // Both links point at themselves, so following them fails: loop.qtb as the last part of a
    // path, loopdir as a folder on the way.
    std::filesystem::create_symlink("loop.qtb", dir.file("loop.qtb"));
    std::filesystem::create_symlink("loopdir", dir.file("loopdir"));
    TempDir::write(dir.file("in.csv"), "Name;Note\nalpha;a\n");
    // A name of 304 characters is over the usual limit of 255. The path below is made of names of
    // 200, each within that limit, and fails by its whole length: 25 * 201 + 5 = 5030, over the
    // 4096 of Linux.
    const std::string longName = std::string(300, 'n') + ".qtb";
    std::string longPath;
    while (longPath.size() < 5000)
        longPath += std::string(200, 'd') + "/";
    longPath += "t.qtb";
    // Each name as a table to read, as a new table and as a file to import.
    for (const std::string& name : {std::string("folder.qtb"), std::string("fifo.qtb"), std::string("/dev/zero"),
                                    std::string("loop.qtb"), std::string("loopdir/t.qtb"), longName, longPath}) {
        SCOPED_TRACE(name.substr(0, 40));
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"list", name},
                 {"info", name},
                 {"check", name},
                 {"pack", name, "--yes"},
                 {"add", name, "x", "y"},
                 {"export", name, "out.csv"},
                 {"repair", name, "fixed.qtb"},
                 {"repair", "sklad.qtb", name},
                 {"convert", "staryi.qtb", name},
                 {"create", name, "--field", "A:5"},
                 {"import", "in.csv", name},
                 {"import", name, "new.qtb"},
             }) {
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << ": " << r.err;
            EXPECT_EQ(r.err.rfind("qtb " + args[0] + ": ", 0), 0u) << r.err;
            // The C++ runtime prints a line with this word when an exception is left uncaught.
            EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("fixed.qtb")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.qtb")));
    // The names were also given as targets, so what stood there must still be of the same kind.
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.qtb")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.qtb")));
}

// alter: the records stay as they were under the new structure; what would
// lose values or change other tables is asked for, and a cut is refused.
TEST_F(QtbCliTest, AlterChangesTheStructureKeepingEveryRecord)
{
    const std::string before = TempDir::read(dir.file("sklad.qtb"));
    const Result listed = run({"list", "sklad.qtb"});

    // The name in record 1 has 26 characters and does not fit into 5. The command refuses rather
    // than shorten it.
    const Result cut = run({"alter", "sklad.qtb", "--size", "Наименование=5"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "qtb alter: Запись № 1: значение поля «Наименование» длиннее 5 знаков!\n");
    const Result drop = run({"alter", "sklad.qtb", "--drop", "Цена"});
    EXPECT_EQ(drop.status, 1);
    EXPECT_NE(drop.err.find("--yes"), std::string::npos) << drop.err;
    // The key of postavki.qtb carries "Код товара" 6: it follows only when told.
    const Result key = run({"alter", "sklad.qtb", "--size", "Код товара=9"});
    EXPECT_EQ(key.status, 1);
    EXPECT_NE(key.err.find("postavki.qtb"), std::string::npos) << key.err;
    EXPECT_EQ(run({"alter", "sklad.qtb"}).status, 2);
    EXPECT_EQ(run({"alter", "sklad.qtb", "--size", "Вес=3"}).err, "qtb alter: Поля «Вес» в таблице нет!\n");
    // One comparison covers the five refusals above.
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb")), before);

    // Several changes go in one command: two fields are widened, one gets a new title and one is
    // added. The new size of the key field also changes postavki.qtb, which is why --yes is given.
    const Result changed = run({"alter", "sklad.qtb", "--size", "Наименование=40", "--title", "Ед. изм.=Единица",
                                "--add", "Склад:4", "--size", "Код товара=9", "--yes"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    // Five records are counted although four are live: the deleted one is carried over too.
    EXPECT_EQ(changed.out, "Структура таблицы «sklad.qtb» изменена: записей 5. Прежний файл сохранён как «sklad.qtb.bak».\n"
                           "Изменено поле ключа связанной таблицы «postavki.qtb».\n");
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb.bak")), before);
    // Every record lists as before, under the new titles and with the new field empty.
    std::string expected = listed.out;
    // The new field comes after the four old ones, so its title stands between the renamed fourth
    // title and the record number.
    expected.replace(expected.find("Ед. изм.\t"), std::string("Ед. изм.\t").size(), "Единица\tСклад\t");
    // Walks the rows after the header. Past the fourth tab stands the record number, and one more
    // tab before it makes the empty fifth value. After the last line break `at` equals the size
    // and the loop ends.
    for (std::size_t at = expected.find('\n') + 1; at < expected.size(); at = expected.find('\n', at) + 1) {
        std::size_t tab = at;
        for (int i = 0; i < 4; ++i)
            tab = expected.find('\t', tab) + 1;
        expected.insert(tab, "\t");
    }
    EXPECT_EQ(run({"list", "sklad.qtb"}).out, expected);
    Table child = Table::open(dir.file("postavki.qtb"), Table::Access::Read);
    // The child's first field must have the new size 9 with its title and its *PK mark kept, so
    // the whole descriptor is compared by its bytes.
    EXPECT_EQ(child.descriptor(0).bytes(), tablefile::field("\xCA\xEE\xE4 \xF2\xEE\xE2\xE0\xF0\xE0", 9, true, "*PK").bytes());
}

// An export never replaces a table (by its bytes, whatever its name, also
// through a link): exit 1 with the reason; standard output named as a file
// gets the data alone, a named pipe the same bytes as a file, and both stay.
TEST_F(QtbCliTest, ExportReplacesOnlyWhatIsNoTableAndWritesPipesStraight)
{
    // b.csv is a table under another extension and link.csv leads to one, so a check that went by
    // the name alone would let both be overwritten.
    const std::string table = TempDir::read(dir.file("postavki.qtb"));
    TempDir::write(dir.file("b.csv"), table);
    std::filesystem::create_symlink("postavki.qtb", dir.file("link.csv"));
    for (const std::string target : {"postavki.qtb", "b.csv", "link.csv"}) {
        const Result r = run({"export", "sklad.qtb", target, "--format", "csv"});
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.err, "qtb export: Файл «" + target +
                             "» — таблица QTB, выгрузка не заменяет таблиц: выберите другое имя.\n")
            << target;
        EXPECT_EQ(r.out, "") << target;
    }
    EXPECT_EQ(TempDir::read(dir.file("postavki.qtb")), table);
    EXPECT_EQ(TempDir::read(dir.file("b.csv")), table);

    ASSERT_EQ(run({"export", "sklad.qtb", "plain.csv"}).status, 0);
    const std::string csv = TempDir::read(dir.file("plain.csv"));
    const Result out = runShell(quote(MORVANE_QTB_BINARY) + " export sklad.qtb /dev/stdout --format csv | cat",
                                dir.path().string());
    EXPECT_EQ(out.status, 0);
    // Equal bytes mean that the line with the number of records was not mixed into the data.
    EXPECT_EQ(out.out, csv);
    EXPECT_EQ(out.err, "");

    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Opening a named pipe for writing waits for a reader, so cat is started first, in the
    // background. `wait` holds the shell until cat has written all of `got`, which is read right
    // after.
    const Result piped = runShell("cat pipe > got & " + quote(MORVANE_QTB_BINARY) +
                                      " export sklad.qtb pipe --format csv; wait",
                                  dir.path().string());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "Выгружено записей: 4.\n");
    EXPECT_EQ(TempDir::read(dir.file("got")), csv);
    struct stat st {};
    ::lstat(dir.file("pipe").c_str(), &st);
    // lstat looks at the name itself, so this shows that no plain file was put in the pipe's
    // place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// An edit cut short leaves its journal beside the table: `list` reads the
// table as it was before the edit and says so, writing nothing; the next
// `edit` rolls it back, says so, and writes as on the table before.
TEST_F(QtbCliTest, AWriteCutShortIsReadAsBeforeAndRolledBackByTheNextWriter)
{
    const std::string path = dir.file("sklad.qtb");
    const std::string before = TempDir::read(path);
    std::filesystem::copy_file(path, dir.file("copy.qtb"));
    {
        // Stopped once the journal is flushed, before the table is written;
        // then half of the new bytes reach the table, as a torn write leaves them.
        Table t = Table::open(path);
        // The layout of a record depends on which fields are in use and on their sizes, so it is
        // built from the open table's own descriptors.
        std::array<std::string, qtb::MaxFields> inUse, sizes;
        for (int k = 0; k < qtb::MaxFields; ++k) {
            inUse[k] = t.descriptor(k).InUse;
            sizes[k] = t.descriptor(k).Size;
        }
        // The write is made to throw part way, which stands for a crash and leaves the journal
        // behind. The setting belongs to the class and not to this table, so it is changed back to
        // -1 right after the throw.
        FileStream::stopAfter(4);
        EXPECT_THROW(t.change(RecordLayout::build(inUse, sizes), 1, {"9999", "Torn", "1", "x"}), FileStream::Stopped);
        FileStream::stopAfter(-1);
    }
    TableJournal::Contents c;
    ASSERT_EQ(TableJournal::decode(TempDir::read(dir.file("sklad.qtb-journal")), c), TableJournal::Parsed::Valid);
    std::string torn = before;
    const TableJournal::Range& r = c.ranges.front();
    // Half of the new bytes go in at the offset the journal gives, so the file is now neither the
    // old table nor the new one.
    torn.replace(static_cast<std::size_t>(r.offset), r.after.size() / 2, r.after.substr(0, r.after.size() / 2));
    TempDir::write(path, torn);
    const std::string journal = TempDir::read(dir.file("sklad.qtb-journal"));

    const Result listed = run({"list", "sklad.qtb"});
    EXPECT_EQ(listed.status, 0);
    // copy.qtb was taken before the write was cut short, so its listing is what the table showed
    // then.
    EXPECT_EQ(listed.out, run({"list", "copy.qtb"}).out);
    EXPECT_EQ(listed.err, "qtb: Сохранение в таблицу «sklad.qtb» было прервано: таблица показана такой, какой была до "
                          "него (по журналу «sklad.qtb-journal»).\n");
    EXPECT_EQ(TempDir::read(path), torn);
    EXPECT_EQ(TempDir::read(dir.file("sklad.qtb-journal")), journal);

    const Result edited = run({"edit", "sklad.qtb", "2", "1002", "Шуруп", "3", "шт"});
    EXPECT_EQ(edited.status, 0);
    EXPECT_EQ(edited.err, "qtb: Сохранение в таблицу «sklad.qtb» было прервано: таблица возвращена к тому, какой была "
                          "до него (по журналу «sklad.qtb-journal»).\n");
    // The same edit on the untouched copy gives no message, and both files must end up equal byte
    // for byte, so nothing of the torn write is left under the new one.
    EXPECT_EQ(run({"edit", "copy.qtb", "2", "1002", "Шуруп", "3", "шт"}).err, "");
    EXPECT_EQ(TempDir::read(path), TempDir::read(dir.file("copy.qtb")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("sklad.qtb-journal")));
}
