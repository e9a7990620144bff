// A change of a table's structure: every record keeps its number, its values
// and its deleted mark; a narrowing that would cut a value, and every entry
// the new-table rules refuse, write nothing; the child tables keyed on a
// changed field change with it, all or none.
#include "StoreError.h"
#include "Table.h"
#include "TableAlteration.h"
#include "TableFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace morvane;
using tablefile::field;

namespace {
// Base table for most tests: a record takes 10 + 5 + 15 = 30 bytes. The longest name has 5
// characters and the longest note 3, which decides how far a field can be narrowed.
const Header Goods = tablefile::header({field("Name", 10), field("Note", 5)});
const std::vector<std::vector<std::string>> Records{{"alpha", "a"}, {"beta", "bb"}, {"gamma", "ccc"}};
// Record numbers, counted from 1: this is "beta".
const std::set<int> Deleted{2};

// One change and the table it should give. The records list values only for the fields in use
// afterwards, so dropping a field shortens each list and adding one appends an empty value.
struct Case {
    const char* name;
    std::function<void(NewTable&)> change;
    Header after;
    std::vector<std::vector<std::string>> records;
};
} // namespace

TEST(TableAlteration, EachChangeRewritesEveryRecordWithItsNumberValuesAndMark)
{
    const std::vector<Case> cases{
        {"widen", [](NewTable& e) { e.Sizes[0] = "14"; }, tablefile::header({field("Name", 14), field("Note", 5)}),
         Records},
        {"narrow to the longest value", [](NewTable& e) { e.Sizes[0] = "5"; },
         tablefile::header({field("Name", 5), field("Note", 5)}), Records},
        {"rename", [](NewTable& e) { e.Titles[1] = "Remark"; },
         tablefile::header({field("Name", 10), field("Remark", 5)}), Records},
        {"add a field", [](NewTable& e) {
             e.Used[2] = true;
             e.Titles[2] = "Price";
             e.Sizes[2] = "7";
         },
         tablefile::header({field("Name", 10), field("Note", 5), field("Price", 7)}),
         {{"alpha", "a", ""}, {"beta", "bb", ""}, {"gamma", "ccc", ""}}},
        {"drop a field", [](NewTable& e) { e.Used[1] = false; },
         tablefile::header({field("Name", 10), field("Note", 5, false)}), {{"alpha"}, {"beta"}, {"gamma"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("t.qtb");
        const std::string before = tablefile::bytes(Goods, Records, Deleted);
        TempDir::write(path, before);
        // Starts from the entries that describe the table as it is, so a case states only what it
        // changes.
        NewTable wanted = entriesOf(Goods);
        c.change(wanted);
        const AlterOutcome out = alterTable(path, Goods, wanted, false);
        ASSERT_EQ(out.refusal, "");
        // The deleted record is counted too, as it is rewritten like the others.
        EXPECT_EQ(out.records, 3);
        Header expected = c.after;
        // Descriptors that are not in use are expected to stay as the source table had them. The
        // loop starts at the third field, so the dropped second one is still compared with the
        // case's own header: title and size kept, flag off. The added third field is in use and is
        // left alone.
        for (int k = 2; k < qtb::MaxFields; ++k)
            if (expected[k].InUse == "0")
                expected[k] = Goods[k];
        // Compares the whole file, so a changed number, a lost mark or a shifted value fails here.
        EXPECT_EQ(TempDir::read(path), tablefile::bytes(expected, c.records, Deleted));
        // The earlier file is kept whole beside the table, and nothing else is left.
        EXPECT_EQ(TempDir::read(path + ".bak"), before);
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"t.qtb", "t.qtb.bak"}));
    }
}

TEST(TableAlteration, AnEmptyTableKeepsItsPlaceholder)
{
    TempDir dir;
    const std::string path = dir.file("t.qtb");
    TempDir::write(path, tablefile::bytes(Goods, {}));
    NewTable wanted = entriesOf(Goods);
    // Only the descriptor may change. The placeholder numbered 0 must not be taken for a record
    // and widened.
    wanted.Sizes[1] = "9";
    ASSERT_EQ(alterTable(path, Goods, wanted, false).refusal, "");
    EXPECT_EQ(TempDir::read(path), tablefile::bytes(tablefile::header({field("Name", 10), field("Note", 9)}), {}));
}

