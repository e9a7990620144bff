#include "NewTableDialog.h"

#include "ControlAccess.h"

#include "TableSession.h"
#include "Anchors.h"
#include "Settings.h"
#include "Cp1251.h"
#include "FieldRows.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "NewTable.h"
#include "StringGrid.h"
#include "Text.h"
#include "ui_NewTableDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace morvane {

namespace {
// A table header keeps 30 characters for a title, so typing stops there.
constexpr int TitleLimit = 30;
// Sizes of fields 1 to 5 take 2 characters, those of fields 6 to 8 take 4.
int sizeLimit(int field)
{
    // The field number counts from 1: the constructor's k = 4 is field 5 and gets 2 characters, k
    // = 5 is field 6 and gets 4.
    return field <= 5 ? 2 : 4;
}

// Name of the property that keeps an edit's own limit, since maxLength itself moves while a longer
// text is shown.
const char* const TypingLimit = "typingLimit";

// Puts a text into an edit as program code may: whole, even beyond the edit's
// typing limit (a key picked from a parent brings a 4-character size into a
// 2-character edit). Typing still cannot make the text longer than that.
void setTextBeyondLimit(QLineEdit* edit, const QString& text)
{
    // The property must have been set by limitTyping; without it the limit would read as 0.
    const int limit = edit->property(TypingLimit).toInt();
    // The length is raised before the text is set, because QLineEdit cuts a text to its maxLength.
    // With limit 2 a 4-character size gives 4, and a later "20" brings it back to 2.
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// Has to run on an edit before setTextBeyondLimit is used on it, as that function reads the
// property stored here.
void limitTyping(QLineEdit* edit, int limit)
{
    edit->setProperty(TypingLimit, limit);
    edit->setMaxLength(limit);
    // Once the user shortens a text that was longer than the limit, the
    // limit follows it back down.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit](const QString& text) {
        // textEdited comes from the user's editing and not from setText, so a text set by the
        // program keeps its length. With limit 2 and "6   " shown, deleting one character lowers
        // the maximum from 4 to 3, deleting another lowers it to 2, and there it stays.
        if (edit->maxLength() > limit)
            edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    });
}

// A text is blank when every character is of code 32 or less, as in trimming.
bool blank(const QString& text)
{
    // An empty text runs no step of this loop and so counts as blank too.
    for (QChar ch : text)
        if (ch.unicode() > 32)
            return false;
    return true;
}

// Needed for texts that go into list_, whose cells are read back with fromCp1251.
std::string cp1251(const QString& text)
{
    std::string out;
    toCp1251(text, out);
    return out;
}

// Shared by Reset and anythingTyped: both must build the same text, or an untouched dialog would
// look edited.
QString defaultTitle(int field)
{
    return QStringLiteral("Заголовок %1").arg(field);
}
} // namespace

