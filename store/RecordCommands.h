#pragma once

#include "DataViewCommands.h"
#include "DataViewData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvane {

struct ReplacePlan;
class ValueReplace;

// Texts one after another in one buffer: many short values without a string
// object each.
class PackedTexts {
public:
    void reserve(std::size_t texts, std::size_t bytes)
    {
        ends_.reserve(texts);
        bytes_.reserve(bytes);
    }
    void push(std::string_view text)
    {
        bytes_.append(text);
        ends_.push_back(bytes_.size());
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t from = i ? ends_[i - 1] : 0;
        return std::string_view(bytes_).substr(from, ends_[i] - from);
    }
    void shrink()
    {
        bytes_.shrink_to_fit();
        ends_.shrink_to_fit();
    }
    // The memory held, in bytes.
    std::size_t bytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

private:
    std::string bytes_;
    std::vector<std::uint64_t> ends_;
};

// What "Добавить" or "Редакт." began and the record editor's "Сохранить"
// ends: which table, add or edit, and for an edit the record the editor is
// filled from. It travels with the editor's request and back into the save.
struct RecordEdit {
    Workspace::Slot Slot = Workspace::Slot::Main;
    EditKind Kind = EditKind::None; // Add or Edit
    std::optional<Table::Record> Record; // an edit's record, as "Редакт." found it
    bool Written = false; // the save wrote the record
    long long Number = 0; // the record's number: an edit's, or once written the added one's
};

// The record commands of the data view — add, edit and delete for the main
// table and for its linked twin, attaching a linked table — and the record
// editor's save. The twins share one code path; what sets them apart is
// written once, in the rules of each slot (RecordCommands.cpp).
//
// Every command reports a refusal through the message callback and throws
// StoreError for a file that cannot be opened, read or written and for a
// number that is not an integer; nothing is written before such a number is read.
class RecordCommands {
public:
    using Message = TableOperations::Message;
    using Texts = std::array<std::string, qtb::MaxFields>;

    // One record written by a save or a delete: enough to write it back as
    // it was (undo) or again as the save left it (redo).
    // Many records of one table that one replacement or one delete of many
    // rows wrote, kept small for its undo: each record's number and a digest
    // of its bytes as this program last wrote them, and the old values of
    // the fields written (a delete writes none: its undo marks the records
    // live, its redo deleted again).
    // The new values are made again from the old ones as the replacement
    // made them: the plan's replacement of the text, or (the linked records
    // whose key a replacement carried) the key's new value.
    struct FieldRewrite {
        std::vector<int> Fields;                    // the fields written (places 0..7)
        std::shared_ptr<const ValueReplace> Match;  // the replacement of the value; or
        std::unordered_map<std::string, std::string> Keys; // a key (trimmed) and its new value
        std::vector<long long> Numbers;
        std::vector<std::uint64_t> Digests;
        // Which of Fields each record had written (a bit each); empty: all of them.
        std::vector<std::uint8_t> Masks;
        PackedTexts Olds; // the old value of each field written, record by record
        bool Marks = false; // the records were marked deleted
        // The memory held, in bytes.
        std::size_t bytes() const;
    };
    struct Change {
        // Rewritten: the records of Rewrite, all of one table.
        enum class Kind { Added, Edited, Deleted, Rewritten };
        Workspace::Slot Slot = Workspace::Slot::Main;
        Kind What = Kind::Edited;
        long long Number = 0;
        Texts Before; // an edited record's values before the save
        Texts After;  // its values after it
        std::string Raw; // the record's bytes as this program last wrote them
        std::string Path; // the table written
        std::shared_ptr<FieldRewrite> Rewrite;
        // The records the change stands for.
        long long records() const { return Rewrite ? static_cast<long long>(Rewrite->Numbers.size()) : 1; }
    };
    // The memory an undo entry of `changes` holds, in bytes.
    static std::size_t undoBytes(const std::vector<Change>& changes);
    // The memory a replacement may take (the write's batch and its undo);
    // a bigger one is refused before anything is read. Half the machine's
    // memory unless set (tests).
    static std::size_t replaceMemoryBound();
    static void setReplaceMemoryBound(std::size_t bytes);
    // Told of every finished save and delete, with the records it wrote.
    using Journal = std::function<void(const std::vector<Change>&)>;

    RecordCommands(Workspace& ws, DataViewData& view, TableOperations& ops, Message message);

