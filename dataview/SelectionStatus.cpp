// The statistics of the cells selected in one column, for the status line.
#include "SelectionStatus.h"

#include "GridData.h"
#include "Number.h"
#include "SelectionStatistics.h"
#include "StringGrid.h"

namespace morvane {

QString selectionStatisticsText(StringGrid* grid, const QString& decimalSeparator)
{
    const StringGrid::Block block = grid->selectedBlock();
    if (block.columns() != 1 || block.rows() < 2)
        return {};
    const SelectionStatistics s = selectionStatistics(grid->grid(), block.left, block.top, block.bottom);
    const char separator = decimalSeparator == QStringLiteral(".") ? '.' : ',';
    const auto number = [separator](double v) { return QString::fromStdString(formatGeneral(v, separator)); };
    // A selection without numbers (names, codes as text) says only how many rows it holds.
    if (s.Numbers == 0)
        return {};
    QString text = QStringLiteral("Количество: %1").arg(s.Numbers);
    text += QStringLiteral(" · Сумма: ") + number(s.Sum.value());
    text += QStringLiteral(" · Среднее: ") + number(s.mean());
    text += QStringLiteral(" · Мин.: ") + number(s.Min);
    text += QStringLiteral(" · Макс.: ") + number(s.Max);
    return text;
}

} // namespace morvane
