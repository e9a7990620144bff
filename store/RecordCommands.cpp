#include "RecordCommands.h"

#include "DataViewCommands.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace morvane {

namespace {
const char* const NoRecordsToEdit = "Нет записей для редактирования!";
const char* const ViewedOnly = "Таблица открыта только для просмотра: изменять её нельзя.";
const char* const NoRecordsToDelete = "Нет записей для удаления!";
const char* const LinkedRecordsShown = "Есть записи в связанной таблице!";
const char* const NoLinkedFile = "Не выбран связанный файл!";
const char* const NoLinkField = "Нет связанного поля для родительской таблицы!";
const char* const NoParentRecord = "Не выбрана запись главной таблицы!";

// What the user is told when another program changed the record being
// edited: which fields changed, by their titles, from what to what (or that
// the record was deleted), and that the edit was not written.
std::string changedMeanwhile(const RecordChanged& e, const std::array<std::string, qtb::MaxFields + 1>& titles)
{
    std::string text = "Запись № " + std::to_string(e.number()) + (e.deleted() ? " удалена" : " изменена") +
                       " другой программой, пока вы её правили";
    const auto shown = [](std::string_view cp1251) { return "«" + cp1251ToUtf8(trimView(cp1251)) + "»"; };
    for (std::size_t i = 0; i < e.fields().size(); ++i) {
        const RecordChanged::Field& f = e.fields()[i];
        text += (i ? "; " : e.deleted() ? ", и изменена: " : ": ") + shown(titles[static_cast<std::size_t>(f.field)]) +
                " было " + shown(f.before) + ", стало " + shown(f.now);
    }
    return text + ". Ваши изменения не записаны.";
}

} // namespace

// Everything in which the linked table's commands differ from the main
// table's; the rest of each command is one code path for both.
struct RecordCommands::Rules {
    GridData DataViewData::*Grid;  // the grid whose current row names the record
    bool NeedsLinkedFile;          // add, edit and delete refused while the linked file box is empty
    bool NeedsParentKey;           // add refused while no key of a parent record is at hand
    int FirstEmptiedValue;         // add empties Values from this field on (0-based)
    bool RefusedWhileLinkedShown;  // delete refused while the linked grid lists records
    bool StopsWhenEmpty;           // delete in a table without records: stop, or skip the write and relist
    bool RelistsBySearch;          // after the delete: the listing the user had relisted, or the row
                                   // above selected; otherwise a repaint and the linked grid relisted
};

const RecordCommands::Rules& RecordCommands::rules(Workspace::Slot s)
{
    static const Rules Main{&DataViewData::Grid1, false, false, 0, true, true, true};
    static const Rules Linked{&DataViewData::Grid2, true, true, 1, false, false, false};
    return s == Workspace::Slot::Main ? Main : Linked;
}

RecordCommands::RecordCommands(Workspace& ws, DataViewData& view, TableOperations& ops, Message message)
    : ws_(ws), view_(view), ops_(ops), message_(std::move(message))
{
}

bool RecordCommands::linkedFileChosen(const Rules& r, const std::string& linkedFileBox)
{
    // After a refused "Взять" the linked slot may hold the refused file's
    // header while the grid still lists the former table; the box is empty
    // then, so nothing is read or written through a layout not its own.
    if (r.NeedsLinkedFile && trimView(linkedFileBox).empty()) {
        message_(NoLinkedFile);
        return false;
    }
    return true;
}

void RecordCommands::setModes(Workspace::Slot s, EditKind mode)
{
    ws_.other(s).EditMode = EditKind::None;
    ws_.slot(s).EditMode = mode;
}

std::string RecordCommands::numberCell(const GridData& grid)
{
    return trim(grid.cell(grid.currentRow(), grid.columnCount() - 1));
}

bool RecordCommands::viewedOnly(Workspace::Slot s)
{
    const TableSlot& slot = ws_.slot(s);
    if (!slot.File || slot.File->access() != Table::Access::View)
        return false;
    message_(ViewedOnly);
    return true;
}

