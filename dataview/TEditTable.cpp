#include "TEditTable.h"

#include "AppContext.h"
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
#include <QPushButton>

namespace morvane {

namespace {

QPushButton* button(const QString& caption, QWidget* parent, const char* name, int left, int top, int width,
                    int height)
{
    auto* b = named(new QPushButton(caption, parent), name);
    b->setGeometry(left, top, width, height);
    // Enter must never press a button that merely has the focus.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setGeometry(left, top, width, 21);
    return e;
}

QComboBox* comboBox(QWidget* parent, const char* name, int left, int top, int width, bool editable)
{
    auto* c = named(new QComboBox(parent), name);
    c->setGeometry(left, top, width, 21);
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    QPalette p = c->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        p.setColor(role, MoneyGreen);
    c->setPalette(p);
    return c;
}

StringGrid* grid(GridData& data, QWidget* parent, const char* name, int left, int top, int width, int height,
                 bool resizable)
{
    auto* g = named(new StringGrid(data, parent), name);
    g->setGeometry(left, top, width, height);
    g->setColumnsResizable(resizable);
    // The cells and the title row are money green.
    QPalette p = g->palette();
    p.setColor(QPalette::Base, MoneyGreen);
    g->setPalette(p);
    QPalette h = g->horizontalHeader()->palette();
    h.setColor(QPalette::Button, MoneyGreen);
    h.setColor(QPalette::Window, MoneyGreen);
    g->horizontalHeader()->setPalette(h);
    // Titles stand at the left of their cells, as the values below them do.
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return g;
}

QString modeCaption(DataViewData::SearchMode mode)
{
    return mode == DataViewData::SearchMode::Equals ? QStringLiteral("равно") : QStringLiteral("содержит");
}
} // namespace

TEditTable::TEditTable(AppContext& context, QWidget* parent) : QDialog(parent), c_(context)
{
    setObjectName(QStringLiteral("EditTable"));
    setWindowTitle(QStringLiteral("Отображение данных"));
    setFixedWindowFlags(this, Qt::Dialog);
    setFixedSize(867, 723);
    // The design's font; where it is missing, the system's sans serif face of
    // the same size, so the captions fit the design's places.
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setStyleHint(QFont::SansSerif);
    designFont.setPointSize(8);
    setFont(designFont);

    GroupBox1 = named(new QGroupBox(this), "GroupBox1");
    GroupBox1->setGeometry(0, 0, 865, 721);
    GroupBox1->setAutoFillBackground(true);
    QPalette green = GroupBox1->palette();
    green.setColor(QPalette::Window, MoneyGreen);
    GroupBox1->setPalette(green);

    BitBtn6 = button(QStringLiteral("Показать все"), GroupBox1, "BitBtn6", 8, 8, 105, 25);

    Label1 = named(new QLabel(QStringLiteral("Файл:"), GroupBox1), "Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(8, 40, 849, Label1->sizeHint().height());

    ComboBox1 = comboBox(GroupBox1, "ComboBox1", 440, 10, 145, false);

    Label2 = named(new QLabel(modeCaption(c_.view.Mode), GroupBox1), "Label2");
    Label2->move(592, 13);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->installEventFilter(this);

    Edit1 = edit(GroupBox1, "Edit1", 648, 10, 121);
    // The longer mode caption must end before the search value box; a face
    // wider than the design's is narrowed for it.
    Label2->setText(modeCaption(DataViewData::SearchMode::Contains));
    if (Label2->sizeHint().width() > Edit1->x() - Label2->x() - 2) {
        QFont narrow = Label2->font();
        narrow.setStretch(QFont::SemiCondensed);
        Label2->setFont(narrow);
    }
    BitBtn5 = button(QStringLiteral("Показать"), GroupBox1, "BitBtn5", 776, 8, 81, 25);

    StringGrid1 = grid(c_.view.Grid1, GroupBox1, "StringGrid1", 8, 56, 846, 257, true);

    GroupBox2 = named(new QGroupBox(GroupBox1), "GroupBox2");
    GroupBox2->setGeometry(0, 320, 865, 49);
    BitBtn3 = button(QStringLiteral("Добавить"), GroupBox2, "BitBtn3", 280, 16, 81, 25);
    BitBtn4 = button(QStringLiteral("Редакт."), GroupBox2, "BitBtn4", 376, 16, 81, 25);
    BitBtn1 = button(QStringLiteral("Удалить"), GroupBox2, "BitBtn1", 472, 16, 81, 25);
    BitBtn2 = button(QStringLiteral("Возврат"), GroupBox2, "BitBtn2", 752, 16, 81, 25);

    GroupBox3 = named(new QGroupBox(QStringLiteral("Подключить файл"), GroupBox1), "GroupBox3");
    GroupBox3->setGeometry(8, 376, 361, 49);
    // The caption stands in the frame's top line, so the frame encloses the
    // box and the button at their places.
    GroupBox3->setStyleSheet(QStringLiteral(
        "QGroupBox#GroupBox3 { border: 1px solid palette(mid); border-radius: 3px; margin-top: 7px; }"
        "QGroupBox#GroupBox3::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; background-color: rgb(192, 220, 192); }"));
    QFont caption = GroupBox3->font();
    caption.setBold(true);
    GroupBox3->setFont(caption);
    Edit2 = edit(GroupBox3, "Edit2", 8, 16, 265);
    Edit2->setReadOnly(true);
    BitBtn7 = button(QStringLiteral("Взять"), GroupBox3, "BitBtn7", 278, 14, 75, 25);
    // Only the caption is bold, not what the group holds.
    QFont regular = caption;
    regular.setBold(false);
    Edit2->setFont(regular);
    BitBtn7->setFont(regular);

    ComboBox2 = comboBox(GroupBox1, "ComboBox2", 456, 392, 145, true);
    // A chosen title is shown from its start, not scrolled to its trailing blanks.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2->lineEdit()->setCursorPosition(0); });
    BitBtn11 = button(QStringLiteral("Сумма"), GroupBox1, "BitBtn11", 608, 390, 75, 25);
    Edit3 = edit(GroupBox1, "Edit3", 688, 392, 121);

    StringGrid2 = grid(c_.view.Grid2, GroupBox1, "StringGrid2", 8, 424, 849, 257, false);
    // Copy, export and print in each grid's context menu.
    new GridCommands(StringGrid1, [this] { return c_.ws.MainTable.Path; });
    new GridCommands(StringGrid2, [this] { return c_.ws.LinkedTable.Path; });

    BitBtn8 = button(QStringLiteral("Добавить"), GroupBox1, "BitBtn8", 280, 688, 81, 25);
    BitBtn9 = button(QStringLiteral("Редакт."), GroupBox1, "BitBtn9", 376, 688, 81, 25);
    BitBtn10 = button(QStringLiteral("Удалить"), GroupBox1, "BitBtn10", 472, 688, 81, 25);

    // "Взять" and "Сумма" carry no picture.
    const std::pair<QPushButton*, Glyph> glyphs[] = {
        {BitBtn6, Glyph::ShowAll}, {BitBtn5, Glyph::Find}, {BitBtn3, Glyph::Add},    {BitBtn4, Glyph::Edit},
        {BitBtn1, Glyph::Delete},  {BitBtn2, Glyph::Back}, {BitBtn8, Glyph::Add},    {BitBtn9, Glyph::Edit},
        {BitBtn10, Glyph::Delete}};
    for (const auto& [b, glyph] : glyphs)
        setGlyph(b, glyph);

    // The keyboard visits the controls in the order of the window's design:
    // the main grid, the main table commands, the search, the linked grid, the
    // attach group, the linked table commands and the sum.
    const QList<QWidget*> order = {StringGrid1, BitBtn1, BitBtn2, BitBtn3, BitBtn4, ComboBox1, Edit1,
                                   BitBtn5, BitBtn6, StringGrid2, Edit2, BitBtn7, BitBtn8, BitBtn9,
                                   BitBtn10, ComboBox2, Edit3, BitBtn11};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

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
                (this->*handler)();
            });
        });

    syncFromData();
}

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
