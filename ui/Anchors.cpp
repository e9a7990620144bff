/*
 * Keeps a container's controls tied to its edges, and fits whole windows to small screens. Each
 * placement starts again from the recorded design rectangle and the container's growth beyond its
 * design size, so repeated resizing never accumulates rounding. The event filter turns a resize of
 * the container into a pass over all recorded controls. The container has to be at its design size
 * when it is handed over, or be given that size afterwards.
 */
#include "Anchors.h"

#include <QEvent>
#include <QFrame>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace morvane {

Anchors::Anchors(QWidget* container) : QObject(container), container_(container), design_(container->size())
{
    container->installEventFilter(this);
}

void Anchors::add(QWidget* w, Qt::Edges edges)
{
    // The present geometry counts as the design place even if the container has already grown, and
    // the growth so far is applied at once.
    items_.push_back({w, w->geometry(), edges});
    apply(items_.back(), container_->width() - design_.width(), container_->height() - design_.height());
}

// A control that was never added is simply put there and does not follow later resizes.
void Anchors::place(QWidget* w, const QRect& design)
{
    for (Item& item : items_) {
        if (item.Widget == w) {
            item.Design = design;
            apply(item, container_->width() - design_.width(), container_->height() - design_.height());
            return;
        }
    }
    w->setGeometry(design);
}

void Anchors::setDesignSize(const QSize& size)
{
    // Growth is measured from this size, so every control is placed again.
    design_ = size;
    apply();
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == container_ && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

void Anchors::apply()
{
    const int dx = std::max(0, container_->width() - design_.width());
    const int dy = std::max(0, container_->height() - design_.height());
    for (const Item& item : items_)
        apply(item, dx, dy);
}

void Anchors::apply(const Item& item, int dx, int dy)
{
    // The pointer turns null when the control is destroyed, and its entry is then skipped.
    if (!item.Widget)
        return;
    // add() and place() pass the raw difference, which is negative while the container is smaller
    // than its design.
    dx = std::max(0, dx);
    dy = std::max(0, dy);
    QRect r = item.Design;
    const bool left = item.Edges & Qt::LeftEdge;
    const bool right = item.Edges & Qt::RightEdge;
    const bool top = item.Edges & Qt::TopEdge;
    const bool bottom = item.Edges & Qt::BottomEdge;
    // With a design left of 20, a width of 100 and dx = 50, both edges give width 150, right alone
    // gives left 70, neither gives left 45, and left alone changes nothing. The vertical edges
    // work the same way.
    if (right && left)
        r.setWidth(r.width() + dx);
    else if (right)
        r.moveLeft(r.left() + dx);
    else if (!left)
        r.moveLeft(r.left() + dx / 2); // anchored to neither side: keeps its place in the middle
    if (bottom && top)
        r.setHeight(r.height() + dy);
    else if (bottom)
        r.moveTop(r.top() + dy);
    else if (!top)
        r.moveTop(r.top() + dy / 2);
    item.Widget->setGeometry(r);
}

QWidget* makeScrollable(QWidget* window, const QSize& design)
{
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("ScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("Content"));
    // The scroll area stretches the content with the window, and this minimum stops it shrinking,
    // which brings up the scroll bars.
    content->setMinimumSize(design);
    content->resize(design);
    scroll->setWidget(content);
    // The controls move in their order of creation, which is their tab order.
    const QList<QWidget*> children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Dialogs owned by the window are its children too, but stay separate windows.
        if (child == scroll || child->isWindow())
            continue;
        const QRect at = child->geometry();
        // setParent() hides a control, so its own state is noted first. isHidden() is used because
        // isVisible() is false for every child of a window not yet shown.
        const bool hidden = child->isHidden();
        child->setParent(content);
        child->setGeometry(at);
        child->setVisible(!hidden);
    }
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setCentralWidget(scroll);
    } else {
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
    }
    return content;
}

void fitWithinScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame around the client area, as far as the window system tells it.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const int frameW = std::max(0, frame.width() - client.width());
    const int frameH = std::max(0, frame.height() - client.height());
    const QSize room(area.width() - frameW, area.height() - frameH);
    if (client.width() > room.width() || client.height() > room.height())
        window->resize(std::min(client.width(), room.width()), std::min(client.height(), room.height()));
    // Read again, as the resize above may have changed it.
    QRect now = window->frameGeometry();
    QPoint at = now.topLeft();
    // right() is left + width - 1, hence the + 1. The inner max keeps the upper bound from falling
    // below the lower one, as clamp requires, so a window still too wide sits at the left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - now.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - now.height())));
    if (at != now.topLeft())
        window->move(at);
}

} // namespace morvane
