#include "GridPrinter.h"

#include "Cp1251.h"
#include "Export.h"
#include "GridModel.h"
#include "QtbFormat.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace morvane {

namespace {

// The print's font, 9 points, without kerning or ligatures: a text is then as
// wide as the sum of its characters' widths, which lets every cell of a long
// listing be measured byte by byte.
QFont printFont(bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    font.setBold(bold);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

using ByteWidths = std::array<double, 256>;

// The width of each Windows-1251 byte's character in `font` on `device`.
ByteWidths byteWidths(const QFont& font, QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    ByteWidths widths{};
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The view has length one and is no C string, so byte 0 is passed on as a character like
        // the others.
        widths[static_cast<std::size_t>(b)] = metrics.horizontalAdvance(fromCp1251(std::string_view(&c, 1)));
    }
    return widths;
}

double widthOf(std::string_view text, const ByteWidths& widths)
{
    double width = 0;
    // Read as unsigned so that the upper half of the code page indexes the table: byte 0xC0 gives
    // 192, where a signed char would give -64.
    for (const unsigned char c : text)
        width += widths[c];
    return width;
}

// The number of lines `text` takes in `width`, broken between words where it
// can and anywhere else where it must.
int wrappedLines(const QString& text, const QFont& font, QPaintDevice* device, double width)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // Each line gets its width before the next one is created, since that width decides where the
    // following line's text begins. createLine() returns an invalid line once the text is used up.
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

// The columns of one page across: their indexes in grid order.
using ColumnPart = std::vector<int>;

// Splits the columns into parts that each fit `page` beside the `repeated`
// column (-1: none), which ends every part. A column wider than the room left
// beside it gets that room and wraps; `widths` receives each column's width.
std::vector<ColumnPart> splitColumns(const std::vector<double>& natural, int repeated, double page,
                                     std::vector<double>& widths)
{
    widths = natural;
    const int columns = static_cast<int>(natural.size());
    std::vector<int> all(static_cast<std::size_t>(columns));
    std::iota(all.begin(), all.end(), 0);
    if (std::accumulate(natural.begin(), natural.end(), 0.0) <= page)
        return {all};

    // Capped at half the page so the other columns keep the other half: on a page of 1000, a
    // repeated column of 700 is cut to 500, which leaves a room of 500.
    const double repeatedWidth = repeated >= 0 ? std::min(natural[static_cast<std::size_t>(repeated)], page / 2) : 0;
    if (repeated >= 0)
        widths[static_cast<std::size_t>(repeated)] = repeatedWidth;
    const double room = page - repeatedWidth;

    // Columns wider than the room wrap anyway. When the other columns leave
    // each of them a quarter of the page at least, they share what is left
    // and the table stays on one page across.
    double narrow = 0;
    int wide = 0;
    for (int c = 0; c < columns; ++c) {
        const double w = widths[static_cast<std::size_t>(c)];
        if (w > room)
            ++wide;
        else
            narrow += w;
    }
    // With a page of 1000 and widths 1500, 300 and a repeated 100, room is 900 and narrow is 400.
    // The 600 left pass the 250 asked for, so the wide column gets 600 and the three fill the page
    // exactly. narrow already holds the repeated column, so share never exceeds room.
    if (wide > 0 && page - narrow >= wide * page / 4) {
        const double share = (page - narrow) / wide;
        for (double& w : widths)
            if (w > room)
                w = share;
        return {all};
    }
    std::vector<ColumnPart> parts;
    ColumnPart part;
    double used = 0;
    const auto close = [&] {
        if (repeated >= 0)
            part.push_back(repeated);
        parts.push_back(std::move(part));
        part.clear();
        used = 0;
    };
    // Parts are filled from the left. With a page of 1000 and widths 500, 300, 400 and a repeated
    // 100, room is 900: the first part takes 500 and 300, then 400 would make 1200 and opens a
    // second part.
    for (int c = 0; c < columns; ++c) {
        // close() adds this column to each part; taking it here as well would print it twice on
        // one page.
        if (c == repeated)
            continue;
        double& width = widths[static_cast<std::size_t>(c)];
        width = std::min(width, room);
        if (!part.empty() && used + width > room)
            close();
        part.push_back(c);
        used += width;
    }
    if (!part.empty() || parts.empty())
        close();
    return parts;
}

} // namespace