TEST(TableAlteration, RefusalsWriteNothing)
{
    struct Refused {
        const char* name;
        std::function<void(NewTable&)> change;
        std::string refusal;
    };
    // The record named is the first that does not fit: with notes cut to 1, "a" fits and "bb" in
    // record 2 does not, so "ccc" in record 3 is not reached. The length limit counts the whole
    // record: 10 + 1000 + 15 = 1025 bytes, one too many.
    const std::vector<Refused> cases{
        // Record 2 is deleted and still counts: it can be recalled with its value.
        {"a narrowing that cuts a deleted record", [](NewTable& e) { e.Sizes[1] = "1"; },
         "Запись № 2: значение поля «Note» длиннее 1 знаков!"},
        {"a narrowing that cuts", [](NewTable& e) { e.Sizes[0] = "4"; },
         "Запись № 1: значение поля «Name» длиннее 4 знаков!"},
        {"field 1 beyond its limit", [](NewTable& e) { e.Sizes[0] = "71"; }, "Длина поля 1 не задана или больше 70!"},
        {"a record beyond 1024 bytes", [](NewTable& e) { e.Sizes[1] = "1000"; },
         "Запись такой таблицы заняла бы 1025 байт, а допустимо не больше 1024: уменьшите длины полей!"},
        {"a size that is no number", [](NewTable& e) { e.Sizes[1] = "x"; },
         "Длина поля «Note» не является целым числом!"},
        {"a blank title", [](NewTable& e) { e.Titles[1] = " "; }, "Заголовок поля 2 не задан!"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("t.qtb");
        const std::string before = tablefile::bytes(Goods, Records, Deleted);
        TempDir::write(path, before);
        NewTable wanted = entriesOf(Goods);
        c.change(wanted);
        // A refused entry comes back as text in the outcome; a file that cannot be taken throws
        // StoreError, as the test with a holder shows.
        EXPECT_EQ(alterTable(path, Goods, wanted, false).refusal, c.refusal);
        EXPECT_EQ(TempDir::read(path), before);
        // No .bak either: the earlier file is set aside only for a change that goes through.
        EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"t.qtb"});
    }
}

TEST(TableAlteration, ATableHeldByAnotherProgramIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("t.qtb");
    const std::string before = tablefile::bytes(Goods, Records);
    TempDir::write(path, before);
    // Keeps the file held until the end of the test. The widening itself would be accepted, so the
    // holder is the only obstacle.
    Table holder = Table::open(path);
    NewTable wanted = entriesOf(Goods);
    wanted.Sizes[0] = "20";
    EXPECT_THROW(alterTable(path, Goods, wanted, false), StoreError);
    EXPECT_EQ(TempDir::read(path), before);
}

