#pragma once

#include <QString>

class QWidget;

namespace morvane {

struct AppContext;

// "Изменить структуру…" of the main window's menu "Поддержка": lets go of the
// tables the data view held, reads the structure of the table `name` (a file
// of the current folder) and shows it in the structure change dialog.
void alterTableStructure(AppContext& c, QWidget* parent, const QString& name);

} // namespace morvane
