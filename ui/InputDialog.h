#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace morvane {

// The program's one-line questions (a record number to go to). A test gives
// the answer in advance: nothing is shown and the question is recorded.
class InputDialog {
public:
    // Asks for a line of text; nothing when the user cancels.
    static std::optional<QString> getText(QWidget* parent, const QString& title, const QString& label);
    // The next question's answer (nothing: cancelled), given without showing it.
    static void setNextText(std::optional<QString> text);
    // The labels of the questions answered so, oldest first, since the last take.
    static QStringList takeAsked();
};

} // namespace morvane
