#pragma once

#include "Workspace.h"

class QWidget;

namespace morvane {

class TableSession;

// "Восстановить удалённые…" of a data view grid: lists the deleted records of
// that grid's table in a dialog (objectName "RecallDialog": the list
// "ListBox1", "BitBtn1" "Восстановить", "BitBtn2" "Возврат"), makes the chosen
// ones live again (one byte each, as a delete writes) and relists the grids.
void recallDeleted(TableSession& c, Workspace::Slot s, QWidget* parent);

} // namespace morvane
