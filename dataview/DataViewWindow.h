#pragma once

#include "Dialogs.h"
#include "RecordCommands.h"
#include "Workspace.h"

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;
class QTimer;
class QUndoStack;
class QAction;
class QKeyEvent;

namespace morvane {

class TableSession;
class ColumnFilterRow;
class ReplaceDialog;
struct ReplacePlan;
struct ReplaceRequest;
class GridData;
class SaveUndo;
class SelectionStatus;
class StringGrid;
namespace Ui {
class DataViewWindow;
}

// The data view: the main table and the linked table in two grids, with
// listing, search and sum, and the record commands of both tables.
class DataViewWindow : public QDialog {
    Q_OBJECT
public:
    explicit DataViewWindow(TableSession& session, QWidget* parent = nullptr);
    ~DataViewWindow() override;

    // What "Открыть" on the main window clears before a table is loaded: the
    // search value, the linked file box and both grids.
    void clearForOpen();
    // Brings the widgets in line with what the table operations wrote.
    void syncFromData();
    // The record editor saved `edit`: a main record is now listed alone,
    // which the status line says.
    void recordSaved(const RecordEdit& edit);

    // How long the quick filter waits after the last key before it filters
    // (ms): none beyond the keys already typed, since the next key ends a
    // filter still running.
    static constexpr int FilterPause = 0;
    // Test seam: while held, a pass that finished in the background (a sort,
    // a filter, a selection's statistics) waits to be shown, as a long one
    // would still run; releasing hands over what finished meanwhile.
    // heldFilterResults counts what waits.
    static void holdFilterResults(bool hold);
    static int heldFilterResults();
    // Runs what a pass in the background hands over (a sort's or a filter's
    // rows, a selection's statistics), or keeps it while the results are held.
    static void handOver(std::function<void()> handOver);

    // The decimal separator of the user's regional settings, as the sum reads numbers.
    static QString decimalSeparator();

    void onShowAll();
    void onBack();
    void onMainRowClicked();
    void onMainRowDoubleClicked();
    void onSearchLabelClicked();
    void onSearch();
    void onSum();
    // The main table's record commands.
    void onAdd();
    void onEdit();
    void onDelete();
    // Attaching a linked table, and its record commands.
    void onAttachLinked();
    void onAddLinked();
    void onEditLinked();
    void onDeleteLinked();