std::optional<RecordEdit> RecordCommands::Add(Workspace::Slot s, const std::string& linkedFileBox)
{
    if (viewedOnly(s))
        return std::nullopt;
    const Rules& r = rules(s);
    if (!linkedFileChosen(r, linkedFileBox))
        return std::nullopt;
    // A child with an empty key is listed under no parent row: once saved it
    // could be neither seen, edited nor deleted.
    if (r.NeedsParentKey && trimView(editorKey()).empty()) {
        message_(NoParentRecord);
        return std::nullopt;
    }
    setModes(s, EditKind::Add);
    TableSlot::Texts& values = ws_.slot(s).Values;
    std::fill(values.begin() + r.FirstEmptiedValue, values.end(), std::string());
    RecordEdit add;
    add.Slot = s;
    add.Kind = EditKind::Add;
    return add;
}

std::optional<RecordEdit> RecordCommands::Edit(Workspace::Slot s, const std::string& linkedFileBox)
{
    std::optional<RecordEdit> edit = editOfRow(s, (view_.*rules(s).Grid).currentRow(), linkedFileBox);
    if (!edit)
        return std::nullopt;
    TableSlot& slot = ws_.slot(s);
    const RecordLayout layout = slot.layout();
    const Table::Values values = Table::values(layout, *edit->Record);
    for (int f : layout.Fields)
        slot.Values[f] = values[f];
    return edit;
}

std::optional<RecordEdit> RecordCommands::editOfRow(Workspace::Slot s, int row, const std::string& linkedFileBox)
{
    if (viewedOnly(s))
        return std::nullopt;
    const Rules& r = rules(s);
    // A row without a record is refused as such, also before any linked
    // table was attached; a row that still shows a record of a table no
    // longer attached is refused by the linked file box.
    const GridData& grid = view_.*r.Grid;
    const std::string cell = trim(grid.cell(row, grid.columnCount() - 1));
    if (!startRecordCommand(s, r, EditKind::Edit, !cell.empty(), NoRecordsToEdit, linkedFileBox))
        return std::nullopt;
    const long long n = QtbFile::recordNumber(cell);
    TableSlot& slot = ws_.slot(s);
    Table& table = slot.table();
    if (table.isEmpty()) {
        message_(NoRecordsToEdit);
        return std::nullopt;
    }
    const RecordLayout layout = slot.layout();
    // The editor's save writes its values into the record found here, so it
    // never opens with the values of another record.
    std::optional<Table::Record> found = table.find(layout, n, Table::Which::Live);
    if (!found) {
        message_(NoRecordsToEdit);
        return std::nullopt;
    }
    RecordEdit edit;
    edit.Slot = s;
    edit.Kind = EditKind::Edit;
    edit.Number = found->number;
    edit.Record = std::move(found);
    return edit;
}

bool RecordCommands::startRecordCommand(Workspace::Slot s, const Rules& r, EditKind kind, bool anyRecord,
                                        const char* noRecords, const std::string& linkedFileBox)
{
    if (!anyRecord) {
        setModes(s, kind);
        message_(noRecords);
        return false;
    }
    if (!linkedFileChosen(r, linkedFileBox))
        return false;
    setModes(s, kind);
    return true;
}

