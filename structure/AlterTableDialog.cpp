/*
 * Lets the user edit the field rows of an existing table and hands the result to alterTable, which
 * does the change itself. The constructor fills the rows from header_, and entries() reads them
 * back as a NewTable. header_ stays as it was at opening, so anythingChanged() can compare the
 * rows with it both when applying and when closing. onApply() checks the text, asks about losses
 * and linked tables, and only then calls alterTable; an early return leaves the dialog open with
 * the user's input.
 */
#include "AlterTableDialog.h"

#include "Cp1251.h"
#include "Dialogs.h"
#include "FieldRows.h"
#include "FormSupport.h"
#include "Settings.h"
#include "TableAlteration.h"
#include "ui_AlterTableDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

namespace {
// Gives no sign of a character that could not be converted, so onApply() runs firstUnencodable
// over the edits before it uses the converted text.
std::string cp1251(const QString& text)
{
    std::string out;
    toCp1251(text, out);
    return out;
}

QString fileNameOf(const std::string& path)
{
    return QFileInfo(shownFileName(path)).fileName();
}
} // namespace

AlterTableDialog::AlterTableDialog(const QString& shownName, std::string path, const Header& header, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AlterTableDialog>()), shownName_(shownName), path_(std::move(path)),
      header_(header)
{
    ui_->setupUi(this);
    setResizableWindowFlags(this, Qt::Dialog);
    const Ui::AlterTableDialog& f = *ui_;
    // The three arrays hold null pointers until this call, so it has to come after setupUi and
    // before the loop below.
    takeFieldRows(f, useSwitches_, titleEdits_, sizeEdits_);
    ui_->TableLabel->setText(QStringLiteral("Таблица: %1").arg(shownName_));

    const NewTable current = entriesOf(header_);
    for (int k = 0; k < 8; ++k) {
        titleEdits_[k]->setText(fromCp1251(current.Titles[k]));
        sizeEdits_[k]->setText(fromCp1251(current.Sizes[k]));
        titleEdits_[k]->setAccessibleName(QStringLiteral("Заголовок поля %1").arg(k + 1));
        sizeEdits_[k]->setAccessibleName(QStringLiteral("Длина поля %1").arg(k + 1));
        // Field 1 has no switch (index 0 is null), so it is skipped here and its edits stay
        // enabled.
        if (k > 0) {
            useSwitches_[k]->setChecked(current.Used[k]);
            useSwitches_[k]->setAccessibleName(QStringLiteral("Поле %1 используется").arg(k + 1));
            connect(useSwitches_[k], &QCheckBox::toggled, this, [this, k] { onFieldUseToggled(k + 1); });
            // Called directly because setChecked ran before the connection, and toggled is not
            // emitted when the state stays the same.
            onFieldUseToggled(k + 1);
        }
    }
    f.ApplyButton->setAccessibleName(QStringLiteral("Применить новую структуру"));
    connect(f.ApplyButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onApply(); }); });
    connect(f.BackButton, &QPushButton::clicked, this, [this] { reject(); });
    Settings::rememberGeometry(this);
}

AlterTableDialog::~AlterTableDialog() = default;

// Takes the field number, not the index: field 2 is at index 1. Field 1 must not be passed, as its
// switch is null.
void AlterTableDialog::onFieldUseToggled(int field)
{
    const bool on = useSwitches_[field - 1]->isChecked();
    titleEdits_[field - 1]->setEnabled(on);
    sizeEdits_[field - 1]->setEnabled(on);
}

NewTable AlterTableDialog::entries() const
{
    // Starting from the table's own entries keeps whatever the rows do not show.
    NewTable wanted = entriesOf(header_);
    for (int k = 0; k < 8; ++k) {
        wanted.Titles[k] = cp1251(titleEdits_[k]->text());
        wanted.Sizes[k] = cp1251(sizeEdits_[k]->text());
        // The test for k == 0 comes first, so the null switch of field 1 is never followed.
        wanted.Used[k] = k == 0 || useSwitches_[k]->isChecked();
    }
    return wanted;
}

// Titles and sizes count even for fields not in use: ticking field 4, retitling it and unticking
// it again still reports a change.
bool AlterTableDialog::anythingChanged() const
{
    const NewTable current = entriesOf(header_);
    const NewTable wanted = entries();
    for (int k = 0; k < 8; ++k)
        if (current.Used[k] != wanted.Used[k] || current.Titles[k] != wanted.Titles[k] ||
            current.Sizes[k] != wanted.Sizes[k])
            return true;
    return false;
}

void AlterTableDialog::onApply()
{
    for (int k = 0; k < 8; ++k) {
        // Title goes before size within each field, and only the first bad character is reported:
        // with one in field 2's size and one in field 3's title, the refusal names field 2's size.
        for (const auto& [edit, entry] : {std::pair{titleEdits_[k], NewTable::Entry::Title},
                                          std::pair{sizeEdits_[k], NewTable::Entry::Size}}) {
            const QString ch = firstUnencodable(edit->text());
            if (!ch.isEmpty()) {
                MessageBox::information(this, QString::fromStdString(NewTable::unencodableRefusal(
                                                  NewTable::entryName(entry, k + 1), ch.toStdString())));
                return;
            }
        }
    }
    if (!anythingChanged()) {
        MessageBox::information(this, QString::fromUtf8(UnchangedStructure));
        return;
    }
    const NewTable wanted = entries();
    // One question for each dropped field; a single "no" ends the whole change before alterTable
    // has run.
    for (const std::string& title : droppedFields(header_, wanted))
        if (!MessageBox::question(this, QStringLiteral("Поле «%1» и все его значения будут удалены. Продолжить?")
                                            .arg(QString::fromStdString(title))))
            return;
    bool withChildren = false;
    if (const std::vector<std::string> children = childrenFollowing(path_, header_, wanted); !children.empty()) {
        QStringList names;
        for (const std::string& child : children)
            names << fileNameOf(child);
        // Unlike the question above, "no" here does not cancel: the table is still changed, with
        // withChildren false.
        withChildren = MessageBox::question(
            this, QStringLiteral("Ключом по изменённому полю связаны таблицы: %1. Изменить поле ключа и в них?")
                      .arg(names.join(QStringLiteral(", "))));
    }
    const AlterOutcome out = alterTable(path_, header_, wanted, withChildren);
    if (!out.refusal.empty()) {
        MessageBox::information(this, QString::fromStdString(out.refusal));
        return;
    }
    QString done = QStringLiteral("Структура таблицы %1 изменена: записей %2. Прежний файл сохранён как %3.")
                       .arg(shownName_)
                       .arg(out.records)
                       .arg(QFileInfo(shownFileName(out.backup)).fileName());
    if (!out.children.empty()) {
        QStringList names;
        for (const std::string& child : out.children)
            names << fileNameOf(child);
        done += QStringLiteral(" Изменены и связанные таблицы: %1.").arg(names.join(QStringLiteral(", ")));
    }
    MessageBox::information(this, done);
    // header_ still describes the old structure, so anythingChanged() stays true; this flag keeps
    // reject() from asking about changes already made.
    applied_ = true;
    emit tableAltered(shownName_);
    accept();
}

void AlterTableDialog::reject()
{
    // Esc or "Возврат" never throws away what the user changed without asking.
    if (!applied_ && anythingChanged() && !MessageBox::question(this, QStringLiteral("Закрыть без сохранения?")))
        return;
    QDialog::reject();
}

} // namespace morvane
