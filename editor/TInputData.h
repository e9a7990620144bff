#pragma once

#include <QDialog>

namespace morvane {

struct AppContext;

// The record editor.
class TInputData : public QDialog {
    Q_OBJECT
public:
    explicit TInputData(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& c_;
};

} // namespace morvane