void RecordCommands::Delete(Workspace::Slot s, const std::string& linkedFileBox, const std::function<void()>& repaint)
{
    if (viewedOnly(s))
        return;
    const Rules& r = rules(s);
    GridData& grid = view_.*r.Grid;
    // The record number cell first, the linked file box after it, as for the edit.
    const std::string cell = numberCell(grid);
    if (!startRecordCommand(s, r, EditKind::Delete, !cell.empty(), NoRecordsToDelete, linkedFileBox))
        return;
    const long long n = QtbFile::recordNumber(cell);
    if (r.RefusedWhileLinkedShown && ws_.LinkOn && !trimView(view_.Grid2.cell(1, 0)).empty()) {
        message_(LinkedRecordsShown);
        return;
    }
    const int row = grid.currentRow();
    if (r.RelistsBySearch)
        ws_.SavedRow = row;

    TableSlot& slot = ws_.slot(s);
    Table& table = slot.table();
    if (table.isEmpty()) {
        if (r.StopsWhenEmpty)
            return;
    } else if (!table.markDeleted(slot.layout(), n)) {
        // The mark goes on the record that carries number n, never on
        // whatever happens to lie at its computed place.
        message_(NoRecordsToDelete);
        return;
    } else {
        Change deleted;
        deleted.Slot = s;
        deleted.What = Change::Kind::Deleted;
        deleted.Number = n;
        tell({deleted});
    }
    relistAfterDelete(s, row, row, repaint);
}

void RecordCommands::DeleteRows(Workspace::Slot s, const std::string& linkedFileBox, const std::vector<int>& rows,
                                const std::function<void()>& repaint, const Progress& progress)
{
    if (viewedOnly(s))
        return;
    const Rules& r = rules(s);
    GridData& grid = view_.*r.Grid;
    std::vector<long long> numbers;
    for (int row : rows) {
        const std::string cell = trim(grid.cell(row, grid.columnCount() - 1));
        if (!cell.empty())
            numbers.push_back(QtbFile::recordNumber(cell));
    }
    if (!startRecordCommand(s, r, EditKind::Delete, !numbers.empty(), NoRecordsToDelete, linkedFileBox))
        return;
    TableSlot& slot = ws_.slot(s);
    const RecordLayout layout = slot.layout();
    Table& table = slot.table();
    if (table.isEmpty())
        return;
    // The work in all: following each row into the linked grid where that
    // applies, finding each record, marking it.
    const bool followsLinks = r.RefusedWhileLinkedShown && ws_.LinkOn;
    const auto count = static_cast<long long>(numbers.size());
    const long long total = (followsLinks ? static_cast<long long>(rows.size()) : 0) + 2 * count;
    long long work = 0;
    // Asked every so many steps: a piece costs about as long as a repaint.
    const auto goOn = [&] { return !progress || ++work % 256 != 1 || progress(work - 1, total); };
    // A parent row keeps its children: each row is followed into the linked
    // grid, as a click on it does, and one with records listed refuses all.
    if (followsLinks) {
        const int current = grid.currentRow();
        for (int row : rows) {
            if (!goOn()) {
                grid.setCurrentRow(current);
                ops_.listLinkedForCurrentRow();
                return;
            }
            grid.setCurrentRow(row);
            ops_.listLinkedForCurrentRow();
            if (!trimView(view_.Grid2.cell(1, 0)).empty()) {
                message_(LinkedRecordsShown);
                return;
            }
        }
        grid.setCurrentRow(current);
        ops_.listLinkedForCurrentRow();
    }
    // Every record is found before the first mark, so a missing one stops
    // the delete with nothing written.
    for (long long n : numbers) {
        if (!goOn())
            return;
        if (!table.find(layout, n, Table::Which::Live)) {
            message_(NoRecordsToDelete);
            return;
        }
    }
    const int firstRow = *std::min_element(rows.begin(), rows.end());
    const int lastRow = *std::max_element(rows.begin(), rows.end());
    if (r.RelistsBySearch)
        ws_.SavedRow = firstRow;
    // One write for all of them: every record deleted, or (the write failed
    // or was cut short) none.
    // The undo keeps of each record its number and a digest of its bytes.
    auto marked = std::make_shared<FieldRewrite>();
    marked->Marks = true;
    marked->Numbers.reserve(numbers.size());
    Table::Batch batch(table);
    for (long long n : numbers) {
        // Cancelled: the batch goes unwritten, so nothing is.
        if (!goOn())
            return;
        if (batch.markDeleted(layout, n))
            marked->Numbers.push_back(n);
    }
    batch.commit();
    if (!marked->Numbers.empty()) {
        marked->Numbers.shrink_to_fit();
        marked->Digests.reserve(marked->Numbers.size());
        for (long long n : marked->Numbers)
            marked->Digests.push_back(digestOf(rawOf(s, n, Table::Which::Any)));
        Change deleted;
        deleted.Slot = s;
        deleted.What = Change::Kind::Rewritten;
        deleted.Number = marked->Numbers.front();
        deleted.Rewrite = std::move(marked);
        tell({std::move(deleted)});
    }
    relistAfterDelete(s, firstRow, lastRow, repaint);
}

