/*
 * Lets the user turn a six-field table into a new one. Taking a file puts its path into the edit
 * control, and the conversion reads the path back from there. It opens the source in the
 * workspace's Main slot, checks its structure, settles the target in the current folder and only
 * then has SixToEight::convertInto write it. Each refusal before that returns with nothing
 * written. The buttons reach their handlers through guarded, and a finished conversion is told to
 * the user first and then sent out by tableConverted.
 */
#include "SixToEightDialog.h"

#include "ControlAccess.h"

#include "TableSession.h"
#include "Anchors.h"
#include "Settings.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "SixToEight.h"
#include "TableOperations.h"
#include "ui_SixToEightDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

namespace {
// Everything up to code 32 counts as blank, control characters included, and so does an empty
// text. A no-break space (code 160) does not.
bool blank(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() > 32)
            return false;
    return true;
}

QString decoded(const std::string& native)
{
    return QFile::decodeName(QByteArray::fromStdString(native));
}

} // namespace

SixToEightDialog::SixToEightDialog(TableSession& context, QWidget* parent)
    : QDialog(parent), c_(context), sourceDialog_(QStringLiteral("*.qtb")), ui_(std::make_unique<Ui::SixToEightDialog>())
{
    ui_->setupUi(this);
    setResizableWindowFlags(this, Qt::Dialog);
    sourceEdit_ = ui_->Edit1;
    QPushButton* const takeButton = ui_->BitBtn1;
    QPushButton* const convertButton = ui_->BitBtn2;
    QPushButton* const backButton = ui_->BitBtn3;
    setGlyph(takeButton, Glyph::Open);
    setGlyph(convertButton, Glyph::Run);
    setGlyph(backButton, Glyph::Back);

    // The file box takes the width; "Возврат" keeps to the right edge.
    Settings::rememberGeometry(this);
    ui_->Label1->setBuddy(sourceEdit_);
    nameControls(this, {{"Edit1", "Файл шестипольной таблицы"},
                        {"BitBtn1", "Взять файл"},
                        {"BitBtn2", "Выполнить преобразование"}});
    new Anchors(makeScrollable(this, size()));

    connect(takeButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onTake(); }); });
    connect(convertButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onConvert(); }); });
    connect(backButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });
}

SixToEightDialog::~SixToEightDialog() = default;

void SixToEightDialog::onTake()
{
    // Cancelling keeps the name the dialog held before.
    sourceDialog_.execute(this);
    sourceEdit_->setText(sourceDialog_.fileName());
}

void SixToEightDialog::onConvert()
{
    Workspace& ws = c_.ws;
    const QString sourceText = sourceEdit_->text();
    if (blank(sourceText)) {
        MessageBox::information(this, QString::fromUtf8(SixToEight::NoSource));
        return;
    }
    const std::string source = QFile::encodeName(sourceText).toStdString();
    // The name is made from the file name without its folder, so the result goes to the current
    // folder even when the source lies elsewhere.
    const std::string name = SixToEight::newName(fileNamePart(source));

    // The linked slot may still hold an earlier result, which the user may now
    // pick as a source; it is closed before the source is opened, not after.
    ws.closeLinked();
    if (!ws.openStream(Workspace::Slot::Main, source).isSixField()) {
        MessageBox::information(this, QString::fromUtf8(SixToEight::NotSixFields));
        return;
    }

    // The new table is made in the current folder.
    std::string target = QFile::encodeName(QDir::currentPath()).toStdString();
    // In the root folder the path is "/" already, and a second slash is not added.
    if (target.empty() || target.back() != '/')
        target += '/';
    target += name;
    const QFileInfo existing(decoded(target));
    // exists() follows a link and is false when its target is gone; isSymLink() catches that case,
    // so the user is still asked.
    const bool replace = existing.exists() || existing.isSymLink();
    if (replace) {
        const QString canonical = existing.canonicalFilePath();
        // Canonical paths have their links resolved, so a link to the source is recognised as the
        // source and refused before it could be replaced. The path is empty for a link that leads
        // nowhere, and two empty paths must not count as the same file.
        if (!canonical.isEmpty() && canonical == QFileInfo(sourceText).canonicalFilePath()) {
            MessageBox::information(
                this, QString::fromStdString(SixToEight::sameFileRefusal(decoded(target).toStdString())));
            return;
        }
        if (!MessageBox::question(this, QStringLiteral("Файл ") + decoded(target) +
                                            QStringLiteral(" уже существует. Заменить его?")))
            return;
    }

    SixToEight::convertInto(ws, target, replace);
    MessageBox::information(this, QStringLiteral("Преобразование выполнено. Создан файл: ") + decoded(name));
    emit tableConverted(QFileInfo(sourceText).absolutePath(), decoded(name));
    QApplication::processEvents();
}

void SixToEightDialog::onBack()
{
    reject();
}

} // namespace morvane
