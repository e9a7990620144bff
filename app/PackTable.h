#pragma once

#include <QString>

class QWidget;

namespace morvane {

struct AppContext;

// "Сжать таблицу…" of the main window's menu "Поддержка": after a Да/Нет
// question that says the numbers will change, removes the deleted records of
// the table `name` (a file of the current folder) for good and numbers its
// records again; the earlier file is kept as NAME.qtb.bak.
void packTable(AppContext& c, QWidget* parent, const QString& name);

} // namespace morvane
