/*
 * Plans a find-and-replace in one column of a grid, and finds the next matching row; it writes no
 * record itself. startPlan checks the request and builds a RowTaker, which judges the shown rows
 * either during the call (planReplace) or in a side pass of the grid (startPlanReplace, then
 * finishPlanReplace once that pass has ended). Both ways close with endPlan, which looks for
 * linked records whose key would change. A plan keeps record numbers and old values, and its
 * matcher makes the new values again on demand. One refused row or linked key turns the whole plan
 * into a refusal.
 */
#include "FindReplace.h"

#include "GridData.h"
#include "QtbFile.h"
#include "RecordPlaces.h"
#include "RecordCommands.h"
#include "TableRows.h"
#include "TextOrder.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"
#include "ValueTransposition.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <unordered_map>

namespace morvane {

namespace {
// Lower case, and «ё» as «е» (Windows-1251 0xB8 and 0xE5), as the column
// filter reads «contains»; one byte for one byte, so a place in the folded
// text is the same place in the value.
void fold(std::string_view text, std::string& out)
{
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = TextOrder::lower(static_cast<unsigned char>(text[i]));
        // Tested after lowering, so a capital whose lower case is 0xB8 folds to 0xE5 as well.
        out[i] = static_cast<char>(c == 0xB8 ? 0xE5 : c);
    }
}

// The title as messages show it, in UTF-8. A blank title gives way to the field's position counted
// from 1, so field 0 reads as "1".
std::string fieldName(const TableSlot& slot, int field)
{
    const std::string title = cp1251ToUtf8(trim(slot.Titles[static_cast<std::size_t>(field)]));
    return title.empty() ? std::to_string(field + 1) : title;
}

const GridData& gridOf(const DataViewData& view, Workspace::Slot s)
{
    return s == Workspace::Slot::Main ? view.Grid1 : view.Grid2;
}

// The linked records keyed on a main value the plan changes in the link
// field, found in one walk of the linked table; the first change whose new
// key those records cannot take (empty, longer than their key field) is
// the plan's refusal.
void planLinkedKeys(Workspace& ws, ReplacePlan& plan)
{
    TableSlot& main = ws.MainTable;
    TableSlot& linked = ws.LinkedTable;
    const std::string keyTitle = trim(ws.LinkKeyTitle);
    // Linked keys can move only when the plan is on the main table, in the field whose title is
    // the link's key title; for other plans Linked stays as it is.
    if (plan.Slot != Workspace::Slot::Main || !ws.LinkOn || !linked.File || keyTitle.empty() ||
        trim(main.Titles[static_cast<std::size_t>(plan.Field)]) != keyTitle || plan.empty())
        return;
    std::unordered_map<std::string, std::string> keys; // before -> after, trimmed
    // Rows sharing one old key make one entry, since emplace keeps the first. A blank old key, or
    // a change in outer blanks alone, moves no linked record and is left out.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::string before = trim(plan.Before[i]), after = trim(plan.after(i));
        if (!before.empty() && before != after)
            keys.emplace(std::move(before), std::move(after));
    }
    Table& table = linked.table();
    if (keys.empty() || table.isEmpty())
        return;
    const RecordLayout layout = linked.layout();
    // Positions within layout.Fields, the numbering items.field takes, not indexes into Titles.
    // More than one linked field may bear the key title.
    std::vector<std::size_t> keyFields;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i)
        if (trim(linked.Titles[static_cast<std::size_t>(layout.Fields[i])]) == keyTitle)
            keyFields.push_back(i);
    if (keyFields.empty())
        return;
    const QtbFile::SlotItems items(layout);
    // Each part of the walk fills a list of its own and only reads `keys`; the lists are joined
    // afterwards.
    auto walked = QtbFile::walkInParts<std::vector<ReplacePlan::LinkedKey>>(
        table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces&, std::vector<ReplacePlan::LinkedKey>& found) {
            std::string value;
            QtbFile::forEachLiveSlot(walker, layout, [&](const char* slot, std::uint64_t) {
                for (std::size_t i : keyFields) {
                    decodeValueInto(QtbFile::fieldText(items.field(slot, i)), value);
                    const auto key = keys.find(trim(value));
                    if (key == keys.end())
                        continue;
                    found.push_back({QtbFile::recordNumber(std::string(items.number(slot))), key->first, key->second});
                    // Ends this record at its first matching field, so a record with two matching
                    // key fields is listed once.
                    return;
                }
            });
        });
    for (std::vector<ReplacePlan::LinkedKey>& part : walked.extras)
        plan.Linked.insert(plan.Linked.end(), part.begin(), part.end());
    if (plan.Linked.empty())
        return;
    // The old keys that linked records really hold. A changed row whose old key is not among them
    // is not checked below, as no linked record has to take its new key.
    std::unordered_map<std::string, bool> carried;
    for (const ReplacePlan::LinkedKey& k : plan.Linked)
        carried.emplace(k.Before, true);
    const std::string title = cp1251ToUtf8(keyTitle);
    const long long size = toInt(ws.LinkKeySize);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string after = trim(plan.after(i));
        if (!carried.count(trim(plan.Before[i])))
            continue;
        const std::string refusal = after.empty()
                                        ? "Поле «" + title + "» — ключ связанных записей: оно не может быть пустым!"
                                        : valueRefusal(title, after, size);
        if (refusal.empty())
            continue;
        plan.Refusal = "Запись № " + std::to_string(plan.Numbers[i]) + ": " + refusal + " Ничего не заменено.";
        plan.Refused = plan.Numbers[i];
        plan.clearChanges();
        plan.Linked.clear();
        return;
    }
}
} // namespace

