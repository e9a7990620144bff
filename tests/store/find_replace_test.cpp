// «Заменить все» in the store: which records a replacement plans and with
// what, the first refusal naming its record with nothing written, and the
// write itself: every change in one write, one journal entry, undone as one.
#include "FindReplace.h"
#include "GridRows.h"
#include "OperationsFixture.h"
#include "RecordCommands.h"
#include "TableBuilder.h"
#include "TableBytes.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace morvane;

namespace {
std::string cp(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(utf8ToCp1251(utf8, out)) << utf8;
    return out;
}

Header goodsHeader()
{
    return tablefile::header({tablefile::field(cp("Наименование"), 16), tablefile::field(cp("Цена"), 6)});
}

// Names in several cases, «ё» among them, and one empty value.
std::vector<std::vector<std::string>> goods()
{
    return {{cp("Ёлка зелёная"), "100"},   {cp("ель"), "20"},  {cp("Молоко"), "80"},
            {cp("молоко топлёное"), "95"}, {"", "5"},          {cp("МОЛОКО"), "81"},
            {cp("Кефир"), "60"}};
}

struct Entry {
    std::vector<RecordCommands::Change> changes;
    ListingPlace before;
};
} // namespace

class FindReplaceTest : public OperationsFixture {
protected:
    RecordCommands rc{ws, view, ops, [this](const std::string& m) { shown.push_back(m); }};
    std::vector<Entry> journal;
    std::string path;

    void SetUp() override
    {
        path = writeTable("tovary.qtb", goodsHeader(), goods());
        openMain(path);
        showAll(ws, ops);
        rc.setJournal([this](const std::vector<RecordCommands::Change>& c) {
            journal.push_back({c, placeShown(ws, view)});
        });
    }

    ReplaceRequest request(const std::string& find, const std::string& with, bool whole = false, bool matchCase = false,
                           int column = 0)
    {
        return {column, find, with, whole, matchCase};
    }
};