std::string RecordCommands::rawOf(Workspace::Slot s, long long n, Table::Which which)
{
    TableSlot& slot = ws_.slot(s);
    if (!slot.File)
        return {};
    // A record that cannot be read back is remembered as nothing: its undo
    // then refuses, and the save or delete that wrote it stands.
    try {
        const std::optional<Table::Record> found = slot.table().find(slot.layout(), n, which);
        return found ? found->raw : std::string();
    } catch (const StoreError&) {
        return {};
    }
}

void RecordCommands::tell(std::vector<Change> changes)
{
    for (Change& c : changes) {
        // A replacement's records have their digests already.
        if (c.What != Change::Kind::Rewritten)
            c.Raw = rawOf(c.Slot, c.Number, whichOf(c));
        c.Path = ws_.slot(c.Slot).Path;
    }
    if (journal_)
        journal_(changes);
}

bool RecordCommands::Revert(std::vector<Change>& changes, const ListingPlace& place)
{
    return rewrite(changes, true, place);
}

bool RecordCommands::Reapply(std::vector<Change>& changes, const ListingPlace& place)
{
    return rewrite(changes, false, place);
}

bool RecordCommands::rewrite(std::vector<Change>& changes, bool undo, const ListingPlace& place)
{
    if (!changes.empty() && changes.front().What == Change::Kind::Rewritten)
        return rewriteFields(changes, undo, place);
    // Nothing is written unless every record still holds what this program
    // last wrote into it.
    for (const Change& c : changes) {
        TableSlot& slot = ws_.slot(c.Slot);
        if (!slot.File || slot.Path != c.Path || c.Raw.empty() || (c.Slot == Workspace::Slot::Linked && !ws_.LinkOn) ||
            rawOf(c.Slot, c.Number, whichOf(c)) != c.Raw)
            return false;
    }
    ws_.MainTable.EditMode = EditKind::None;
    ws_.LinkedTable.EditMode = EditKind::None;
    // All the records of both tables are written as one (a stop anywhere
    // leaves both as before or both as after); each record takes the
    // changes in their order (last first for an undo), the later over the
    // earlier.
    std::map<Workspace::Slot, Table::Batch> batches;
    const auto write = [&](const Change& c) {
        TableSlot& slot = ws_.slot(c.Slot);
        const RecordLayout layout = slot.layout();
        Table::Batch& batch = batches.try_emplace(c.Slot, slot.table()).first->second;
        switch (c.What) {
        case Change::Kind::Added:
            undo ? batch.markDeleted(layout, c.Number) : batch.markLive(layout, c.Number);
            break;
        case Change::Kind::Edited:
            // The live record of that number, as the edit found it: in a
            // file that holds a deleted record of the same number too, never that one.
            if (const std::optional<Table::Record> r = slot.table().find(layout, c.Number, Table::Which::Live))
                batch.change(layout, *r, undo ? c.Before : c.After);
            break;
        case Change::Kind::Deleted:
            undo ? batch.markLive(layout, c.Number) : batch.markDeleted(layout, c.Number);
            break;
        case Change::Kind::Rewritten:
            break; // never among the others
        }
    };
    if (undo)
        std::for_each(changes.rbegin(), changes.rend(), write);
    else
        std::for_each(changes.begin(), changes.end(), write);
    const auto main = batches.find(Workspace::Slot::Main), linked = batches.find(Workspace::Slot::Linked);
    if (main != batches.end() && linked != batches.end())
        Table::Batch::commitTogether(main->second, linked->second);
    else
        for (auto& [slot, batch] : batches)
            batch.commit();
    for (Change& c : changes)
        c.Raw = rawOf(c.Slot, c.Number, whichOf(c));
    relistRewritten(undo, place);
    return true;
}

