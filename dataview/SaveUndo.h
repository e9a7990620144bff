#pragma once

#include "RecordCommands.h"

#include <QUndoCommand>

#include <exception>
#include <optional>
#include <vector>

namespace morvane {

// One save or delete of the data view on the undo list: the records it
// wrote, and where the user was before it and where it left them. Its undo
// writes the records back as they were, through the same writes a save or a
// delete makes, and lists the place before; its redo writes them as the save
// left them and lists the place after. The first redo, when the command is
// pushed, writes nothing: the save has already been made.
class SaveUndo : public QUndoCommand {
public:
    SaveUndo(RecordCommands& records, std::vector<RecordCommands::Change> changes, ListingPlace before);

    // Where the command left the user, once it has listed; until then a
    // redo lists the place before.
    void setAfter(ListingPlace after) { after_ = std::move(after); }

    void undo() override;
    void redo() override;

    // Set by the last undo or redo: the table was changed by another program
    // (nothing was written), or a write failed with this error.
    bool refused() const { return refused_; }
    std::exception_ptr error() const { return error_; }

    // What the command's caption names, as "Отменить …" shows it.
    static QString describe(const std::vector<RecordCommands::Change>& changes);

private:
    void run(bool undo);

    RecordCommands& records_;
    std::vector<RecordCommands::Change> changes_;
    ListingPlace before_;
    std::optional<ListingPlace> after_;
    bool pushed_ = false;
    bool refused_ = false;
    std::exception_ptr error_;
};

// "записей" after a number, as Russian agrees it: 1 запись, 2 записи, 5 записей.
QString recordsWord(long long n, bool genitive = false);

} // namespace morvane