    // "Добавить": records the add in the EditModes and empties the values
    // the editor starts from. Returns the add for the editor, or nothing
    // when it was refused.
    std::optional<RecordEdit> Add(Workspace::Slot s, const std::string& linkedFileBox);
    // "Редакт.": records the edit in the EditModes and loads the values of
    // the record in the current row of the slot's grid. Returns the edit,
    // naming that record, for the editor, or nothing when it was refused.
    std::optional<RecordEdit> Edit(Workspace::Slot s, const std::string& linkedFileBox);
    // "Удалить": marks the record in the current row of the slot's grid deleted
    // and brings the grids up to date. `repaint` lets the window repaint
    // between the write and the relisting of the linked grid.
    void Delete(Workspace::Slot s, const std::string& linkedFileBox, const std::function<void()>& repaint);
    // "Удалить" with the grid rows `rows` (counted from 1) selected: every
    // record marked deleted in one write through the table's journal (all
    // or none, also when cut short), once no row is refused; the grids
    // relisted once. A main row
    // whose linked records are listed refuses the whole delete.
    // `progress` is asked between pieces of the checks and of the marks with
    // the work done and the work in all; a cancel writes nothing (the marks
    // are written together at the end), journals and relists nothing.
    using Progress = std::function<bool(long long done, long long total)>;
    void DeleteRows(Workspace::Slot s, const std::string& linkedFileBox, const std::vector<int>& rows,
                    const std::function<void()>& repaint, const Progress& progress = {});
    // "Взять", once the dialog has put its file name into the linked file box:
    // attaches the file when its key matches a field of the main table.
    // Returns false when the link was refused and the box is to be emptied;
    // an error (a file that cannot be opened, a header that cannot be loaded)
    // leaves no link either.
    // With Access::View the linked table is attached for viewing only.
    bool Attach(const std::string& linkedFileBox, Table::Access access = Table::Access::ReadWrite);

    // What a save does to the link of a main record: the record's key (the
    // field the linked grid follows) changes from Before to After while the
    // attached linked table lists records under Before. Those records, by
    // number, can take the new key in the same save (carried). A Refusal
    // (UTF-8, naming the field) is said instead of asking: a key the linked
    // records cannot take (empty, or longer than their key field).
    struct KeyChange {
        int Field = -1; // the main table's key field (its place, 0-based)
        std::string Before, After; // trimmed, Windows-1251
        std::vector<long long> Linked;
        std::string Refusal;
    };
    // The key change a save of `edit` with `texts` makes, when the linked
    // table has records under the key it had; nullopt otherwise.
    std::optional<KeyChange> keyChange(const RecordEdit& edit, const Texts& texts);
    // The numbers of the live linked records under `key` (trimmed), in file
    // order, as the linked grid lists a main row's records; none while no
    // linked table is attached.
    std::vector<long long> linkedRecordsOf(const std::string& key);

    // "Сохранить" of `edit`: the editor's texts (Windows-1251) into Values
    // of both slots, the record appended to the edit's table or changed in
    // place (the record the edit names, read again and checked first), the
    // grids relisted, and both EditModes EditKind::None. `repaint` lets the
    // windows repaint between the write and the relisting. A failure before
    // the write leaves the file, the edit and the EditModes as they were;
    // once the record is written the edit is Written, with its Number, and
    // the EditModes are None even if the relisting fails. A Written edit is
    // never written again.
    // With `carry`, the linked records it lists take its new key in the
    // same save: one undo step for all of them, each table written as one
    // batch through its journal, the main table's first.
    void Save(RecordEdit& edit, const Texts& texts, const std::function<void()>& repaint = {},
              const KeyChange* carry = nullptr);

    // The cell editor's save of one field: field `field` (its place, 0-based)
    // of the record in data row `row` of the slot's grid takes `value`
    // (Windows-1251, checked by the form), its other fields as the file
    // holds them. `shown` is what the cell showed as its editing began.
    struct CellEdit {
        RecordEdit Edit;
        Texts Values;
        int Field = -1;
        std::optional<KeyChange> Key;
    };
    // Reads the row's record again and makes the save: refused through the
    // message callback as "Редакт." refuses (a table viewed only, no record,
    // no linked file), and when the field no longer holds `shown` (another
    // program changed the record since it was listed); nothing is written.
    std::optional<CellEdit> BeginCellEdit(Workspace::Slot s, int row, int field, std::string_view shown,
                                          std::string value, const std::string& linkedFileBox);
    // Writes it through Save, with the linked records' keys when
    // `carryKey` and the cell's key change lists them; the grids keep their
    // listing and rows, their cells read anew.
    void SaveCell(CellEdit& cell, bool carryKey, const std::function<void()>& repaint = {});