// The sought text must fit Windows-1251, or there is no matcher. A replacement that does not fit
// is only remembered in unencodable_, and RowTaker refuses it at the first row it would change;
// with no such row the request passes.
std::optional<ValueReplace> ValueReplace::from(const ReplaceRequest& request, std::string& refusal)
{
    ValueReplace r;
    r.whole_ = request.WholeValue;
    r.matchCase_ = request.MatchCase;
    std::string bad;
    if (!utf8ToCp1251(request.Find, r.find_, &bad)) {
        refusal = "В искомом тексте есть знак «" + bad + "», которого не может быть в таблице!";
        return std::nullopt;
    }
    // A line break or a tab is a blank in a table, as the editor takes them.
    toTableForm(r.find_);
    // A whole-value search may be empty and then matches blank values. A partial one may not:
    // replace moves on by the length of the sought text, and a length of zero would keep it at one
    // place forever.
    if (r.whole_)
        r.find_ = trim(r.find_);
    else if (r.find_.empty()) {
        refusal = "Не задан текст, который искать!";
        return std::nullopt;
    }
    if (!utf8ToCp1251(request.With, r.with_, &bad))
        r.unencodable_ = bad;
    toTableForm(r.with_);
    // Folded from the final form of find_ and equal to it in length, so replace can step by
    // find_.size() in either case mode.
    fold(r.find_, r.foldedFind_);
    return r;
}

// When case is not matched, `value` must already be folded; only the sought text is chosen here.
std::size_t ValueReplace::findIn(std::string_view value, std::size_t from) const
{
    return value.find(matchCase_ ? find_ : foldedFind_, from);
}

// A case-blind call leaves the folded value in folded_, where replace reads it next. Each such
// call overwrites that buffer, so one matcher must not serve two threads at once.
bool ValueReplace::matches(std::string_view value) const
{
    std::string_view hay = value;
    if (!matchCase_) {
        fold(value, folded_);
        hay = folded_;
    }
    if (whole_)
        return trimView(hay) == (matchCase_ ? find_ : foldedFind_);
    return findIn(hay, 0) != std::string_view::npos;
}

bool ValueReplace::replace(std::string_view value, std::string& out) const
{
    if (!matches(value))
        return false;
    // The match ignored outer blanks, but the replacement takes the place of the entire value,
    // blanks included.
    if (whole_) {
        out = with_;
        return true;
    }
    // Every place of the text, left to right, none overlapping the one before.
    const std::string_view hay = matchCase_ ? value : std::string_view(folded_);
    // Places are found in `hay` and the kept text is copied from `value`, so its case survives.
    // Inserted text is never searched: with "a" replaced by "aa", "aba" becomes "aabaa". With "aa"
    // replaced by "b", "aaaac" matches at 0 and 2, and the tail "c" gives "bbc".
    const std::size_t length = find_.size();
    std::string result;
    std::size_t last = 0;
    for (std::size_t at = findIn(hay, 0); at != std::string_view::npos; at = findIn(hay, last)) {
        result.append(value.substr(last, at - last));
        result.append(with_);
        last = at + length;
    }
    result.append(value.substr(last));
    out = std::move(result);
    return true;
}

namespace {
// What the plan asks of each row shown: its value replaced, checked and,
// when it changes, taken with its record number. Holds its own matcher, so
// it can run on a thread of its own.
struct RowTaker {
    // startPlan leaves this null; the caller must set it before the first take.
    ReplacePlan* plan = nullptr;
    std::optional<ValueReplace> match;
    std::string field;
    long long width = 0;
    bool key = false; // a linked record's key: never emptied
    std::string after;

