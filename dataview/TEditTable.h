#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;

namespace morvane {

struct AppContext;
class StringGrid;

// The data view: the main table and the linked table in two grids.
class TEditTable : public QDialog {
    Q_OBJECT
public:
    explicit TEditTable(AppContext& context, QWidget* parent = nullptr);

    // What "Открыть" on the main window clears before a table is loaded: the
    // search value, the linked file box and both grids.
    void clearForOpen();
    // Brings the widgets in line with what the table operations wrote.
    void syncFromData();

private:
    AppContext& c_;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QComboBox* ComboBox2;
    StringGrid* StringGrid1;
    StringGrid* StringGrid2;
    std::uint64_t listsSeen_ = ~std::uint64_t(0);
};

} // namespace morvane
