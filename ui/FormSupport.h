#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <utility>

namespace morvane {

// What the forms share in setting up their controls.

// The program's background colour for panels, lists and grids.
inline const QColor MoneyGreen(192, 220, 192);

// Gives a control its control name and returns it, so creation and naming stay one line.
template <typename W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

template <typename W>
W* named(W* widget, const char* name)
{
    return named(widget, QString::fromLatin1(name));
}

// A window the user may resize and maximise: title, system menu, minimise,
// maximise and close.
inline void setResizableWindowFlags(QWidget* window, Qt::WindowType kind)
{
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

// Runs `action` when it goes out of scope: at the end of a handler and when an
// error ends it early, so the widgets are brought in line on both paths.
template <typename F>
class OnExit {
public:
    explicit OnExit(F action) : action_(std::move(action)) {}
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;
    ~OnExit() { action_(); }

private:
    F action_;
};

// Whether the widget's palette is a light one (dark text on a light ground):
// only there does money green, a light colour, keep its texts readable.
inline bool lightPalette(const QWidget* widget)
{
    const QPalette& p = widget->palette();
    return p.color(QPalette::WindowText).lightness() < 128 && p.color(QPalette::Text).lightness() < 128;
}

// Fills a panel's background with money green where the palette is light;
// under a dark palette the panel keeps the palette's own ground.
inline void paintMoneyGreen(QWidget* widget)
{
    if (!lightPalette(widget))
        return;
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, MoneyGreen);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

} // namespace morvane
