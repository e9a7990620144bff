#include "GridPrinter.h"

#include "Cp1251.h"
#include "Export.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace morvane {

int GridPrinter::print(QPagedPaintDevice* device, const PageProgress& progress) const
{
    QPainter painter(device);
    if (!painter.isActive())
        return 0;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    painter.setFont(font);
    QFont bold = font;
    bold.setBold(true);

    const QRect area(QPoint(0, 0), painter.viewport().size());
    const QFontMetrics metrics(font, device);
    const int line = metrics.height() * 5 / 4;
    const int pad = metrics.averageCharWidth() / 2;

    // The grid's widths are screen pixels; on the page they keep their
    // proportions and shrink to the page's width when wider.
    const int columns = grid_.columnCount();
    std::vector<double> widths;
    double total = 0;
    const double dpiScale = device->logicalDpiX() / 96.0;
    for (int c = 0; c < columns; ++c) {
        widths.push_back(grid_.columnWidth(c) * dpiScale);
        total += widths.back();
    }
    const double fit = total > area.width() ? area.width() / total : 1.0;
    std::vector<int> lefts{area.left()};
    for (double w : widths)
        lefts.push_back(lefts.back() + static_cast<int>(w * fit));

    const long long rows = Export::listedRows(grid_);
    const int top = area.top() + 2 * line;           // below the file name and date
    const int bottom = area.bottom() - 2 * line;     // above the page number
    const long long perPage = std::max(1, (bottom - top) / line - 1);
    const int pages = static_cast<int>(std::max<long long>(1, (rows + perPage - 1) / perPage));
    const QString date = QLocale().toString(when_.date(), QLocale::ShortFormat);

    auto drawRow = [&](int y, auto cellText) {
        for (int c = 0; c < columns; ++c) {
            const QRect cell(lefts[c], y, lefts[c + 1] - lefts[c], line);
            const QString text = painter.fontMetrics().elidedText(cellText(c), Qt::ElideRight, cell.width() - 2 * pad);
            painter.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    };

    long long row = 1;
    for (int page = 1; page <= pages; ++page) {
        if (progress && !progress(page - 1, pages))
            return page - 1;
        if (page > 1)
            device->newPage();
        painter.setFont(bold);
        painter.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Файл: ") + fileName_);
        painter.setFont(font);
        painter.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Дата: ") + date);

        painter.setFont(bold);
        drawRow(top, [&](int c) { return fromCp1251(grid_.header(c)); });
        painter.setFont(font);
        painter.drawLine(area.left(), top + line, lefts.back(), top + line);
        int y = top + line;
        for (long long n = 0; n < perPage && row <= rows; ++n, ++row, y += line)
            drawRow(y, [&](int c) { return fromCp1251(grid_.cell(static_cast<int>(row), c)); });

        painter.drawText(QRect(area.left(), area.bottom() - line, area.width(), line), Qt::AlignCenter,
                         QStringLiteral("Страница %1 из %2").arg(page).arg(pages));
    }
    return pages;
}

} // namespace morvane