TEST_F(FindReplaceTest, PlansEveryMatchOrRefusesTheFirstRecordItDoesNotFitAndWritesAsOne)
{
    const std::string before = TempDir::read(path);
    struct Case {
        const char* what;
        ReplaceRequest asked;
        std::vector<std::pair<long long, std::string>> changed; // record, new value (UTF-8)
        std::string refusal;                                    // UTF-8
    };
    const Case cases[] = {
        {"part of a value, case aside", request("молоко", "кефир"),
         {{3, "кефир"}, {4, "кефир топлёное"}, {6, "кефир"}}, ""},
        {"part of a value, case kept", request("молоко", "кефир", false, true), {{4, "кефир топлёное"}}, ""},
        {"the whole value, case aside", request(" молоко ", "Сливки", true), {{3, "Сливки"}, {6, "Сливки"}}, ""},
        {"the whole value, case kept", request("МОЛОКО", "Сливки", true, true), {{6, "Сливки"}}, ""},
        // Every place of the text; «ё» and «Ё» are «е» when case is aside.
        {"Cyrillic case and «ё»", request("Е", "э"),
         {{1, "элка зэлэная"}, {2, "эль"}, {4, "молоко топлэноэ"}, {7, "Кэфир"}}, ""},
        {"«ё» kept when case is", request("ё", "е", false, true), {{1, "Ёлка зеленая"}, {4, "молоко топленое"}}, ""},
        {"an empty value, as a whole", request("", "нет", true), {{5, "нет"}}, ""},
        {"another column", request("8", "9", false, false, 1), {{3, "90"}, {6, "91"}}, ""},
        {"a value that stays as it was is no change", request("ель", "ель", true), {}, ""},
        // «Молоко» fits doubled; «молоко топлёное» would be 20 characters in 16.
        {"too long: the first that does not fit", request("о", "оо"), {},
         "Запись № 4: Значение поля «Наименование» длиннее 16 знаков! Ничего не заменено."},
        {"a character Windows-1251 has not", request("кефир", "кефир ☕"), {},
         "Запись № 7: В поле «Наименование» есть символ «☕», которого нет в кодировке Windows-1251! Ничего не "
         "заменено."},
        {"a text to find no table can hold", request("☕", "x"), {},
         "В искомом тексте есть знак «☕», которого не может быть в таблице!"},
        {"nothing to find in a value", request("", "x"), {}, "Не задан текст, который искать!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, c.asked);
        EXPECT_EQ(plan.Refusal, c.refusal);
        std::vector<std::pair<long long, std::string>> planned;
        for (std::size_t i = 0; i < plan.size(); ++i)
            planned.emplace_back(plan.Numbers[i], cp1251ToUtf8(plan.after(i)));
        EXPECT_EQ(planned, c.changed);

        // Written: exactly the planned values, in one journal entry; a
        // refusal is said as planned and writes nothing.
        journal.clear();
        const std::optional<long long> written = rc.Replace(plan);
        std::vector<std::vector<std::string>> expected = goods();
        for (const auto& [n, value] : c.changed)
            expected[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(c.asked.Column)] = cp(value);
        EXPECT_EQ(TempDir::read(path), tablefile::bytes(goodsHeader(), expected));
        if (c.refusal.empty()) {
            ASSERT_TRUE(written);
            EXPECT_EQ(*written, static_cast<long long>(c.changed.size()));
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(shown, std::vector<std::string>{plan.Refusal});
        }
        shown.clear();
        ASSERT_EQ(journal.size(), c.changed.empty() ? 0u : 1u);
        if (!journal.empty()) {
            // The grid shows the new values, and the undo puts back every byte.
            EXPECT_EQ(column(view.Grid1, c.asked.Column)[static_cast<std::size_t>(c.changed[0].first - 1)],
                      cp(c.changed[0].second));
            ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
            EXPECT_EQ(TempDir::read(path), before);
        }
    }
}

TEST_F(FindReplaceTest, OnlyTheRowsShownAreReplacedAndFindNextGoesRoundThem)
{
    view.Grid1.setFilter(cp("топл"));
    view.Grid1.applyRowView();
    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("молоко", "кефир"));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan.Numbers[0], 4);
    ASSERT_EQ(rc.Replace(plan), 1);
    std::vector<std::vector<std::string>> expected = goods();
    expected[3][0] = cp("кефир топлёное");
    EXPECT_EQ(TempDir::read(path), tablefile::bytes(goodsHeader(), expected));

    view.Grid1.setFilter("");
    view.Grid1.applyRowView();
    std::string refusal;
    const std::optional<ValueReplace> milk = ValueReplace::from(request("молоко", ""), refusal);
    ASSERT_TRUE(milk);
    EXPECT_EQ(nextMatchingRow(view.Grid1, 0, *milk, 1), 3);
    EXPECT_EQ(nextMatchingRow(view.Grid1, 0, *milk, 3), 6);
    EXPECT_EQ(nextMatchingRow(view.Grid1, 0, *milk, 6), 3); // round to the first
    const std::optional<ValueReplace> none = ValueReplace::from(request("сыр", ""), refusal);
    EXPECT_EQ(nextMatchingRow(view.Grid1, 0, *none, 1), 0);
}

