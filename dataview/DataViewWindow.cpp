#include "DataViewWindow.h"
#include "SelectionStatus.h"

#include "Anchors.h"
#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "GridCommands.h"
#include "Progress.h"
#include "RecallDeleted.h"
#include "ReplaceDialog.h"
#include "RecordCommands.h"
#include "SaveUndo.h"
#include "Settings.h"
#include "StringGrid.h"
#include "TableSession.h"
#include "Text.h"
#include "ui_DataViewWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QHBoxLayout>
#include <QBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QUndoStack>

#include <numeric>

namespace morvane {

namespace {
// The window's size as designed, where it opens.
const QSize DesignedSize(867, 723);
// The least room the controls move into: each grid keeps three rows in sight
// and the linked file box a few characters.
const QSize SmallestSize(660, 430);


// The grids show the view's data, with cells and title row in money green.
void dressGrid(StringGrid* g, GridData& data, bool resizable)
{
    g->setGrid(data);
    g->setColumnsResizable(resizable);
    // Titles stand at the left of their cells, as the values below them do.
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!lightPalette(g))
        return;
    QPalette p = g->palette();
    p.setColor(QPalette::Base, MoneyGreen);
    g->setPalette(p);
    QPalette h = g->horizontalHeader()->palette();
    h.setColor(QPalette::Button, MoneyGreen);
    h.setColor(QPalette::Window, MoneyGreen);
    g->horizontalHeader()->setPalette(h);
}

// The lists are money green, their boxes and drop-down buttons alike.
void paintList(QComboBox* c)
{
    if (!lightPalette(c))
        return;
    QPalette p = c->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        p.setColor(role, MoneyGreen);
    c->setPalette(p);
}

QString modeCaption(DataViewData::SearchMode mode)
{
    return mode == DataViewData::SearchMode::Equals ? QStringLiteral("равно") : QStringLiteral("содержит");
}
} // namespace

