#pragma once

#include "Dialogs.h"
#include "Workspace.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QUndoStack;
class QAction;

namespace morvane {

struct AppContext;
class StringGrid;
namespace Ui {
class TEditTable;
}

// The data view: the main table and the linked table in two grids, with
// listing, search and sum, and the record commands of both tables.
class TEditTable : public QDialog {
    Q_OBJECT
public:
    explicit TEditTable(AppContext& context, QWidget* parent = nullptr);
    ~TEditTable() override;

    // What "Открыть" on the main window clears before a table is loaded: the
    // search value, the linked file box and both grids.
    void clearForOpen();
    // Brings the widgets in line with what the table operations wrote.
    void syncFromData();

    // The decimal separator of the user's regional settings, as the sum reads numbers.
    static QString decimalSeparator();

    void BitBtn6Click();
    void BitBtn2Click();
    void StringGrid1Click();
    void StringGrid1DblClick();
    void Label2Click();
    void BitBtn5Click();
    void BitBtn11Click();
    // The main table's record commands.
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn1Click();
    // Attaching a linked table, and its record commands.
    void BitBtn7Click();
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn10Click();

    // Prepare the record editor for the main table and for the linked table.
    void Otob();
    void Otob2();

    // "Отменить" (Ctrl+Z) and "Повторить": the saves and deletes made since
    // the table was opened, undone last first.
    void undoSave();
    void redoSave();
    QUndoStack* undoStack() const { return undo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs a listing under a wait cursor and shows what it wrote, also when
    // it ends in an error.
    void listing(const std::function<void()>& body);
    // The column that the sum column list names, or -1 when none is chosen.
    int sumColumnIndex() const;
    // The record commands of both tables share these; `s` names the table.
    void addRecord(Workspace::Slot s);
    void editRecord(Workspace::Slot s);
    void deleteRecord(Workspace::Slot s);
    // Shows the record editor, prepared for the table `s`.
    void showEditor(Workspace::Slot s);
    // The linked file box as the store takes it.
    std::string linkedFileBox() const;
    // The grid rows (counted from 1) the user selected; the current row
    // when the selection holds one row or none.
    std::vector<int> selectedRows(StringGrid* grid) const;

    // What this window adds to its form: the undo list, the keys a user
    // tries first, and the status line under the lower grid.
    void setUpUndo();
    void setUpKeys();
    void setUpStatusLine();
    // Runs the undo or the redo of the undo list; a table changed by
    // another program, or a failed write, ends the list.
    void stepUndo(bool undo);
    // The grid command a key pressed in a grid runs, or nullptr.
    QPushButton* gridKeyCommand(QObject* grid, int key) const;
    // What the status line says: the listing's count, or the saved record,
    // and the selected rows.
    void updateStatus();
    // The main grid's column widths the user set, kept per table between runs.
    void setUpColumnMemory();
    void restoreColumnWidths();
    void keepColumnWidths();
    void applyUserWidths();
    QList<int> userWidths_;
    bool applyingWidths_ = false;
    QString widthsTable_;
    enum class Listed { Nothing, All, Found, Saved };
    Listed listed_ = Listed::Nothing;
    QString savedNumber_;
    QUndoStack* undo_ = nullptr;
    QAction* actionUndo_ = nullptr;
    QAction* actionRedo_ = nullptr;
    QLabel* StatusLine = nullptr;
    QPushButton* StatusShowAll = nullptr;

    AppContext& c_;
    // The controls as the form file lays them out; the pointers below name them.
    std::unique_ptr<Ui::TEditTable> ui_;
    QGroupBox* GroupBox1;
    QPushButton* BitBtn6;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QPushButton* BitBtn5;
    StringGrid* StringGrid1;
    QGroupBox* GroupBox2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QGroupBox* GroupBox3;
    QLineEdit* Edit2;
    QPushButton* BitBtn7;
    QComboBox* ComboBox2;
    QPushButton* BitBtn11;
    QLineEdit* Edit3;
    StringGrid* StringGrid2;
    QPushButton* BitBtn8;
    QPushButton* BitBtn9;
    QPushButton* BitBtn10;
    OpenDialog OpenDialog1; // no file filter; keeps the last chosen file
    std::uint64_t listsSeen_ = ~std::uint64_t(0);
    std::uint64_t sumColumnsSeen_ = ~std::uint64_t(0);
};

} // namespace morvane
