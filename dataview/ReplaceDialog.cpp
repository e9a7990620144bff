/*
 * Holds the state of the find and replace window and passes its buttons on as signals, without
 * searching or writing itself. The owner fills the column list with setColumns, switches replacing
 * on or off, and reads the user's input through request when a signal arrives. Pressing Enter in
 * the search text goes through the FindNext button, so it takes the same path as a click.
 */
#include "ReplaceDialog.h"

#include "ui_ReplaceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

ReplaceDialog::ReplaceDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ReplaceDialog>())
{
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->FindNext->setToolTip(QStringLiteral("Перейти к следующей строке колонки, где есть искомый текст"));
    ui_->ReplaceAll->setToolTip(QStringLiteral("Заменить во всех показанных строках колонки"));
    connect(ui_->FindNext, &QPushButton::clicked, this, &ReplaceDialog::findNextClicked);
    connect(ui_->ReplaceAll, &QPushButton::clicked, this, &ReplaceDialog::replaceAllClicked);
    connect(ui_->CloseReplace, &QPushButton::clicked, this, &QDialog::close);
    // Enter in the text to find looks for the next row, as in a search box.
    connect(ui_->FindText, &QLineEdit::returnPressed, ui_->FindNext, &QPushButton::click);
}

// Defined here, where Ui::ReplaceDialog is a complete type, because unique_ptr needs that to
// delete it.
ReplaceDialog::~ReplaceDialog() = default;

void ReplaceDialog::setColumns(const QStringList& titles, int current)
{
    QStringList before;
    for (int i = 0; i < ui_->ReplaceColumn->count(); ++i)
        before << ui_->ReplaceColumn->itemText(i);
    // Refilling would reset the column the user picked, so equal titles leave the box alone as
    // long as something is chosen in it.
    if (before == titles && ui_->ReplaceColumn->currentIndex() >= 0)
        return;
    ui_->ReplaceColumn->clear();
    ui_->ReplaceColumn->addItems(titles);
    // A `current` outside the titles falls back to the first: with 3 titles, both -1 and 3 choose
    // 0.
    ui_->ReplaceColumn->setCurrentIndex(current >= 0 && current < titles.size() ? current : 0);
}

void ReplaceDialog::setReplaceEnabled(bool on)
{
    ui_->ReplaceAll->setEnabled(on);
}

ReplaceRequest ReplaceDialog::request() const
{
    ReplaceRequest r;
    // The index is -1 when the box has no columns, so the receiver has to allow for that.
    r.Column = ui_->ReplaceColumn->currentIndex();
    r.Find = ui_->FindText->text().toStdString();
    r.With = ui_->ReplaceText->text().toStdString();
    r.WholeValue = ui_->WholeValue->isChecked();
    r.MatchCase = ui_->MatchCase->isChecked();
    return r;
}

void ReplaceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ui_->FindText->setFocus(Qt::OtherFocusReason);
    // Selecting the old text lets the user type a new search over it at once.
    ui_->FindText->selectAll();
}

} // namespace morvane
