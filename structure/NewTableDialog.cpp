#include "NewTableDialog.h"

#include "TableSession.h"
#include "Anchors.h"
#include "Settings.h"
#include "Cp1251.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "NewTable.h"
#include "StringGrid.h"
#include "Text.h"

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
constexpr int TitleLimit = 30;
// Sizes of fields 1 to 5 take 2 characters, those of fields 6 to 8 take 4.
int sizeLimit(int field)
{
    return field <= 5 ? 2 : 4;
}

const char* const TypingLimit = "typingLimit";

// Puts a text into an edit as program code may: whole, even beyond the edit's
// typing limit (a key picked from a parent brings a 4-character size into a
// 2-character edit). Typing still cannot make the text longer than that.
void setTextBeyondLimit(QLineEdit* edit, const QString& text)
{
    const int limit = edit->property(TypingLimit).toInt();
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

void limitTyping(QLineEdit* edit, int limit)
{
    edit->setProperty(TypingLimit, limit);
    edit->setMaxLength(limit);
    // Once the user shortens a text that was longer than the limit, the
    // limit follows it back down.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit](const QString& text) {
        if (edit->maxLength() > limit)
            edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    });
}

// A text is blank when every character is of code 32 or less, as in trimming.
bool blank(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() > 32)
            return false;
    return true;
}

std::string cp1251(const QString& text)
{
    std::string out;
    toCp1251(text, out);
    return out;
}

QString defaultTitle(int field)
{
    return QStringLiteral("Заголовок %1").arg(field);
}
} // namespace

