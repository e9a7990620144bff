#pragma once

#include <QString>

namespace morvane {

class StringGrid;

// What the status line says of two or more cells selected in one column of
// `grid`: «Количество: N · Сумма: S · Среднее: A · Мин.: … · Макс.: …» over
// the values that are numbers, numbers written with `decimalSeparator`;
// empty for any other selection and for one without numbers.
QString selectionStatisticsText(StringGrid* grid, const QString& decimalSeparator);

} // namespace morvane