    // "Отменить" (Ctrl+Z) and "Повторить": the saves and deletes made since
    // the table was opened, undone last first.
    void undoSave();
    void redoSave();
    QUndoStack* undoStack() const { return undo_; }

signals:
    // Asks for the record editor, prepared for `edit` (the add or edit a
    // record command began), shown modally.
    void editorRequested(const morvane::RecordEdit& edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc ends a running pass over the rows before it closes the window.
    void keyPressEvent(QKeyEvent* event) override;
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
    // The linked file box as the store takes it.
    std::string linkedFileBox() const;
    // The grid rows (counted from 1) the user selected; the current row
    // when the selection holds one row or none.
    std::vector<int> selectedRows(StringGrid* grid) const;

    // Editing in the cells of both grids: the field size of a cell that
    // takes an editor (nullopt: none; `tell` says why to a key that asked),
    // and the save of one field, true once the editor may close.
    void setUpCellEdit();
    std::optional<int> cellFieldSize(Workspace::Slot s, int row, int column, bool tell);
    bool saveCell(Workspace::Slot s, int row, int column, const QString& text);
    bool saveCellNow(Workspace::Slot s, int row, int column, const QString& text);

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
    // The status line's face and wrapping, so its whole text is in sight.
    void fitStatusLine();
    // The linked grid's revisions (cells, row view) when the sum was made.
    std::pair<std::uint64_t, std::uint64_t> sumOf_{};
    // The main grid's column widths the user set, kept per table between runs.
    void setUpColumnMemory();
    // Another program may cut a listed table short behind the grids: a
    // cheap look at each held table's size, TableSizeCheck ms apart while
    // this window is the one in use, relists what the user had once a file
    // ends before a grid's last listed record, so no grid shows records the
    // file no longer holds.
    static constexpr int TableSizeCheck = 1000;
    void setUpTableWatch();
    // Whether it relisted.
    bool checkTableSizes();
    void restoreColumnWidths();
    void keepColumnWidths();
    void applyUserWidths();
    QList<int> userWidths_;
    bool applyingWidths_ = false;
    QString widthsTable_;
    // The command on the undo list whose place afterwards is still to be
    // taken, once the save or delete that pushed it has listed.
    SaveUndo* awaitingPlace_ = nullptr;
    void takePlaceAfter();
    QUndoStack* undo_ = nullptr;
    QAction* actionUndo_ = nullptr;
    QAction* actionRedo_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* statusShowAll_ = nullptr;

    // Resizing: the grids take the room, the buttons on the right keep their place from the right edge.
    void setUpResizing();

    // The sort by a click on a column title and the quick filter above each
    // grid (which: 0 the main grid, 1 the linked grid).
    void setUpRowViews();
    GridData& gridOf(int which);
    void titleClicked(int which, int column);
    // Sorts grid `which` by `column` (-1: the listing's order), in the
    // background over a long listing.
    void sortRows(int which, int column, bool descending);
    // Asks grid `which` for that sort and the filters its boxes hold: at
    // once when that takes no pass over the rows, else by a pass in the
    // background (dataview/DataViewRowViews.cpp), whose result is shown
    // when it finishes; meanwhile every command acts on the rows as shown.
    void startRowView(int which, int column, bool descending);
    // A pass running longer than ProgressAfter ms shows its progress over
    // the status line, looked at every ProgressStep ms; Esc ends every
    // running pass (cancelPasses: whether one ran), keeping the rows shown.
    static constexpr int ProgressAfter = 100;
    static constexpr int ProgressStep = 50;
    void passStarted();
    void showPassProgress();
    bool cancelPasses();
    QTimer* passTimer_ = nullptr;
    // The statistics of each grid's selection in the status line.
    SelectionStatus* statistics_[2] = {};
    QElapsedTimer passClock_;
    QProgressBar* passProgress_ = nullptr;
    // A table open for viewing only: its writing commands are off and the
    // caption says so (both grids: the linked table may be viewed only too).
    void applyViewing();
    bool viewing(Workspace::Slot s) const;
    // The way "Взять" attaches `path`: for writing, or for viewing when the
    // main table is viewed or the user agrees to view a held table; nullopt
    // when the user declined.
    std::optional<Table::Access> linkedAccess(const std::string& path);
    QString plainTitle_;
    // The keyboard's way to every control, and their names for screen readers.
    void setUpAccess();
    // Follows another program's writes to the main table, at the same look
    // as the size check: on a change the grids list again what they listed.
    void followHolder();
    struct Seen {
        FileStream::Stamp stamp;
        std::uint64_t writes = 0; // this copy's own writes through the table
        const Table* table = nullptr;
    };
    // The main table as it stands now; nullopt when none is held.
    std::optional<Seen> seenNow();
    std::optional<Seen> seen_;
    bool following_ = true;
    // The filter text changed: a running filter ends, a new one starts once the keys typed so far are handled.
    void filterEdited(int which);
    void startFilter(int which);
    // The background filter has finished: its rows are shown.
    void filterFinished(int which);
    // A filter typed but not yet applied is applied now, before a listing
    // or a sort reads the grids (not while a record command runs).
    void settleFilters();
    // A record command acts on the rows the user selected, as they are
    // shown: while it runs (its questions and the editor included) no quick
    // filter settles, starts or finishes, each of which would put other
    // records under those rows; a filter left pending runs once it is done.
    void runRecordCommand(const std::function<void()>& command);
    void resumeFilters();
    int commandsRunning_ = 0;
    bool finishedDuringCommand_[2] = {};
    // After the rows shown changed: the first row current, the linked grid following it.
    void rowsReordered(int which);
    // The counts and the filter boxes in line with the grids.
    void showRowViews();

    // «Заменить…» (Ctrl+H, `actionReplace`) in each grid's menu and its
    // dialog, over the rows the grid shows (dataview/DataViewReplace.cpp).
    void setUpReplace();
    void openReplace(Workspace::Slot s);
    void findNextMatch();
    void replaceAll();
    // The plan of «Заменить все», its rows read in the background under a progress window.
    ReplacePlan planInBackground(Workspace::Slot s, const ReplaceRequest& request);
    ReplaceDialog* replace_ = nullptr;
    Workspace::Slot replaceSlot_ = Workspace::Slot::Main;

    TableSession& c_;
    // The controls as the form file lays them out; the constructor takes
    // each one once from it into the member below that says what it is.
    std::unique_ptr<Ui::DataViewWindow> ui_;
    QGroupBox* frame_ = nullptr;               // the window's face, holding every control
    // The main table: the whole listing, the search and its grid.
    QPushButton* showAllButton_ = nullptr;     // "Показать все"
    QLabel* fileLabel_ = nullptr;              // "Файл:" and the main table's name
    QComboBox* searchColumnBox_ = nullptr;     // the field searched
    QLabel* searchModeLabel_ = nullptr;        // "содержит" (a click switches the way of comparing)
    QLineEdit* searchValueEdit_ = nullptr;     // the value searched
    QPushButton* searchButton_ = nullptr;      // "Показать": the records found
    QLineEdit* mainFilter_ = nullptr;          // the quick filter over the main grid
    QLabel* mainFilterCount_ = nullptr;        // how many rows it shows
    StringGrid* mainGrid_ = nullptr;
    // The main table's record commands.
    QPushButton* addButton_ = nullptr;         // "Добавить"
    QPushButton* editButton_ = nullptr;        // "Редакт."
    QPushButton* deleteButton_ = nullptr;      // "Удалить"
    QPushButton* backButton_ = nullptr;        // "Возврат"
    // The linked table: attaching it, its sum, its grid and record commands.
    QGroupBox* attachBox_ = nullptr;           // "Подключить файл"
    QLineEdit* linkedFileEdit_ = nullptr;      // the linked table's path
    QPushButton* attachButton_ = nullptr;      // "Взять"
    QComboBox* sumColumnBox_ = nullptr;        // the field summed
    QPushButton* sumButton_ = nullptr;         // "Сумма"
    QLineEdit* sumEdit_ = nullptr;             // the sum
    QLineEdit* linkedFilter_ = nullptr;        // the quick filter over the linked grid
    QLabel* linkedFilterCount_ = nullptr;
    StringGrid* linkedGrid_ = nullptr;
    QPushButton* addLinkedButton_ = nullptr;   // "Добавить"
    QPushButton* editLinkedButton_ = nullptr;  // "Редакт."
    QPushButton* deleteLinkedButton_ = nullptr; // "Удалить"
    QTimer* filterTimers_[2] = {};
    ColumnFilterRow* columnFilters_[2] = {};
    std::uint64_t filterViewSeen_[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
    OpenDialog linkedFileDialog_; // no file filter; keeps the last chosen file
    std::uint64_t mainHeaderSeen_ = ~std::uint64_t(0);
    std::uint64_t linkedHeaderSeen_ = ~std::uint64_t(0);
    // searchColumnBox_'s entries: the main table's titles in use as read, then the record number title.
    std::vector<std::string> searchColumns_;
};

} // namespace morvane
