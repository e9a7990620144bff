/*
 * Moves and stretches the controls of a form by the fractions written in their properties. The
 * constructor records each anchored control with its own and its parent's size, and watches every
 * such parent. A resize of a parent places its direct anchored children from those records, so
 * rounding does not build up. Stretching a child that is itself a watched parent leads to its own
 * resize and so to its children.
 */
#include "DesignAnchors.h"

#include <QEvent>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace morvane {

DesignAnchors::DesignAnchors(QWidget* form) : QObject(form)
{
    QSet<QWidget*> parents;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QStringList parts = w->property("anchor").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Anything but exactly four parts leaves the control unanchored.
        if (parts.size() != 4 || !w->parentWidget())
            continue;
        anchored_.push_back({w, w->geometry(), w->parentWidget()->size(), parts[0].toDouble(), parts[1].toDouble(),
                             parts[2].toDouble(), parts[3].toDouble()});
        parents.insert(w->parentWidget());
    }
    for (QWidget* p : parents)
        p->installEventFilter(this);
}

bool DesignAnchors::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on widgets only, so the cast holds.
    if (event->type() == QEvent::Resize)
        place(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void DesignAnchors::place(QWidget* parent)
{
    for (const Anchored& a : anchored_) {
        if (a.widget->parentWidget() != parent)
            continue;
        const int dx = parent->width() - a.parentDesigned.width();
        const int dy = parent->height() - a.parentDesigned.height();
        // With at = 100, a fraction of 0.5 and a delta of 41, the edge goes to 100 + 21 = 121. A
        // shrunken parent gives a negative delta.
        const auto moved = [](int at, double fraction, int delta) { return at + static_cast<int>(std::lround(fraction * delta)); };
        const int left = moved(a.designed.left(), a.left, dx);
        const int top = moved(a.designed.top(), a.top, dy);
        // left + width is the edge itself; QRect::right() would be one less.
        const int right = moved(a.designed.left() + a.designed.width(), a.right, dx);
        const int bottom = moved(a.designed.top() + a.designed.height(), a.bottom, dy);
        // A control that only moves keeps the size it has now (a label sized to its text).
        const int width = a.left == a.right ? a.widget->width() : std::max(right - left, 0);
        const int height = a.top == a.bottom ? a.widget->height() : std::max(bottom - top, 0);
        a.widget->setGeometry(left, top, width, height);
    }
}

} // namespace morvane
