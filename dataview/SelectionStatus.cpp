// The statistics of the cells selected in one column, for the status line.
#include "SelectionStatus.h"

#include "Dialogs.h"
#include "GridData.h"
#include "Number.h"
#include "StringGrid.h"

#include <QPointer>

namespace morvane {

QString selectionStatisticsText(const SelectionStatistics& s, const QString& decimalSeparator)
{
    // Anything other than "." is written as a comma, since formatGeneral is given a single
    // character.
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

SelectionStatus::SelectionStatus(StringGrid* grid, std::function<void()> changed, HandOver handOver, QObject* parent)
    : QObject(parent), grid_(grid), changed_(std::move(changed)), handOver_(std::move(handOver))
{
}

// Answers from what is already counted where it can, and otherwise starts a count. `counted_`
// names the selection that `figures_` belongs to, `counting_` the one being counted in the
// background. An empty answer can thus mean an unsuitable selection, a running or cancelled count,
// or no numbers.
QString SelectionStatus::text(const QString& decimalSeparator)
{
    const StringGrid::Block block = grid_->selectedBlock();
    GridData& data = grid_->grid();
    if (block.columns() != 1 || block.rows() < 2) {
        // The figures are kept only while their selection stands.
        if (counting_)
            data.cancelStatistics();
        counting_.reset();
        counted_.reset();
        figures_.reset();
        return {};
    }
    // The two revisions are part of the key, so the same block is counted again after either of
    // them changes. The separator is not: the figures are kept as numbers and written out anew on
    // each call.
    const Key key{data.revision(), data.rowViewRevision(), block.left, block.top, block.bottom};
    // A counted key without figures is what cancel leaves behind, and it gives an empty text
    // instead of a new count.
    if (counted_ == key)
        return figures_ ? selectionStatisticsText(*figures_, decimalSeparator) : QString();
    if (counting_ == key && data.statisticsPending())
        return {};
    counting_.reset();
    // 100000 rows are still counted here, 100001 go to the background. A count running for an
    // earlier selection is ended first.
    if (block.rows() <= AtOnce) {
        data.cancelStatistics();
        counted_ = key;
        figures_ = selectionStatistics(data, block.left, block.top, block.bottom);
        return selectionStatisticsText(*figures_, decimalSeparator);
    }
    QPointer<SelectionStatus> self(this);
    const bool background = data.startStatistics(block.left, block.top, block.bottom, [self] {
        // Called from the count's thread: the figures are taken on this one.
        QMetaObject::invokeMethod(
            self, [self] {
                // The object may go away while the call is queued or while `handOver_` holds it
                // back, so it is checked again at both steps.
                if (self)
                    self->handOver_([self] {
                        if (self)
                            guarded(qobject_cast<QWidget*>(self->parent()), [self] { self->finished(); });
                    });
            },
            Qt::QueuedConnection);
    });
    // When no background count was started, the block is counted here whatever its length.
    if (!background) {
        counted_ = key;
        figures_ = selectionStatistics(data, block.left, block.top, block.bottom);
        return selectionStatisticsText(*figures_, decimalSeparator);
    }
    // Setting this after the start is early enough: the count's report is queued and waits until
    // this thread is back in its event loop.
    counting_ = key;
    return {};
}

void SelectionStatus::finished()
{
    // A report that arrives after its count was cancelled or replaced by a direct one finds no key
    // here and is dropped.
    if (!counting_)
        return;
    std::optional<SelectionStatistics> figures = grid_->grid().finishStatistics();
    if (!figures)
        return;
    // The key and figures are in place before `changed_` runs, so a call to text from there finds
    // them instead of counting again.
    counted_ = counting_;
    counting_.reset();
    figures_ = std::move(figures);
    changed_();
}

bool SelectionStatus::pending() const
{
    return counting_ && grid_->grid().statisticsPending();
}

double SelectionStatus::progress() const
{
    return grid_->grid().statisticsProgress();
}

bool SelectionStatus::cancel()
{
    // With no count running there is nothing to end, and figures already shown are kept.
    if (!pending())
        return false;
    grid_->grid().cancelStatistics();
    // The selection stays as it is and shows no figures until it changes.
    counted_ = counting_;
    counting_.reset();
    figures_.reset();
    return true;
}

} // namespace morvane
