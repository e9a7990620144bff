#include "RecordEditor.h"

#include "TableSession.h"
#include "Anchors.h"
#include "Cp1251.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "ValueTransposition.h"
#include "Text.h"
#include "ValueChecks.h"
#include "ui_RecordEditor.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace morvane {

namespace {

// Design places of the eight rows: the caption box's top (its edit box sits
// 12 pixels lower) and the control names.
struct RowDesign {
    int Top;
    const char* Box;
    const char* Label;
    const char* Edit;
};
constexpr std::array<RowDesign, 8> Rows{{
    {12, "GroupBox3", "Label1", "MaskEdit1"},
    {56, "GroupBox4", "Label2", "MaskEdit2"},
    {100, "GroupBox5", "Label3", "MaskEdit3"},
    {144, "GroupBox6", "Label4", "MaskEdit4"},
    {188, "GroupBox7", "Label5", "MaskEdit5"},
    {232, "GroupBox8", "Label9", "MaskEdit6"},
    {275, "GroupBox9", "Label13", "MaskEdit7"},
    {320, "GroupBox10", "Label17", "MaskEdit8"},
}};
constexpr int CaptionLeft = 8;
constexpr int EditLeft = 160;
constexpr int EditOffset = 12;
constexpr int EditHeight = 21;
constexpr int RowStep = 44;
// An edit box at least this wide shows its count of characters inside its
// right end; a narrower one has it to its right.
constexpr int CountInsideWidth = 150;
constexpr int CountGap = 4;

} // namespace

RecordEditor::RecordEditor(TableSession& context, QWidget* parent)
    : QDialog(parent), c_(context), ui_(std::make_unique<Ui::RecordEditor>())
{
    ui_->setupUi(this);
    rowsPanel_ = ui_->GroupBox1;
    buttonBar_ = ui_->GroupBox2;
    saveButton_ = ui_->BitBtn1;
    backButton_ = ui_->BitBtn2;
    setResizableWindowFlags(this, Qt::Dialog);
    // The design's font, or the system's sans serif face of the same size:
    // two lines of a wrapped title fit the caption's 26 pixels, and the
    // captions fit their buttons beside the glyphs.
    QFont designFont = font();
    designFont.setStyleHint(QFont::SansSerif);
    setFont(designFont);
    design_ = size();
    panel_ = rowsPanel_->geometry();
    bar_ = buttonBar_->geometry();

    paintMoneyGreen(rowsPanel_);
    for (int k = 0; k < 8; ++k) {
        const RowDesign& row = Rows[k];
        captionBoxes_[k] = named(new QGroupBox(rowsPanel_), row.Box);
        captionBoxes_[k]->setGeometry(CaptionLeft, row.Top, 145, 43);
        labels_[k] = named(new QLabel(captionBoxes_[k]), row.Label);
        labels_[k]->setGeometry(2, 15, 141, 26);
        labels_[k]->setAlignment(Qt::AlignCenter);
        labels_[k]->setWordWrap(k > 0);
        edits_[k] = named(new QLineEdit(rowsPanel_), row.Edit);
        edits_[k]->setGeometry(EditLeft, row.Top + EditOffset, 585, EditHeight);
        // As the window grows, the edit boxes take the width.
        edits_[k]->setProperty("anchor", QStringLiteral("0 0 1 0"));
        labels_[k]->setBuddy(edits_[k]);
        // Enter in the last field in use saves, as "Сохранить" does.
        connect(edits_[k], &QLineEdit::returnPressed, this, [this, k] {
            for (int after = k + 1; after < 8; ++after)
                if (!edits_[after]->isHidden())
                    return;
            saveButton_->click();
        });
        // A box holds all that is typed or pasted; its count says how much
        // the field takes, and "Сохранить" refuses what does not fit.
        edits_[k]->setMaxLength(32767);
        lengths_[k] = named(new QLabel(rowsPanel_), (QStringLiteral("Length") + QString::number(k + 1)).toLatin1().constData());
        lengths_[k]->setAttribute(Qt::WA_TransparentForMouseEvents);
        lengths_[k]->setTextFormat(Qt::PlainText);
        edits_[k]->installEventFilter(this);
        connect(edits_[k], &QLineEdit::textChanged, this, [this, k] { showLength(k); });
    }
    paintMoneyGreen(buttonBar_);
    setGlyph(saveButton_, Glyph::Save);
    setGlyph(backButton_, Glyph::Back);

    for (int k = 0; k + 1 < 8; ++k)
        setTabOrder(edits_[k], edits_[k + 1]);
    setTabOrder(edits_[7], saveButton_);
    setTabOrder(saveButton_, backButton_);

    connect(saveButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onSave(); }); });
    connect(backButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });

    // The buttons stay at the bottom, in the middle of their bar; a window
    // smaller than the design scrolls.
    content_ = makeScrollable(this, design_);
    anchors_ = new Anchors(content_);
}

