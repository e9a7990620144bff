#pragma once

#include "Dialogs.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class TableSession;

// The six-to-eight field conversion: turns a table of the older six-field
// layout into a new eight-field table beside it.
class SixToEightDialog : public QDialog {
    Q_OBJECT
public:
    explicit SixToEightDialog(TableSession& context, QWidget* parent = nullptr);

    void onTake();
    void onConvert();
    void onBack();

signals:
    // A converted table named `name` was made from a source in `sourceFolder`.
    void tableConverted(const QString& sourceFolder, const QString& name);

private:
    TableSession& c_;
    OpenDialog OpenDialog1;

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
};

} // namespace morvane
