// "Изменить структуру…" through the real windows: the dialog shows the picked
// table's fields, changes them with every record kept, asks before a field and
// its values go, and refuses a narrowing that would cut a value, writing nothing.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;

namespace {
// The names are five, four and five letters long, so a limit of 4 lets «Бета» through and cuts the
// other two, «Альфа» in record 1 first.
const Records Goods{{cp("Альфа"), "1"}, {cp("Бета"), "2"}, {cp("Гамма"), "3"}};

// Empties the edit by key, then puts the text in whole, so signs a size would not hold, such as
// "8ё₽", can be tried as well.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Cyrillic comes in as from an input method (keyClicks takes Latin only).
    edit->insert(text);
}
// Space flips whatever state the box is in, so the outcome depends on how the dialog filled it.
void toggle(QCheckBox* box)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}
} // namespace

// Each test writes goods.qtb, selects it, and hands whenModal the steps to take inside the dialog
// before triggering the action that opens it. Results are then checked from outside: the messages
// in the order shown, and the bytes of the table and its .bak. QObject stays the first base, as
// moc requires.
class AlterTableTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and skips the function if the check fails.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void widensDropsAndAddsFieldsKeepingEveryRecord()
    {
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods, {2}));
        QVERIFY(selectFile("goods.qtb"));
        // Kept for a check after the dialog is gone: a QCOMPARE failing inside the lambda leaves
        // only the lambda.
        QString shownSize;
        whenModal([&](QWidget* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("AlterTable"));
            shownSize = control<QLineEdit>(dialog, "MaskEdit2")->text();
            // Makes sure the toggle below switches field 2 off, not on.
            QVERIFY(control<QCheckBox>(dialog, "CheckBox2")->isChecked());
            // Field n has its title in MaskEdit(2n-1) and its length in MaskEdit(2n): 2 is the
            // length of field 1, 5 and 6 are the title and length of field 3.
            retype(control<QLineEdit>(dialog, "MaskEdit2"), "14");
            toggle(control<QCheckBox>(dialog, "CheckBox2"));
            toggle(control<QCheckBox>(dialog, "CheckBox3"));
            retype(control<QLineEdit>(dialog, "MaskEdit5"), "Склад");
            retype(control<QLineEdit>(dialog, "MaskEdit6"), "3");
            // Set before the click, since the question about losing «Цена» comes up while the
            // click is being handled.
            MessageBox::setNextAnswer(true);
            QTest::mouseClick(control<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);
        });
        control<QAction>(main, "actionAlterTable")->trigger();
        QCOMPARE(shownSize, QStringLiteral("10"));
        QCOMPARE(MessageBox::takeShown(),
                 (QStringList{"Поле «Цена» и все его значения будут удалены. Продолжить?",
                              "Структура таблицы goods.qtb изменена: записей 3. Прежний файл сохранён как goods.qtb.bak."}));
        // The dropped field keeps its place, title and length 8 in the header; only its flag turns
        // false and its values become empty.
        const Header after = tablefile::header({tablefile::field(cp("Имя"), 14), tablefile::field(cp("Цена"), 8, false),
                                                tablefile::field(cp("Склад"), 3)});
        QCOMPARE(readFile(path()), tablefile::bytes(after, {{cp("Альфа"), ""}, {cp("Бета"), ""}, {cp("Гамма"), ""}}, {2}));
        // The backup is the old file byte for byte, prices included.
        QCOMPARE(readFile(path() + ".bak"), tablefile::bytes(pricedGoodsHeader(), Goods, {2}));
    }

    void aNarrowingThatCutsIsRefusedAndEscAsksBeforeDroppingTheChange()
    {
        const std::string before = tablefile::bytes(pricedGoodsHeader(), Goods);
        writeFile(path(), before);
        QVERIFY(selectFile("goods.qtb"));
        bool stayed = false;
        whenModal([&](QWidget* dialog) {
            retype(control<QLineEdit>(dialog, "MaskEdit2"), "4");
            QTest::mouseClick(control<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);
            stayed = dialog->isVisible();
            // Esc with a change asks; "Нет" keeps the dialog, "Да" closes it.
            MessageBox::setNextAnswer(false);
            QTest::keyClick(dialog, Qt::Key_Escape);
            // Stays true only if the dialog survived both the refused apply and the Esc answered
            // with "Нет".
            stayed = stayed && dialog->isVisible();
            MessageBox::setNextAnswer(true);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        control<QAction>(main, "actionAlterTable")->trigger();
        QVERIFY(stayed);
        // One refusal, then one question per Esc.
        QCOMPARE(MessageBox::takeShown(), (QStringList{"Запись № 1: значение поля «Имя» длиннее 4 знаков!",
                                                       "Закрыть без сохранения?", "Закрыть без сохранения?"}));
        QCOMPARE(readFile(path()), before);
        QVERIFY(!QFile::exists(path() + ".bak"));
    }

    void anEntryWindows1251CannotHoldAndNoChangeAreRefusedWritingNothing()
    {
        const std::string before = tablefile::bytes(pricedGoodsHeader(), Goods);
        writeFile(path(), before);
        QVERIFY(selectFile("goods.qtb"));
        whenModal([&](QWidget* dialog) {
            // Nothing changed yet: there is nothing to apply.
            QTest::mouseClick(control<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);
            retype(control<QLineEdit>(dialog, "MaskEdit3"), QStringLiteral("Цена α"));
            QTest::mouseClick(control<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);
            // The title is put right first, so that the next refusal can only come from the
            // length.
            retype(control<QLineEdit>(dialog, "MaskEdit3"), QStringLiteral("Цена"));
            // Windows-1251 has «ё» but not «₽», so the message must name the third sign, not the
            // first that is no digit.
            retype(control<QLineEdit>(dialog, "MaskEdit4"), QStringLiteral("8ё₽"));
            QTest::mouseClick(control<QPushButton>(dialog, "ApplyButton"), Qt::LeftButton);
            // The refused length still counts as a change, so Esc asks here too.
            MessageBox::setNextAnswer(true);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        control<QAction>(main, "actionAlterTable")->trigger();
        QCOMPARE(MessageBox::takeShown(),
                 (QStringList{"Структура не изменена: поля остались прежними.",
                              "Заголовок поля 2 содержит знак «α», которого нет в кодировке Windows-1251!",
                              "Длина поля 2 содержит знак «₽», которого нет в кодировке Windows-1251!",
                              "Закрыть без сохранения?"}));
        QCOMPARE(readFile(path()), before);
        QVERIFY(!QFile::exists(path() + ".bak"));
    }

private:
    QString path() const { return fx.path() + "/goods.qtb"; }
};

MORVANE_GUI_TEST_MAIN(AlterTableTest)
#include "alter_table_test.moc"
