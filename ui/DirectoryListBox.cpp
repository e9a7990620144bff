/*
 * Lists the path from the root to the current folder and the subfolders below it, and moves to
 * whichever entry is activated. Each item carries its full path as data, since its text is only an
 * indented name. The listed folder is also the process's current folder.
 */
#include "DirectoryListBox.h"

#include <QDir>
#include <QFileIconProvider>

namespace morvane {

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The path is copied out of the item first, because setDirectory() clears the list and
        // deletes that item.
        setDirectory(item->data(Qt::UserRole).toString());
    });
}

bool DirectoryListBox::setDirectory(const QString& path)
{
    const QString target = QDir(path).absolutePath();
    // A folder that cannot be entered leaves the list and the stored folder as they were.
    if (!QDir::setCurrent(target))
        return false;
    directory_ = QDir::currentPath();
    clear();
    static const QFileIconProvider icons;
    const QIcon folder = icons.icon(QFileIconProvider::Folder);

    // The chain of folders from the root down to the chosen one, indented by depth.
    QStringList chain;
    for (QDir d(directory_);; ) {
        chain.prepend(d.absolutePath());
        if (!d.cdUp())
            break;
    }
    int depth = 0;
    for (const QString& p : chain) {
        // The root has no name of its own, so its path is shown. For /home/data the indents are 0,
        // 2 and 4 spaces, and subfolders get 6.
        const QString name = depth == 0 ? p : QDir(p).dirName();
        auto* item = new QListWidgetItem(folder, QString(depth * 2, QLatin1Char(' ')) + name, this);
        item->setData(Qt::UserRole, p);
        ++depth;
    }
    // Done before the subfolders are added, while the last row is still the chosen folder.
    setCurrentRow(count() - 1);
    const QStringList subfolders =
        QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subfolders) {
        auto* item = new QListWidgetItem(folder, QString(depth * 2, QLatin1Char(' ')) + name, this);
        item->setData(Qt::UserRole, QDir(directory_).filePath(name));
    }
    emit directoryChanged(directory_);
    return true;
}

} // namespace morvane
