#pragma once

#include "GridData.h"

#include <QDateTime>
#include <QString>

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

    // Paints every page on `device` (a printer, or a PDF writer); returns the page count.
    int print(QPagedPaintDevice* device) const;

private:
    const GridData& grid_;
    QString fileName_;
    QDateTime when_;
};

} // namespace morvane
