#pragma once

#include <QListWidget>

namespace morvane {

// The file list. It announces the user's picks only: a mouse click on an
// item, also on the one already highlighted, and a move of the current item
// with the keyboard. Changes the program makes (refilling the list, removing
// or adding an item) announce nothing.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

signals:
    void userClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace morvane