NewTableDialog::NewTableDialog(TableSession& context, QWidget* parent)
    : QDialog(parent), c_(context), list_(3), ui_(std::make_unique<Ui::NewTableDialog>())
{
    ui_->setupUi(this);
    setResizableWindowFlags(this, Qt::Dialog);
    const Ui::NewTableDialog& f = *ui_;
    nameEdit_ = f.Edit1;
    parentKeySwitch_ = f.CheckBox1;
    parentFileEdit_ = f.Edit2;
    parentFields_ = f.StringGrid1;
    keyMark_ = f.Label9;
    frame_ = f.GroupBox13;
    takeFieldRows(f, useSwitches_, titleEdits_, sizeEdits_);
    for (int k = 0; k < 8; ++k) {
        limitTyping(titleEdits_[k], TitleLimit);
        limitTyping(sizeEdits_[k], sizeLimit(k + 1));
    }

    // The parent's field list: its titles, and widths in pixels of its own.
    list_.setHeader(0, cp1251(QStringLiteral("Поле")));
    list_.setHeader(1, cp1251(QStringLiteral("Размер")));
    list_.setHeader(2, cp1251(QStringLiteral("Связь")));
    StringGrid* grid = parentFields_;
    grid->setGrid(list_);
    grid->setColumnPixels({175, 60, 35});
    // "Связь" has to fit its 35-pixel column: the header keeps a narrow margin.
    grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { padding-left: 1px; padding-right: 1px; }"));
    grid->installEventFilter(this);
    frame_->installEventFilter(this);
    QPushButton* const createButton = f.BitBtn2;
    QPushButton* const backButton = f.BitBtn1;
    setGlyph(createButton, Glyph::New);
    setGlyph(backButton, Glyph::Back);

    // As the window grows, the parent's field list takes the room and
    // "Возврат" keeps its distance from the right edge.
    Settings::rememberGeometry(this);
    nameControls(this, {{"Edit1", "Имя файла без расширения"},
                        {"CheckBox1", "Связать с файлом"},
                        {"Edit2", "Родительская таблица"},
                        {"StringGrid1", "Поля родительской таблицы"}});
    for (int k = 1; k <= 8; ++k) {
        // Each field's title, size and mark, said with the field's number.
        const QString n = QString::number(k);
        findChild<QWidget*>(QStringLiteral("MaskEdit%1").arg(2 * k - 1))->setAccessibleName(QStringLiteral("Название поля ") + n);
        findChild<QWidget*>(QStringLiteral("MaskEdit%1").arg(2 * k))->setAccessibleName(QStringLiteral("Размер поля ") + n);
        findChild<QLabel*>(QStringLiteral("Label%1").arg(k))->setBuddy(findChild<QWidget*>(QStringLiteral("MaskEdit%1").arg(2 * k)));
        if (k > 1)
            findChild<QWidget*>(QStringLiteral("CheckBox%1").arg(k))->setAccessibleName(QStringLiteral("Поле ") + n + QStringLiteral(" в структуре"));
    }
    // On a short screen the field rows close up (each gives up 7 pixels of
    // its margins, its controls moving up under its caption), the parent's
    // field list gives up height and the buttons move up with the bottom edge.
    const int closeUp = 7;
    for (int k = 0; k < 8; ++k) {
        auto* box = findChild<QGroupBox*>(QStringLiteral("GroupBox%1").arg(k + 3));
        const double top = double(closeUp * k) / (closeUp * 8);
        const double bottom = double(closeUp * k + closeUp - 1) / (closeUp * 8);
        box->setProperty("shrink", QStringLiteral("0 %1 0 %2").arg(top).arg(bottom));
        for (QWidget* inside : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            inside->setProperty("shrink", QStringLiteral("0 0.67 0 0.67"));
    }
    f.GroupBox2->setProperty("shrink", QStringLiteral("0 0 0 %1").arg(double(closeUp * 8 - 1) / (closeUp * 8)));
    const QSize design = size();
    new Anchors(makeScrollable(this, design, design - QSize(0, closeUp * 8)), Anchors::Shrink::Yes);

    connect(backButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });
    connect(createButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onCreate(); }); });
    // The switches' handlers run on every change of state, also one made by program code.
    connect(parentKeySwitch_, &QCheckBox::toggled, this, [this] { guarded(this, [this] { onParentKeyToggled(); }); });
    for (int k = 1; k < 8; ++k)
        connect(useSwitches_[k], &QCheckBox::toggled, this,
                [this, k] { guarded(this, [this, k] { onFieldUseToggled(k + 1); }); });
    connect(grid, &StringGrid::gridDoubleClicked, this, [this] { guarded(this, [this] { onParentFieldPicked(); }); });

    Reset();
    for (int k = 1; k < 8; ++k)
        onFieldUseToggled(k + 1);
}

NewTableDialog::~NewTableDialog()
{
    // The field list shows list_, which goes before the window's controls do:
    // the list goes first, so no late event of theirs reaches it.
    delete parentFields_;
}

void NewTableDialog::Reset()
{
    keyPicked_ = false;
    keyMark_->clear();
    parentFileEdit_->clear();
    parentKeySwitch_->setChecked(false);
    clearParentList();
    nameEdit_->clear();
    for (int k = 0; k < 8; ++k) {
        setTextBeyondLimit(titleEdits_[k], defaultTitle(k + 1));
        setTextBeyondLimit(sizeEdits_[k], QStringLiteral("20"));
    }
    for (int k = 1; k < 8; ++k)
        useSwitches_[k]->setChecked(false);
}

void NewTableDialog::clearParentList()
{
    list_.setRowCount(2);
    for (int c = 0; c < list_.columnCount(); ++c)
        list_.setCell(1, c, {});
    list_.setCurrentRow(1);
    parentFields_->sync();
}

void NewTableDialog::onFieldUseToggled(int field)
{
    // Takes 2 to 8; field 1 would reach the null entry of useSwitches_. The edits are disabled but
    // keep their texts, which onCreate still copies into the new table's description.
    const bool on = useSwitches_[field - 1]->isChecked();
    titleEdits_[field - 1]->setEnabled(on);
    sizeEdits_[field - 1]->setEnabled(on);
}

void NewTableDialog::onParentKeyToggled()
{
    if (!parentKeySwitch_->isChecked()) {
        // The picked key stays (the key mark, field 1) until the next reset.
        parentFileEdit_->clear();
        clearParentList();
        return;
    }
    // Cancelling keeps the name the dialog held before.
    parentDialog_.execute(this);
    parentFileEdit_->setText(parentDialog_.fileName());
    const ParentList listed = [&] {
        const OnExit sync([this] { parentFields_->sync(); });
        return c_.ops.TableStruct(QFile::encodeName(parentFileEdit_->text()).toStdString(), list_);
    }();
    if (listed == ParentList::NotNamed)
        parentKeySwitch_->setChecked(false);
}