TEST(TableAlteration, ChildTablesKeyedOnAChangedFieldFollowAllOrNone)
{
    // The child's first field is marked *PK and has the title and size of the parent's Code. The
    // stranger differs only in the size, 5 instead of 6, and that is enough to leave it out.
    const Header parent = tablefile::header({field("Code", 6), field("Name", 10)});
    const Header child = tablefile::header({field("Code", 6, true, "*PK"), field("Qty", 4)});
    const Header stranger = tablefile::header({field("Code", 5, true, "*PK"), field("Qty", 4)});
    TempDir dir;
    TempDir::write(dir.file("p.qtb"), tablefile::bytes(parent, {{"A1", "first"}, {"B22", "second"}}));
    // "B2222" is in no parent record. With 5 characters it is the one value that a key of 3 would
    // cut, as "A1" and "B22" fit in both tables.
    TempDir::write(dir.file("c.qtb"), tablefile::bytes(child, {{"A1", "1"}, {"B22", "2"}, {"B2222", "3"}}));
    // Keyed on a field of another size: not a child of this field.
    TempDir::write(dir.file("s.qtb"), tablefile::bytes(stranger, {{"A1", "9"}}));

    // A narrowing that fits the parent but cuts a child's key changes neither.
    NewTable narrower = entriesOf(parent);
    narrower.Sizes[0] = "3";
    // The children are found by the parent's structure before the change, as their keys still
    // carry the old title and size.
    EXPECT_EQ(childrenFollowing(dir.file("p.qtb"), parent, narrower), std::vector<std::string>{dir.file("c.qtb")});
    EXPECT_EQ(alterTable(dir.file("p.qtb"), parent, narrower, true).refusal,
              "Запись № 3: значение поля «Code» длиннее 3 знаков в связанной таблице «c.qtb»!");
    EXPECT_EQ(TempDir::read(dir.file("c.qtb")), tablefile::bytes(child, {{"A1", "1"}, {"B22", "2"}, {"B2222", "3"}}));
    // The parent fits and could have been written before the child was looked at, so the folder
    // must show no .bak and no temporary file.
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"c.qtb", "p.qtb", "s.qtb"}));

    // A widening and a new title carry into the child's key.
    NewTable wider = entriesOf(parent);
    wider.Sizes[0] = "8";
    wider.Titles[0] = "Article";
    const AlterOutcome out = alterTable(dir.file("p.qtb"), parent, wider, true);
    ASSERT_EQ(out.refusal, "");
    EXPECT_EQ(out.children, std::vector<std::string>{dir.file("c.qtb")});
    EXPECT_EQ(TempDir::read(dir.file("p.qtb")),
              tablefile::bytes(tablefile::header({field("Article", 8), field("Name", 10)}), {{"A1", "first"}, {"B22", "second"}}));
    // The key takes the new title and size but keeps its *PK mark, and Qty stays as it was.
    // "B2222" is carried over although no parent record has it.
    EXPECT_EQ(TempDir::read(dir.file("c.qtb")),
              tablefile::bytes(tablefile::header({field("Article", 8, true, "*PK"), field("Qty", 4)}),
                               {{"A1", "1"}, {"B22", "2"}, {"B2222", "3"}}));
    EXPECT_EQ(TempDir::read(dir.file("s.qtb")), tablefile::bytes(stranger, {{"A1", "9"}}));

    // A child held by another program refuses the whole change, after the
    // parent was already rewritten beside: no table changes, nothing is left.
    const std::vector<std::string> names = dir.fileNames();
    const std::string parentNow = TempDir::read(dir.file("p.qtb")), childNow = TempDir::read(dir.file("c.qtb"));
    Header parentHeader;
    // The header is read again because `parent` no longer describes the file: its first field is
    // now Article, 8 wide.
    ASSERT_EQ(readHeader(dir.file("p.qtb"), parentHeader), "");
    NewTable widest = entriesOf(parentHeader);
    // Changes the key's size once more, so the child has to be rewritten as well and its holder
    // gets in the way.
    widest.Sizes[0] = "9";
    {
        Table holder = Table::open(dir.file("c.qtb"));
        EXPECT_THROW(alterTable(dir.file("p.qtb"), parentHeader, widest, true), StoreError);
    }
    EXPECT_EQ(dir.fileNames(), names);
    EXPECT_EQ(TempDir::read(dir.file("p.qtb")), parentNow);
    EXPECT_EQ(TempDir::read(dir.file("c.qtb")), childNow);
}

TEST(TableAlteration, ARequestByTitleNamesWhatItCannotDo)
{
    struct Request {
        const char* name;
        AlterRequest request;
        std::string refusal;
    };
    AlterRequest full;
    // Goods uses two fields, so F3 to F8 fill the six free places and F9 is the one refused.
    for (int k = 3; k <= 8; ++k)
        full.Adds.push_back({"F" + std::to_string(k), "2"});
    full.Adds.push_back({"F9", "2"});
    // A request lists, in this order, new sizes by title, new titles by old title, fields to add
    // with their sizes, and titles to drop. Only the entries in memory are worked on; no file is
    // involved.
    const std::vector<Request> cases{
        {"no such field", {{{"Price", "5"}}, {}, {}, {}}, "Поля «Price» в таблице нет!"},
        {"drop field 1", {{}, {}, {}, {"Name"}}, "Поле 1 («Name») удалить нельзя: оно есть в каждой таблице."},
        {"add one already there", {{}, {}, {{"Note", "3"}}, {}}, "Поле «Note» в таблице уже есть!"},
        {"add beyond eight", full, "Свободных полей нет: в таблице уже 8 полей."},
    };
    for (const Request& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh entries for each case, so what an earlier request changed before it was refused
        // cannot carry over.
        NewTable entries = entriesOf(Goods);
        EXPECT_EQ(applyRequest(c.request, entries), c.refusal);
    }
    // Everything at once, each title naming a field as the table has it; the
    // drop comes first, so the added field takes the place let go.
    NewTable entries = entriesOf(Goods);
    // Dropping "Note" frees the second place and "Price" moves in there, not into the third. The
    // new size and the new title both name the field "Name", so the renaming must not hide it from
    // the resizing.
    ASSERT_EQ(applyRequest({{{"Name", "12"}}, {{"Name", "Title"}}, {{"Price", "7"}}, {"Note"}}, entries), "");
    EXPECT_EQ(entries.Titles[0], "Title");
    EXPECT_EQ(entries.Sizes[0], "12");
    EXPECT_TRUE(entries.Used[1]);
    EXPECT_EQ(entries.Titles[1], "Price");
    EXPECT_EQ(entries.Sizes[1], "7");
    // The third place would be in use had the addition run before the drop.
    EXPECT_FALSE(entries.Used[2]);
}
