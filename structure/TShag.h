#pragma once

#include <QDialog>

namespace morvane {

struct AppContext;

// The new table structure dialog.
class TShag : public QDialog {
    Q_OBJECT
public:
    explicit TShag(AppContext& context, QWidget* parent = nullptr);

    // Puts every control back to its default (the main window's "Да" does this before showing).
    void Reset();

private:
    AppContext& c_;
};

} // namespace morvane
