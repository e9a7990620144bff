/*
 * Rewrites a table file on disk while the window's grids may still be showing it. packTable turns
 * a file name into a full path, asks the user, then hands the pack to rewritingTables, which
 * closes the open tables first and empties the grids last. The outcome is told only after that, so
 * the grids are already empty when the message appears.
 */
#include "PackTable.h"

#include "AppContext.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FileRefusals.h"
#include "FormSupport.h"
#include "Pack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morvane {

void rewritingTables(AppContext& c, const std::function<void()>& rewrite)
{
    c.ws.closeMain();
    c.ws.closeLinked();
    // Set up before the rewrite, so the emptying also happens when an exception leaves it.
    const OnExit relisted([&c] {
        Relisting emptied;
        emptied.Main.What = MainListing::Kind::Emptied;
        relist(c.ws, c.view, c.ops, emptied);
        c.syncViews();
    });
    rewrite();
}

void packTable(AppContext& c, QWidget* parent, const QString& name)
{
    if (name.isEmpty()) {
        MessageBox::information(parent, QString::fromUtf8(NoFileChosen));
        return;
    }
    const std::string path = QFile::encodeName(QDir::current().absoluteFilePath(name)).toStdString();
    // A name too long for ".bak" keeps its backup under a shorter name.
    const QString backup = QFileInfo(QFile::decodeName(QByteArray::fromStdString(packBackupPath(path)))).fileName();
    if (!MessageBox::question(parent, QStringLiteral("Сжать таблицу %1? Удалённые записи будут удалены навсегда, а "
                                                     "записи будут пронумерованы заново от 1: их номера изменятся. "
                                                     "Прежний файл останется как %2.")
                                          .arg(name, backup)))
        return;
    PackResult r;
    // An exception from the pack passes on to the caller, and neither message below is shown.
    rewritingTables(c, [&] { r = pack(path); });
    if (r.removed == 0)
        MessageBox::information(parent, QStringLiteral("Удалённых записей нет: таблица не изменена."));
    else
        MessageBox::information(parent, QStringLiteral("Таблица сжата: удалено записей %1, осталось %2.")
                                            .arg(r.removed)
                                            .arg(r.kept));
}

} // namespace morvane
