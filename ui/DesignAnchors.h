#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace morvane {

// Keeps the controls of a form where the form file anchors them as the form
// is resized. A control's dynamic property "anchor" holds four fractions,
// "left top right bottom": each edge moves by that fraction of the change of
// its parent's width (left, right) or height (top, bottom) since the design.
// "0 0 1 1" grows with the parent, "1 0 1 0" keeps its distance from the
// right edge, "0 0.5 1 1" takes the lower half of the new room. A control
// without the property stays where the design puts it.
class DesignAnchors : public QObject {
    Q_OBJECT
public:
    // Takes the anchors of every control under `form`, as laid out now.
    explicit DesignAnchors(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* widget;
        QRect designed;
        QSize parentDesigned;
        double left, top, right, bottom;
    };
    void place(QWidget* parent);

    std::vector<Anchored> anchored_;
};

} // namespace morvane