TEST_F(FindReplaceTest, ARecordChangedSinceThePlanACancelAndAViewedTableWriteNothing)
{
    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("молоко", "кефир"));
    ASSERT_EQ(plan.size(), 3u);

    // Cancelled on the way: nothing written, nothing journaled.
    const std::string before = TempDir::read(path);
    EXPECT_FALSE(rc.Replace(plan, [](long long, long long) { return false; }));
    EXPECT_EQ(TempDir::read(path), before);
    EXPECT_TRUE(journal.empty());

    // Record 6 changed behind the plan: the whole replacement is refused.
    Table& table = ws.MainTable.table();
    ASSERT_TRUE(table.change(ws.MainTable.layout(), 6, vals({cp("Сметана"), "81"})));
    const std::string changed = TempDir::read(path);
    EXPECT_FALSE(rc.Replace(plan));
    EXPECT_EQ(shown, std::vector<std::string>{"Запись № 6 изменена другой программой: ничего не заменено."});
    EXPECT_EQ(TempDir::read(path), changed);
    EXPECT_TRUE(journal.empty());
    shown.clear();

    // A table open for viewing only takes no replacement.
    ws.closeMain();
    ASSERT_TRUE(ops.loadMainHeader(path, Table::Access::View));
    showAll(ws, ops);
    const ReplacePlan viewed = planReplace(ws, view, Workspace::Slot::Main, request("молоко", "кефир"));
    EXPECT_FALSE(rc.Replace(viewed));
    EXPECT_EQ(shown, std::vector<std::string>{"Таблица открыта только для просмотра: изменять её нельзя."});
    EXPECT_EQ(TempDir::read(path), changed);
}

// Stopped after any step of its write (a kill, the write torn at a page),
// the replacement leaves the table as it was or with every value replaced,
// to a reader and to the next opening alike.
TEST_F(FindReplaceTest, AReplacementStoppedAtAnyStepLeavesTheTableBeforeOrAfter)
{
    const std::string before = TempDir::read(path);
    std::vector<std::vector<std::string>> replaced = goods();
    for (std::size_t i : {2u, 3u, 5u})
        replaced[i][0].replace(0, 6, cp("кефир"));
    const std::string after = tablefile::bytes(goodsHeader(), replaced);
    bool whole = false;
    for (long long k = 0; !whole && k < 50; ++k) {
        SCOPED_TRACE("stopped after step " + std::to_string(k));
        ws.closeMain();
        TempDir::write(path, before);
        openMain(path);
        showAll(ws, ops);
        const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("молоко", "кефир"));
        ASSERT_EQ(plan.size(), 3u);
        FileStream::stopAfter(k, 4096);
        try {
            rc.Replace(plan);
            whole = true;
        } catch (const FileStream::Stopped&) {
        }
        FileStream::stopAfter(-1);
        ws.closeMain();
        const std::string seen = bytesAsOpened(path);
        EXPECT_TRUE(seen == before || seen == after) << "a reader sees some of the values replaced";
        { Table t = Table::open(path); }
        EXPECT_EQ(TempDir::read(path), seen) << "the table opened again is not what the reader saw";
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        if (whole)
            EXPECT_EQ(seen, after);
    }
    EXPECT_TRUE(whole);
}

// In the linked table: only the records listed under the main row, the main
// grid kept; a key replaced by nothing is refused, as the record would be
// listed under no parent row.
TEST_F(FindReplaceTest, InTheLinkedTableOnlyTheRecordsOfTheMainRowAndNoEmptyKey)
{
    const Header parent = tablefile::header({tablefile::field("Kod", 5), tablefile::field("Name", 10)});
    const Header child = tablefile::header({tablefile::field("Kod", 5, true, "*PK"), tablefile::field("Summa", 6)});
    const std::string parentPath = writeTable("parent.qtb", parent, {{"A", "Alpha"}, {"B", "Beta"}});
    const std::vector<std::vector<std::string>> children{{"A", "10"}, {"B", "10"}, {"A", "11"}};
    const std::string childPath = writeTable("child.qtb", child, children);
    ws.closeMain();
    openMain(parentPath);
    showAll(ws, ops);
    attach(childPath);
    ops.listLinkedForCurrentRow();
    ASSERT_EQ(numbers(view.Grid2), (std::vector<std::string>{"1", "3"}));

    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Linked, request("1", "2", false, false, 1));
    ASSERT_EQ(rc.Replace(plan), 2);
    EXPECT_EQ(TempDir::read(childPath), tablefile::bytes(child, {{"A", "20"}, {"B", "10"}, {"A", "22"}}));
    EXPECT_EQ(column(view.Grid2, 1), (std::vector<std::string>{"20", "22"}));
    EXPECT_EQ(TempDir::read(parentPath), tablefile::bytes(parent, {{"A", "Alpha"}, {"B", "Beta"}}));

    const ReplacePlan emptied = planReplace(ws, view, Workspace::Slot::Linked, request("A", "", true));
    EXPECT_EQ(emptied.Refusal, "Запись № 1: Ключ (поле «Kod») остался бы пустым: такая запись не видна ни под одной "
                               "записью главной таблицы! Ничего не заменено.");
    EXPECT_TRUE(emptied.empty());
}

