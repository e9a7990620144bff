#pragma once

#include "Dialogs.h"

#include <QDialog>

#include <memory>

class QLineEdit;

namespace morvane {

class TableSession;
namespace Ui {
class SixToEightDialog;
}

// The six-to-eight field conversion: turns a table of the older six-field
// layout into a new eight-field table beside it.
class SixToEightDialog : public QDialog {
    Q_OBJECT
public:
    explicit SixToEightDialog(TableSession& context, QWidget* parent = nullptr);
    ~SixToEightDialog() override;

    void onTake();
    void onConvert();
    void onBack();

signals:
    // A converted table named `name` was made from a source in `sourceFolder`.
    void tableConverted(const QString& sourceFolder, const QString& name);

private:
    TableSession& c_;
    // Asks for the six-field table.
    OpenDialog sourceDialog_;
    // The controls as the form file lays them out.
    std::unique_ptr<Ui::SixToEightDialog> ui_;
    QLineEdit* sourceEdit_ = nullptr; // Edit1: the six-field table's path
};

} // namespace morvane
