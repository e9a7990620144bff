/*
 * Checks the model behind the new-table dialog and the file made from it. Most tests start from a
 * freshly reset dialog, change a field or two and compare the refusal text, where an empty string
 * means accepted. The header tests compare the bytes built from the typed texts. The fixture tests
 * hand such a header to NewTable::create and then look at both the file on disk and the main slot
 * of the Workspace.
 */
#include "NewTable.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "TempDir.h"
#include "Text.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace morvane;

namespace {
// The dialog right after a reset: "Заголовок N" and "20" everywhere, only field 1 in use.
NewTable defaults()
{
    // No Used flag is set here, so field 1 being ticked comes from the initial state of NewTable
    // itself.
    NewTable t;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        // Arrays count from 0 while titles and messages count from 1, so Titles[4] belongs to
        // "поля 5" in the expected texts.
        t.Titles[k] = "Заголовок " + std::to_string(k + 1);
        t.Sizes[k] = "20";
    }
    return t;
}

// Field 1 has one text for zero, negative and above 70. Later fields have no such upper limit: a
// size of 939 in field 6 is accepted as long as the whole record fits.
const std::string FirstSize = "Длина поля 1 не задана или больше 70!";
} // namespace

struct RefusalCase {
    const char* what;
    std::function<void(NewTable&)> change;
    std::string expected; // empty: accepted
};

TEST(NewTableTest, FieldChecksRefuseInTheirOrder)
{
    // Several cases break two rules at once to pin which refusal wins: a field's title before its
    // size, a lower field before a higher one, and the record length after the field checks.
    const std::vector<RefusalCase> cases = {
        {"defaults", [](NewTable&) {}, ""},
        {"title 1 blank", [](NewTable& t) { t.Titles[0] = "   "; }, "Заголовок поля 1 не задан!"},
        {"title 1 checked before size 1", [](NewTable& t) { t.Titles[0] = ""; t.Sizes[0] = "0"; },
         "Заголовок поля 1 не задан!"},
        {"size 1 zero", [](NewTable& t) { t.Sizes[0] = "0"; }, FirstSize},
        // A zero byte in a title would end its descriptor for every reader.
        {"zero byte in title 1", [](NewTable& t) { t.Titles[0] = std::string("a\0b", 3); },
         "Заголовок поля 1 содержит нулевой байт: такой таблицы не прочитать!"},
        {"zero byte in an unticked title", [](NewTable& t) { t.Titles[3] = std::string("\0", 1); }, ""},
        {"size 1 zero with blanks", [](NewTable& t) { t.Sizes[0] = " 0  "; }, FirstSize},
        {"size 1 above 70", [](NewTable& t) { t.Sizes[0] = "71"; }, FirstSize},
        {"size 1 of 70", [](NewTable& t) { t.Sizes[0] = "70"; }, ""},
        {"size 1 of 1", [](NewTable& t) { t.Sizes[0] = "1"; }, ""},
        {"size 1 run of zeros", [](NewTable& t) { t.Sizes[0] = "00"; }, FirstSize},
        {"size 1 negative", [](NewTable& t) { t.Sizes[0] = "-5"; }, FirstSize},
        {"a picked key of 80", [](NewTable& t) { t.Sizes[0] = "80  "; }, FirstSize},
        {"unticked field never examined",
         [](NewTable& t) {
             // Fields 2 and 8 are not ticked, so blank titles, a zero size and even letters in a
             // size must all pass.
             t.Titles[1] = "";
             t.Sizes[1] = "0";
             t.Titles[7] = " ";
             t.Sizes[7] = "xx";
         },
         ""},
        {"field 2 title", [](NewTable& t) { t.Used[1] = true; t.Titles[1] = " "; t.Sizes[1] = "0"; },
         "Заголовок поля 2 не задан!"},
        {"field 2 size zero", [](NewTable& t) { t.Used[1] = true; t.Sizes[1] = "0"; }, "Длина поля 2 не задана!"},
        {"field 5 size empty", [](NewTable& t) { t.Used[4] = true; t.Sizes[4] = "  "; }, "Длина поля 5 не задана!"},
        {"field 6 title", [](NewTable& t) { t.Used[5] = true; t.Titles[5] = ""; }, "Заголовок поля 6 не задан!"},
        {"field 6 size letters", [](NewTable& t) { t.Used[5] = true; t.Sizes[5] = "ab"; }, "Длина поля 6 не задана!"},
        {"field 7 size run of zeros", [](NewTable& t) { t.Used[6] = true; t.Sizes[6] = "000"; },
         "Длина поля 7 не задана!"},
        {"field 8 size negative", [](NewTable& t) { t.Used[7] = true; t.Sizes[7] = "-1"; }, "Длина поля 8 не задана!"},
        {"fields in order: 7 before 8",
         [](NewTable& t) {
             t.Used[6] = t.Used[7] = true;
             t.Sizes[6] = "0";
             t.Titles[7] = "";
         },
         "Длина поля 7 не задана!"},
        {"record of exactly 1024 bytes", [](NewTable& t) { t.Sizes[0] = "70"; t.Used[5] = true; t.Sizes[5] = "939"; },
         ""},
        {"record of 1025 bytes", [](NewTable& t) { t.Sizes[0] = "70"; t.Used[5] = true; t.Sizes[5] = "940"; },
         "Запись такой таблицы заняла бы 1025 байт, а допустимо не больше 1024: уменьшите длины полей!"},
        {"an unused field's size does not count", [](NewTable& t) { t.Sizes[5] = "9999"; }, ""},
        {"record length after the field checks",
         [](NewTable& t) {
             // Size 9999 alone would make the record too long, yet the blank title of field 7 is
             // reported, because the lengths are judged after the ticked fields have passed.
             t.Used[5] = t.Used[6] = true;
             t.Sizes[5] = "9999";
             t.Titles[6] = "";
         },
         "Заголовок поля 7 не задан!"},
    };
    // A record takes 15 bytes besides its fields: a 4-byte mark, "*NZ" and an 8-byte number. So 70
    // + 939 + 15 = 1024 is accepted, and 940 gives the refused 1025.
    for (const auto& c : cases) {
        NewTable t = defaults();
        c.change(t);
        EXPECT_EQ(t.fieldsRefusal(), c.expected) << c.what;
    }
}

