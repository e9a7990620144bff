/*
 * Puts a save or delete that has already been made on the undo list, with a caption built from its
 * changes. Undo and redo both go through run, which calls Revert or Reapply on the shared
 * RecordCommands and keeps the outcome instead of throwing. The caller therefore has to look at
 * refused and error after each step.
 */
#include "SaveUndo.h"

namespace morvane {

// 21 gives "запись" and 22 "записи", but 11 and 12 give "записей", which is why the last two
// digits are tested too. In the genitive 21 gives "записи" and 22 "записей".
QString recordsWord(long long n, bool genitive)
{
    const long long tens = n % 100;
    const long long ones = n % 10;
    if (ones == 1 && tens != 11)
        return genitive ? QStringLiteral("записи") : QStringLiteral("запись");
    if (!genitive && ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("записи");
    return QStringLiteral("записей");
}

QString SaveUndo::describe(const std::vector<RecordCommands::Change>& changes)
{
    using Kind = RecordCommands::Change::Kind;
    if (changes.empty())
        return {};
    const RecordCommands::Change& c = changes.front();
    // A rewrite whose Marks is set is also named a deletion. Only the first change decides the
    // word for the whole command.
    const bool deleted = c.What == Kind::Deleted || (c.What == Kind::Rewritten && c.Rewrite && c.Rewrite->Marks);
    const QString what = c.What == Kind::Added ? QStringLiteral("добавление")
                         : deleted             ? QStringLiteral("удаление")
                                               : QStringLiteral("изменение");
    long long n = 0;
    // One change can stand for several records, so their counts are added up rather than the
    // changes.
    for (const RecordCommands::Change& each : changes)
        n += each.records();
    if (n == 1)
        return what + QStringLiteral(" записи № %1").arg(c.Number);
    return what + QStringLiteral(" %1 %2").arg(n).arg(recordsWord(n, true));
}

SaveUndo::SaveUndo(RecordCommands& records, std::vector<RecordCommands::Change> changes, ListingPlace before)
    : records_(records), changes_(std::move(changes)), before_(std::move(before))
{
    // Reads the member, as the parameter has already been moved from.
    setText(describe(changes_));
}

void SaveUndo::undo()
{
    run(true);
}

void SaveUndo::redo()
{
    // QUndoStack::push calls redo itself, and this flag lets that one call pass without writing.
    if (!pushed_) {
        pushed_ = true;
        return;
    }
    run(false);
}

void SaveUndo::run(bool undo)
{
    // Both results are cleared first, so they speak only of the latest run.
    refused_ = false;
    error_ = nullptr;
    // The undo stack is no place for an exception: it is kept for the
    // action that asked, which ends the list and shows it.
    try {
        refused_ = !(undo ? records_.Revert(changes_, before_) : records_.Reapply(changes_, after_.value_or(before_)));
    } catch (...) {
        error_ = std::current_exception();
    }
}

} // namespace morvane
