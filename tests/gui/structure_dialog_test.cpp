/*
 * Drives the dialog that creates a new .qtb table through its real controls, then checks the
 * controls, the messages shown and the bytes on disk. A test opens the dialog through viaYes and
 * works on it inside the lambda; what creation leaves behind is mostly checked after viaYes
 * returns. Answers for the file dialog and the question box have to be queued before the click
 * that asks for them, and takeShown hands over the messages shown since it was last called. The
 * program's MainTable is shared state: choosing a parent opens it, and a successful creation
 * leaves its path on the new file.
 */
#include "ProgramWindows.h"
#include "GuiTest.h"
#include "NewTable.h"
#include "QtbFile.h"
#include "StringGrid.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "Text.h"
#include "FileSizeLimit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;

namespace {
QLineEdit* lineEdit(QWidget* w, const char* name)
{
    return control<QLineEdit>(w, name);
}

// A table without records with the given in-use fields (Windows-1251 titles) and the rest unused.
void writeEmptyTable(const QString& path, const std::vector<std::pair<std::string, std::string>>& used)
{
    // The header has eight field slots, so the slots past the end of the list still need a title
    // and a size. With two pairs given, k = 2 gets the title "Заголовок 3", size "20" and Used
    // false. Pairs beyond the eighth are ignored.
    NewTable t;
    for (int k = 0; k < 8; ++k) {
        t.Titles[k] = k < static_cast<int>(used.size()) ? used[k].first : cp("Заголовок ") + std::to_string(k + 1);
        t.Sizes[k] = k < static_cast<int>(used.size()) ? used[k].second : "20";
        t.Used[k] = k < static_cast<int>(used.size());
    }
    auto s = FileStream::create(QFile::encodeName(path).toStdString());
    QtbFile::create(s, t.header());
}

// The descriptor as the dialog writes it: lead, title filled to 30, size filled to 4.
std::string descriptor(const char* lead, const std::string& title, const std::string& size)
{
    // The lead has 4 characters, so a descriptor is 4 + 30 + 4 = 38 bytes. The tests rely on this
    // width: field n starts at byte 3 + (n - 1) * 38 of the file. The title must already be in
    // Windows-1251, where a Cyrillic letter takes one byte; UTF-8 would break the width.
    return lead + fitWidth(title, 30) + fitWidth(size, 4);
}

// Data rows count from 1 and model rows from 0, because the column headings are not a model row.
// The position comes from visualRect, which is in viewport coordinates, so the events go to the
// viewport and not to the grid itself.
void doubleClickRow(StringGrid* grid, int dataRow)
{
    const QModelIndex index = grid->model()->index(dataRow - 1, 0);
    const QPoint at = grid->visualRect(index).center();
    // Qt's item views treat a double click on an index that was not pressed before as a plain
    // press, so an ordinary click on the same spot has to come first.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// Clicks a check box on its indicator, as a user does.
void tick(QCheckBox* box)
{
    // Without a position QTest clicks the centre of the widget, which in a wide check box can lie
    // beyond the indicator and its label, where a click does not toggle it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Columns are 0 for the title, 1 for the size and 2 for the mark of the picked key. An invalid
// index also reads as an empty string, so an empty result does not prove that the row exists;
// check rowCount beside it.
QString cell(StringGrid* grid, int dataRow, int column)
{
    return grid->model()->index(dataRow - 1, column).data().toString();
}
} // namespace

// QObject has to stay the first base class, as moc requires. ProgramWindows is inherited
// privately, which keeps its members out of the test's public interface.
class StructureDialogTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function and cleanup after it, so tests do not share
    // windows. A failed start fails init, and the test body is then not run.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    // Opens the dialog twice. The first pass checks the initial state and then disturbs it, and
    // the second checks that nothing of that survived.
    void yesResetsEveryControlAndShowsTheDialog()
    {
        // QVERIFY and QCOMPARE leave by a plain return, so a failure in here ends the lambda and
        // not the test function around it. The lambda must therefore return void, and the code
        // after viaYes may still run.
        QVERIFY(viaYes([&](QWidget* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Создание файла  "));
            for (int n = 1; n <= 8; ++n) {
                // Control names follow from the field number: field n has GroupBox(n + 2), its
                // title in MaskEdit(2n - 1) and its size in MaskEdit(2n). Field 8 thus has
                // GroupBox10, MaskEdit15 and MaskEdit16.
                auto* frame = control<QGroupBox>(d, qPrintable(QStringLiteral("GroupBox%1").arg(n + 2)));
                QCOMPARE(frame->title(), QStringLiteral("Поле №%1").arg(n));
                QLineEdit* title = lineEdit(d, qPrintable(QStringLiteral("MaskEdit%1").arg(2 * n - 1)));
                QLineEdit* size = lineEdit(d, qPrintable(QStringLiteral("MaskEdit%1").arg(2 * n)));
                QCOMPARE(title->text(), QStringLiteral("Заголовок %1").arg(n));
                QCOMPARE(size->text(), QStringLiteral("20"));
                QCOMPARE(title->maxLength(), 30);
                // Sizes of fields 1 to 5 take two characters and those of fields 6 to 8 take four,
                // which is why later tests can enter 9999 for field 7 but not for field 1.
                QCOMPARE(size->maxLength(), n <= 5 ? 2 : 4);
                QCOMPARE(title->isEnabled(), n == 1);
                QCOMPARE(size->isEnabled(), n == 1);
                // Field 1 has no switch of its own and starts enabled. CheckBox1 belongs to the
                // parent link, so the field switches run from CheckBox2 to CheckBox8.
                if (n > 1)
                    QVERIFY(!control<QCheckBox>(d, qPrintable(QStringLiteral("CheckBox%1").arg(n)))->isChecked());
            }
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QString());
            QVERIFY(!control<QCheckBox>(d, "CheckBox1")->isChecked());
            QVERIFY(lineEdit(d, "Edit2")->isReadOnly());
            QCOMPARE(control<StringGrid>(d, "StringGrid1")->model()->rowCount(), 1);

            // Fill in, tick, link a parent and pick its key; the next "Да" undoes all of it.
            writeEmptyTable(dir + "/parent.qtb", {{cp("Код"), "6"}});
            lineEdit(d, "Edit1")->setText("x");
            lineEdit(d, "MaskEdit3")->setText("changed");
            control<QCheckBox>(d, "CheckBox6")->setChecked(true);
            // Ticking the box asks for the parent file at once, so the answer has to be waiting
            // before setChecked is called.
            OpenDialog::setNextFileName(dir + "/parent.qtb");
            control<QCheckBox>(d, "CheckBox1")->setChecked(true);
            doubleClickRow(control<StringGrid>(d, "StringGrid1"), 1);
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QStringLiteral("V"));
        }));
        QVERIFY(viaYes([&](QWidget* d) {
            QCOMPARE(lineEdit(d, "Edit1")->text(), QString());
            QCOMPARE(lineEdit(d, "MaskEdit1")->text(), QStringLiteral("Заголовок 1"));
            QCOMPARE(lineEdit(d, "MaskEdit2")->text(), QStringLiteral("20"));
            // A picked key puts a four-character size such as "6   " into this box, past its
            // normal limit of two, so the limit has to be checked as well as the text.
            QCOMPARE(lineEdit(d, "MaskEdit2")->maxLength(), 2);
            QCOMPARE(lineEdit(d, "MaskEdit3")->text(), QStringLiteral("Заголовок 2"));
            QVERIFY(!control<QCheckBox>(d, "CheckBox6")->isChecked());
            QVERIFY(!lineEdit(d, "MaskEdit11")->isEnabled());
            QVERIFY(!control<QCheckBox>(d, "CheckBox1")->isChecked());
            QCOMPARE(lineEdit(d, "Edit2")->text(), QString());
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QString());
            auto* grid = control<StringGrid>(d, "StringGrid1");
            QCOMPARE(grid->model()->rowCount(), 1);
            QCOMPARE(cell(grid, 1, 0), QString());
            QCOMPARE(cell(grid, 1, 2), QString());
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // Checks that a field's boxes follow its switch whether code or a mouse click changes it, and
    // that typing stops at the length limits.
    void switchesFollowProgramChangesAndEditsLimitTyping()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            auto* box = control<QCheckBox>(d, "CheckBox7");
            box->setChecked(true); // from program code: the handler still runs
            QVERIFY(lineEdit(d, "MaskEdit13")->isEnabled());
            QVERIFY(lineEdit(d, "MaskEdit14")->isEnabled());
            tick(box);
            QVERIFY(!lineEdit(d, "MaskEdit13")->isEnabled());
            QVERIFY(!lineEdit(d, "MaskEdit14")->isEnabled());

            const std::pair<const char*, QString> typed[] = {
                {"MaskEdit2", "12"}, {"MaskEdit10", "12"}, {"MaskEdit12", "1234"}, {"MaskEdit16", "1234"}};
            for (const auto& [name, expected] : typed) {
                QLineEdit* e = lineEdit(d, name);
                // Qt gives no keyboard input to a disabled widget, and fields 5, 6 and 8 are still
                // switched off here. Enabling the box directly lets the limit be tested without
                // ticking the field.
                e->setEnabled(true);
                e->clear();
                QTest::keyClicks(e, "123456");
                QCOMPARE(e->text(), expected);
            }
            QLineEdit* title = lineEdit(d, "MaskEdit1");
            title->clear();
            QTest::keyClicks(title, QString(40, QLatin1Char('a')));
            QCOMPARE(title->text().size(), 30);
        }));
    }

    // Walks one open dialog through a chain of refusals and ends with a success. The state
    // accumulates: a step mends what the previous one broke and breaks something else, so steps
    // cannot be reordered or removed on their own.
    void refusalsComeInOrderAndWriteNothing()
    {
        // The known content shows later that the refusal for an existing name left the file as it
        // was.
        writeFile(dir + "/exists.qtb", "keep");
        QVERIFY(viaYes([&](QWidget* d) {
            auto create = [&] { QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton); };
            struct Step {
                std::function<void()> change;
                QString expected;
            };
            const std::vector<Step> steps = {
                {[&] { lineEdit(d, "Edit1")->setText("   "); }, "Не задано имя файла!"},
                {[&] { lineEdit(d, "Edit1")->setText("exists"); }, "Файл " + dir + "/exists.qtb уже существует!"},
                {[&] {
                     lineEdit(d, "Edit1")->setText("new");
                     lineEdit(d, "MaskEdit1")->setText("  ");
                 },
                 "Заголовок поля 1 не задан!"},
                {[&] {
                     lineEdit(d, "MaskEdit1")->setText(QStringLiteral("Имя"));
                     lineEdit(d, "MaskEdit2")->setText("0");
                 },
                 "Длина поля 1 не задана или больше 70!"},
                {[&] { lineEdit(d, "MaskEdit2")->setText(" 0"); }, "Длина поля 1 не задана или больше 70!"},
                {[&] { lineEdit(d, "MaskEdit2")->setText("71"); }, "Длина поля 1 не задана или больше 70!"},
                {[&] { lineEdit(d, "MaskEdit2")->setText("00"); }, "Длина поля 1 не задана или больше 70!"},
                {[&] { lineEdit(d, "MaskEdit2")->setText("7x"); }, "Длина поля 1 («7x») не является целым числом."},
                {[&] {
                     // 70 is the largest length accepted for field 1, after 71 was refused. Field
                     // 3 is then given a blank title and a zero length while its switch is off,
                     // and the message expected is about field 6.
                     lineEdit(d, "MaskEdit2")->setText("70");
                     // Unticked: never examined.
                     lineEdit(d, "MaskEdit5")->setText("");
                     lineEdit(d, "MaskEdit6")->setText("0");
                     control<QCheckBox>(d, "CheckBox6")->setChecked(true);
                     lineEdit(d, "MaskEdit11")->setText(" ");
                 },
                 "Заголовок поля 6 не задан!"},
                {[&] {
                     lineEdit(d, "MaskEdit11")->setText("Six");
                     lineEdit(d, "MaskEdit12")->setText("0");
                 },
                 "Длина поля 6 не задана!"},
                {[&] { lineEdit(d, "MaskEdit12")->setText("-4"); }, "Длина поля 6 не задана!"},
                {[&] {
                     lineEdit(d, "MaskEdit12")->setText("10");
                     control<QCheckBox>(d, "CheckBox7")->setChecked(true);
                     lineEdit(d, "MaskEdit13")->setText("");
                 },
                 "Заголовок поля 7 не задан!"},
                {[&] {
                     lineEdit(d, "MaskEdit13")->setText("Seven");
                     lineEdit(d, "MaskEdit14")->setText("");
                 },
                 "Длина поля 7 не задана!"},
                {[&] {
                     // Two things are wrong at once here: field 7 makes the record too long and
                     // field 8 has no length. The message names field 8, so the single lengths are
                     // checked before their sum. With field 8 set to 1 the lengths are 70 + 10 +
                     // 9999 + 1 = 10080, and the reported 10095 includes 15 bytes more.
                     lineEdit(d, "MaskEdit14")->setText("9999");
                     control<QCheckBox>(d, "CheckBox8")->setChecked(true);
                     lineEdit(d, "MaskEdit16")->setText("0");
                 },
                 "Длина поля 8 не задана!"},
                {[&] { lineEdit(d, "MaskEdit16")->setText("1"); },
                 "Запись такой таблицы заняла бы 10095 байт, а допустимо не больше 1024: уменьшите длины полей!"},
                {[&] {
                     // Brings the lengths down to 70 + 10 + 5 + 1 = 86, far below the limit of
                     // 1024, so that the folder sign in the name is the one fault left.
                     lineEdit(d, "MaskEdit14")->setText("5");
                     lineEdit(d, "Edit1")->setText("sub/new");
                 },
                 "Имя файла задаётся без папки: знак «/» в нём недопустим!"},
                {[&] {
                     lineEdit(d, "Edit1")->setText("new");
                     lineEdit(d, "MaskEdit13")->setText(QStringLiteral("Цена ✓"));
                 },
                 "Заголовок поля 7 содержит знак «✓», которого нет в кодировке Windows-1251!"},
                {[&] {
                     lineEdit(d, "MaskEdit13")->setText("Seven");
                     lineEdit(d, "Edit1")->setText(QStringLiteral("новая ✓"));
                 },
                 "Имя файла содержит знак «✓», которого нет в кодировке Windows-1251!"},
            };
            for (const Step& step : steps) {
                step.change();
                create();
                // Comparing the whole list proves that a refusal shows exactly one message. Taking
                // it also empties the list for the next step.
                QCOMPARE(MessageBox::takeShown(), QStringList{step.expected});
                QVERIFY(d->isVisible());
            }
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"exists.qtb"});
            QCOMPARE(readFile(dir + "/exists.qtb"), std::string("keep"));
            QVERIFY(!fx.context().ws.MainTable.StreamOpen());

            // The bad name was the last fault, so mending it alone lets the same dialog succeed,
            // with the field values the steps have built up.
            lineEdit(d, "Edit1")->setText("new");
            create();
            QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
            QVERIFY(!d->isVisible());
        }));
        const std::string bytes = readFile(dir + "/new.qtb");
        // The header is 3 bytes of "*SN", 8 * 38 = 304 of descriptors, and 3 + 8 + 3 for "*NZ",
        // the record count and "*SE", 321 in total. A table without records has nothing after it.
        QCOMPARE(bytes.size(), std::size_t(321));
        QCOMPARE(bytes.substr(3, 38), descriptor("*PL1", cp("Имя"), "70"));
        // Field 3 is not in use, yet its blank title and its "0" are written as they stood in the
        // boxes. The last character of the lead, 0 or 1, tells whether the field is in use.
        QCOMPARE(bytes.substr(3 + 2 * 38, 38), descriptor("*PL0", "", "0"));
        QCOMPARE(bytes.substr(3 + 5 * 38, 38), descriptor("*PL1", "Six", "10"));
        QCOMPARE(bytes.substr(3 + 6 * 38, 38), descriptor("*PL1", "Seven", "5"));
        QCOMPARE(bytes.substr(3 + 7 * 38, 38), descriptor("*PL1", cp("Заголовок 8"), "1"));
    }

    // The path of the main table is set from the typed name before the name is refused. The two
    // blanks are kept, which gives "/  .qtb" at the end.
    void blankNameStillReplacesTheMainTablePath()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            lineEdit(d, "Edit1")->setText("  ");
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Не задано имя файла!"});
        QCOMPARE(QString::fromStdString(fx.context().ws.MainTable.Path), dir + "/  .qtb");
    }

    // Creates a table from the untouched defaults with field 2 switched on, and compares the whole
    // file and the state of the program afterwards.
    void fieldsOneAndTwoUnderTheDefaultsGiveTheExactHeader()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            lineEdit(d, "Edit1")->setText("sklad");
            tick(control<QCheckBox>(d, "CheckBox2"));
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
        // The padding is spelled out here and does not go through fitWidth, so this comparison
        // also holds the helper to account. A default title has 11 characters, and 19 blanks fill
        // it to 30.
        std::string expected = "*SN";
        expected += "*PL1" + cp("Заголовок 1") + std::string(19, ' ') + "20  ";
        expected += "*PL1" + cp("Заголовок 2") + std::string(19, ' ') + "20  ";
        for (int n = 3; n <= 8; ++n)
            expected += "*PL0" + cp("Заголовок ") + std::to_string(n) + std::string(19, ' ') + "20  ";
        // The record count is text filled with blanks to 8 characters.
        expected += "*NZ" + std::string("0       ") + "*SE";
        QCOMPARE(expected.size(), std::size_t(321));
        QCOMPARE(readFile(dir + "/sklad.qtb"), expected);

        Workspace& ws = fx.context().ws;
        QCOMPARE(QString::fromStdString(ws.MainTable.Path), dir + "/sklad.qtb");
        // After a success the new table stays open as the main table, and the file list already
        // shows it.
        QVERIFY(ws.MainTable.StreamOpen());
        QCOMPARE(QString::fromStdString(ws.MainTable.stream().path()), dir + "/sklad.qtb");
        QCOMPARE(control<QListWidget>(main, "FileListBox1")->findItems("sklad.qtb", Qt::MatchExactly).size(), 1);
    }

    // Blanks around the file name and before the title are kept. The size "5 " is accepted as a
    // number despite its blank and is filled to "5   " in the file.
    void titlesAndNameAreWrittenAsTyped()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            lineEdit(d, "Edit1")->setText(QStringLiteral(" склад "));
            lineEdit(d, "MaskEdit1")->setText(QStringLiteral(" Товар"));
            lineEdit(d, "MaskEdit2")->setText(QStringLiteral("5 "));
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
        const std::string bytes = readFile(dir + QStringLiteral("/ склад .qtb"));
        QCOMPARE(bytes.substr(3, 38), descriptor("*PL1", cp(" Товар"), "5 "));
    }

    // Follows a key from the parent table into the child's first field, including the folder in
    // which the child ends up.
    void keyPickedFromAParentInAnotherFolder()
    {
        QDir(dir).mkdir("parents");
        const QString parent = dir + "/parents/postavshik.qtb";
        // Fields 1, 2 and 4 in use; field 3 is not and is not listed.
        {
            NewTable t;
            const std::pair<const char*, const char*> fields[] = {
                {"Код", "6"}, {"Поставщик", "20"}, {"Не в работе", "9"}, {"Город", "15"}};
            for (int k = 0; k < 8; ++k) {
                t.Titles[k] = k < 4 ? cp(fields[k].first) : cp("Заголовок 1");
                t.Sizes[k] = k < 4 ? fields[k].second : "20";
                // The unused field sits between used ones, so grid rows and field numbers part:
                // rows 1, 2 and 3 show fields 1, 2 and 4. Row 3 must therefore show size 15 and
                // not 9.
                t.Used[k] = k < 4 && k != 2;
            }
            auto s = FileStream::create(QFile::encodeName(parent).toStdString());
            QtbFile::create(s, t.header());
        }
        QVERIFY(viaYes([&](QWidget* d) {
            auto* grid = control<StringGrid>(d, "StringGrid1");
            OpenDialog::setNextFileName(parent);
            tick(control<QCheckBox>(d, "CheckBox1"));
            QVERIFY(control<QCheckBox>(d, "CheckBox1")->isChecked());
            QCOMPARE(lineEdit(d, "Edit2")->text(), parent);
            // The parent is read through the program's main table, so it is that table which is
            // open while the dialog is still up.
            QVERIFY(fx.context().ws.MainTable.StreamOpen());
            QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Поле"));
            QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Размер"));
            QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Связь"));
            QCOMPARE(grid->columnWidth(0), 175);
            QCOMPARE(grid->columnWidth(1), 60);
            QCOMPARE(grid->columnWidth(2), 35);
            QCOMPARE(grid->model()->rowCount(), 3);
            // Cells hold the text at its full stored width, 30 for titles and 4 for sizes, and the
            // pick below copies it with the blanks into the boxes of field 1.
            QCOMPARE(cell(grid, 1, 0), QStringLiteral("Код").leftJustified(30));
            QCOMPARE(cell(grid, 2, 0), QStringLiteral("Поставщик").leftJustified(30));
            QCOMPARE(cell(grid, 3, 0), QStringLiteral("Город").leftJustified(30));
            QCOMPARE(cell(grid, 3, 1), QStringLiteral("15  "));

            doubleClickRow(grid, 3);
            doubleClickRow(grid, 2); // a second pick moves the mark
            QCOMPARE(cell(grid, 1, 2), QString());
            QCOMPARE(cell(grid, 2, 2), QStringLiteral("v"));
            QCOMPARE(cell(grid, 3, 2), QString());
            QCOMPARE(lineEdit(d, "MaskEdit1")->text(), QStringLiteral("Поставщик").leftJustified(30));
            QCOMPARE(lineEdit(d, "MaskEdit2")->text(), QStringLiteral("20  "));
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QStringLiteral("V"));

            lineEdit(d, "Edit1")->setText("zakaz");
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
        // Choosing the parent moved the current folder: the child is made beside it.
        QVERIFY(!QFile::exists(dir + "/zakaz.qtb"));
        const std::string bytes = readFile(dir + "/parents/zakaz.qtb");
        QCOMPARE(bytes.size(), std::size_t(321));
        // "*PK1" in place of "*PL1" marks field 1 as a key taken from a parent. The title box held
        // 30 characters already, so filling it again adds nothing.
        QCOMPARE(bytes.substr(3, 38), descriptor("*PK1", cp("Поставщик"), "20"));
        QCOMPARE(readFile(parent).size(), std::size_t(321));
        QCOMPARE(control<QListWidget>(main, "FileListBox1")->findItems("zakaz.qtb", Qt::MatchExactly).size(), 1);
        QCOMPARE(QString::fromStdString(fx.context().ws.MainTable.Path), dir + "/parents/zakaz.qtb");
    }

    // Unticking the parent box clears the parent's name and the grid but leaves field 1 and its
    // key mark alone, so the child is still written with "*PK1".
    void untickingKeepsThePickedKey()
    {
        writeEmptyTable(dir + "/parent.qtb", {{cp("Код"), "6"}, {cp("Имя"), "12"}});
        QVERIFY(viaYes([&](QWidget* d) {
            auto* grid = control<StringGrid>(d, "StringGrid1");
            OpenDialog::setNextFileName(dir + "/parent.qtb");
            tick(control<QCheckBox>(d, "CheckBox1"));
            doubleClickRow(grid, 1);
            tick(control<QCheckBox>(d, "CheckBox1"));
            QCOMPARE(lineEdit(d, "Edit2")->text(), QString());
            QCOMPARE(grid->model()->rowCount(), 1);
            QCOMPARE(cell(grid, 1, 0), QString());
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QStringLiteral("V"));

            // With no parent named, a pick is refused and changes nothing.
            lineEdit(d, "MaskEdit1")->setText("Typed");
            doubleClickRow(grid, 1);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Родительский файл не выбран!"});
            QCOMPARE(lineEdit(d, "MaskEdit1")->text(), QStringLiteral("Typed"));

            // The size is still the picked "6   "; only the title was typed over. The mark in
            // Label9 does not depend on the title, so typing it anew does not turn the field back
            // into an ordinary one.
            lineEdit(d, "MaskEdit1")->setText(QStringLiteral("Код"));
            lineEdit(d, "Edit1")->setText("child");
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
        QCOMPARE(readFile(dir + "/child.qtb").substr(3, 38), descriptor("*PK1", cp("Код"), "6"));
    }

    // The grid has one blank row from the start, so it can be double-clicked before a parent
    // exists. The pick must leave the title and the mark untouched.
    void pickBeforeAnyParentIsRefused()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            doubleClickRow(control<StringGrid>(d, "StringGrid1"), 1);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Родительский файл не выбран!"});
            QCOMPARE(lineEdit(d, "MaskEdit1")->text(), QStringLiteral("Заголовок 1"));
            QCOMPARE(control<QLabel>(d, "Label9")->text(), QString());
        }));
    }

    void parentThatIsNoTableOrNoneChosen()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            auto* box = control<QCheckBox>(d, "CheckBox1");
            // Cancelled before any file was ever chosen.
            OpenDialog::setNextFileName(QString());
            tick(box);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Родительский файл не выбран!"});
            QVERIFY(!box->isChecked());

            writeFile(dir + "/notes.txt", "hello, not a table");
            OpenDialog::setNextFileName(dir + "/notes.txt");
            tick(box);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Это не QTB формат!"});
            // A file of the wrong format leaves the grid with its single row, though its path is
            // still shown in Edit2.
            QCOMPARE(control<StringGrid>(d, "StringGrid1")->model()->rowCount(), 1);
            QCOMPARE(lineEdit(d, "Edit2")->text(), dir + "/notes.txt");
        }));
    }

    // A parent may hold a longer key than this dialog accepts for field 1. The pick itself goes
    // through, and the limit of 70 is applied on creation.
    void keyOfSize80IsRefused()
    {
        writeEmptyTable(dir + "/parent.qtb", {{cp("Описание"), "80"}});
        QVERIFY(viaYes([&](QWidget* d) {
            OpenDialog::setNextFileName(dir + "/parent.qtb");
            tick(control<QCheckBox>(d, "CheckBox1"));
            doubleClickRow(control<StringGrid>(d, "StringGrid1"), 1);
            QCOMPARE(lineEdit(d, "MaskEdit2")->text(), QStringLiteral("80  "));
            lineEdit(d, "Edit1")->setText("child");
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Длина поля 1 не задана или больше 70!"});

            // The picked size can be shortened but typing cannot lengthen it again.
            QLineEdit* size = lineEdit(d, "MaskEdit2");
            size->setFocus();
            // Moves the cursor to the end without selecting anything, so that each Backspace
            // removes one character. Three of them turn "80  " into "8"; of "123" only the 1 then
            // fits into two characters, giving "81".
            size->end(false);
            QTest::keyClick(size, Qt::Key_Backspace);
            QTest::keyClick(size, Qt::Key_Backspace);
            QTest::keyClick(size, Qt::Key_Backspace);
            QTest::keyClicks(size, "123");
            QCOMPARE(size->text(), QStringLiteral("81"));
        }));
        QVERIFY(!QFile::exists(dir + "/child.qtb"));
    }

    void fullDiskShowsTheErrorAndLeavesNoFile()
    {
        QVERIFY(viaYes([&](QWidget* d) {
            lineEdit(d, "Edit1")->setText("full");
            {
                // The limit of 100 is below the 321 bytes of the header, so the write has to fail
                // partway. The inner block ends the limit before the checks that follow.
                const FileSizeLimit limit(100);
                QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
            }
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().startsWith("Не удалось записать файл"), qPrintable(shown.first()));
            QVERIFY(d->isVisible());
        }));
        QVERIFY(!QFile::exists(dir + "/full.qtb"));
        // A failed write must be undone fully: no partial file, no open main table and no entry in
        // the file list.
        QVERIFY(!fx.context().ws.MainTable.StreamOpen());
        QVERIFY(control<QListWidget>(main, "FileListBox1")->findItems("full.qtb", Qt::MatchExactly).isEmpty());
    }

    // Tries both ways of leaving the dialog without creating a table, opening it anew for each.
    void returnAndTheBottomFrameCloseWithoutWriting()
    {
        for (const char* how : {"BitBtn1", "GroupBox13"}) {
            QVERIFY(viaYes([&](QWidget* d) {
                lineEdit(d, "Edit1")->setText("nothing");
                // Wrapping the name in QByteArray compares the characters; a bare == between two
                // char pointers would compare addresses.
                if (QByteArray(how) == "BitBtn1") {
                    QTest::mouseClick(control<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
                } else {
                    // Something was typed: the frame asks before it closes.
                    MessageBox::setNextAnswer(true);
                    QTest::mouseClick(control<QGroupBox>(d, "GroupBox13"), Qt::LeftButton, {}, QPoint(300, 40));
                }
                QVERIFY2(!d->isVisible(), how);
            }));
        }
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
        // Covers both rounds: the single question comes from the frame, so the button closed the
        // dialog without asking even though a name had been typed.
        QCOMPARE(MessageBox::takeShown(), QStringList{"Закрыть без сохранения?"});
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included at the
// end, after the class is complete.
MORVANE_GUI_TEST_MAIN(StructureDialogTest)
#include "structure_dialog_test.moc"