void RecordCommands::relistRewritten(bool undo, const ListingPlace& place)
{
    relistPlace(ws_, view_, ops_, place);
    // A redo of a delete made while the saved record alone was listed would
    // list that record again by its number, now deleted: an empty grid while
    // the table has records. It lists them all instead.
    const bool byNumber = place.Main.What == MainListing::Kind::Saved ||
                          (place.Main.What == MainListing::Kind::Found &&
                           trimView(place.SearchColumn) == qtb::RecordNumberTitle);
    if (!undo && byNumber && view_.Grid1.listedCount() == 0) {
        ListingPlace all = place;
        all.Main.What = MainListing::Kind::All;
        all.ShowAll = true;
        relistPlace(ws_, view_, ops_, all);
    }
}

void RecordCommands::relistAfterDelete(Workspace::Slot s, int first, int last, const std::function<void()>& repaint)
{
    Relisting after;
    if (rules(s).RelistsBySearch) {
        // The listing the user had, the record after the deleted ones taking
        // their row (the one before them at the end). When nothing is
        // relisted the deleted rows stay shown: the row after them is
        // selected, or the one above at the end. The linked grid follows the
        // current row either way, so the next delete checks the linked
        // records of the row it will delete.
        after.Main = listingShown(ws_);
        if (after.Main.What != MainListing::Kind::Kept)
            after.SelectRow = first;
        else if (last < view_.Grid1.rowCount() - 1)
            after.SelectRow = last + 1;
        else
            after.SelectRow = std::max(first - 1, 1);
    } else {
        after.Repaint = repaint;
        after.SelectLinkedRow = first;
    }
    relist(ws_, view_, ops_, after);
}

bool RecordCommands::Attach(const std::string& linkedFileBox, Table::Access access)
{
    const std::string path = trim(linkedFileBox);
    if (path.empty())
        return true;
    ws_.LinkKeyTitle.clear();
    ws_.LinkKeySize.clear();
    bool loaded = false;
    try {
        // A refused file leaves no key, so the link test below refuses it too.
        ops_.attachLinkedTable(path, access);
        if (!ops_.linkHolds()) {
            message_(NoLinkField);
            ws_.LinkOn = false;
            return false;
        }
        ws_.LinkOn = true;
        loaded = ops_.loadLinkedHeader(path, access);
    } catch (...) {
        // A file that cannot be opened or whose header cannot be loaded is
        // not attached: no row click may list through a header half read.
        ws_.LinkOn = false;
        ws_.closeLinked();
        throw;
    }
    if (loaded)
        ops_.listLinkedForCurrentRow();
    return true;
}

void RecordCommands::Save(RecordEdit& edit, const Texts& texts, const std::function<void()>& repaint,
                          const KeyChange* carry)
{
    const bool add = edit.Kind == EditKind::Add;
    if (edit.Written || (!add && !(edit.Kind == EditKind::Edit && edit.Record)))
        return;
    ws_.MainTable.Values = texts;
    ws_.LinkedTable.Values = texts;
    const std::vector<Change> saved = write(edit, carry);
    relistAfterSave(edit, saved, false, repaint);
}

