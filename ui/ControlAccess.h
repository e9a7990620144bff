#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>
#include <utility>

class QLabel;
class QWidget;

namespace morvane {

// Enter (or Return) on a focused push button presses it, in every window of
// the program. The buttons are no dialog defaults, so Enter anywhere else
// presses nothing. Installed on the application once.
class EnterPressesButtons : public QObject {
public:
    explicit EnterPressesButtons(QObject* parent = nullptr);
    ~EnterPressesButtons() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A label that works as a switch: Tab and a click give it the focus, a
// frame shows that it has it, and Space (or a left click) runs `toggle`.
void makeSwitch(QLabel* label, std::function<void()> toggle);

// Tab goes through `chain` in this order (Shift+Tab back).
void setTabChain(std::initializer_list<QWidget*> chain);

// Gives the controls under `root` named by objectName (first) the names a
// screen reader says (second), where their caption alone would not tell them
// apart or they have none.
void nameControls(QWidget* root, std::initializer_list<std::pair<const char*, const char*>> names);

} // namespace morvane