TEST(NewTableTest, SizeOfFieldOneThatIsNoNumberIsAnErrorNamingTheField)
{
    // For field 1 a text that is no number throws, while letters in the size of field 6 are
    // refused as "не задана". The message quotes the text trimmed, so " ab " appears as «ab».
    const std::pair<std::string, std::string> cases[] = {
        {"", "Длина поля 1 («») не является целым числом."},
        {"  ", "Длина поля 1 («») не является целым числом."},
        {"2x", "Длина поля 1 («2x») не является целым числом."},
        {"--", "Длина поля 1 («--») не является целым числом."},
        {" ab ", "Длина поля 1 («ab») не является целым числом."},
        {"\xE0\xE1", "Длина поля 1 («аб») не является целым числом."}, // Windows-1251 «аб»
    };
    for (const auto& [size, message] : cases) {
        NewTable t = defaults();
        t.Sizes[0] = size;
        try {
            t.fieldsRefusal();
            // ADD_FAILURE does not leave the test, so the remaining sizes are still tried.
            ADD_FAILURE() << "accepted size «" << size << "»";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Number) << size;
            EXPECT_EQ(std::string(e.what()), message) << size;
        }
    }
}

TEST(NewTableTest, NameMustBeABareFileName)
{
    EXPECT_EQ(NewTable::nameRefusal("sklad"), "");
    EXPECT_EQ(NewTable::nameRefusal("  sklad 2 "), "");
    EXPECT_EQ(NewTable::nameRefusal(".."), "");
    EXPECT_NE(NewTable::nameRefusal("../sklad"), "");
    EXPECT_NE(NewTable::nameRefusal("/tmp/sklad"), "");
    // The explicit length 6 keeps the zero byte and the letters after it; without it the string
    // would end at "sk" and be a valid name.
    EXPECT_NE(NewTable::nameRefusal(std::string("sk\0lad", 6)), "");
}

