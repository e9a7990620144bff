#pragma once

#include <QDialog>

namespace morvane {

struct AppContext;

// The six-to-eight field conversion.
class Tpreobr8 : public QDialog {
    Q_OBJECT
public:
    explicit Tpreobr8(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& c_;
};

} // namespace morvane
