#pragma once

#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace morvane {

// A modal progress window for a long command, shown only when the command
// lasts, with a button that cancels it. Its callback fits the store's
// progress callbacks: it takes the work done and the work in all and returns
// false once the user cancelled.
class Progress {
public:
    // `showAfter`: how long the command runs (ms) before the window shows.
    Progress(QWidget* parent, const QString& label, int showAfter = 500);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::function<bool(long long done, long long total)> callback();
    bool cancelled() const;

private:
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace morvane