RecordEditor::~RecordEditor() = default;

void RecordEditor::fillRow(int k, const TableSlot& slot)
{
    const int size = static_cast<int>(std::clamp<long long>(toInt(slot.Sizes[k]), 0, qtb::ScratchSize));
    captionBoxes_[k]->show();
    // The title as read from the header, with its blanks.
    labels_[k]->setText(fromCp1251(slot.Titles[k]));
    // The caption box is no sibling of the edit, so the title names the edit itself.
    edits_[k]->setAccessibleName(labels_[k]->text().trimmed());
    edits_[k]->show();
    widths_[k] = size * 8 + 5;
    sizes_[k] = size;
    edits_[k]->setText(fromCp1251(slot.Values[k]));
    showLength(k);
}

void RecordEditor::showLength(int k)
{
    QLabel* count = lengths_[k];
    QLineEdit* edit = edits_[k];
    const int length = static_cast<int>(edit->text().size());
    const bool over = length > sizes_[k];
    count->setText(QStringLiteral("%1 / %2").arg(length).arg(sizes_[k]));
    // Over the field's size, the count and the box's text turn red.
    const QColor red = lightPalette(this) ? QColor(200, 0, 0) : QColor(255, 120, 120);
    QPalette p = palette();
    if (over)
        p.setColor(QPalette::WindowText, red);
    count->setPalette(p);
    QPalette e = palette();
    if (over)
        e.setColor(QPalette::Text, red);
    edit->setPalette(e);
    edit->setProperty("overLength", over);
    edit->setToolTip(over ? QStringLiteral("Поле вмещает %1 знаков, введено %2").arg(sizes_[k]).arg(length) : QString());
    placeLength(k);
}

void RecordEditor::placeLength(int k)
{
    QLabel* count = lengths_[k];
    QLineEdit* edit = edits_[k];
    count->setVisible(!edit->isHidden());
    if (edit->isHidden())
        return;
    const QSize want = count->sizeHint();
    const QRect box = edit->geometry();
    if (box.width() >= CountInsideWidth) {
        // Inside the box's right end, the text kept clear of it.
        const int room = count->fontMetrics().horizontalAdvance(QStringLiteral("%1 / %2").arg(sizes_[k] * 10).arg(sizes_[k]));
        edit->setTextMargins(0, 0, room + 2 * CountGap, 0);
        count->setGeometry(box.right() - CountGap - want.width(), box.y(), want.width(), box.height());
    } else {
        edit->setTextMargins(0, 0, 0, 0);
        count->setGeometry(box.right() + 1 + CountGap, box.y(), want.width(), box.height());
    }
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->raise();
}

bool RecordEditor::eventFilter(QObject* watched, QEvent* event)
{
    const auto it = std::find(edits_.begin(), edits_.end(), watched);
    if (it != edits_.end()) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)
            placeLength(static_cast<int>(it - edits_.begin()));
    }
    return QDialog::eventFilter(watched, event);
}

void RecordEditor::setUp(const RecordEdit& edit)
{
    edit_ = edit;
    const Workspace::Slot s = edit.Slot;
    const TableSlot& slot = c_.ws.slot(s);
    const bool linked = s == Workspace::Slot::Linked;

    // Row 1 is always in use and never moves; for a linked record it holds
    // the key to the parent record, which the user cannot change.
    fillRow(0, slot);
    anchors_->place(edits_[0], QRect(EditLeft, Rows[0].Top + EditOffset, widths_[0], EditHeight));
    if (linked)
        edits_[0]->setText(fromCp1251(c_.records.editorKey()));
    edits_[0]->setReadOnly(linked);

    int hidden = 0;
    for (int k = 1; k < 8; ++k) {
        const int top = Rows[k].Top;
        if (slot.InUse[k] == "0") {
            anchors_->place(captionBoxes_[k], QRect(CaptionLeft, top, 145, 43));
            anchors_->place(edits_[k], QRect(EditLeft, top + EditOffset, edits_[k]->width(), EditHeight));
            captionBoxes_[k]->hide();
            edits_[k]->hide();
            ++hidden;
            continue;
        }
        fillRow(k, slot);
        anchors_->place(captionBoxes_[k], QRect(CaptionLeft, top - RowStep * hidden, 145, 43));
        anchors_->place(edits_[k], QRect(EditLeft, top + EditOffset - RowStep * hidden, widths_[k], EditHeight));
    }

    // The window opens at the design's size for the rows in use.
    const int shrink = RowStep * hidden;
    const QSize design = design_ - QSize(0, shrink);
    content_->setMinimumSize(design);
    content_->resize(design);
    anchors_->setDesignSize(content_, design);
    anchors_->setDesignSize(rowsPanel_, panel_.size() - QSize(0, shrink));
    anchors_->place(rowsPanel_, panel_.adjusted(0, 0, 0, -shrink));
    anchors_->place(buttonBar_, bar_.translated(0, -shrink));
    resize(design);
    for (int k = 0; k < 8; ++k) {
        initial_[k] = edits_[k]->text();
        placeLength(k);
    }
}

