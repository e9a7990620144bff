#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace morvane {

// Keeps the controls of a form where its form file anchors them as the form
// is resized. A control's dynamic property "anchor" holds four fractions,
// "left top right bottom": each edge moves by that fraction of the growth of
// its parent's width (left, right) or height (top, bottom) beyond the
// parent's design size. "0 0 1 1" grows with the parent, "1 0 1 0" keeps its
// distance from the right edge, "0.5 0 0.5 0" keeps its place in the middle,
// "0 0.5 1 1" takes the lower half of the new room. A control without the
// property stays where the design puts it. A parent is never taken below its
// design size (a window smaller than that scrolls instead, see
// makeScrollable), so nothing is squeezed over its neighbour.
//
// A form made to shrink (Shrink::Yes) is placed below its design size too,
// as far as its container lets it (the minimum given to makeScrollable):
// each edge then moves by its fraction of the loss, the same anchor read
// backwards, or by the fractions of the control's property "shrink" where it
// has one ("0 0 0 0" keeps a control still as the form grows, "1 0 1 0"
// moves it left with the right edge as the form narrows). The form's design
// says which controls give up room first (the grids, the long boxes).
class Anchors : public QObject {
public:
    enum class Shrink { No, Yes };
    // Takes the anchors of every control under `form`: each control's present
    // geometry is its design place, its parent's present size the parent's
    // design size.
    explicit Anchors(QWidget* form, Shrink shrink = Shrink::No);

    // A new design place for the anchored control `w`, placed at once (a form
    // that moves its controls as it is set up); a control without an anchor
    // is only moved there.
    void place(QWidget* w, const QRect& design);
    // A new design size for `parent`, whose anchored children follow it at once.
    void setDesignSize(QWidget* parent, const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fractions {
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    struct Anchored {
        QPointer<QWidget> widget;
        QRect designed;
        Fractions grow, shrink;
    };
    struct Parent {
        QPointer<QWidget> widget;
        QSize designed;
    };
    Parent* find(const QObject* parent);
    void place(const Parent& parent);
    void place(const Anchored& a, const Parent& parent);

    std::vector<Anchored> anchored_;
    std::vector<Parent> parents_;
    Shrink shrink_;
};

// Moves every control of `window` into a scroll area that fills it: the
// controls' container keeps at least `design` and grows with the window.
// A window made smaller than its design (a small screen, a large scale)
// shows scroll bars, so every control stays reachable. A main window's
// central widget becomes the container, its menu bar stays where it is.
// Returns the container. A form that shrinks (Anchors::Shrink::Yes) gives
// its container a `minimum` below the design: between the two the form's
// controls move into the room there is, below it the window scrolls.
QWidget* makeScrollable(QWidget* window, const QSize& design, const QSize& minimum = {});

// Brings a window about to be shown (or restored from the remembered
// settings) within its screen's available area: smaller if it is larger than
// the area, and moved into it.
void fitWithinScreen(QWidget* window);

} // namespace morvane
