/*
 * Scales work done to the steps of a progress dialog and passes a press of its cancel button back
 * through the callback's return value.
 */
#include "Progress.h"

#include <QApplication>
#include <QProgressDialog>

namespace morvane {

namespace {
// The window counts in thousandths, so any size of work fits its int range.
constexpr int Steps = 1000;
} // namespace

Progress::Progress(QWidget* parent, const QString& label, int showAfter)
    : dialog_(std::make_unique<QProgressDialog>(label, QStringLiteral("Отмена"), 0, Steps, parent))
{
    dialog_->setObjectName(QStringLiteral("Progress"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(showAfter);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
}

Progress::~Progress() = default;

std::function<bool(long long, long long)> Progress::callback()
{
    // Captures this, so the callback must not outlive the Progress.
    return [this](long long done, long long total) {
        const int step = total > 0 ? static_cast<int>(done * Steps / total) : 0;
        // 3 of 8 shows 375; 8 of 8 is held at 999, below the maximum.
        dialog_->setValue(std::min(step, Steps - 1));
        QApplication::processEvents();
        return !dialog_->wasCanceled();
    };
}

bool Progress::cancelled() const
{
    return dialog_->wasCanceled();
}

} // namespace morvane
