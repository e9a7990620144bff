#include "TEditTable.h"

#include "AppContext.h"
#include "Anchors.h"
#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "GridCommands.h"
#include "RecallDeleted.h"
#include "RecordCommands.h"
#include "StringGrid.h"
#include "TInputData.h"
#include "Text.h"
#include "ui_TEditTable.h"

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
#include <QPushButton>
#include <QTimer>

namespace morvane {

namespace {

// The grids show the view's data, with cells and title row in money green.
void dressGrid(StringGrid* g, GridData& data, bool resizable)
{
    g->setGrid(data);
    g->setColumnsResizable(resizable);
    QPalette p = g->palette();
    p.setColor(QPalette::Base, MoneyGreen);
    g->setPalette(p);
    QPalette h = g->horizontalHeader()->palette();
    h.setColor(QPalette::Button, MoneyGreen);
    h.setColor(QPalette::Window, MoneyGreen);
    g->horizontalHeader()->setPalette(h);
    // Titles stand at the left of their cells, as the values below them do.
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The lists are money green, their boxes and drop-down buttons alike.
void paintList(QComboBox* c)
{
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

TEditTable::TEditTable(AppContext& context, QWidget* parent)
    : QDialog(parent), c_(context), ui_(std::make_unique<Ui::TEditTable>())
{
    ui_->setupUi(this);
    setUpResizing();
    // The design's font; where it is missing, the system's sans serif face of
    // the same size, so the captions fit the design's places.
    QFont designFont = font();
    designFont.setStyleHint(QFont::SansSerif);
    setFont(designFont);

    GroupBox1 = ui_->GroupBox1;
    BitBtn6 = ui_->BitBtn6;
    Label1 = ui_->Label1;
    ComboBox1 = ui_->ComboBox1;
    Label2 = ui_->Label2;
    Edit1 = ui_->Edit1;
    BitBtn5 = ui_->BitBtn5;
    StringGrid1 = ui_->StringGrid1;
    GroupBox2 = ui_->GroupBox2;
    BitBtn3 = ui_->BitBtn3;
    BitBtn4 = ui_->BitBtn4;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    GroupBox3 = ui_->GroupBox3;
    Edit2 = ui_->Edit2;
    BitBtn7 = ui_->BitBtn7;
    ComboBox2 = ui_->ComboBox2;
    BitBtn11 = ui_->BitBtn11;
    Edit3 = ui_->Edit3;
    StringGrid2 = ui_->StringGrid2;
    BitBtn8 = ui_->BitBtn8;
    BitBtn9 = ui_->BitBtn9;
    BitBtn10 = ui_->BitBtn10;
    Filter1 = ui_->Filter1;
    Filter2 = ui_->Filter2;
    FilterCount1 = ui_->FilterCount1;
    FilterCount2 = ui_->FilterCount2;

    // Only the caption of the attach group is bold, not what the group holds.
    // Given only the weight, the line edit under the group's style sheet came
    // out larger than the dialog's face, so both are given the face whole.
    QFont regular = GroupBox3->font();
    regular.setBold(false);
    Edit2->setFont(regular);
    BitBtn7->setFont(regular);

    paintMoneyGreen(GroupBox1);
    paintList(ComboBox1);
    paintList(ComboBox2);
    dressGrid(StringGrid1, c_.view.Grid1, true);
    dressGrid(StringGrid2, c_.view.Grid2, false);

    // The file caption is as high as its text.
    Label1->resize(Label1->width(), Label1->sizeHint().height());

    // The form gives the mode label the longer mode caption, which must end
    // before the search value box; a face wider than the design's is narrowed
    // for it. syncFromData then shows the mode in force.
    Label2->installEventFilter(this);
    if (Label2->sizeHint().width() > Edit1->x() - Label2->x() - 2) {
        QFont narrow = Label2->font();
        narrow.setStretch(QFont::SemiCondensed);
        Label2->setFont(narrow);
    }

    // A chosen title is shown from its start, not scrolled to its trailing blanks.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2->lineEdit()->setCursorPosition(0); });

    // Copy, export and print in each grid's context menu.
    new GridCommands(StringGrid1, [this] { return c_.ws.MainTable.Path; });
    new GridCommands(StringGrid2, [this] { return c_.ws.LinkedTable.Path; });

    // "Взять" and "Сумма" carry no picture.
    const std::pair<QPushButton*, Glyph> glyphs[] = {
        {BitBtn6, Glyph::ShowAll}, {BitBtn5, Glyph::Find}, {BitBtn3, Glyph::Add},    {BitBtn4, Glyph::Edit},
        {BitBtn1, Glyph::Delete},  {BitBtn2, Glyph::Back}, {BitBtn8, Glyph::Add},    {BitBtn9, Glyph::Edit},
        {BitBtn10, Glyph::Delete}};
    for (const auto& [b, glyph] : glyphs)
        setGlyph(b, glyph);

    // Each grid's context menu: its table's deleted records brought back.
    for (const auto& [grid, s] : {std::pair{StringGrid1, Workspace::Slot::Main}, std::pair{StringGrid2, Workspace::Slot::Linked}}) {
        auto* recall = named(new QAction(QStringLiteral("Восстановить удалённые…"), grid), "actionRecall");
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        grid->addAction(recall);
        connect(recall, &QAction::triggered, this, [this, s] { guarded(this, [this, s] { recallDeleted(c_, s, this); }); });
    }

    connect(BitBtn6, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn6Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn2Click(); }); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn5Click(); }); });
    connect(BitBtn11, &QPushButton::clicked, this, [this] { guarded(this, [this] { BitBtn11Click(); }); });
    connect(StringGrid1, &StringGrid::gridClicked, this,
            [this] { guarded(this, [this] { StringGrid1Click(); }); });
    connect(StringGrid1, &StringGrid::gridDoubleClicked, this,
            [this] { guarded(this, [this] { StringGrid1DblClick(); }); });
    const std::pair<QPushButton*, void (TEditTable::*)()> commands[] = {
        {BitBtn3, &TEditTable::BitBtn3Click}, {BitBtn4, &TEditTable::BitBtn4Click},
        {BitBtn1, &TEditTable::BitBtn1Click}, {BitBtn7, &TEditTable::BitBtn7Click},
        {BitBtn8, &TEditTable::BitBtn8Click}, {BitBtn9, &TEditTable::BitBtn9Click},
        {BitBtn10, &TEditTable::BitBtn10Click}};
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] {
            guarded(this, [this, handler] {
                const OnExit sync([this] { c_.syncViews(); });
                settleFilters();
                (this->*handler)();
            });
        });

    setUpRowViews();
    syncFromData();
}

