#pragma once

#include "GridData.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;

namespace morvane {

// Lays the rows a grid lists out as a table on pages: on each page the file's
// name and the date at the top, the column titles, the rows that fit, and
// "Страница N из M" at the bottom.
class GridPrinter {
public:
    GridPrinter(const GridData& grid, QString fileName, QDateTime when = QDateTime::currentDateTime())
        : grid_(grid), fileName_(std::move(fileName)), when_(std::move(when))
    {
    }

    // Paints every page on `device` (a printer, or a PDF writer); returns the
    // page count. `progress`, when given, hears of each page painted (pages
    // done, pages in all) and stops the painting by returning false; the
    // pages painted so far stay.
    using PageProgress = std::function<bool(long long done, long long total)>;
    int print(QPagedPaintDevice* device, const PageProgress& progress = {}) const;

private:
    const GridData& grid_;
    QString fileName_;
    QDateTime when_;
};

} // namespace morvane