bool RecordEditor::anythingTyped() const
{
    for (int k = 0; k < 8; ++k)
        if (!edits_[k]->isHidden() && !edits_[k]->isReadOnly() && edits_[k]->text() != initial_[k])
            return true;
    return false;
}

void RecordEditor::reject()
{
    // Typed work is never thrown away unasked; the question's default is "Нет".
    if (isVisible() && anythingTyped() && !MessageBox::question(this, QStringLiteral("Закрыть без сохранения?")))
        return;
    QDialog::reject();
}

bool RecordEditor::takeTexts(std::array<std::string, 8>& texts)
{
    for (int k = 0; k < 8; ++k) {
        QLineEdit* edit = edits_[k];
        // A hidden row belongs to a field not in use: its text goes into
        // Values but never into the file, so it cannot be refused.
        const bool written = !edit->isHidden();
        QString field = labels_[k]->text().trimmed();
        if (field.isEmpty())
            field = QString::number(k + 1);
        std::string bytes;
        if (!toCp1251(edit->text(), bytes)) {
            if (!written) {
                texts[k].clear();
                continue;
            }
            MessageBox::information(
                this, QString::fromStdString(unencodableRefusal(field.toStdString(),
                                                                firstUnencodable(edit->text()).toStdString())));
            edit->setFocus();
            return false;
        }
        if (written) {
            // A pasted line break or tab becomes a blank, as the import takes them.
            toTableForm(bytes);
            if (const std::string refusal = valueRefusal(field.toStdString(), bytes, sizes_[k]);
                !refusal.empty()) {
                MessageBox::information(this, QString::fromStdString(refusal));
                edit->setFocus();
                return false;
            }
        }
        texts[k] = std::move(bytes);
    }
    return true;
}

void RecordEditor::onSave()
{
    std::array<std::string, 8> texts;
    if (!takeTexts(texts))
        return;
    // A main record's key that linked records carry: they take the new key
    // too once the user agrees; "Нет" closes the editor with nothing written.
    std::optional<RecordCommands::KeyChange> key = c_.records.keyChange(edit_, texts);
    if (key) {
        if (!key->Refusal.empty()) {
            MessageBox::information(this, QString::fromStdString(key->Refusal));
            return;
        }
        switch (MessageBox::ask(this, linkedKeyQuestion(static_cast<long long>(key->Linked.size())))) {
        case MessageBox::Answer::Yes:
            break;
        case MessageBox::Answer::No:
            c_.ws.MainTable.EditMode = EditKind::None;
            c_.ws.LinkedTable.EditMode = EditKind::None;
            QDialog::reject();
            return;
        case MessageBox::Answer::Cancel:
            return;
        }
    }
    try {
        // Paint what is waiting, but take no click: a second press of
        // "Сохранить" must not start another save inside this one.
        c_.records.Save(edit_, texts, [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); },
                        key ? &*key : nullptr);
    } catch (...) {
        c_.syncViews();
        // The edit is Written once the record is in the file, also when the
        // grids could not be relisted after it; the editor then closes, and
        // the record is never saved twice. A failed write leaves it open.
        if (edit_.Written)
            accept();
        throw;
    }
    c_.syncViews();
    accept();
}

void RecordEditor::onBack()
{
    // "Назад" is the user's own choice to leave: it closes without a question.
    QDialog::reject();
}

void RecordEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Typing starts in the first field the user can change, every time: the
    // focus is not left where the last showing left it. A linked record's
    // key row is read-only, so its second row takes it.
    for (QLineEdit* edit : edits_) {
        if (!edit->isHidden() && !edit->isReadOnly()) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            break;
        }
    }
    // The set-up changes the height from one showing to the next.
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

} // namespace morvane