TEditTable::~TEditTable() = default;

bool TEditTable::eventFilter(QObject* watched, QEvent* event)
{
    // The search mode label is a toggle: a left click on it switches the mode.
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Label2->rect().contains(mouse->position().toPoint())) {
            guarded(this, [this] { Label2Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TEditTable::clearForOpen()
{
    Edit1->clear();
    c_.view.Grid1.reset();
    Edit2->clear();
    c_.view.Grid2.reset();
    for (int which : {0, 1}) {
        filterTimers_[which]->stop();
        gridOf(which).clearRowView();
    }
    syncFromData();
}

void TEditTable::syncFromData()
{
    const DataViewData& view = c_.view;
    if (listsSeen_ != view.ListsRevision) {
        listsSeen_ = view.ListsRevision;
        const QString caption = QString::fromUtf8(view.FileCaption);
        // A long path keeps its beginning and its file name.
        Label1->setText(Label1->fontMetrics().elidedText(caption, Qt::ElideMiddle, Label1->width()));
        Label1->setToolTip(caption);
        ComboBox1->clear();
        for (const auto& title : view.SearchColumns)
            ComboBox1->addItem(fromCp1251(title));
        ComboBox1->setCurrentIndex(-1);
    }
    if (sumColumnsSeen_ != view.SumColumnsRevision) {
        sumColumnsSeen_ = view.SumColumnsRevision;
        ComboBox2->clear();
        for (const auto& title : view.SumColumns)
            ComboBox2->addItem(fromCp1251(title));
        ComboBox2->setCurrentIndex(-1);
    }
    Label2->setText(modeCaption(view.Mode));
    Label2->adjustSize();
    StringGrid1->sync();
    StringGrid2->sync();
    showRowViews();
}

QString TEditTable::decimalSeparator()
{
    return QLocale::system().decimalPoint();
}

void TEditTable::listing(const std::function<void()>& body)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OnExit done([this] {
        QApplication::restoreOverrideCursor();
        c_.syncViews();
    });
    settleFilters();
    body();
}

void TEditTable::BitBtn6Click()
{
    listing([this] { showAll(c_.ws, c_.ops); });
}

void TEditTable::BitBtn2Click()
{
    close();
}

void TEditTable::StringGrid1Click()
{
    listing([this] { c_.ops.Nitka(); });
}

void TEditTable::StringGrid1DblClick()
{
    // A double click does nothing beyond the click that comes with it.
}

void TEditTable::Label2Click()
{
    toggleMode(c_.view);
    syncFromData();
}

void TEditTable::BitBtn5Click()
{
    // The chosen entry as the table's header holds it.
    const int entry = ComboBox1->currentIndex();
    const std::vector<std::string>& entries = c_.view.SearchColumns;
    const std::string column =
        entry >= 0 && entry < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(entry)] : std::string();
    const QString typed = Edit1->text();
    std::string value;
    const bool encodable = toCp1251(typed, value);
    if (!encodable)
        value = typed.toStdString(); // checked for blanks only; refused below

    switch (checkSearch(c_.ws, column, value)) {
    case SearchRefusal::NoColumn:
        MessageBox::information(this, QStringLiteral("Не выбрана колонка поиска!"));
        ComboBox1->setFocus();
        return;
    case SearchRefusal::NoValue:
        MessageBox::information(this, QStringLiteral("Не выбрано значение поиска!"));
        Edit1->setFocus();
        return;
    case SearchRefusal::None:
        break;
    }
    if (!encodable) {
        // No table can hold such a character, so no value could match it.
        MessageBox::information(this, QStringLiteral("В значении поиска есть знак «") + firstUnencodable(typed) +
                                          QStringLiteral("», которого не может быть в таблице!"));
        Edit1->setFocus();
        return;
    }
    listing([&] { search(c_.ws, c_.view, c_.ops, column, value); });
}

int TEditTable::sumColumnIndex() const
{
    // The entry shown in the box, or the entry whose title was typed into it.
    const QString text = ComboBox2->currentText().trimmed();
    if (text.isEmpty())
        return -1;
    const int current = ComboBox2->currentIndex();
    if (current >= 0 && ComboBox2->itemText(current).trimmed() == text)
        return current;
    for (int i = 0; i < ComboBox2->count(); ++i)
        if (ComboBox2->itemText(i).trimmed() == text)
            return i;
    return -1;
}

void TEditTable::BitBtn11Click()
{
    std::string separator;
    char point = '.';
    if (toCp1251(decimalSeparator(), separator) && separator.size() == 1)
        point = separator[0];
    const std::optional<std::string> total = sumColumn(c_.view.Grid2, sumColumnIndex(), point);
    if (!total) {
        MessageBox::information(this, QStringLiteral("Ошибка! Не все значения поля - числа!"));
        return;
    }
    Edit3->setText(fromCp1251(*total));
}

} // namespace morvane

