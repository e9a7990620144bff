#pragma once

#include "DataViewCommands.h"
#include "DataViewData.h"
#include "RecordCommands.h"
#include "Workspace.h"

#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class GridData;

// «Заменить» of the data view: find a text in one column of the rows a grid
// shows and put another text in its place.

// What the user asked: the grid column (a field in use, from 0), the text to
// find and its replacement (UTF-8, as typed), and how to match.
struct ReplaceRequest {
    int Column = 0;
    std::string Find;
    std::string With;
    bool WholeValue = false; // the whole value (trimmed) is the text; otherwise any part of it
    bool MatchCase = false;  // otherwise case aside, «ё» as «е»
};

// The matching of a request on Windows-1251 values.
class ValueReplace {
public:
    // The request's texts in Windows-1251, or the refusal (UTF-8) in
    // `refusal`: an empty text to find within values, a character to find
    // that no table can hold. A replacement that Windows-1251 cannot hold is
    // kept aside: each record it would go into is refused by unencodable().
    static std::optional<ValueReplace> from(const ReplaceRequest& request, std::string& refusal);

    // Whether `value` matches: holds the text (every place of it is
    // replaced) or, for a whole value, is it, trimmed.
    bool matches(std::string_view value) const;
    // `value` with every match replaced; false (and `out` untouched) when
    // nothing matches.
    bool replace(std::string_view value, std::string& out) const;
    // The first character of the replacement that Windows-1251 cannot hold
    // (UTF-8), or empty.
    const std::string& unencodable() const { return unencodable_; }

private:
    // Where `needle` first lies in `value` from `from`, by the request's case rule.
    std::size_t findIn(std::string_view value, std::size_t from) const;

    std::string find_, with_, foldedFind_;
    std::string unencodable_;
    bool whole_ = false;
    bool matchCase_ = false;
    mutable std::string folded_; // scratch of the folded value
};

// Which records «Заменить все» writes: each record shown whose value changes,
// its number and the field's value before (Windows-1251), in the order the
// grid shows them, the value after made from it by the request's
// replacement; or the refusal of the first record the replacement does not
// fit (too long for the field, a character Windows-1251 cannot hold, a
// control character, an empty key of a linked record, a key emptied or too
// long for the linked records keyed on it), naming it. The plan keeps no
// record whole: a number and one value each. Nothing is written by planning.
struct ReplacePlan {
    Workspace::Slot Slot = Workspace::Slot::Main;
    int Field = 0; // the field's place (0..7)
    std::shared_ptr<const ValueReplace> Match;
    std::vector<long long> Numbers; // the records whose value changes
    PackedTexts Before;             // the value of each before
    std::size_t size() const { return Numbers.size(); }
    bool empty() const { return Numbers.empty(); }
    // The value record i of the plan takes.
    std::string after(std::size_t i) const;
    void clearChanges()
    {
        Numbers = {};
        Before = {};
    }
    // In the main table's link field, with a linked table attached: the
    // linked records keyed on a value the plan changes, each with its key
    // before and after (trimmed, Windows-1251), in file order. «Заменить
    // все» asks whether they take the new keys too.
    struct LinkedKey {
        long long Number = 0;
        std::string Before;
        std::string After;
    };
    std::vector<LinkedKey> Linked;
    std::string Refusal;     // UTF-8; empty when every replacement fits
    long long Refused = 0;   // the record the refusal names
    bool Cancelled = false;  // the progress callback said stop
};

// Plans the replacement of `request` over the rows shown in the slot's grid.
// `progress` is asked between pieces of rows with the rows read and the rows in all.
ReplacePlan planReplace(Workspace& ws, const DataViewData& view, Workspace::Slot s, const ReplaceRequest& request,
                        const RecordProgress& progress = {});

// The same plan worked out in the background, in the grid's side pass (as
// the statistics of a selection are), while the window goes on: the rows
// shown are read in a thread of their own, `done` called from it once
// finishPlanReplace can take the plan. Returns the plan to be (a refusal of
// the request at once, with nothing started), or null when there is nothing
// to read in the background (planReplace then plans at once). The side
// pass's progress is the rows read; cancelSidePass ends it, as does any
// change of the rows.
std::shared_ptr<ReplacePlan> startPlanReplace(Workspace& ws, DataViewData& view, Workspace::Slot s,
                                              const ReplaceRequest& request, std::function<void()> done);
// Once the pass has finished: the linked records keyed on the values
// changed looked up, and true; false (the plan Cancelled, with no
// changes) when the pass was ended or the table written meanwhile.
bool finishPlanReplace(Workspace& ws, DataViewData& view, ReplacePlan& plan);
// For tests: called in the background pass before it reads a row.
void setReplacePlanPause(std::function<void()> pause);

// «Найти далее»: the first data row (from 1, as shown) after `current`
// whose value in `column` matches, going round to the first row; 0 when
// no row matches.
int nextMatchingRow(const GridData& grid, int column, const ValueReplace& match, int current);

} // namespace morvane