// A main key the linked records are keyed on: the plan lists them, and with
// the user's yes they take the new key in the same change, undone as one.
// A key they could not take refuses the whole replacement.
TEST_F(FindReplaceTest, AMainKeyReplacedCarriesItsLinkedRecordsWhenAsked)
{
    const Header parent = tablefile::header({tablefile::field("Kod", 5), tablefile::field("Name", 10)});
    const Header child = tablefile::header({tablefile::field("Kod", 5, true, "*PK"), tablefile::field("Summa", 6)});
    const std::vector<std::vector<std::string>> parents{{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}};
    const std::vector<std::vector<std::string>> children{{"A", "10"}, {"B", "20"}, {"A", "30"}};
    const std::string parentPath = writeTable("parent.qtb", parent, parents);
    const std::string childPath = writeTable("child.qtb", child, children);
    const std::string parentBefore = TempDir::read(parentPath), childBefore = TempDir::read(childPath);
    ws.closeMain();
    openMain(parentPath);
    showAll(ws, ops);
    attach(childPath);

    const ReplacePlan emptied = planReplace(ws, view, Workspace::Slot::Main, request("A", "", true));
    EXPECT_EQ(emptied.Refusal, "Запись № 1: Поле «Kod» — ключ связанных записей: оно не может быть пустым! Ничего "
                               "не заменено.");
    // A key no linked record carries may go.
    const ReplacePlan free = planReplace(ws, view, Workspace::Slot::Main, request("C", "", true));
    EXPECT_EQ(free.Refusal, "");
    EXPECT_TRUE(free.Linked.empty());

    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("A", "Z", true));
    ASSERT_EQ(plan.Refusal, "");
    ASSERT_EQ(plan.Linked.size(), 2u);
    EXPECT_EQ(plan.Linked[0].Number, 1);
    EXPECT_EQ(plan.Linked[1].Number, 3);
    ASSERT_EQ(rc.Replace(plan, {}, true), 1);
    EXPECT_EQ(TempDir::read(parentPath), tablefile::bytes(parent, {{"Z", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}}));
    EXPECT_EQ(TempDir::read(childPath), tablefile::bytes(child, {{"Z", "10"}, {"B", "20"}, {"Z", "30"}}));
    ASSERT_EQ(journal.size(), 1u);
    long long records = 0;
    for (const RecordCommands::Change& c : journal[0].changes)
        records += c.records();
    EXPECT_EQ(records, 3);
    ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
    EXPECT_EQ(TempDir::read(parentPath), parentBefore);
    EXPECT_EQ(TempDir::read(childPath), childBefore);
    // The redo writes the main key and the linked keys again.
    ASSERT_TRUE(rc.Reapply(journal[0].changes, journal[0].before));
    EXPECT_EQ(TempDir::read(parentPath), tablefile::bytes(parent, {{"Z", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}}));
    EXPECT_EQ(TempDir::read(childPath), tablefile::bytes(child, {{"Z", "10"}, {"B", "20"}, {"Z", "30"}}));
    ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
    EXPECT_EQ(TempDir::read(childPath), childBefore);

    // Not carried: the linked records keep the key they had.
    const ReplacePlan again = planReplace(ws, view, Workspace::Slot::Main, request("A", "Z", true));
    ASSERT_EQ(rc.Replace(again), 1);
    EXPECT_EQ(TempDir::read(childPath), childBefore);
}

