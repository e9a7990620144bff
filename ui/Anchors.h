#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QScrollArea;
class QWidget;

namespace morvane {

// Controls placed at their design positions that follow the edges of their
// container as it is resized, as anchored controls do: a control anchored
// left and right grows with the container's width, one anchored right only
// keeps its distance from the right edge, one anchored to neither side keeps
// its place in the middle. The container is never taken
// below its design size (a window smaller than that scrolls instead, see
// makeScrollable), so nothing is squeezed over its neighbour.
class Anchors : public QObject {
public:
    // `container`'s present size is its design size.
    explicit Anchors(QWidget* container);

    // `w` (a child of the container) keeps its present geometry as its
    // design place and follows the container's edges named.
    void add(QWidget* w, Qt::Edges edges);
    // A new design place for `w`, placed at once (a form that moves its
    // controls as it is set up).
    void place(QWidget* w, const QRect& design);
    void setDesignSize(const QSize& size);
    QSize designSize() const { return design_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> Widget;
        QRect Design;
        Qt::Edges Edges;
    };
    void apply();
    void apply(const Item& item, int dx, int dy);

    QWidget* container_;
    QSize design_;
    std::vector<Item> items_;
};

// Moves every control of `window` into a scroll area that fills it: the
// controls' container keeps at least `design` and grows with the window.
// A window made smaller than its design (a small screen, a large scale)
// shows scroll bars, so every control stays reachable. Returns the container.
QWidget* makeScrollable(QWidget* window, const QSize& design);

// Brings a window about to be shown within its screen's available area:
// smaller if it is larger than the area, and moved into it.
void fitWithinScreen(QWidget* window);

} // namespace morvane
