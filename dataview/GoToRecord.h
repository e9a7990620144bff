#pragma once

#include <functional>

class QWidget;

namespace morvane {

class StringGrid;

// «Перейти к записи…» (Ctrl+G, `actionGoToRecord`) in `grid`'s context menu:
// asks for a record number and makes the row shown with that record current,
// in sight (then `moved` runs); a record not shown is said so.
void addGoToRecord(QWidget* window, StringGrid* grid, std::function<void()> moved);

} // namespace morvane