DataViewWindow::DataViewWindow(TableSession& context, QWidget* parent)
    : QDialog(parent), c_(context), ui_(std::make_unique<Ui::DataViewWindow>())
{
    ui_->setupUi(this);
    setUpResizing();
    // The design's font; where it is missing, the system's sans serif face of
    // the same size, so the captions fit the design's places.
    QFont designFont = font();
    designFont.setStyleHint(QFont::SansSerif);
    setFont(designFont);

    frame_ = ui_->GroupBox1;
    showAllButton_ = ui_->BitBtn6;
    fileLabel_ = ui_->Label1;
    searchColumnBox_ = ui_->ComboBox1;
    searchModeLabel_ = ui_->Label2;
    searchValueEdit_ = ui_->Edit1;
    searchButton_ = ui_->BitBtn5;
    mainGrid_ = ui_->StringGrid1;
    addButton_ = ui_->BitBtn3;
    editButton_ = ui_->BitBtn4;
    deleteButton_ = ui_->BitBtn1;
    backButton_ = ui_->BitBtn2;
    attachBox_ = ui_->GroupBox3;
    linkedFileEdit_ = ui_->Edit2;
    attachButton_ = ui_->BitBtn7;
    sumColumnBox_ = ui_->ComboBox2;
    sumButton_ = ui_->BitBtn11;
    sumEdit_ = ui_->Edit3;
    linkedGrid_ = ui_->StringGrid2;
    addLinkedButton_ = ui_->BitBtn8;
    editLinkedButton_ = ui_->BitBtn9;
    deleteLinkedButton_ = ui_->BitBtn10;
    mainFilter_ = ui_->Filter1;
    linkedFilter_ = ui_->Filter2;
    mainFilterCount_ = ui_->FilterCount1;
    linkedFilterCount_ = ui_->FilterCount2;

    // Only the caption of the attach group is bold, not what the group holds.
    // Given only the weight, the line edit under the group's style sheet came
    // out larger than the dialog's face, so both are given the face whole.
    QFont regular = attachBox_->font();
    regular.setBold(false);
    linkedFileEdit_->setFont(regular);
    attachButton_->setFont(regular);

    paintMoneyGreen(frame_);
    // The attach group's caption is drawn on the panel's ground, read once
    // the panel has it: money green, or the dark palette's own.
    attachBox_->setStyleSheet(attachBox_->styleSheet().replace(
        QStringLiteral("palette(window)"), frame_->palette().color(QPalette::Window).name()));
    paintList(searchColumnBox_);
    paintList(sumColumnBox_);
    dressGrid(mainGrid_, c_.view.Grid1, true);
    dressGrid(linkedGrid_, c_.view.Grid2, false);

    // The file caption is as high as its text.
    fileLabel_->resize(fileLabel_->width(), fileLabel_->sizeHint().height());
    fileLabel_->installEventFilter(this);

    // The form gives the mode label the longer mode caption, which must end
    // before the search value box; a face wider than the design's is narrowed
    // for it. syncFromData then shows the mode in force.
    if (searchModeLabel_->sizeHint().width() > searchValueEdit_->x() - searchModeLabel_->x() - 2) {
        QFont narrow = searchModeLabel_->font();
        narrow.setStretch(QFont::SemiCondensed);
        searchModeLabel_->setFont(narrow);
    }

    // A chosen title is shown from its start, not scrolled to its trailing blanks.
    connect(sumColumnBox_, &QComboBox::currentIndexChanged, this, [this] { sumColumnBox_->lineEdit()->setCursorPosition(0); });

    // Copy, export and print in each grid's context menu.
    new GridCommands(mainGrid_, [this] { return c_.ws.MainTable.Path; });
    new GridCommands(linkedGrid_, [this] { return c_.ws.LinkedTable.Path; });

    // "Взять" and "Сумма" carry no picture.
    const std::pair<QPushButton*, Glyph> glyphs[] = {
        {showAllButton_, Glyph::ShowAll}, {searchButton_, Glyph::Find}, {addButton_, Glyph::Add},    {editButton_, Glyph::Edit},
        {deleteButton_, Glyph::Delete},  {backButton_, Glyph::Back}, {addLinkedButton_, Glyph::Add},    {editLinkedButton_, Glyph::Edit},
        {deleteLinkedButton_, Glyph::Delete}};
    for (const auto& [b, glyph] : glyphs)
        setGlyph(b, glyph);

    // Each grid's context menu: its table's deleted records brought back.
    for (const auto& [grid, s] : {std::pair{mainGrid_, Workspace::Slot::Main}, std::pair{linkedGrid_, Workspace::Slot::Linked}}) {
        auto* recall = named(new QAction(QStringLiteral("Восстановить удалённые…"), grid), "actionRecall");
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        grid->addAction(recall);
        connect(recall, &QAction::triggered, this, [this, s] {
            guarded(this, [this, s] {
                // Records brought back are no save of this window: what the
                // undo list remembers of them no longer holds.
                const OnExit forget([this] { undo_->clear(); });
                recallDeleted(c_, s, this);
            });
        });
    }

    connect(showAllButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onShowAll(); }); });
    connect(backButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onSearch(); }); });
    connect(sumButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onSum(); }); });
    connect(mainGrid_, &StringGrid::gridClicked, this,
            [this] { guarded(this, [this] { onMainRowClicked(); }); });
    connect(mainGrid_, &StringGrid::gridDoubleClicked, this,
            [this] { guarded(this, [this] { onMainRowDoubleClicked(); }); });
    const std::pair<QPushButton*, void (DataViewWindow::*)()> commands[] = {
        {addButton_, &DataViewWindow::onAdd}, {editButton_, &DataViewWindow::onEdit},
        {deleteButton_, &DataViewWindow::onDelete}, {attachButton_, &DataViewWindow::onAttachLinked},
        {addLinkedButton_, &DataViewWindow::onAddLinked}, {editLinkedButton_, &DataViewWindow::onEditLinked},
        {deleteLinkedButton_, &DataViewWindow::onDeleteLinked}};
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            guarded(this, [this, handler] {
                const OnExit sync([this] { c_.syncViews(); });
                runRecordCommand([this, handler] { (this->*handler)(); });
            });
        });

    setUpRowViews();
    setUpReplace();
    setUpUndo();
    setUpCellEdit();
    setUpKeys();
    setUpStatusLine();
    setUpColumnMemory();
    setUpTableWatch();
    setUpAccess();
    // The anchors take every control's place as designed, the status line's
    // too. Below its designed size the controls move into the room there is
    // (a scaled or small screen), the grids giving up their height and the
    // attach box its width; below SmallestSize the window scrolls, so no
    // control covers another and every button stays reachable.
    new Anchors(makeScrollable(this, DesignedSize, SmallestSize), Anchors::Shrink::Yes);
    syncFromData();
}

