#pragma once

#include "GridData.h"

#include <QDateTime>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace morvane {

// Lays the rows a grid lists out as a table on pages: on each page the file's
// name and the date at the top, the column titles, the rows that fit, and
// "Страница N из M" at the bottom.
//
// Each column is as wide as its longest printed value or its title, so
// nothing that fits the page is cut. Columns that together are wider than the
// page are split over pages, each part of the rows followed by the record
// number column; a single column wider than the page wraps its values.
class GridPrinter {
public:
    GridPrinter(const GridData& grid, QString fileName, QDateTime when = QDateTime::currentDateTime())
        : grid_(grid), fileName_(std::move(fileName)), when_(std::move(when))
    {
    }

    // Portrait when every column fits the width of a portrait page of
    // `device`, else landscape.
    QPageLayout::Orientation bestOrientation(QPagedPaintDevice* device) const;

    // Paints every page on `device` (a printer, or a PDF writer) in the
    // device's orientation; returns the page count. `progress`, when given,
    // hears of each page painted (pages done, pages in all) and stops the
    // painting by returning false; the pages painted so far stay.
    using PageProgress = std::function<bool(long long done, long long total)>;
    int print(QPagedPaintDevice* device, const PageProgress& progress = {}) const;

private:
    // Each column's width in pixels of `device`: its widest value or title
    // and a margin either side.
    const std::vector<double>& naturalWidths(QPagedPaintDevice* device) const;

    const GridData& grid_;
    QString fileName_;
    QDateTime when_;
    // naturalWidths() measures every cell once per resolution.
    mutable int measuredResolution_ = 0;
    mutable std::vector<double> natural_;
};

} // namespace morvane
