/*
 * Moves anchored controls when their parent is resized, and puts a window's content into a scroll
 * area that takes over when room runs out. Anchors records the geometry of controls and parents
 * once, at construction, and an event filter on the parents then recomputes places from that
 * record, so rounding does not build up over repeated resizes. Where makeScrollable gives controls
 * a new parent, it has to run before Anchors is constructed, since placement matches controls to
 * the parents recorded then. fitWithinScreen works on the window itself, independently of both.
 */
#include "Anchors.h"

#include <QEvent>
#include <QFrame>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {
// Four fractions "left top right bottom" of a dynamic property, if it holds them.
bool fractions(const QWidget* w, const char* property, double out[4])
{
    // An unset property reads as an empty string, which gives no parts, so the result is false and
    // `out` keeps the caller's zeros. A part that is not a number counts as 0.
    const QStringList parts = w->property(property).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = parts[i].toDouble();
    return true;
}
} // namespace

Anchors::Anchors(QWidget* form, Shrink shrink) : QObject(form), shrink_(shrink)
{
    for (QWidget* w : form->findChildren<QWidget*>()) {
        double grow[4] = {0, 0, 0, 0};
        double narrow[4] = {0, 0, 0, 0};
        const bool grows = fractions(w, "anchor", grow);
        const bool shrinks = shrink == Shrink::Yes && fractions(w, "shrink", narrow);
        QWidget* parent = w->parentWidget();
        if ((!grows && !shrinks) || !parent)
            continue;
        // Without fractions of its own for shrinking, a control gives up room by the same
        // fractions as it gains it.
        if (!shrinks)
            std::copy(grow, grow + 4, narrow);
        anchored_.push_back({w, w->geometry(), {grow[0], grow[1], grow[2], grow[3]},
                             {narrow[0], narrow[1], narrow[2], narrow[3]}});
        // Siblings share one entry, so a parent gets its design size and the filter once.
        if (!find(parent)) {
            parents_.push_back({parent, parent->size()});
            parent->installEventFilter(this);
        }
    }
}

Anchors::Parent* Anchors::find(const QObject* parent)
{
    for (Parent& p : parents_)
        if (p.widget == parent)
            return &p;
    return nullptr;
}

void Anchors::place(QWidget* w, const QRect& design)
{
    const auto a = std::find_if(anchored_.begin(), anchored_.end(), [w](const Anchored& x) { return x.widget == w; });
    w->setGeometry(design);
    if (a == anchored_.end())
        return;
    // The new design place still refers to the parent's design size, so the control is shifted
    // again for the size the parent has now.
    a->designed = design;
    if (const Parent* p = find(w->parentWidget()))
        place(*a, *p);
}

void Anchors::setDesignSize(QWidget* parent, const QSize& size)
{
    if (Parent* p = find(parent)) {
        p->designed = size;
        place(*p);
    }
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    // The parent already has its new size when this event arrives, and the event is passed on so
    // that the parent handles it as well.
    if (event->type() == QEvent::Resize) {
        if (const Parent* p = find(watched))
            place(*p);
    }
    return QObject::eventFilter(watched, event);
}

void Anchors::place(const Parent& parent)
{
    for (const Anchored& a : anchored_)
        if (a.widget && a.widget->parentWidget() == parent.widget)
            place(a, parent);
}

void Anchors::place(const Anchored& a, const Parent& parent)
{
    if (!a.widget || !parent.widget)
        return;
    // For a shrinking form the floor lies far below any real difference and has no effect;
    // otherwise it is 0, and a parent below its design size is treated as being at it.
    const int floor = shrink_ == Shrink::Yes ? std::numeric_limits<int>::min() / 4 : 0;
    const int dx = std::max(floor, parent.widget->width() - parent.designed.width());
    const int dy = std::max(floor, parent.widget->height() - parent.designed.height());
    // Width and height choose separately: a form grown wider but lower uses `grow` across and
    // `shrink` down.
    const Fractions& fx = dx < 0 ? a.shrink : a.grow;
    const Fractions& fy = dy < 0 ? a.shrink : a.grow;
    const auto moved = [](int at, double fraction, int delta) { return at + static_cast<int>(std::lround(fraction * delta)); };
    const int left = moved(a.designed.left(), fx.left, dx);
    const int top = moved(a.designed.top(), fy.top, dy);
    // Left plus width, because QRect::right() is one less. With "0 0 1 1", a control at 10, 80
    // wide, in a parent grown from 400 to 500 keeps left 10, its right edge goes from 90 to 190,
    // and it becomes 180 wide.
    const int right = moved(a.designed.left() + a.designed.width(), fx.right, dx);
    const int bottom = moved(a.designed.top() + a.designed.height(), fy.bottom, dy);
    // A control that only moves keeps the size it has now (a label sized to its text).
    const int width = fx.left == fx.right ? a.widget->width() : std::max(right - left, 0);
    const int height = fy.top == fy.bottom ? a.widget->height() : std::max(bottom - top, 0);
    a.widget->setGeometry(left, top, width, height);
}

QWidget* makeScrollable(QWidget* window, const QSize& design, const QSize& minimum)
{
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("ScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* main = qobject_cast<QMainWindow*>(window);
    QWidget* content = main ? main->takeCentralWidget() : nullptr;
    if (!content) {
        content = new QWidget;
        content->setObjectName(QStringLiteral("Content"));
        // The controls move in their order of creation, which is their tab order.
        const QList<QWidget*> children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (child == scroll || child->isWindow() || (main && child == main->menuWidget()))
                continue;
            const QRect at = child->geometry();
            // Place and hidden state are read first because setParent hides the child and moves it
            // to the corner. isHidden also tells the two apart in a window not yet shown, where
            // isVisible would be false for all.
            const bool hidden = child->isHidden();
            child->setParent(content);
            child->setGeometry(at);
            child->setVisible(!hidden);
        }
    }
    // boundedTo keeps the minimum from exceeding the design in either direction; the default,
    // invalid size means the design itself.
    content->setMinimumSize(minimum.isValid() ? minimum.boundedTo(design) : design);
    content->resize(design);
    // The scroll area takes the window's client size before it reckons its
    // scroll ranges: ranges reckoned for a smaller area could keep both scroll
    // bars on at the first showing, though the window shows all.
    scroll->resize(main ? design : window->size());
    scroll->setWidget(content);
    if (main) {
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
    // resize() sets the size without the frame, so the frame is taken off the available area
    // first.
    const QSize room(area.width() - frameW, area.height() - frameH);
    if (client.width() > room.width() || client.height() > room.height())
        window->resize(std::min(client.width(), room.width()), std::min(client.height(), room.height()));
    QRect now = window->frameGeometry();
    QPoint at = now.topLeft();
    // For an area 1920 wide from 0 and a window 800 wide, x may go up to 1120. The inner max keeps
    // the upper bound from falling below the lower, which std::clamp requires, when a minimum size
    // leaves the window wider than the area; it then starts at the left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - now.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - now.height())));
    if (at != now.topLeft())
        window->move(at);
}

} // namespace morvane
