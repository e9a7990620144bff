#pragma once

#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace morvane {

class StringGrid;

// What a screen reader hears of a string grid: the whole grid, not the rows
// in sight. Rows and columns are the grid data's (every data row, whether in
// sight or not, row 0 of the interface being data row 1), each cell's text,
// the titles as column headers, the selection and the current cell (the
// focus child). Children are numbered row by row with the title row first:
// child r × columns + c is cell c of data row r (r = 0: the title).
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(StringGrid* grid);
    ~GridAccessible() override;

    // The factory Qt asks for the interface of a StringGrid.
    static QAccessibleInterface* factory(const QString& key, QObject* object);
    // The child index of data row `row` (from 1; 0 the title row), column `column`.
    static int childIndex(const StringGrid* grid, int row, int column);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return selectedColumns().size(); }
    int selectedRowCount() const override { return selectedRows().size(); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    StringGrid* grid() const;
    // The cell of data row `row` (0: the title row), column `column`; one
    // interface per cell, kept while this one lives.
    QAccessibleInterface* cell(int row, int column) const;

private:
    mutable QHash<quint64, QAccessible::Id> cells_;
};

} // namespace morvane