DataViewWindow::~DataViewWindow()
{
    c_.records.setJournal({});
}

bool DataViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == statusLine_ && event->type() == QEvent::Resize) {
        fitStatusLine();
        if (passProgress_)
            passProgress_->setGeometry(statusLine_->rect());
    }
    // The file caption, narrowed with the window, is shortened anew to fit (its tooltip holds it whole).
    if (watched == fileLabel_ && event->type() == QEvent::Resize && !fileLabel_->toolTip().isEmpty())
        fileLabel_->setText(fileLabel_->fontMetrics().elidedText(fileLabel_->toolTip(), Qt::ElideMiddle, fileLabel_->width()));
    if ((watched == mainGrid_ || watched == linkedGrid_ || watched == searchValueEdit_ || watched == mainFilter_ ||
         watched == linkedFilter_) &&
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && cancelPasses())
        return true;
    if ((watched == mainGrid_ || watched == linkedGrid_) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            if (QPushButton* command = gridKeyCommand(watched, key->key())) {
                command->click();
                return true;
            }
        }
    }
    // Esc in the search value box or a quick filter empties that box; the
    // window stays (Esc elsewhere is "Возврат").
    if ((watched == searchValueEdit_ || watched == mainFilter_ || watched == linkedFilter_) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        static_cast<QLineEdit*>(watched)->setText(QString());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DataViewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        cancelPasses())
        return;
    QDialog::keyPressEvent(event);
}

void DataViewWindow::clearForOpen()
{
    searchValueEdit_->clear();
    c_.view.Grid1.reset();
    linkedFileEdit_->clear();
    c_.view.Grid2.reset();
    for (int which : {0, 1}) {
        filterTimers_[which]->stop();
        gridOf(which).clearRowView();
    }
    undo_->clear();
    c_.view.MainListed = {};
    syncFromData();
}

void DataViewWindow::syncFromData()
{
    const DataViewData& view = c_.view;
    if (mainHeaderSeen_ != view.MainHeaderRevision) {
        // A header loaded anew: the file it came from, and its columns to search by.
        mainHeaderSeen_ = view.MainHeaderRevision;
        searchColumns_.clear();
        QString caption = QStringLiteral("Файл:");
        if (view.MainHeaderRevision != 0) {
            caption = QStringLiteral("Файл ") + shownFileName(c_.ws.MainTable.Path);
            searchColumns_ = c_.ws.MainTable.titlesInUse();
            searchColumns_.emplace_back(qtb::RecordNumberTitle);
        }
        // A long path keeps its beginning and its file name.
        fileLabel_->setText(fileLabel_->fontMetrics().elidedText(caption, Qt::ElideMiddle, fileLabel_->width()));
        fileLabel_->setToolTip(caption);
        searchColumnBox_->clear();
        for (const auto& title : searchColumns_)
            searchColumnBox_->addItem(fromCp1251(title));
        searchColumnBox_->setCurrentIndex(-1);
    }
    if (linkedHeaderSeen_ != view.LinkedHeaderRevision) {
        linkedHeaderSeen_ = view.LinkedHeaderRevision;
        sumColumnBox_->clear();
        if (view.LinkedHeaderRevision != 0)
            for (const auto& title : c_.ws.LinkedTable.titlesInUse())
                sumColumnBox_->addItem(fromCp1251(title));
        sumColumnBox_->setCurrentIndex(-1);
    }
    searchModeLabel_->setText(modeCaption(view.Mode));
    searchModeLabel_->setAccessibleName(QStringLiteral("Способ сравнения: ") + modeCaption(view.Mode));
    searchModeLabel_->adjustSize();
    applyingWidths_ = true;
    mainGrid_->sync();
    applyingWidths_ = false;
    linkedGrid_->sync();
    showRowViews();
    applyUserWidths();
    // A sum of rows the linked grid no longer shows (another main row, another
    // table, a relisting, another filter) is not left standing.
    if (!sumEdit_->text().isEmpty() && sumOf_ != std::pair{c_.view.Grid2.revision(), c_.view.Grid2.rowViewRevision()})
        sumEdit_->clear();
    updateStatus();
}