    // «Заменить все» of `plan` (planReplace, store/FindReplace): every record
    // of the plan gets its new value in one write through the table's journal
    // (all or none, also when cut short), once every record is found still
    // holding the value planned; the write is one change on the journal, and
    // the place the user was at is listed again. Refused, writing nothing:
    // a plan with a refusal (said as it is), a table open for viewing only,
    // a record another program changed meanwhile. `progress` as for
    // DeleteRows: a cancel writes nothing. With `carryKeys` the linked
    // records of the plan take their new keys in the same change, written
    // as a batch of their own after the main table's (each table all or
    // none); without it they keep their keys. Returns the main records
    // written, or nothing when refused or cancelled.
    std::optional<long long> Replace(const ReplacePlan& plan, const Progress& progress = {}, bool carryKeys = false);

    // The key the linked editor shows in its first row: the key of the first
    // record listed in the linked grid, or LinkValue when none is listed.
    std::string editorKey() const;

    void setJournal(Journal journal) { journal_ = std::move(journal); }
    // Writes the changes back as they were before (undo) or as they were
    // made (redo), last first for an undo, each table's records in one write
    // through its journal (all or none; the main table's first), then lists `place` again (relistPlace): for an undo where the
    // user was before the changes, for a redo where they left the user.
    // Returns false, writing nothing, when a record no longer holds the bytes
    // this program wrote (another program changed the table).
    bool Revert(std::vector<Change>& changes, const ListingPlace& place);
    bool Reapply(std::vector<Change>& changes, const ListingPlace& place);
    // What the data view says (UTF-8) when either returns false.
    static constexpr const char* ChangedElsewhere = "Таблица изменена другой программой: отменять нечего!";

private:
    struct Rules;
    static const Rules& rules(Workspace::Slot s);

    bool linkedFileChosen(const Rules& r, const std::string& linkedFileBox);
    // A table open for viewing only takes no record command: refused.
    bool viewedOnly(Workspace::Slot s);
    // The checks an edit or a delete starts with: a record to act on (else
    // `noRecords` is said), then the linked file box. From the refusal of a
    // missing record on, or a pass, the table's EditMode is `kind`.
    bool startRecordCommand(Workspace::Slot s, const Rules& r, EditKind kind, bool anyRecord, const char* noRecords,
                            const std::string& linkedFileBox);
    void setModes(Workspace::Slot s, EditKind mode);
    // The trimmed record number cell of the grid's current row.
    static std::string numberCell(const GridData& grid);
    // The one relisting after a delete of the rows first..last of the slot's
    // grid: the row after them current, or the one before at the end.
    void relistAfterDelete(Workspace::Slot s, int first, int last, const std::function<void()>& repaint);
    // The record's bytes now, for the journal; empty when it cannot be found.
    std::string rawOf(Workspace::Slot s, long long n, Table::Which which = Table::Which::Any);
    // The records a change's undo and redo find: an edited record is live
    // before and after, so a deleted record of the same number is none of it.
    static Table::Which whichOf(const Change& c)
    {
        return c.What == Change::Kind::Edited ? Table::Which::Live : Table::Which::Any;
    }
    bool rewrite(std::vector<Change>& changes, bool undo, const ListingPlace& place);
    // The same for the changes of a replacement (each Rewritten).
    bool rewriteFields(std::vector<Change>& changes, bool undo, const ListingPlace& place);
    // The digest of a record's bytes a FieldRewrite keeps.
    static std::uint64_t digestOf(std::string_view raw);
    // The listing after an undo or a redo: `place` listed again.
    void relistRewritten(bool undo, const ListingPlace& place);
    void tell(std::vector<Change> changes);
    // The record found for an edit of the row's record: the checks of "Редакт.".
    std::optional<RecordEdit> editOfRow(Workspace::Slot s, int row, const std::string& linkedFileBox);
    // Writes the record of `edit` and, with `carry`, its linked records' keys;
    // returns the changes written, the edited record's first.
    std::vector<Change> write(RecordEdit& edit, const KeyChange* carry);
    // The relisting after a save: `kept` keeps the main grid's rows (a cell's save).
    void relistAfterSave(const RecordEdit& edit, const std::vector<Change>& saved, bool kept,
                         const std::function<void()>& repaint);

    Workspace& ws_;
    DataViewData& view_;
    TableOperations& ops_;
    Message message_;
    Journal journal_;
};

} // namespace morvane
