/*
 * Asks for a line of text in a modal dialog, unless setNextText left an answer, which the next
 * getText uses up, noting its label for takeAsked.
 */
#include "InputDialog.h"

#include <QInputDialog>
#include <QStringList>

namespace morvane {

namespace {
struct Answers {
    // Kept apart from next, whose nullopt is itself an answer: cancelled.
    bool given = false;
    std::optional<QString> next;
    QStringList asked;
};

Answers& answers()
{
    static Answers a;
    return a;
}
} // namespace

std::optional<QString> InputDialog::getText(QWidget* parent, const QString& title, const QString& label)
{
    Answers& a = answers();
    if (a.given) {
        a.given = false;
        a.asked << label;
        return std::exchange(a.next, std::nullopt);
    }
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputText"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOkButtonText(QStringLiteral("ОК"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // OK on an empty field gives an empty string, not nullopt.
    return dialog.textValue();
}

void InputDialog::setNextText(std::optional<QString> text)
{
    answers().given = true;
    answers().next = std::move(text);
}

QStringList InputDialog::takeAsked()
{
    QStringList out;
    out.swap(answers().asked);
    return out;
}

} // namespace morvane