QString DataViewWindow::decimalSeparator()
{
    return QLocale::system().decimalPoint();
}

void DataViewWindow::listing(const std::function<void()>& body)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OnExit done([this] {
        QApplication::restoreOverrideCursor();
        c_.syncViews();
    });
    settleFilters();
    body();
}

void DataViewWindow::onShowAll()
{
    listing([this] { showAll(c_.ws, c_.ops); });
}

void DataViewWindow::onBack()
{
    close();
}

void DataViewWindow::onMainRowClicked()
{
    // The linked grid follows the row clicked, in the rows as shown.
    runRecordCommand([this] { listing([this] { c_.ops.listLinkedForCurrentRow(); }); });
}

void DataViewWindow::onMainRowDoubleClicked()
{
    // A double click does nothing beyond the click that comes with it.
}

void DataViewWindow::onSearchLabelClicked()
{
    toggleMode(c_.view);
    syncFromData();
}

void DataViewWindow::onSearch()
{
    // The chosen entry as the table's header holds it.
    const int entry = searchColumnBox_->currentIndex();
    const std::vector<std::string>& entries = searchColumns_;
    const std::string column =
        entry >= 0 && entry < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(entry)] : std::string();
    const QString typed = searchValueEdit_->text();
    std::string value;
    const bool encodable = toCp1251(typed, value);
    if (!encodable)
        value = typed.toStdString(); // checked for blanks only; refused below

    if (const std::string refusal = checkSearch(c_.ws, column, value); !refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(refusal));
        if (refusal == NoSearchColumn)
            searchColumnBox_->setFocus();
        else
            searchValueEdit_->setFocus();
        return;
    }
    if (!encodable) {
        // No table can hold such a character, so no value could match it.
        MessageBox::information(this,
                                QString::fromStdString(unencodableSearchRefusal(firstUnencodable(typed).toStdString())));
        searchValueEdit_->setFocus();
        return;
    }
    listing([&] { search(c_.ws, c_.view, c_.ops, column, value); });
}

int DataViewWindow::sumColumnIndex() const
{
    // The entry shown in the box, or the entry whose title was typed into it.
    const QString text = sumColumnBox_->currentText().trimmed();
    if (text.isEmpty())
        return -1;
    const int current = sumColumnBox_->currentIndex();
    if (current >= 0 && sumColumnBox_->itemText(current).trimmed() == text)
        return current;
    for (int i = 0; i < sumColumnBox_->count(); ++i)
        if (sumColumnBox_->itemText(i).trimmed() == text)
            return i;
    return -1;
}

void DataViewWindow::onSum()
{
    std::string separator;
    char point = '.';
    if (toCp1251(decimalSeparator(), separator) && separator.size() == 1)
        point = separator[0];
    const ColumnSum sum = sumColumn(c_.view.Grid2, sumColumnIndex(), point);
    if (!sum.Refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(sum.Refusal));
        return;
    }
    sumEdit_->setText(fromCp1251(sum.Total));
    sumOf_ = {c_.view.Grid2.revision(), c_.view.Grid2.rowViewRevision()};
}

} // namespace morvane

