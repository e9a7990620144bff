#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;
class QWidget;

namespace morvane {

// What the program remembers between runs, in one file under the user's
// configuration folder ($XDG_CONFIG_HOME/morvane/morvane.conf), looked up
// afresh on every use.
namespace Settings {

QSettings& open();
// Writes what is pending and lets the file go (at the program's end).
void flush();

// The folder the main window showed last; empty when none is known.
QString lastFolder();
void setLastFolder(const QString& folder);

// Restores `window`'s size and position when it is first shown, and keeps
// them whenever it is hidden, under its objectName.
void rememberGeometry(QWidget* window);

// The column widths the user left for the table at `path`; empty when none.
QList<int> columnWidths(const QString& path);
void setColumnWidths(const QString& path, const QList<int>& widths);

// The last tables opened, newest first, at most RecentCount.
constexpr int RecentCount = 10;
QStringList recentTables();
void addRecentTable(const QString& path);
void removeRecentTable(const QString& path);

} // namespace Settings

} // namespace morvane
