#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace morvane {

struct AppContext;

// "Сжать таблицу…" of the main window's menu "Поддержка": after a Да/Нет
// question that says the numbers will change, removes the deleted records of
// the table `name` (a file of the current folder) for good and numbers its
// records again; the earlier file is kept as NAME.qtb.bak.
void packTable(AppContext& c, QWidget* parent, const QString& name);

// Lets go of the tables the data view may still hold and runs `rewrite`
// (a pack, a change of structure); afterwards, whether it wrote or failed,
// the grids keep nothing of those tables, whose records may lie elsewhere now.
void rewritingTables(AppContext& c, const std::function<void()>& rewrite);

} // namespace morvane