namespace morvane {

std::string DataViewWindow::linkedFileBox() const
{
    return QFile::encodeName(linkedFileEdit_->text()).toStdString();
}

void DataViewWindow::recordSaved(const RecordEdit& edit)
{
    // A main record is listed alone, found by its number (the status line
    // says so); a redo of the save lists it so again.
    if (edit.Written)
        takePlaceAfter();
    syncFromData();
}

void DataViewWindow::takePlaceAfter()
{
    if (awaitingPlace_)
        awaitingPlace_->setAfter(placeShown(c_.ws, c_.view));
    awaitingPlace_ = nullptr;
}

void DataViewWindow::addRecord(Workspace::Slot s)
{
    if (const std::optional<RecordEdit> add = c_.records.Add(s, linkedFileBox()))
        emit editorRequested(*add);
}

void DataViewWindow::editRecord(Workspace::Slot s)
{
    if (const std::optional<RecordEdit> edit = c_.records.Edit(s, linkedFileBox()))
        emit editorRequested(*edit);
}

void DataViewWindow::deleteRecord(Workspace::Slot s)
{
    StringGrid* grid = s == Workspace::Slot::Main ? mainGrid_ : linkedGrid_;
    const std::vector<int> rows = selectedRows(grid);
    // Where the delete leaves the user is where a redo of it lists.
    const OnExit after([this] { takePlaceAfter(); });
    if (rows.size() > 1) {
        const auto n = static_cast<long long>(rows.size());
        if (!MessageBox::question(this, QStringLiteral("Удалить %1 %2?").arg(n).arg(recordsWord(n))))
            return;
        // Many rows take a while: a progress window offers to cancel.
        Progress progress(this, QStringLiteral("Удаление записей"));
        listing([this, s, &rows, &progress] {
            c_.records.DeleteRows(s, linkedFileBox(), rows, [this] {
                c_.syncViews();
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }, progress.callback());
        });
        return;
    }
    listing([this, s] {
        c_.records.Delete(s, linkedFileBox(), [this] {
            c_.syncViews();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
}

void DataViewWindow::onAdd()
{
    addRecord(Workspace::Slot::Main);
}

void DataViewWindow::onEdit()
{
    editRecord(Workspace::Slot::Main);
}

void DataViewWindow::onDelete()
{
    deleteRecord(Workspace::Slot::Main);
}

void DataViewWindow::onAddLinked()
{
    addRecord(Workspace::Slot::Linked);
}

void DataViewWindow::onEditLinked()
{
    editRecord(Workspace::Slot::Linked);
}

void DataViewWindow::onDeleteLinked()
{
    deleteRecord(Workspace::Slot::Linked);
}

void DataViewWindow::onAttachLinked()
{
    // Whether the user chose or cancelled, the dialog's file name (the last
    // one chosen, if any) goes into the box.
    linkedFileDialog_.execute(this);
    linkedFileEdit_->setText(linkedFileDialog_.fileName());
    if (linkedFileEdit_->text().trimmed().isEmpty())
        return;
    // Another linked table: the undo list ends with the one it replaces.
    undo_->clear();
    const std::optional<Table::Access> access = linkedAccess(trim(linkedFileBox()));
    if (!access) {
        linkedFileEdit_->clear();
        return;
    }
    const OnExit viewed([this] { applyViewing(); });
    listing([this, access] {
        bool attached = false;
        try {
            attached = c_.records.Attach(linkedFileBox(), *access);
        } catch (...) {
            // No link was made, so the box names no linked table.
            linkedFileEdit_->clear();
            throw;
        }
        if (!attached)
            linkedFileEdit_->clear();
    });
}

} // namespace morvane

namespace morvane {

void DataViewWindow::setUpResizing()
{
    // A window that can be resized and maximised; the form file anchors its controls.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(DesignedSize);
}

std::vector<int> DataViewWindow::selectedRows(StringGrid* grid) const
{
    const StringGrid::RowRange selected = grid->selectedRows();
    if (selected.count() <= 1)
        return {grid->grid().currentRow()};
    std::vector<int> rows(static_cast<std::size_t>(selected.count()));
    std::iota(rows.begin(), rows.end(), selected.first);
    return rows;
}

void DataViewWindow::setUpUndo()
{
    undo_ = new QUndoStack(this);
    // Told before the save or delete relists: the grids still show where the user was.
    c_.records.setJournal([this](const std::vector<RecordCommands::Change>& changes) {
        auto* command = new SaveUndo(c_.records, changes, placeShown(c_.ws, c_.view));
        undo_->push(command);
        awaitingPlace_ = command;
    });
    actionUndo_ = named(new QAction(QStringLiteral("Отменить"), this), "actionUndo");
    actionUndo_->setShortcut(QKeySequence::Undo);
    actionRedo_ = named(new QAction(QStringLiteral("Повторить"), this), "actionRedo");
    // Ctrl+Y redoes as well as the platform's own keys.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    actionRedo_->setShortcuts(redoKeys);
    for (QAction* a : {actionUndo_, actionRedo_}) {
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        addAction(a);
    }
    // The caption names what the action will undo or redo.
    connect(undo_, &QUndoStack::undoTextChanged, this, [this](const QString& text) {
        actionUndo_->setText(text.isEmpty() ? QStringLiteral("Отменить") : QStringLiteral("Отменить ") + text);
    });
    connect(undo_, &QUndoStack::redoTextChanged, this, [this](const QString& text) {
        actionRedo_->setText(text.isEmpty() ? QStringLiteral("Повторить") : QStringLiteral("Повторить ") + text);
    });
    connect(undo_, &QUndoStack::canUndoChanged, actionUndo_, &QAction::setEnabled);
    connect(undo_, &QUndoStack::canRedoChanged, actionRedo_, &QAction::setEnabled);
    connect(actionUndo_, &QAction::triggered, this, [this] { guarded(this, [this] { undoSave(); }); });
    connect(actionRedo_, &QAction::triggered, this, [this] { guarded(this, [this] { redoSave(); }); });
    // Both grids' context menus offer them, after what the grid's rows give.
    for (StringGrid* grid : {mainGrid_, linkedGrid_}) {
        auto* separator = new QAction(grid);
        separator->setSeparator(true);
        grid->addAction(separator);
        grid->addAction(actionUndo_);
        grid->addAction(actionRedo_);
    }
}

void DataViewWindow::undoSave()
{
    stepUndo(true);
}

void DataViewWindow::redoSave()
{
    stepUndo(false);
}

void DataViewWindow::stepUndo(bool undo)
{
    if (undo ? !undo_->canUndo() : !undo_->canRedo())
        return;
    const auto* command =
        static_cast<const SaveUndo*>(undo_->command(undo ? undo_->index() - 1 : undo_->index()));
    const OnExit sync([this] { c_.syncViews(); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OnExit restore([] { QApplication::restoreOverrideCursor(); });
    if (undo)
        undo_->undo();
    else
        undo_->redo();
    if (command->refused()) {
        undo_->clear();
        MessageBox::information(this, QString::fromUtf8(RecordCommands::ChangedElsewhere));
        return;
    }
    if (const std::exception_ptr error = command->error()) {
        // What a failed write left is not known: nothing more is undone.
        undo_->clear();
        std::rethrow_exception(error);
    }
}

QPushButton* DataViewWindow::gridKeyCommand(QObject* grid, int key) const
{
    const bool main = grid == mainGrid_;
    switch (key) {
    case Qt::Key_Insert:
        return main ? addButton_ : addLinkedButton_;
    case Qt::Key_Delete:
        return main ? deleteButton_ : deleteLinkedButton_;
    default:
        return nullptr;
    }
}

void DataViewWindow::setUpKeys()
{
    // Enter in the search value box runs "Показать"; no button is a dialog
    // default, so Enter does nothing else.
    connect(searchValueEdit_, &QLineEdit::returnPressed, searchButton_, &QPushButton::click);
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        searchValueEdit_->setFocus(Qt::ShortcutFocusReason);
        searchValueEdit_->selectAll();
    });
    // Insert and Delete on a grid run that grid's record commands (see
    // eventFilter), Ctrl+Enter its "Редакт." (F2 and Enter edit the cell,
    // see setUpCellEdit); Esc closes the window as "Возврат" does.
    mainGrid_->installEventFilter(this);
    linkedGrid_->installEventFilter(this);
    for (QLineEdit* box : {searchValueEdit_, mainFilter_, linkedFilter_})
        box->installEventFilter(this);
}

void DataViewWindow::setUpStatusLine()
{
    statusLine_ = named(new QLabel(frame_), "StatusLine");
    statusLine_->setTextFormat(Qt::PlainText);
    statusShowAll_ = named(new QPushButton(QStringLiteral("Показать все"), frame_), "StatusShowAll");
    statusShowAll_->setAutoDefault(false);
    statusShowAll_->setToolTip(QStringLiteral("Снова показать все записи таблицы"));
    statusShowAll_->hide();
    connect(statusShowAll_, &QPushButton::clicked, showAllButton_, &QPushButton::click);
    statusLine_->installEventFilter(this);
    // Under a laid-out window the line is the layout's last row; otherwise it
    // stands under the lower grid, left of that grid's buttons, and its
    // button at the right, under "Возврат".
    // The green panel holds the whole window; its layout, where it has one,
    // is the window's top-level arrangement.
    QLayout* top = frame_->layout() ? frame_->layout() : layout();
    if (auto* box = qobject_cast<QBoxLayout*>(top)) {
        auto* row = new QHBoxLayout;
        row->addWidget(statusLine_, 1);
        row->addWidget(statusShowAll_);
        box->addLayout(row);
    } else if (auto* grid = qobject_cast<QGridLayout*>(top)) {
        auto* row = new QHBoxLayout;
        row->addWidget(statusLine_, 1);
        row->addWidget(statusShowAll_);
        grid->addLayout(row, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else {
        // Right of the lower grid's buttons, along the bottom edge, up to the
        // grid's right edge, two lines high: the saved record and the
        // selected rows never cut. Its button stands at the left, under the grid.
        const QRect last = deleteLinkedButton_->geometry();
        const int right = linkedGrid_->geometry().right();
        statusShowAll_->setGeometry(linkedGrid_->x(), last.y(), 105, last.height());
        statusLine_->setGeometry(last.right() + 16, last.y() - 3, right - last.right() - 16, last.height() + 6);
        statusLine_->setWordWrap(true);
        statusLine_->setProperty("anchor", QStringLiteral("0 1 1 1"));
        // In a narrower window it moves left as the buttons before it do.
        statusLine_->setProperty("shrink", QStringLiteral("0.5 1 1 1"));
        statusShowAll_->setProperty("anchor", QStringLiteral("0 1 0 1"));
    }
    for (StringGrid* grid : {mainGrid_, linkedGrid_}) {
        connect(grid, &StringGrid::selectionMoved, this, [this] { updateStatus(); });
        statistics_[grid == mainGrid_ ? 0 : 1] =
            new SelectionStatus(grid, [this] { updateStatus(); }, &DataViewWindow::handOver, this);
    }
}

void DataViewWindow::updateStatus()
{
    if (!statusLine_)
        return;
    QString text;
    const long long count = c_.ws.ListedCount;
    // What the main grid lists, as the last listing of it recorded.
    const MainListing& listed = c_.view.MainListed;
    switch (listed.What) {
    case MainListing::Kind::Kept:
    case MainListing::Kind::Emptied:
        break;
    case MainListing::Kind::All:
        text = QStringLiteral("Записей: %1").arg(count);
        break;
    case MainListing::Kind::Found:
        text = QStringLiteral("Найдено: %1").arg(count);
        break;
    case MainListing::Kind::Saved:
        text = QStringLiteral("Показана сохранённая запись № %1").arg(fromCp1251(listed.Value));
        break;
    }
    statusShowAll_->setVisible(listed.What == MainListing::Kind::Saved);
    for (StringGrid* grid : {mainGrid_, linkedGrid_}) {
        SelectionStatus* statistics = statistics_[grid == mainGrid_ ? 0 : 1];
        const int rows = grid->selectedRows().count();
        if (rows > 1) {
            const QString selected = QStringLiteral("Выделено строк: %1").arg(rows);
            text = text.isEmpty() ? selected : text + QStringLiteral(" · ") + selected;
        }
        // Cells selected in one column: the statistics of their numbers.
        const QString figures = statistics->text(decimalSeparator());
        if (!figures.isEmpty())
            text = text.isEmpty() ? figures : text + QStringLiteral(" · ") + figures;
        if (statistics->pending())
            passStarted();
    }
    statusLine_->setText(text);
    fitStatusLine();
}

void DataViewWindow::fitStatusLine()
{
    // The whole text in the line's place: on one line, else on two, in the
    // window's face or, where that is too large, a smaller one.

    QFont face = font();
    const QString text = statusLine_->text();
    const QRect room = statusLine_->contentsRect();
    statusLine_->setToolTip(text);
    for (double size = face.pointSizeF(); size >= 5; size -= 0.5) {
        QFont f = face;
        if (size < face.pointSizeF())
            f.setPointSizeF(size);
        const QFontMetrics m(f);
        for (const bool wrap : {false, true}) {
            const QRect needed = m.boundingRect(QRect(0, 0, room.width(), 1000), wrap ? int(Qt::TextWordWrap) : 0, text);
            if (needed.width() <= room.width() && needed.height() <= room.height()) {
                statusLine_->setFont(f);
                statusLine_->setWordWrap(wrap);
                return;
            }
        }
    }
}

void DataViewWindow::setUpColumnMemory()
{
    Settings::rememberGeometry(this);
    connect(mainGrid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (applyingWidths_ || column < 0)
            return;
        // Only what the user drags is kept; the listing's widths are the default.
        if (userWidths_.size() != mainGrid_->model()->columnCount()) {
            userWidths_.clear();
            for (int c = 0; c < mainGrid_->model()->columnCount(); ++c)
                userWidths_ << mainGrid_->columnWidth(c);
        }
        if (column < userWidths_.size())
            userWidths_[column] = width;
    });
}

void DataViewWindow::applyUserWidths()
{
    if (userWidths_.size() != mainGrid_->model()->columnCount())
        return;
    applyingWidths_ = true;
    for (int c = 0; c < userWidths_.size(); ++c)
        if (mainGrid_->columnWidth(c) != userWidths_[c])
            mainGrid_->setColumnWidth(c, userWidths_[c]);
    applyingWidths_ = false;
}

void DataViewWindow::restoreColumnWidths()
{
    widthsTable_ = QFile::decodeName(QByteArray::fromStdString(c_.ws.MainTable.Path));
    userWidths_ = Settings::columnWidths(widthsTable_);
    applyUserWidths();
}

void DataViewWindow::keepColumnWidths()
{
    if (!widthsTable_.isEmpty() && userWidths_.size() == mainGrid_->model()->columnCount())
        Settings::setColumnWidths(widthsTable_, userWidths_);
    widthsTable_.clear();
    userWidths_.clear();
}

void DataViewWindow::showEvent(QShowEvent* event)
{
    applyViewing();
    following_ = true;
    seen_ = seenNow();
    restoreColumnWidths();
    QDialog::showEvent(event);
}

void DataViewWindow::hideEvent(QHideEvent* event)
{
    keepColumnWidths();
    if (replace_)
        replace_->hide();
    // The table is closed with this window: its saves can no longer be undone.
    undo_->clear();
    QDialog::hideEvent(event);
}

} // namespace morvane