std::vector<RecordCommands::Change> RecordCommands::write(RecordEdit& edit, const KeyChange* carry)
{
    // An edit writes the record "Редакт." filled the editor from; every
    // number (the last record's, the edited one's) is read before the first
    // byte is written.
    const bool add = edit.Kind == EditKind::Add;
    TableSlot& slot = ws_.slot(edit.Slot);
    const RecordLayout layout = slot.layout();
    std::vector<Change> saved(1);
    saved[0].Slot = edit.Slot;
    saved[0].After = slot.Values;
    // The linked records that take the new key, read and made before the
    // first byte is written.
    std::optional<Table::Batch> linkedBatch;
    if (carry && !add && edit.Slot == Workspace::Slot::Main && !carry->Linked.empty() && ws_.LinkOn) {
        TableSlot& linked = ws_.LinkedTable;
        const RecordLayout linkedLayout = linked.layout();
        const std::string keyTitle = trim(ws_.LinkKeyTitle);
        linkedBatch.emplace(linked.table());
        for (long long n : carry->Linked) {
            const std::optional<Table::Record> found = linked.table().find(linkedLayout, n, Table::Which::Live);
            if (!found)
                continue;
            Change c;
            c.Slot = Workspace::Slot::Linked;
            c.What = Change::Kind::Edited;
            c.Number = n;
            c.Before = Table::values(linkedLayout, *found);
            c.After = c.Before;
            for (int f : linkedLayout.Fields)
                if (trim(linked.Titles[f]) == keyTitle && trim(c.After[f]) == carry->Before)
                    c.After[f] = carry->After;
            linkedBatch->change(linkedLayout, *found, c.After);
            saved.push_back(std::move(c));
        }
    }
    if (add) {
        saved[0].What = Change::Kind::Added;
        saved[0].Number = slot.table().append(layout, slot.Values);
    } else {
        saved[0].What = Change::Kind::Edited;
        saved[0].Before = Table::values(layout, *edit.Record);
        // With its linked records' new keys, one write of both tables: a
        // stop anywhere never leaves the linked records under the old key.
        Table::Batch batch(slot.table());
        try {
            batch.change(layout, *edit.Record, slot.Values);
        } catch (const RecordChanged& e) {
            throw StoreError(StoreError::Kind::Changed, changedMeanwhile(e, slot.Titles));
        }
        if (linkedBatch)
            Table::Batch::commitTogether(batch, *linkedBatch);
        else
            batch.commit();
        saved[0].Number = edit.Record->number;
    }
    // The record is in the file: the save is done even if the grids cannot
    // be relisted after it.
    edit.Written = true;
    edit.Number = saved[0].Number;
    return saved;
}

void RecordCommands::relistAfterSave(const RecordEdit& edit, const std::vector<Change>& saved, bool kept,
                                     const std::function<void()>& repaint)
{
    const bool add = edit.Kind == EditKind::Add;
    const auto done = [this] {
        ws_.MainTable.EditMode = EditKind::None;
        ws_.LinkedTable.EditMode = EditKind::None;
    };
    try {
        tell(saved);
        // A main record is listed alone by its number; a linked one's
        // parent row stays, and the linked grid follows it or, after an
        // edit, lists its key again. A cell's save keeps what the grids
        // list and their rows: the cells are read anew from the file.
        // The linked record saved is current in its grid.
        Relisting after;
        after.Repaint = repaint;
        if (kept) {
            after.SelectLinkedRow = view_.Grid2.currentRow();
            after.LinkedByKey = edit.Slot == Workspace::Slot::Linked;
        } else if (edit.Slot == Workspace::Slot::Main) {
            after.Main = recordListing(edit.Number);
        } else {
            after.LinkedByKey = !add;
        }
        relist(ws_, view_, ops_, after);
        if (edit.Slot == Workspace::Slot::Linked && !kept)
            if (const int row = rowOfRecord(view_.Grid2, edit.Number))
                view_.Grid2.selectRow(row);
    } catch (...) {
        done();
        throw;
    }
    done();
}

