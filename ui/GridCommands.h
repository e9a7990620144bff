#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;

namespace morvane {

class StringGrid;

// What a grid's rows give away: "Копировать" (Ctrl+C) puts the selected rows,
// or the current row, on the clipboard as tab-separated text with the column
// titles; "Экспорт…" writes the listed rows to CSV, XLSX or SQLite; "Печать…" shows
// them in a print preview. The commands sit in the grid's context menu.
class GridCommands : public QObject {
    Q_OBJECT
public:
    // `tablePath` gives the path of the table the grid shows (native bytes),
    // for the suggested export name and the printed title.
    GridCommands(StringGrid* grid, std::function<std::string()> tablePath);

    void copy();
    void exportRows();
    void print();

    // The save dialog's file types, in the order of Export::Format.
    static QStringList exportFilters();
    // "Печать…" of more rows than this (a few hundred pages) asks first.
    static constexpr long long LongPrint = 20000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tableFileName() const;

    StringGrid* grid_;
    std::function<std::string()> tablePath_;
};

} // namespace morvane
