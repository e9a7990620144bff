#include "TableSession.h"

#include "Anchors.h"
#include "Dialogs.h"

#include <QApplication>
#include <QDialog>

namespace morvane {

namespace {
// The message box of the table operations and the record commands, over
// whatever window is in front.
TableOperations::Message messageBox(TableSession* session)
{
    return [session](const std::string& text) {
        session->syncViews();
        QWidget* parent = QApplication::activeModalWidget();
        if (!parent)
            parent = session->messageParent;
        MessageBox::information(parent, QString::fromUtf8(text));
    };
}
} // namespace

TableSession::TableSession() : ops(ws, view, messageBox(this)), records(ws, view, ops, messageBox(this)) {}

TableSession::~TableSession() = default;

int showModal(QDialog* dialog)
{
    if (dialog->isMinimized())
        dialog->showNormal();
    // A window larger than the screen's free area opens within it.
    fitWithinScreen(dialog);
    return dialog->exec();
}

} // namespace morvane
