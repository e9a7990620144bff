/*
 * Turns a six-field table into an eight-field one in the current folder, which need not be the
 * source's folder. onTake puts the source path into Edit1; onConvert opens that path in the main
 * slot of the shared Workspace, settles what happens to an existing target, and lets
 * SixToEight::convertInto work from the workspace. The main slot must therefore hold the source
 * before the conversion starts. On success tableConverted passes on the source's folder and the
 * new file's bare name, and the dialog stays open.
 */
#include "SixToEightDialog.h"

#include "TableSession.h"
#include "Anchors.h"
#include "Settings.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "SixToEight.h"
#include "TableOperations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

namespace {
// An empty text counts as blank, as the loop then finds nothing to object to.
bool blank(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() > 32)
            return false;
    return true;
}

// Undoes QFile::encodeName, so a name kept as bytes for file calls can be shown in a message.
QString decoded(const std::string& native)
{
    return QFile::decodeName(QByteArray::fromStdString(native));
}

} // namespace

SixToEightDialog::SixToEightDialog(TableSession& context, QWidget* parent)
    : QDialog(parent), c_(context), OpenDialog1(QStringLiteral("*.qtb"))
{
    setObjectName(QStringLiteral("preobr8"));
    setWindowTitle(QStringLiteral("Преобразование структуры"));
    setResizableWindowFlags(this, Qt::Dialog);
    resize(536, 140);

    GroupBox1 = named(new QGroupBox(QStringLiteral("Преобразование структуры от 6 до 8 полей"), this), "GroupBox1");
    GroupBox1->setGeometry(8, 8, 520, 124);
    Label1 = named(new QLabel(QStringLiteral("Файл"), GroupBox1), "Label1");
    Label1->setGeometry(12, 30, 40, 24);
    Edit1 = named(new QLineEdit(GroupBox1), "Edit1");
    Edit1->setGeometry(56, 30, 452, 24);
    // The path comes from onTake alone, not from typing.
    Edit1->setReadOnly(true);
    BitBtn1 = named(new QPushButton(QStringLiteral("Взять"), GroupBox1), "BitBtn1");
    BitBtn1->setGeometry(12, 76, 148, 32);
    BitBtn2 = named(new QPushButton(QStringLiteral("Выполнить"), GroupBox1), "BitBtn2");
    BitBtn2->setGeometry(186, 76, 148, 32);
    BitBtn3 = named(new QPushButton(QStringLiteral("Возврат"), GroupBox1), "BitBtn3");
    BitBtn3->setGeometry(360, 76, 148, 32);
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
        // Keeps Enter from pressing a button, as auto-default buttons in a QDialog would.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setGlyph(BitBtn1, Glyph::Open);
    setGlyph(BitBtn2, Glyph::Run);
    setGlyph(BitBtn3, Glyph::Back);

    // The file box takes the width; "Возврат" keeps to the right edge.
    Settings::rememberGeometry(this);
    QWidget* content = makeScrollable(this, QSize(536, 140));
    (new Anchors(content))->add(GroupBox1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    auto* inside = new Anchors(GroupBox1);
    inside->add(Edit1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    inside->add(BitBtn3, Qt::RightEdge | Qt::TopEdge);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(this, [this] { onTake(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded(this, [this] { onConvert(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { guarded(this, [this] { onBack(); }); });
}

void SixToEightDialog::onTake()
{
    // Cancelling keeps the name the dialog held before.
    OpenDialog1.execute(this);
    Edit1->setText(OpenDialog1.fileName());
}

// Checks run from cheap to costly, and the user is asked about replacing a file only once the
// source has proved to be a six-field table.
void SixToEightDialog::onConvert()
{
    Workspace& ws = c_.ws;
    const QString sourceText = Edit1->text();
    if (blank(sourceText)) {
        MessageBox::information(this, QStringLiteral("Файл не выбран!"));
        return;
    }
    const std::string source = QFile::encodeName(sourceText).toStdString();
    const std::string name = SixToEight::newName(fileNamePart(source));

    // The linked slot may still hold an earlier result, which the user may now
    // pick as a source; it is closed before the source is opened, not after.
    ws.closeLinked();
    // If the main slot already holds this path for reading and writing, openStream hands back that
    // same table; otherwise the slot's former table is closed first.
    if (!ws.openStream(Workspace::Slot::Main, source).isSixField()) {
        MessageBox::information(this, QStringLiteral("Эта структура имеет больше 6-ти полей или не QTB формат!"));
        return;
    }

    // The new table is made in the current folder.
    std::string target = QFile::encodeName(QDir::currentPath()).toStdString();
    if (target.empty() || target.back() != '/')
        target += '/';
    target += name;
    const QFileInfo existing(decoded(target));
    // exists() is false for a link whose target is gone, so the link itself is tested as well.
    const bool replace = existing.exists() || existing.isSymLink();
    if (replace) {
        const QString canonical = existing.canonicalFilePath();
        // Canonical paths resolve links, so the source is recognised under another name too. The
        // path is empty when the target is a broken link, and then there is nothing to compare.
        if (!canonical.isEmpty() && canonical == QFileInfo(sourceText).canonicalFilePath()) {
            MessageBox::information(this, QStringLiteral("Файл ") + decoded(target) +
                                              QStringLiteral(" — это сам исходный файл: преобразование невозможно!"));
            return;
        }
        if (!MessageBox::question(this, QStringLiteral("Файл ") + decoded(target) +
                                            QStringLiteral(" уже существует. Заменить его?")))
            return;
    }

    // replace is true only when the name was taken and the user agreed; otherwise convertInto is
    // told that no file is to be replaced.
    SixToEight::convertInto(ws, target, replace);
    MessageBox::information(this, QStringLiteral("Преобразование выполнено. Создан файл: ") + decoded(name));
    // The folder is the source's, while the file named beside it was made in the current folder.
    emit tableConverted(QFileInfo(sourceText).absolutePath(), decoded(name));
    QApplication::processEvents();
}

void SixToEightDialog::onBack()
{
    reject();
}

} // namespace morvane
