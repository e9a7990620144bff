#include "AlterTable.h"

#include "AlterTableDialog.h"
#include "AppContext.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "TableAlteration.h"

#include <QDir>
#include <QFile>

namespace morvane {

void alterTableStructure(AppContext& c, QWidget* parent, const QString& name)
{
    if (name.isEmpty()) {
        MessageBox::information(parent, QStringLiteral("Не выбран файл!"));
        return;
    }
    // The table may still be held from the last visit to the data view, and
    // the grids must keep nothing of a layout that is about to change.
    c.ws.closeMain();
    c.ws.closeLinked();
    const OnExit relisted([&c] {
        Relisting emptied;
        emptied.Main.What = MainListing::Kind::Emptied;
        relist(c.ws, c.view, c.ops, emptied);
        c.syncViews();
    });
    const std::string path = QFile::encodeName(QDir::current().absoluteFilePath(name)).toStdString();
    Header header;
    if (const std::string refusal = readHeader(path, header); !refusal.empty()) {
        MessageBox::information(parent, QString::fromStdString(refusal));
        return;
    }
    AlterTableDialog dialog(name, path, header, parent);
    dialog.exec();
}

} // namespace morvane