NewTableDialog::NewTableDialog(TableSession& context, QWidget* parent) : QDialog(parent), c_(context), list_(3)
{
    setObjectName(QStringLiteral("Shag"));
    setWindowTitle(QStringLiteral("Создание файла  "));
    setResizableWindowFlags(this, Qt::Dialog);
    resize(684, 548);

    GroupBox1 = named(new QGroupBox(QStringLiteral("Имя файла без расширения"), this), "GroupBox1");
    GroupBox1->setGeometry(8, 8, 340, 58);
    Edit1 = named(new QLineEdit(GroupBox1), "Edit1");
    Edit1->setGeometry(12, 24, 316, 24);

    GroupBox2 = named(new QGroupBox(QStringLiteral("Новая структура"), this), "GroupBox2");
    GroupBox2->setGeometry(8, 72, 340, 410);
    for (int k = 0; k < 8; ++k) {
        const int field = k + 1;
        QGroupBox* frame = named(new QGroupBox(QStringLiteral("Поле №%1").arg(field), GroupBox2),
                                 QStringLiteral("GroupBox%1").arg(field + 2));
        frame->setGeometry(8, 20 + k * 48, 324, 46);
        fieldFrames_[k] = frame;
        if (k == 0) {
            Label9 = named(new QLabel(frame), "Label9");
            Label9->setGeometry(8, 18, 18, 22);
            Label9->setAlignment(Qt::AlignCenter);
            QFont bold = Label9->font();
            bold.setBold(true);
            Label9->setFont(bold);
        } else {
            QCheckBox* box = named(new QCheckBox(frame), QStringLiteral("CheckBox%1").arg(field));
            box->setGeometry(8, 18, 20, 22);
            useSwitches_[k] = box;
        }
        QLineEdit* title = named(new QLineEdit(frame), QStringLiteral("MaskEdit%1").arg(2 * k + 1));
        title->setGeometry(30, 18, 176, 24);
        limitTyping(title, TitleLimit);
        titleEdits_[k] = title;
        QLabel* label = named(new QLabel(QStringLiteral("размер:"), frame), QStringLiteral("Label%1").arg(field));
        label->setGeometry(214, 18, 56, 24);
        QLineEdit* size = named(new QLineEdit(frame), QStringLiteral("MaskEdit%1").arg(2 * k + 2));
        size->setGeometry(270, 18, 46, 24);
        limitTyping(size, sizeLimit(field));
        sizeEdits_[k] = size;
    }

    GroupBox11 = named(new QGroupBox(this), "GroupBox11");
    GroupBox11->setGeometry(356, 8, 320, 474);
    CheckBox1 = named(new QCheckBox(QStringLiteral("Связать с файлом"), GroupBox11), "CheckBox1");
    CheckBox1->setGeometry(12, 14, 296, 24);
    Edit2 = named(new QLineEdit(GroupBox11), "Edit2");
    Edit2->setGeometry(12, 44, 296, 24);
    Edit2->setReadOnly(true);

    // The parent's field list; its titles and widths are those of a listing.
    list_.setHeader(0, cp1251(QStringLiteral("Поле")));
    list_.setHeader(1, cp1251(QStringLiteral("Размер")));
    list_.setHeader(2, cp1251(QStringLiteral("Связь")));
    StringGrid1 = named(new StringGrid(list_, GroupBox11), "StringGrid1");
    StringGrid1->setColumnPixels({175, 60, 35});
    StringGrid1->setGeometry(12, 76, 296, 386);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // "Связь" has to fit its 35-pixel column: the header keeps a narrow margin.
    StringGrid1->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { padding-left: 1px; padding-right: 1px; }"));
    StringGrid1->sync();
    // Tab moves on to the next control, not from cell to cell.
    StringGrid1->setTabKeyNavigation(false);
    StringGrid1->installEventFilter(this);

    GroupBox13 = named(new QGroupBox(this), "GroupBox13");
    GroupBox13->setGeometry(8, 488, 668, 52);
    GroupBox13->installEventFilter(this);
    BitBtn2 = named(new QPushButton(QStringLiteral("Создать..."), GroupBox13), "BitBtn2");
    BitBtn2->setGeometry(12, 12, 140, 30);
    BitBtn1 = named(new QPushButton(QStringLiteral("Возврат"), GroupBox13), "BitBtn1");
    BitBtn1->setGeometry(516, 12, 140, 30);
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setGlyph(BitBtn2, Glyph::New);
    setGlyph(BitBtn1, Glyph::Back);

    // As the window grows, the parent's field list takes the room and
    // "Возврат" keeps its distance from the right edge.
    Settings::rememberGeometry(this);
    QWidget* content = makeScrollable(this, QSize(684, 548));
    auto* anchors = new Anchors(content);
    anchors->add(GroupBox1, Qt::LeftEdge | Qt::TopEdge);
    anchors->add(GroupBox2, Qt::LeftEdge | Qt::TopEdge);
    anchors->add(GroupBox11, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    anchors->add(GroupBox13, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    auto* parentBox = new Anchors(GroupBox11);
    parentBox->add(CheckBox1, Qt::LeftEdge | Qt::TopEdge);
    parentBox->add(Edit2, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    parentBox->add(StringGrid1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    auto* buttonBar = new Anchors(GroupBox13);
    buttonBar->add(BitBtn2, Qt::LeftEdge | Qt::TopEdge);
    buttonBar->add(BitBtn1, Qt::RightEdge | Qt::TopEdge);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded(this, [this] { onCreate(); }); });
    // The switches' handlers run on every change of state, also one made by program code.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { guarded(this, [this] { onParentKeyToggled(); }); });
    for (int k = 1; k < 8; ++k)
        connect(useSwitches_[k], &QCheckBox::toggled, this,
                [this, k] { guarded(this, [this, k] { onFieldUseToggled(k + 1); }); });
    connect(StringGrid1, &StringGrid::gridDoubleClicked, this,
            [this] { guarded(this, [this] { onParentFieldPicked(); }); });

    Reset();
    for (int k = 1; k < 8; ++k)
        onFieldUseToggled(k + 1);
}

void NewTableDialog::Reset()
{
    Label9->clear();
    Edit2->clear();
    CheckBox1->setChecked(false);
    clearParentList();
    Edit1->clear();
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
    StringGrid1->sync();
}

void NewTableDialog::onFieldUseToggled(int field)
{
    const bool on = useSwitches_[field - 1]->isChecked();
    titleEdits_[field - 1]->setEnabled(on);
    sizeEdits_[field - 1]->setEnabled(on);
}

void NewTableDialog::onParentKeyToggled()
{
    if (!CheckBox1->isChecked()) {
        // The picked key stays (Label9, field 1 and the mark) until the next reset.
        Edit2->clear();
        clearParentList();
        return;
    }
    // Cancelling keeps the name the dialog held before.
    OpenDialog1.execute(this);
    Edit2->setText(OpenDialog1.fileName());
    const ParentList listed = [&] {
        const OnExit sync([this] { StringGrid1->sync(); });
        return c_.ops.TableStruct(QFile::encodeName(Edit2->text()).toStdString(), list_);
    }();
    if (listed == ParentList::NotNamed)
        CheckBox1->setChecked(false);
}

void NewTableDialog::onParentFieldPicked()
{
    if (blank(Edit2->text())) {
        MessageBox::information(this, QStringLiteral("Родительский файл не выбран!"));
        return;
    }
    for (int r = 1; r < list_.rowCount(); ++r)
        list_.setCell(r, 2, {});
    const int row = list_.currentRow();
    list_.setCell(row, 2, "v");
    setTextBeyondLimit(titleEdits_[0], fromCp1251(list_.cell(row, 0)));
    setTextBeyondLimit(sizeEdits_[0], fromCp1251(list_.cell(row, 1)));
    Label9->setText(QStringLiteral("V"));
    StringGrid1->sync();
}

QString NewTableDialog::unencodableEntry() const
{
    const QString tail = QStringLiteral(", которого нет в кодировке Windows-1251!");
    QString ch = firstUnencodable(Edit1->text());
    if (!ch.isEmpty())
        return QStringLiteral("Имя файла содержит знак «%1»").arg(ch) + tail;
    for (int k = 0; k < 8; ++k) {
        ch = firstUnencodable(titleEdits_[k]->text());
        if (!ch.isEmpty())
            return QStringLiteral("Заголовок поля %1 содержит знак «%2»").arg(k + 1).arg(ch) + tail;
        ch = firstUnencodable(sizeEdits_[k]->text());
        if (!ch.isEmpty())
            return QStringLiteral("Длина поля %1 содержит знак «%2»").arg(k + 1).arg(ch) + tail;
    }
    return {};
}

void NewTableDialog::onCreate()
{
    Workspace& ws = c_.ws;
    const QString name = Edit1->text();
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
    table.Key = Label9->text() == QStringLiteral("V");

    // The new table is made in the current folder, under the name as typed.
    std::string folder = QFile::encodeName(QDir::currentPath()).toStdString();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string path = folder + nativeName + ".qtb";
    ws.MainTable.Path = path;
    const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path));

    if (trim(cpName).empty()) {
        MessageBox::information(this, QStringLiteral("Не задано имя файла!"));
        return;
    }
    const QFileInfo existing(shownPath);
    if (existing.exists() || existing.isSymLink()) {
        MessageBox::information(this, QStringLiteral("Файл ") + shownPath + QStringLiteral(" уже существует!"));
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
    reject();
}

bool NewTableDialog::anythingTyped() const
{
    if (!Edit1->text().isEmpty() || !Label9->text().isEmpty() || CheckBox1->isChecked() || !Edit2->text().isEmpty())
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
    // A click beside the buttons closes the dialog; it never throws away
    // what the user typed without asking.
    if (anythingTyped() && !MessageBox::question(this, QStringLiteral("Закрыть без создания таблицы?")))
        return;
    reject();
}

void NewTableDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Edit1->setFocus(Qt::OtherFocusReason);
}

bool NewTableDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter or Space on the parent's field list picks the field, as a double click does.
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            guarded(this, [this] { onParentFieldPicked(); });
            return true;
        }
    }
    if (watched == GroupBox13 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && GroupBox13->rect().contains(mouse->position().toPoint())) {
            guarded(this, [this] { onFrameClicked(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace morvane
