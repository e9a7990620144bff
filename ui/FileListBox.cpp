/*
 * Emits userClicked() for mouse clicks on items and for key presses after which the current item
 * differs from before.
 */
#include "FileListBox.h"

namespace morvane {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::clicked, this, &FileListBox::userClicked);
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    QListWidgetItem* before = currentItem();
    QListWidget::keyPressEvent(event);
    if (currentItem() != before)
        emit userClicked();
}

} // namespace morvane
