#pragma once

#include "CsvImport.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace morvane {

// "Импорт из CSV…": shows the first rows of a CSV file and lets the user set,
// for each column, whether it is taken, its title and its size, and the new
// table's name; "Импорт" checks every value and writes the table into the
// folder the main window shows.
class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget* parent = nullptr);

    // Reads and examines the CSV file; returns false when the user cancelled
    // the reading. Throws StoreError for a file that cannot be read.
    bool load(const QString& csvPath, const QString& folder);
    // The file name of the table written, once the dialog was accepted.
    const QString& tableName() const { return written_; }

    void onImport();

private:
    // The plan the controls describe; false (after a message) when a title
    // holds a character that Windows-1251 cannot hold.
    bool plan(CsvImport::Plan& out);

    CsvImport::Source source_;
    QString folder_;
    QString written_;
    QLabel* info_;
    QLabel* replaced_;
    QTableWidget* preview_;
    QWidget* columnsBox_;
    QLineEdit* name_;
    std::vector<QCheckBox*> take_;
    std::vector<QLineEdit*> titles_;
    std::vector<QSpinBox*> sizes_;
};

} // namespace morvane
