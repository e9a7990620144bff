#pragma once

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QLineEdit;

namespace morvane {

class StringGrid;

// The row of filter boxes under a grid's column titles, one box a column
// (objectNames ColumnFilter<n>_<column>), which scroll and size with the
// columns. Each box's entry is a column filter (see ColumnFilter); a
// malformed one is marked in its box and explained in its tooltip. Esc in a
// box empties it (and never closes the window).
class ColumnFilterRow : public QObject {
    Q_OBJECT
public:
    // `number`: 1 for the main grid, 2 for the linked grid; Tab comes to the
    // boxes, left to right, right after `before`.
    ColumnFilterRow(StringGrid* grid, int number, QWidget* before);

    // The entries as the grid data takes them (Windows-1251), one a column.
    std::vector<std::string> entries() const;
    // The boxes in line with the grid's columns and with `shown` (the
    // entries the grid data filters by, when set by the program), and each
    // box marked by whether its entry reads.
    void sync(const std::vector<std::string>& shown, bool takeShown);
    QLineEdit* box(int column) const;

signals:
    // The user changed an entry.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void mark(QLineEdit* box);

    StringGrid* grid_;
    int number_;
    QPointer<QWidget> before_;
    std::vector<QPointer<QLineEdit>> boxes_;
};

} // namespace morvane
