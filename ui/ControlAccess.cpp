/*
 * Gives widgets keyboard and screen-reader access, mostly through event filters. One filter
 * watches the whole application and turns Enter on a focused button into a click; another watches
 * a single label and runs a callback on Space or a left click. Both return true just for the
 * events they act on, so others travel on to their widgets.
 */
#include "ControlAccess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace morvane {

EnterPressesButtons::EnterPressesButtons(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

EnterPressesButtons::~EnterPressesButtons()
{
    qApp->removeEventFilter(this);
}

bool EnterPressesButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    // An application filter also sees keys on their way to windows and other widgets; the cast
    // drops those.
    if (!button || !button->hasFocus() || !button->isEnabled())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter keeps its
    // own bit and passes through.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    button->click();
    return true;
}

namespace {
class Switch : public QObject {
public:
    // The label is the QObject parent and so deletes the switch; makeSwitch needs to keep no
    // pointer.
    Switch(QLabel* label, std::function<void()> toggle) : QObject(label), label_(label), toggle_(std::move(toggle))
    {
        label->setFocusPolicy(Qt::StrongFocus);
        // The caption is drawn as selected text while it has the focus; its
        // size stays, so it never grows over its neighbour.
        label->setStyleSheet(
            QStringLiteral("QLabel:focus { background: palette(highlight); color: palette(highlighted-text); }"));
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != label_)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
                toggle_();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release has to fall inside the label, so dragging off it before letting go
            // cancels the click.
            if (mouse->button() == Qt::LeftButton && label_->rect().contains(mouse->position().toPoint())) {
                toggle_();
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    QLabel* label_;
    std::function<void()> toggle_;
};
} // namespace

void makeSwitch(QLabel* label, std::function<void()> toggle)
{
    new Switch(label, std::move(toggle));
}

void setTabChain(std::initializer_list<QWidget*> chain)
{
    QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        // A chain a, b, c becomes the calls (a, b) and then (b, c).
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

} // namespace morvane

namespace morvane {

void nameControls(QWidget* root, std::initializer_list<std::pair<const char*, const char*>> names)
{
    // An object name that matches no child is skipped silently.
    for (const auto& [object, name] : names)
        if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(object)))
            w->setAccessibleName(QString::fromUtf8(name));
}

} // namespace morvane