void NewTableDialog::onParentFieldPicked()
{
    if (blank(parentFileEdit_->text())) {
        MessageBox::information(this, QString::fromUtf8(NewTable::NoParent));
        return;
    }
    for (int r = 1; r < list_.rowCount(); ++r)
        list_.setCell(r, 2, {});
    const int row = list_.currentRow();
    list_.setCell(row, 2, "v");
    setTextBeyondLimit(titleEdits_[0], fromCp1251(list_.cell(row, 0)));
    setTextBeyondLimit(sizeEdits_[0], fromCp1251(list_.cell(row, 1)));
    keyPicked_ = true;
    keyMark_->setText(QStringLiteral("V"));
    parentFields_->sync();
}

QString NewTableDialog::unencodableEntry() const
{
    const auto refused = [](NewTable::Entry entry, int field, const QString& ch) {
        return QString::fromStdString(NewTable::unencodableRefusal(NewTable::entryName(entry, field), ch.toStdString()));
    };
    QString ch = firstUnencodable(nameEdit_->text());
    if (!ch.isEmpty())
        return refused(NewTable::Entry::Name, 0, ch);
    for (int k = 0; k < 8; ++k) {
        ch = firstUnencodable(titleEdits_[k]->text());
        if (!ch.isEmpty())
            return refused(NewTable::Entry::Title, k + 1, ch);
        ch = firstUnencodable(sizeEdits_[k]->text());
        if (!ch.isEmpty())
            return refused(NewTable::Entry::Size, k + 1, ch);
    }
    return {};
}

void NewTableDialog::onCreate()
{
    Workspace& ws = c_.ws;
    const QString name = nameEdit_->text();
    const std::string nativeName = QFile::encodeName(name).toStdString();

    // A name that is not a bare file name, or text the file cannot hold, is
    // refused before anything changes.
    if (const std::string refusal = NewTable::nameRefusal(nativeName); !refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(refusal));
        return;
    }
    if (const QString refusal = unencodableEntry(); !refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    NewTable table;
    std::string cpName;
    toCp1251(name, cpName);
    for (int k = 0; k < 8; ++k) {
        toCp1251(titleEdits_[k]->text(), table.Titles[k]);
        toCp1251(sizeEdits_[k]->text(), table.Sizes[k]);
        table.Used[k] = k == 0 || useSwitches_[k]->isChecked();
    }
    table.Key = keyPicked_;

    // The new table is made in the current folder, under the name as typed.
    std::string folder = QFile::encodeName(QDir::currentPath()).toStdString();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string path = folder + nativeName + ".qtb";
    ws.MainTable.Path = path;
    const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path));

    if (trim(cpName).empty()) {
        MessageBox::information(this, QString::fromUtf8(NewTable::NoName));
        return;
    }
    const QFileInfo existing(shownPath);
    if (existing.exists() || existing.isSymLink()) {
        MessageBox::information(this, QString::fromStdString(NewTable::existingRefusal(shownPath.toStdString())));
        return;
    }
    if (const std::string refusal = table.fieldsRefusal(); !refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(refusal));
        return;
    }

    NewTable::create(ws, path, table.header());
    MessageBox::information(this, QStringLiteral("Структура создана!"));
    emit tableCreated(name + QStringLiteral(".qtb"));
    QApplication::processEvents();
    accept();
}

void NewTableDialog::onBack()
{
    QApplication::processEvents();
    QDialog::reject();
}

bool NewTableDialog::anythingTyped() const
{
    if (!nameEdit_->text().isEmpty() || keyPicked_ || parentKeySwitch_->isChecked() ||
        !parentFileEdit_->text().isEmpty())
        return true;
    for (int k = 0; k < 8; ++k) {
        if (titleEdits_[k]->text() != defaultTitle(k + 1) || sizeEdits_[k]->text() != QStringLiteral("20"))
            return true;
        if (k > 0 && useSwitches_[k]->isChecked())
            return true;
    }
    return false;
}

void NewTableDialog::onFrameClicked()
{
    // A click beside the buttons closes the dialog as Esc does.
    reject();
}

void NewTableDialog::reject()
{
    // It never throws away what the user typed without asking; the
    // question's default is "Нет".
    if (isVisible() && anythingTyped() && !MessageBox::question(this, QStringLiteral("Закрыть без сохранения?")))
        return;
    QDialog::reject();
}

void NewTableDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    nameEdit_->setFocus(Qt::OtherFocusReason);
}

bool NewTableDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter or Space on the parent's field list picks the field, as a double click does.
    if (watched == parentFields_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            guarded(this, [this] { onParentFieldPicked(); });
            return true;
        }
    }
    if (watched == frame_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && frame_->rect().contains(mouse->position().toPoint())) {
            guarded(this, [this] { onFrameClicked(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace morvane