const std::vector<double>& GridPrinter::naturalWidths(QPagedPaintDevice* device) const
{
    const int resolution = device->logicalDpiX();
    // The reference returned points into natural_, which a call at another resolution refills;
    // print() therefore works on a copy.
    if (measuredResolution_ == resolution)
        return natural_;
    const QFont font = printFont(false);
    const ByteWidths plain = byteWidths(font, device);
    const ByteWidths bold = byteWidths(printFont(true), device);
    const int columns = grid_.columnCount();
    std::vector<double> text(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        text[static_cast<std::size_t>(c)] = widthOf(grid_.header(c), bold);
    const long long rows = Export::listedRows(grid_);
    // Cells are summed from the plain table without decoding or laying them out. Each maximum
    // starts from the title's width in bold, the weight titles are printed in.
    if (rows > 0)
        grid_.scanRows(1, static_cast<int>(rows), [&](int, const std::vector<std::string_view>& cells) {
            for (int c = 0; c < columns; ++c)
                text[static_cast<std::size_t>(c)] =
                    std::max(text[static_cast<std::size_t>(c)], widthOf(cells[static_cast<std::size_t>(c)], plain));
            return true;
        });
    // Half an average character of margin either side of the text.
    const double margin = QFontMetricsF(font, device).averageCharWidth();
    natural_.clear();
    for (const double w : text)
        natural_.push_back(std::ceil(w + margin));
    measuredResolution_ = resolution;
    return natural_;
}

QPageLayout::Orientation GridPrinter::bestOrientation(QPagedPaintDevice* device) const
{
    // A copy is turned to portrait, so the device keeps its own orientation. Its width is taken at
    // the resolution naturalWidths() uses, which makes the two comparable.
    QPageLayout portrait = device->pageLayout();
    portrait.setOrientation(QPageLayout::Portrait);
    const double width = portrait.paintRectPixels(device->logicalDpiX()).width();
    const std::vector<double>& natural = naturalWidths(device);
    return std::accumulate(natural.begin(), natural.end(), 0.0) <= width ? QPageLayout::Portrait
                                                                          : QPageLayout::Landscape;
}

int GridPrinter::print(QPagedPaintDevice* device, const PageProgress& progress) const
{
    const std::vector<double> natural = naturalWidths(device);
    QPainter painter(device);
    if (!painter.isActive())
        return 0;
    const QFont font = printFont(false);
    const QFont bold = printFont(true);
    painter.setFont(font);

    const QRect area(QPoint(0, 0), painter.viewport().size());
    const QFontMetricsF metrics(font, device);
    const double line = std::ceil(metrics.height() * 5 / 4);
    const double spacing = metrics.lineSpacing();
    const double pad = metrics.averageCharWidth() / 2;

    const int columns = grid_.columnCount();
    const int repeated =
        columns > 1 && grid_.header(columns - 1) == qtb::RecordNumberTitle ? columns - 1 : -1;
    std::vector<double> widths;
    const std::vector<ColumnPart> parts = splitColumns(natural, repeated, area.width(), widths);
    std::vector<int> wrapped;
    for (int c = 0; c < columns; ++c)
        if (widths[static_cast<std::size_t>(c)] < natural[static_cast<std::size_t>(c)])
            wrapped.push_back(c);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    wrapping.setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // A row is one line high, or as many as its widest wrapped value takes.
    const auto height = [&](const QFont& f, const auto& cellText) {
        int lines = 1;
        for (const int c : wrapped)
            lines = std::max(lines, wrappedLines(cellText(c), f, device, widths[static_cast<std::size_t>(c)] - 2 * pad));
        return line + (lines - 1) * spacing;
    };
    const auto titleText = [&](int c) { return fromCp1251(grid_.header(c)); };
    const auto cellText = [&](long long row) {
        return [&, row](int c) { return fromCp1251(grid_.cell(static_cast<int>(row), c)); };
    };

    const long long rows = Export::listedRows(grid_);
    const double titleHeight = height(bold, titleText);
    const double top = area.top() + 2 * line;        // below the file name and date
    const double bottom = area.bottom() - 2 * line;  // above the page number
    const double body = bottom - top - titleHeight;
    // The first row of each page down; the rows of every page across are the same.
    std::vector<long long> firstRows{1};
    if (wrapped.empty()) {
        const long long perPage = std::max(1LL, static_cast<long long>(body / line));
        for (long long r = 1 + perPage; r <= rows; r += perPage)
            firstRows.push_back(r);
    } else {
        double used = 0;
        for (long long r = 1; r <= rows; ++r) {
            const double h = height(font, cellText(r));
            if (used > 0 && used + h > body) {
                firstRows.push_back(r);
                used = 0;
            }
            used += h;
        }
    }
    firstRows.push_back(rows + 1);
    const long long pagesDown = static_cast<long long>(firstRows.size()) - 1;
    const int pages = static_cast<int>(pagesDown * static_cast<long long>(parts.size()));
    // The date as Russian text writes it, whatever the machine's locale.
    const QString date = when_.date().toString(QStringLiteral("dd.MM.yyyy"));

    QTextOption wrappingNumber = wrapping;
    wrappingNumber.setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A number stands at its column's right edge, as in the grid; the titles at the left.
    const auto drawRow = [&](const ColumnPart& part, double y, double h, const auto& textOf, const auto& numberAt) {
        double x = area.left();
        for (const int c : part) {
            const double w = widths[static_cast<std::size_t>(c)];
            const QString text = textOf(c);
            const bool number = numberAt(c);
            if (std::find(wrapped.begin(), wrapped.end(), c) != wrapped.end())
                painter.drawText(QRectF(x + pad, y + (line - spacing) / 2, w - 2 * pad, h), text,
                                 number ? wrappingNumber : wrapping);
            else
                painter.drawText(QRectF(x + pad, y, w - 2 * pad, line),
                                 (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextDontClip |
                                     Qt::TextSingleLine,
                                 text);
            x += w;
        }
        return x;
    };

    int page = 0;
    for (long long down = 0; down < pagesDown; ++down) {
        for (const ColumnPart& part : parts) {
            if (progress && !progress(page, pages))
                return page;
            if (page > 0)
                device->newPage();
            ++page;
            painter.setFont(bold);
            painter.drawText(QRectF(area.left(), area.top(), area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Файл: ") + fileName_);
            painter.setFont(font);
            painter.drawText(QRectF(area.left(), area.top(), area.width(), line), Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("Дата: ") + date);

            painter.setFont(bold);
            const double right = drawRow(part, top, titleHeight, titleText, [](int) { return false; });
            painter.setFont(font);
            double y = top + titleHeight;
            painter.drawLine(QPointF(area.left(), y), QPointF(right, y));
            for (long long row = firstRows[static_cast<std::size_t>(down)];
                 row < firstRows[static_cast<std::size_t>(down) + 1]; ++row) {
                const auto textOf = cellText(row);
                const double h = wrapped.empty() ? line : height(font, textOf);
                drawRow(part, y, h, textOf, [&, row](int c) {
                    return GridModel::showsAsNumber(grid_.cell(static_cast<int>(row), c));
                });
                y += h;
            }

            painter.drawText(QRectF(area.left(), area.bottom() - line, area.width(), line), Qt::AlignCenter,
                             QStringLiteral("Страница %1 из %2").arg(page).arg(pages));
        }
    }
    return pages;
}

} // namespace morvane
