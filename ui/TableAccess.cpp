/*
 * Settles the access mode for a table from what its path allows, asking the user only when writing
 * is ruled out; opening is left to the caller.
 */
#include "TableAccess.h"

#include "Dialogs.h"
#include "TableOperations.h"

#include <QFile>
#include <QFileInfo>

namespace morvane {

std::optional<Table::Access> askTableAccess(QWidget* parent, const std::string& path)
{
    const TableReach reach = tableReach(path);
    if (reach == TableReach::Writable)
        return Table::Access::ReadWrite;
    // The path holds bytes in the file system's encoding, so decodeName, not fromStdString, makes
    // it readable text.
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName();
    // Every reach other than Writable and HeldElsewhere gets the second wording.
    const QString question = reach == TableReach::HeldElsewhere
                                 ? QStringLiteral("Таблица %1 открыта другой программой (только для чтения). "
                                                  "Открыть для просмотра?")
                                 : QStringLiteral("Таблица %1 доступна только для чтения (записывать в неё нельзя). "
                                                  "Открыть для просмотра?");
    if (!MessageBox::question(parent, question.arg(name)))
        return std::nullopt;
    return Table::Access::View;
}

} // namespace morvane