// A damaged file where record 2's computed place holds a deleted record
// numbered 2 and the live record 2 lies further on: the replacement writes
// the live one, and so does its undo, giving back every byte.
TEST_F(FindReplaceTest, TheUndoWritesTheLiveRecordNotADeletedOneOfTheSameNumber)
{
    const Header h = tablefile::header({tablefile::field("Name", 8)});
    std::string bytes = tablefile::bytes(h, {{"one"}, {"two"}, {"three"}}, {2});
    const std::size_t length = 4 + 8 + 11;
    bytes.replace(307 + 3 * length - 8, 8, fitWidth("2", 8)); // the third slot numbered 2
    const std::string damaged = dir.file("damaged.qtb");
    TempDir::write(damaged, bytes);
    ws.closeMain();
    openMain(damaged);
    showAll(ws, ops);
    ASSERT_EQ(numbers(view.Grid1), (std::vector<std::string>{"1", "2"}));
    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("three", "drei", true));
    ASSERT_EQ(rc.Replace(plan), 1);
    std::string replaced = bytes;
    replaced.replace(307 + 2 * length + 4, 8, fitWidth(encodeValue("drei"), 8));
    EXPECT_EQ(TempDir::read(damaged), replaced);
    ASSERT_EQ(journal.size(), 1u);
    ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
    EXPECT_EQ(TempDir::read(damaged), bytes);
}

// Many records replaced: the undo keeps of each its number, a digest and the
// one old value, not the record twice as an edit's undo does, and its undo
// and redo still give back every byte. Another program's write to one of
// them refuses the undo, writing nothing.
TEST_F(FindReplaceTest, ManyRecordsReplacedKeepASmallUndoThatGivesBackEveryByte)
{
    const Header wide = tablefile::header({tablefile::field("Name", 12), tablefile::field("Note", 200),
                                           tablefile::field("More", 200), tablefile::field("Code", 8)});
    std::vector<std::vector<std::string>> rows;
    const std::size_t count = 20000;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({i % 5 == 4 ? "plain" : "item " + std::to_string(i), std::string(150, 'n'),
                        std::string(180, 'm'), std::to_string(i)});
    const std::string widePath = writeTable("wide.qtb", wide, rows);
    const std::string before = TempDir::read(widePath);
    ws.closeMain();
    openMain(widePath);
    showAll(ws, ops);

    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("item", "thing"));
    ASSERT_EQ(plan.size(), count / 5 * 4);
    ASSERT_EQ(rc.Replace(plan), static_cast<long long>(plan.size()));
    std::vector<std::vector<std::string>> replaced = rows;
    for (auto& r : replaced)
        if (r[0].rfind("item", 0) == 0)
            r[0].replace(0, 4, "thing");
    const std::string after = tablefile::bytes(wide, replaced);
    ASSERT_EQ(TempDir::read(widePath), after);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_LE(RecordCommands::undoBytes(journal[0].changes), plan.size() * (40 + 12) + 4096);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(rc.Revert(journal[0].changes, journal[0].before));
        EXPECT_EQ(TempDir::read(widePath), before);
        ASSERT_TRUE(rc.Reapply(journal[0].changes, journal[0].before));
        EXPECT_EQ(TempDir::read(widePath), after);
    }

    // Another program puts another byte into the second record's note.
    std::string changed = after;
    const std::size_t note = changed.find(std::string(150, 'n'), changed.find(std::string(150, 'n')) + 150);
    ASSERT_NE(note, std::string::npos);
    changed[note + 7] = 'x';
    TempDir::write(widePath, changed);
    const std::string elsewhere = TempDir::read(widePath);
    EXPECT_FALSE(rc.Revert(journal[0].changes, journal[0].before));
    EXPECT_EQ(TempDir::read(widePath), elsewhere);
}