namespace morvane {

std::string TEditTable::linkedFileBox() const
{
    return QFile::encodeName(Edit2->text()).toStdString();
}

void TEditTable::Otob()
{
    c_.InputData->setUp(Workspace::Slot::Main);
}

void TEditTable::Otob2()
{
    c_.InputData->setUp(Workspace::Slot::Linked);
}

void TEditTable::showEditor(Workspace::Slot s)
{
    if (s == Workspace::Slot::Main)
        Otob();
    else
        Otob2();
    showModal(c_.InputData);
}

void TEditTable::addRecord(Workspace::Slot s)
{
    if (c_.records.Add(s, linkedFileBox()))
        showEditor(s);
}

void TEditTable::editRecord(Workspace::Slot s)
{
    if (c_.records.Edit(s, linkedFileBox()))
        showEditor(s);
}

void TEditTable::deleteRecord(Workspace::Slot s)
{
    listing([this, s] {
        c_.records.Delete(s, linkedFileBox(), [this] {
            c_.syncViews();
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    });
}

void TEditTable::BitBtn3Click()
{
    addRecord(Workspace::Slot::Main);
}

void TEditTable::BitBtn4Click()
{
    editRecord(Workspace::Slot::Main);
}

void TEditTable::BitBtn1Click()
{
    deleteRecord(Workspace::Slot::Main);
}

void TEditTable::BitBtn8Click()
{
    addRecord(Workspace::Slot::Linked);
}

void TEditTable::BitBtn9Click()
{
    editRecord(Workspace::Slot::Linked);
}

void TEditTable::BitBtn10Click()
{
    deleteRecord(Workspace::Slot::Linked);
}

void TEditTable::BitBtn7Click()
{
    // Whether the user chose or cancelled, the dialog's file name (the last
    // one chosen, if any) goes into the box.
    OpenDialog1.execute(this);
    Edit2->setText(OpenDialog1.fileName());
    if (Edit2->text().trimmed().isEmpty())
        return;
    listing([this] {
        bool attached = false;
        try {
            attached = c_.records.Attach(linkedFileBox());
        } catch (...) {
            // No link was made, so the box names no linked table.
            Edit2->clear();
            throw;
        }
        if (!attached)
            Edit2->clear();
    });
}

} // namespace morvane

namespace morvane {

void TEditTable::setUpResizing()
{
    // A window that can be resized and maximised; the form file anchors its controls.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(867, 723);
    new Anchors(this);
}

GridData& TEditTable::gridOf(int which)
{
    return which == 0 ? c_.view.Grid1 : c_.view.Grid2;
}

void TEditTable::setUpRowViews()
{
    const std::pair<StringGrid*, QLineEdit*> parts[] = {{StringGrid1, Filter1}, {StringGrid2, Filter2}};
    for (int which : {0, 1}) {
        auto [grid, box] = parts[which];
        grid->setSortable(true);
        connect(grid, &StringGrid::titleClicked, this,
                [this, which](int column) { guarded(this, [this, which, column] { titleClicked(which, column); }); });
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(FilterPause);
        filterTimers_[which] = timer;
        connect(timer, &QTimer::timeout, this, [this, which] { guarded(this, [this, which] { startFilter(which); }); });
        connect(box, &QLineEdit::textEdited, this, [this, which] { filterEdited(which); });
        // The clear button changes the text without an edit.
        connect(box, &QLineEdit::textChanged, this, [this, which, box](const QString& text) {
            if (text.isEmpty() && !box->isModified())
                filterEdited(which);
        });
    }
}

void TEditTable::titleClicked(int which, int column)
{
    // Ascending, descending, then back to the listing's order.
    GridData& grid = gridOf(which);
    settleFilters();
    if (grid.sortColumn() != column)
        grid.setSort(column, false);
    else if (!grid.sortDescending())
        grid.setSort(column, true);
    else
        grid.setSort(-1, false);
    listing([this, which] {
        gridOf(which).applyRowView();
        rowsReordered(which);
    });
}

void TEditTable::filterEdited(int which)
{
    gridOf(which).cancelFilter();
    filterTimers_[which]->start();
}

namespace {
// The filter text as the grid takes it; a character no table can hold is
// given as a zero byte, which no cell holds, so nothing matches it.
std::string filterBytes(const QString& text)
{
    std::string out;
    if (toCp1251(text, out))
        return out;
    out.clear();
    for (const QChar ch : text) {
        std::string one;
        out += toCp1251(QString(ch), one) ? one : std::string(1, '\0');
    }
    return out;
}
} // namespace

void TEditTable::startFilter(int which)
{
    QLineEdit* box = which == 0 ? Filter1 : Filter2;
    const std::string text = filterBytes(box->text());
    GridData& grid = gridOf(which);
    if (text == grid.filterText())
        return;
    QPointer<TEditTable> self(this);
    const bool background = grid.startFilter(text, [self, which] {
        // Called from the filter's thread: the rows are shown on this one.
        QMetaObject::invokeMethod(
            self, [self, which] { if (self) guarded(self, [self, which] { self->filterFinished(which); }); },
            Qt::QueuedConnection);
    });
    if (!background)
        listing([this, which] { rowsReordered(which); });
}

void TEditTable::filterFinished(int which)
{
    QLineEdit* box = which == 0 ? Filter1 : Filter2;
    if (filterTimers_[which]->isActive())
        return; // typed on since: the next filter is coming
    if (!gridOf(which).finishFilter(filterBytes(box->text())))
        return;
    listing([this, which] { rowsReordered(which); });
}

void TEditTable::settleFilters()
{
    for (int which : {0, 1}) {
        QLineEdit* box = which == 0 ? Filter1 : Filter2;
        GridData& grid = gridOf(which);
        const std::string text = filterBytes(box->text());
        filterTimers_[which]->stop();
        if (text != grid.filterText()) {
            grid.setFilter(text);
            grid.applyRowView();
            grid.setCurrentRow(1);
        }
    }
}

void TEditTable::rowsReordered(int which)
{
    GridData& grid = gridOf(which);
    grid.setCurrentRow(1);
    if (which == 0)
        c_.ops.Nitka();
}

void TEditTable::showRowViews()
{
    const std::pair<QLineEdit*, QLabel*> parts[] = {{Filter1, FilterCount1}, {Filter2, FilterCount2}};
    for (int which : {0, 1}) {
        auto [box, count] = parts[which];
        GridData& grid = gridOf(which);
        // A filter set or ended by the program (a table loaded anew) shows in its box.
        if (filterViewSeen_[which] != grid.rowViewRevision()) {
            filterViewSeen_[which] = grid.rowViewRevision();
            if (!filterTimers_[which]->isActive() && filterBytes(box->text()) != grid.filterText())
                box->setText(fromCp1251(grid.filterText()));
        }
        // Nothing listed and nothing typed: nothing to count.
        if (grid.listedCount() == 0 && grid.filterText().empty())
            count->clear();
        else
            count->setText(QStringLiteral("Показано %1 из %2").arg(grid.shownCount()).arg(grid.listedCount()));
    }
}

} // namespace morvane
