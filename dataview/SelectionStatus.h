#pragma once

#include "SelectionStatistics.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

namespace morvane {

class StringGrid;

// What the status line says of two or more cells selected in one column of
// `grid`: «Количество: N · Сумма: S · Среднее: A · Мин.: … · Макс.: …» over
// the values that are numbers, numbers written with `decimalSeparator`;
// empty for any other selection and for one without numbers.
QString selectionStatisticsText(const SelectionStatistics& s, const QString& decimalSeparator);

// The statistics of one grid's selection, as the status line asks for them:
// a selection of up to AtOnce rows is counted at once (a few milliseconds on
// all cores), a longer one in the background, the status line told
// (`changed`) once its figures are in. A selection changed meanwhile ends
// the count and starts its own.
class SelectionStatus : public QObject {
public:
    // `handOver` runs what the count hands over once it has finished, on the
    // window's thread (the window may hold it back, as a test does).
    using HandOver = std::function<void(std::function<void()>)>;
    SelectionStatus(StringGrid* grid, std::function<void()> changed, HandOver handOver, QObject* parent);
    static constexpr int AtOnce = 100000;
    // The text for the selection as it stands; empty while it is counted.
    QString text(const QString& decimalSeparator);
    bool pending() const;
    double progress() const;
    // Ends a count still running; the selection shows no figures until it changes.
    bool cancel();

private:
    // The selection counted: the grid's cells and rows shown, and the block.
    using Key = std::tuple<std::uint64_t, std::uint64_t, int, int, int>;
    void finished();
    StringGrid* grid_;
    std::function<void()> changed_;
    HandOver handOver_;
    std::optional<Key> counting_;
    std::optional<Key> counted_;
    std::optional<SelectionStatistics> figures_;
};

} // namespace morvane