    // False once a row is refused: the plan is its refusal, nothing else.
    bool take(std::string_view number, std::string_view value)
    {
        number = trimView(number);
        // An unchanged value is passed over before the checks, so an old value that would fail
        // them does not refuse the plan.
        if (number.empty() || !match->replace(value, after) || after == value)
            return true;
        const long long n = QtbFile::recordNumber(number);
        std::string refusal = !match->unencodable().empty() ? unencodableRefusal(field, match->unencodable())
                                                             : valueRefusal(field, after, width);
        // A linked record keyed on nothing is listed under no parent row: once
        // written it could be neither seen, edited nor deleted.
        if (refusal.empty() && key && trimView(after).empty())
            refusal = "Ключ (поле «" + field + "») остался бы пустым: такая запись не видна ни под одной записью "
                      "главной таблицы!";
        if (!refusal.empty()) {
            plan->Refusal = "Запись № " + std::to_string(n) + ": " + refusal + " Ничего не заменено.";
            plan->Refused = n;
            plan->clearChanges();
            return false;
        }
        // Numbers and Before grow together: index i in both is one change.
        plan->Numbers.push_back(n);
        plan->Before.push(value);
        return true;
    }
};

// The plan's start: the field and the matcher, or the refusal of the request;
// nullopt when there is nothing to plan (the plan says why, or is empty).
std::optional<RowTaker> startPlan(Workspace& ws, const GridData& grid, Workspace::Slot s,
                                  const ReplaceRequest& request, ReplacePlan& plan)
{
    plan.Slot = s;
    TableSlot& slot = ws.slot(s);
    if (!slot.File || !grid.listed())
        return std::nullopt;
    const RecordLayout layout = slot.layout();
    const int fields = static_cast<int>(layout.Fields.size());
    // The grid must show the layout's fields plus the record number last: with 5 fields it has 6
    // columns, and the request may name columns 0 to 4.
    if (request.Column < 0 || request.Column >= fields || grid.columnCount() != fields + 1) {
        plan.Refusal = "Не выбрана колонка, в которой заменять!";
        return std::nullopt;
    }
    const auto column = static_cast<std::size_t>(request.Column);
    plan.Field = layout.Fields[column];
    RowTaker taker;
    taker.width = layout.Widths[column];
    taker.field = fieldName(slot, plan.Field);
    taker.match = ValueReplace::from(request, plan.Refusal);
    if (!taker.match)
        return std::nullopt;
    // The plan gets a copy of the matcher, because the taker's own may be at work on another
    // thread with its folding buffer.
    plan.Match = std::make_shared<const ValueReplace>(*taker.match);
    taker.key = s == Workspace::Slot::Linked && plan.Field == 0;
    return taker;
}

// Call it after the last row is taken: planLinkedKeys needs every change, and a cancelled or
// refused plan skips it.
void endPlan(Workspace& ws, ReplacePlan& plan)
{
    plan.Numbers.shrink_to_fit();
    plan.Before.shrink();
    if (plan.Cancelled)
        plan.clearChanges();
    else if (plan.Refusal.empty())
        planLinkedKeys(ws, plan);
}

// The side pass reads the hook without a lock, so it has to be set before a pass starts.
std::function<void()>& planPauseHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

ReplacePlan planReplace(Workspace& ws, const DataViewData& view, Workspace::Slot s, const ReplaceRequest& request,
                        const RecordProgress& progress)
{
    ReplacePlan plan;
    const GridData& grid = gridOf(view, s);
    std::optional<RowTaker> taker = startPlan(ws, grid, s, request, plan);
    if (!taker)
        return plan;
    taker->plan = &plan;
    const auto column = static_cast<std::size_t>(request.Column);
    const auto numberColumn = static_cast<std::size_t>(grid.columnCount() - 1);
    const int last = grid.rowCount() - 1;
    // Rows count from 1. With 10000 rows progress is asked at 4096 and 8192, and a refusal from
    // take stops the scan just as a cancel does.
    grid.scanRows(1, last, [&](int row, const std::vector<std::string_view>& cells) {
        // Asked every so many rows: a piece costs about as long as a repaint.
        if (progress && row % 4096 == 0 && !progress(row, last)) {
            plan.Cancelled = true;
            return false;
        }
        return taker->take(cells[numberColumn], cells[column]);
    });
    endPlan(ws, plan);
    return plan;
}

// Null means nothing to plan or no pass started. A plan with a Refusal comes back at once, without
// a pass, and `done` is not handed on. Otherwise the pass is still filling the plan, which must
// not be read before finishPlanReplace.
std::shared_ptr<ReplacePlan> startPlanReplace(Workspace& ws, DataViewData& view, Workspace::Slot s,
                                              const ReplaceRequest& request, std::function<void()> done)
{
    GridData& grid = s == Workspace::Slot::Main ? view.Grid1 : view.Grid2;
    auto plan = std::make_shared<ReplacePlan>();
    std::optional<RowTaker> taker = startPlan(ws, grid, s, request, *plan);
    if (!taker)
        return plan->Refusal.empty() ? nullptr : plan;
    std::optional<std::vector<std::uint32_t>> shown = grid.shownRecords();
    if (!shown)
        return nullptr;
    const std::uint64_t count = shown->size();
    const TableRows* rows = grid.listed();
    const int column = request.Column;
    const int numberColumn = grid.columnCount() - 1;
    // The pass shares ownership of the plan, but `rows` is a plain pointer: the grid's rows must
    // stay in place until the pass ends.
    auto body = [rows, plan, column, numberColumn, taker = std::move(*taker),
                 shown = std::make_shared<std::vector<std::uint32_t>>(std::move(*shown))](
                    const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& read) mutable {
        taker.plan = plan.get();
        if (const std::function<void()>& pause = planPauseHook())
            pause();
        // The rows as shown lie anywhere in the file: a block of them at a
        // time is read in file order, then taken in the order shown.
        constexpr std::size_t Block = 1 << 16;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byRecord;
        std::vector<std::uint32_t> records;
        std::vector<std::string> values, numbers;
        for (std::size_t from = 0; from < shown->size(); from += Block) {
            if (cancel.load(std::memory_order_relaxed)) {
                plan->Cancelled = true;
                return;
            }
            const std::size_t n = std::min(Block, shown->size() - from);
            byRecord.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                byRecord[i] = {(*shown)[from + i], static_cast<std::uint32_t>(i)};
            // Pairs of record and place in the block. Shown records 40, 7, 19 sort to (7,1),
            // (19,2), (40,0), so the text read for record 7 lands in values[1], its place on
            // screen.
            std::sort(byRecord.begin(), byRecord.end());
            records.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                records[i] = byRecord[i].first;
            values.resize(n);
            numbers.resize(n);
            rows->forEachRecordOf(records.data(), n, [&](std::size_t i, std::string_view raw) {
                rows->cellOf(raw, column, values[byRecord[i].second]);
                rows->cellOf(raw, numberColumn, numbers[byRecord[i].second]);
                return (i & 1023) != 1023 || !cancel.load(std::memory_order_relaxed);
            });
            // A read cut short leaves texts of the block before in values and numbers, so the
            // block is dropped before take can see them.
            if (cancel.load(std::memory_order_relaxed)) {
                plan->Cancelled = true;
                return;
            }
            // Taken in the order shown, so a refusal names the first bad row as the user sees it.
            for (std::size_t i = 0; i < n; ++i)
                if (!taker.take(numbers[i], values[i]))
                    return;
            // Counted by whole blocks: 100000 rows report 65536, then 100000.
            read.fetch_add(n, std::memory_order_relaxed);
        }
    };
    if (!grid.startSidePass(std::move(body), count, std::move(done)))
        return nullptr;
    return plan;
}

bool finishPlanReplace(Workspace& ws, DataViewData& view, ReplacePlan& plan)
{
    GridData& grid = plan.Slot == Workspace::Slot::Main ? view.Grid1 : view.Grid2;
    // A pass not yet finished counts as cancelled too. True says only that the pass ran through:
    // the plan may still hold a refusal or no change.
    if (!grid.sidePassFinished() || !grid.finishSidePass() || plan.Cancelled) {
        plan.clearChanges();
        plan.Cancelled = true;
        return false;
    }
    endPlan(ws, plan);
    return true;
}

void setReplacePlanPause(std::function<void()> pause)
{
    planPauseHook() = std::move(pause);
}

// Starts from the old value, as replace leaves `out` alone when nothing matches.
std::string ReplacePlan::after(std::size_t i) const
{
    std::string out(Before[i]);
    if (Match)
        Match->replace(Before[i], out);
    return out;
}

// Returns 0 for no match, since rows count from 1. The search wraps and tries the current row
// last: with 10 rows and current 4 it looks at 5 to 10, then 1 to 4.
int nextMatchingRow(const GridData& grid, int column, const ValueReplace& match, int current)
{
    const int numberColumn = grid.columnCount() - 1;
    if (column < 0 || column >= numberColumn)
        return 0;
    const int last = grid.rowCount() - 1;
    int found = 0;
    const auto look = [&](int first, int end) {
        // An empty range is normal: the first look has none when current is the last row, the
        // second when current is 0.
        if (first > end)
            return;
        grid.scanRows(first, end, [&](int row, const std::vector<std::string_view>& cells) {
            if (trimView(cells[static_cast<std::size_t>(numberColumn)]).empty() ||
                !match.matches(cells[static_cast<std::size_t>(column)]))
                return true;
            found = row;
            return false;
        });
    };
    look(std::max(current, 0) + 1, last);
    if (!found)
        look(1, std::min(std::max(current, 0), last));
    return found;
}


} // namespace morvane
