#pragma once

#include <QListWidget>

namespace morvane {

// The folder list: the chosen folder with its parent folders above it and its
// subfolders below. Opening an entry (double click or Enter) makes that folder
// the program's current folder and announces it.
class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryListBox(QWidget* parent = nullptr);

    // Shows `path` and makes it the current folder; false when it cannot be entered.
    bool setDirectory(const QString& path);
    const QString& directory() const { return directory_; }

signals:
    void directoryChanged(const QString& path);

private:
    QString directory_;
};

} // namespace morvane