TEST(NewTableTest, HeaderHoldsTheTextsAsTyped)
{
    NewTable t = defaults();
    t.Used[1] = true;
    t.Titles[0] = " Имя ";
    t.Sizes[0] = "7 ";
    t.Titles[2] = "";      // unused: written as it stands
    t.Sizes[2] = "0";
    const Header h = t.header();
    // A field descriptor is 38 bytes: the 4-byte mark, the title padded to 30 and the size padded
    // to 4. Blanks typed around the title stay in it.
    EXPECT_EQ(h[0].bytes(), "*PL1" + fitWidth(" Имя ", 30) + "7   ");
    EXPECT_EQ(h[1].bytes(), "*PL1" + fitWidth("Заголовок 2", 30) + "20  ");
    EXPECT_EQ(h[2].bytes(), "*PL0" + std::string(30, ' ') + "0   ");
    for (int k = 3; k < 8; ++k)
        EXPECT_EQ(h[k].bytes().substr(0, 4), "*PL0") << k;

    // Key turns "L" into "K" in the mark of field 1 alone; field 2 keeps "*PL1" although it is in
    // use.
    t.Key = true;
    EXPECT_EQ(t.header()[0].bytes().substr(0, 4), "*PK1");
    EXPECT_EQ(t.header()[1].bytes().substr(0, 4), "*PL1");
}

class NewTableFileTest : public ::testing::Test {
protected:
    TempDir dir;
    Workspace ws;
    std::string path = dir.file("new.qtb");
};

TEST_F(NewTableFileTest, CreatesTheTableAsTheMainStream)
{
    // The main slot already holds another file here, so create has to replace an open stream and
    // not just fill an empty slot.
    ws.openStream(Workspace::Slot::Main, [&] {
        TempDir::write(dir.file("parent.qtb"), "x");
        return dir.file("parent.qtb");
    }());
    NewTable t = defaults();
    t.Used[1] = true;
    NewTable::create(ws, path, t.header());

    ASSERT_TRUE(ws.MainTable.StreamOpen());
    EXPECT_EQ(ws.MainTable.stream().path(), path);
    // The whole new file is 321 bytes: 3 for "*SN", 8 descriptors of 38, and 14 for the
    // placeholder "*NZ0       " with the closing "*SE".
    std::string expected = "*SN";
    for (int k = 0; k < 8; ++k)
        expected += (k < 2 ? "*PL1" : "*PL0") + fitWidth("Заголовок " + std::to_string(k + 1), 30) + "20  ";
    expected += "*NZ0       *SE";
    // Test sources are UTF-8; the file holds the same bytes the header was given.
    EXPECT_EQ(TempDir::read(path), expected);
    EXPECT_TRUE(QtbFile::isEmpty(ws.MainTable.stream()));
}

TEST_F(NewTableFileTest, FullDiskLeavesNoFileBehind)
{
    {
        // 100 bytes is less than the 321 a new table needs, so the write fails partway. The inner
        // block lifts the limit before the checks below run.
        const FileSizeLimit limit(100);
        EXPECT_THROW(NewTable::create(ws, path, defaults().header()), StoreError);
    }

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(ws.MainTable.StreamOpen());
    EXPECT_FALSE(ws.MainTable.File.has_value());
}

TEST_F(NewTableFileTest, FileThatCannotBeCreatedIsAnError)
{
    EXPECT_THROW(NewTable::create(ws, dir.file("no-such-folder/new.qtb"), defaults().header()), StoreError);
    EXPECT_FALSE(ws.MainTable.StreamOpen());
}
