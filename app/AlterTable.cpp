/*
 * Checks that a table was picked and that its header reads, then runs the structure change dialog,
 * all within rewritingTables().
 */
#include "AlterTable.h"

#include "AlterTableDialog.h"
#include "AppContext.h"
#include "Dialogs.h"
#include "FileRefusals.h"
#include "PackTable.h"
#include "TableAlteration.h"

#include <QDir>
#include <QFile>

namespace morvane {

void alterTableStructure(AppContext& c, QWidget* parent, const QString& name)
{
    if (name.isEmpty()) {
        MessageBox::information(parent, QString::fromUtf8(NoFileChosen));
        return;
    }
    // The name is made absolute here, so a later move of the current folder cannot point the
    // dialog at another file.
    const std::string path = QFile::encodeName(QDir::current().absoluteFilePath(name)).toStdString();
    rewritingTables(c, [&] {
        Header header;
        if (const std::string refusal = readHeader(path, header); !refusal.empty()) {
            MessageBox::information(parent, QString::fromStdString(refusal));
            return;
        }
        AlterTableDialog dialog(name, path, header, parent);
        dialog.exec();
    });
}

} // namespace morvane