// A replacement too big for the memory the write may take is refused before
// anything is read, saying how much it would take.
TEST_F(FindReplaceTest, AReplacementBeyondTheMemoryBoundIsRefusedWritingNothing)
{
    const std::string before = TempDir::read(path);
    const ReplacePlan plan = planReplace(ws, view, Workspace::Slot::Main, request("молоко", "кефир"));
    ASSERT_EQ(plan.size(), 3u);
    RecordCommands::setReplaceMemoryBound(100);
    const std::optional<long long> written = rc.Replace(plan);
    RecordCommands::setReplaceMemoryBound(0);
    EXPECT_FALSE(written);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("памяти"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("ничего не заменено"), std::string::npos) << shown[0];
    EXPECT_EQ(TempDir::read(path), before);
    EXPECT_TRUE(journal.empty());
    // Within the bound it goes through.
    EXPECT_EQ(rc.Replace(plan), 3);
}

// The plan worked out in the background, in the grid's side pass, is the
// plan made at once, in every order the grid shows (sorted, filtered): the
// same records in the order shown, the refusal naming the first record
// shown that does not fit. Ended, or ended by a relisting, it plans nothing.
TEST_F(FindReplaceTest, ThePlanInTheBackgroundIsThePlanMadeAtOnceInTheOrderShown)
{
    const Header h = tablefile::header({tablefile::field("Name", 10), tablefile::field("Num", 6)});
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({(i % 3 ? "ab" : "x") + std::to_string(i % 97), std::to_string((i * 7919) % 1000)});
    const std::string p = writeTable("many.qtb", h, rows);
    ws.closeMain();
    openMain(p);
    showAll(ws, ops);
    GridData& g = view.Grid1;
    const auto background = [&](const ReplaceRequest& r) {
        std::atomic<int> calls{0};
        std::shared_ptr<ReplacePlan> plan = startPlanReplace(ws, view, Workspace::Slot::Main, r, [&] { ++calls; });
        EXPECT_TRUE(plan);
        if (!plan)
            return ReplacePlan{};
        while (!g.sidePassFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(finishPlanReplace(ws, view, *plan));
        EXPECT_EQ(calls.load(), 1);
        return std::move(*plan);
    };
    const struct {
        const char* view;
        int sort;
        const char* filter;
    } views[] = {{"listing order", -1, ""}, {"by number, descending", 1, ""}, {"«ab1», by name", 0, "ab1"}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.view);
        g.setSort(v.sort, v.sort == 1);
        g.setFilter(v.filter);
        g.applyRowView();
        // One that fits everywhere, and one too long for the values of two digits.
        for (const ReplaceRequest& r : {request("ab", "cd"), request("ab", "abcdefghi")}) {
            const ReplacePlan atOnce = planReplace(ws, view, Workspace::Slot::Main, r);
            const ReplacePlan inBackground = background(r);
            EXPECT_EQ(inBackground.Refusal, atOnce.Refusal);
            EXPECT_EQ(inBackground.Refused, atOnce.Refused);
            EXPECT_EQ(inBackground.Numbers, atOnce.Numbers);
            ASSERT_EQ(inBackground.size(), atOnce.size());
            for (std::size_t i = 0; i < atOnce.size(); ++i)
                ASSERT_EQ(inBackground.after(i), atOnce.after(i)) << i;
        }
    }
    EXPECT_GT(planReplace(ws, view, Workspace::Slot::Main, request("ab", "cd")).size(), 100u);
    EXPECT_NE(planReplace(ws, view, Workspace::Slot::Main, request("ab", "abcdefghi")).Refused, 0);

    setReplacePlanPause([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    std::shared_ptr<ReplacePlan> ended = startPlanReplace(ws, view, Workspace::Slot::Main, request("ab", "cd"), {});
    ASSERT_TRUE(ended);
    g.cancelSidePass();
    EXPECT_FALSE(finishPlanReplace(ws, view, *ended));
    EXPECT_TRUE(ended->Cancelled);
    EXPECT_TRUE(ended->empty());
    std::shared_ptr<ReplacePlan> relisted = startPlanReplace(ws, view, Workspace::Slot::Main, request("ab", "cd"), {});
    ASSERT_TRUE(relisted);
    ops.listAll();
    EXPECT_FALSE(finishPlanReplace(ws, view, *relisted));
    EXPECT_TRUE(relisted->empty());
    setReplacePlanPause({});
}