std::vector<long long> RecordCommands::linkedRecordsOf(const std::string& key)
{
    TableSlot& linked = ws_.LinkedTable;
    if (!ws_.LinkOn || !linked.File || trimView(key).empty())
        return {};
    Table& table = linked.table();
    if (table.isEmpty())
        return {};
    const RecordLayout layout = linked.layout();
    const std::string keyTitle = trim(ws_.LinkKeyTitle);
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i)
        if (trim(linked.Titles[layout.Fields[i]]) == keyTitle)
            keys.push_back(i);
    if (keys.empty())
        return {};
    const std::string wanted = trim(key);
    const QtbFile::SlotItems items(layout);
    // The same test as the linked grid's listing, each part of the walk
    // keeping the numbers it met.
    auto walked = QtbFile::walkInParts<std::vector<long long>>(
        table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces&, std::vector<long long>& numbers) {
            QtbFile::forEachLiveSlot(walker, layout, [&](const char* slot, std::uint64_t) {
                if (std::any_of(keys.begin(), keys.end(),
                                [&](std::size_t i) { return QtbFile::fieldDecodesTo(items.field(slot, i), wanted); }))
                    numbers.push_back(QtbFile::recordNumber(std::string(items.number(slot))));
            });
        });
    std::vector<long long> out;
    for (std::vector<long long>& part : walked.extras)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::optional<RecordCommands::KeyChange> RecordCommands::keyChange(const RecordEdit& edit, const Texts& texts)
{
    if (edit.Slot != Workspace::Slot::Main || edit.Kind != EditKind::Edit || !edit.Record || !ws_.LinkOn ||
        !ws_.LinkedTable.File)
        return std::nullopt;
    const TableSlot& main = ws_.MainTable;
    const RecordLayout layout = main.layout();
    const std::string keyTitle = trim(ws_.LinkKeyTitle);
    const auto field = std::find_if(layout.Fields.begin(), layout.Fields.end(),
                                    [&](int f) { return trim(main.Titles[f]) == keyTitle; });
    if (keyTitle.empty() || field == layout.Fields.end())
        return std::nullopt;
    KeyChange change;
    change.Field = *field;
    change.Before = trim(Table::values(layout, *edit.Record)[*field]);
    change.After = trim(texts[*field]);
    if (change.Before == change.After)
        return std::nullopt;
    change.Linked = linkedRecordsOf(change.Before);
    if (change.Linked.empty())
        return std::nullopt;
    const std::string title = cp1251ToUtf8(keyTitle);
    if (change.After.empty())
        change.Refusal = "Поле «" + title + "» — ключ связанных записей: оно не может быть пустым!";
    else
        change.Refusal = valueRefusal(title, change.After, toInt(ws_.LinkKeySize));
    return change;
}

std::optional<RecordCommands::CellEdit> RecordCommands::BeginCellEdit(Workspace::Slot s, int row, int field,
                                                                      std::string_view shown, std::string value,
                                                                      const std::string& linkedFileBox)
{
    std::optional<RecordEdit> edit = editOfRow(s, row, linkedFileBox);
    if (!edit)
        return std::nullopt;
    TableSlot& slot = ws_.slot(s);
    const RecordLayout layout = slot.layout();
    CellEdit cell;
    cell.Values = Table::values(layout, *edit->Record);
    if (trimView(cell.Values[field]) != trimView(shown)) {
        message_("Запись № " + std::to_string(edit->Number) + " изменена другой программой!");
        setModes(s, EditKind::None);
        return std::nullopt;
    }
    cell.Values[field] = std::move(value);
    cell.Field = field;
    cell.Key = keyChange(*edit, cell.Values);
    cell.Edit = std::move(*edit);
    return cell;
}

void RecordCommands::SaveCell(CellEdit& cell, bool carryKey, const std::function<void()>& repaint)
{
    RecordEdit& edit = cell.Edit;
    if (edit.Written || !edit.Record)
        return;
    ws_.slot(edit.Slot).Values = cell.Values;
    const std::vector<Change> saved = write(edit, carryKey && cell.Key ? &*cell.Key : nullptr);
    relistAfterSave(edit, saved, true, repaint);
}

std::string RecordCommands::editorKey() const
{
    const std::string_view first = view_.Grid2.cell(1, 0);
    return trimView(first).empty() ? ws_.LinkValue : std::string(first);
}

} // namespace morvane
