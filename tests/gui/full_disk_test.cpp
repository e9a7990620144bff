// A full disk under the real forms: a record saved in the editor (main and
// linked table, add and edit) and a conversion that replaces an earlier
// result, on a file system that runs out of room. Each shows the error, and
// the table stays a valid table with every earlier record, byte for byte.
// A file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes the writes
// come back short, as a full disk does.
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "GuiTest.h"
#include "StringGrid.h"
#include "MainWindow.h"
#include "TableFile.h"
#include "FileSizeLimit.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
const Header ParentHeader = tablefile::header({field(cp("Код"), 6), field(cp("Наименование"), 20)});
const std::string Parent =
    tablefile::bytes(ParentHeader, {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}, {"1003", cp("Клей")}}, {2});
const QStringList ParentRows{"1001|Гвозди|1", "1003|Клей|3"};
const Header ChildHeader = tablefile::header({field(cp("Код"), 6, true, "*PK"), field(cp("Количество"), 8)});
const std::string Child = tablefile::bytes(ChildHeader, {{"1001", "10"}, {"1003", "5"}, {"1001", "7"}});
const QStringList ChildRowsOf1001{"1001|10|1", "1001|7|3"};

} // namespace

class FullDiskTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    // "Добавить" and "Редакт." on the main table; the limit stops the file at
    // its size (no record fits) or before its first record (no byte of the
    // record area can be written).
    void mainSaveShowsTheErrorAndKeepsEveryRecord_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("add") << "BitBtn3" << qint64(Parent.size());
        QTest::newRow("edit") << "BitBtn4" << qint64(300);
    }
    void mainSaveShowsTheErrorAndKeepsEveryRecord()
    {
        QFETCH(QString, command);
        QFETCH(qint64, limit);
        writeFile(dir + "/tovary.qtb", Parent);
        bool ran = false;
        QVERIFY(open("tovary.qtb", [&](QWidget* view) {
            auto* grid = control<StringGrid>(view, "StringGrid1");
            click(view, "BitBtn6");
            QCOMPARE(shownRows(grid), ParentRows);
            bool edited = false;
            onModalFrom(view, [&] { click(view, qPrintable(command)); }, [&](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit1")->setText("2001");
                control<QLineEdit>(editor, "MaskEdit2")->setText(QStringLiteral("Болты"));
                {
                    FileSizeLimit full(static_cast<rlim_t>(limit));
                    click(editor, "BitBtn1");
                }
                const QStringList shown = MessageBox::takeShown();
                QCOMPARE(shown.size(), 1);
                QVERIFY2(shown[0].startsWith("Не удалось записать файл «" + dir + "/tovary.qtb»: превышен допустимый "
                                             "размер файла"),
                         qPrintable(shown[0]));
                // The editor stays open with what was typed; nothing was written.
                QVERIFY(editor->isVisible());
                QCOMPARE(control<QLineEdit>(editor, "MaskEdit2")->text(), QStringLiteral("Болты"));
                QCOMPARE(readFile(dir + "/tovary.qtb"), Parent);

                // With room again the same save goes through.
                click(editor, "BitBtn1");
                QVERIFY(!editor->isVisible());
                edited = true;
            });
            QVERIFY(edited);
            QCOMPARE(MessageBox::takeShown(), QStringList());
            click(view, "BitBtn6");
            const QStringList expected = command == "BitBtn3"
                                             ? ParentRows + QStringList{"2001|Болты|4"}
                                             : QStringList{"2001|Болты|1", ParentRows[1]};
            QCOMPARE(shownRows(grid), expected);
            ran = true;
        }));
        QVERIFY(ran);
    }

    void linkedSaveShowsTheErrorAndKeepsEveryRecord()
    {
        writeFile(dir + "/tovary.qtb", Parent);
        writeFile(dir + "/postavki.qtb", Child);
        bool ran = false;
        QVERIFY(open("tovary.qtb", [&](QWidget* view) {
            click(view, "BitBtn6");
            take(dir + "/postavki.qtb");
            auto* linked = control<StringGrid>(view, "StringGrid2");
            QCOMPARE(shownRows(linked), ChildRowsOf1001);
            bool saved = false;
            onModalFrom(view, [&] { click(view, "BitBtn8"); }, [&](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit2")->setText("99");
                {
                    FileSizeLimit full(Child.size());
                    click(editor, "BitBtn1");
                }
                const QStringList shown = MessageBox::takeShown();
                QCOMPARE(shown.size(), 1);
                QVERIFY2(shown[0].startsWith("Не удалось записать файл «" + dir + "/postavki.qtb»"), qPrintable(shown[0]));
                QVERIFY(editor->isVisible());
                QCOMPARE(readFile(dir + "/postavki.qtb"), Child);
                click(editor, "BitBtn1");
                QVERIFY(!editor->isVisible());
                saved = true;
            });
            QVERIFY(saved);
            QCOMPARE(shownRows(linked), ChildRowsOf1001 + QStringList{"1001|99|4"});
            ran = true;
        }));
        QVERIFY(ran);
        QCOMPARE(readFile(dir + "/tovary.qtb"), Parent);
    }

    // A conversion that is to replace an earlier result (after "Да") runs out
    // of room: the earlier result stays as it was and no part of the new one
    // is left; with room the conversion replaces it.
    void conversionKeepsTheEarlierResult()
    {
        const std::string six = Parent.substr(0, 231) + Parent.substr(307);
        writeFile(dir + "/sklad.qtb", six);
        const std::string earlier = tablefile::bytes(ParentHeader, {{"1001", cp("Старое")}});
        writeFile(dir + "/sklad8.qtb", earlier);
        main->setFolder(dir);
        bool ran = false;
        onModalFrom(nullptr, [&] { main->findChild<QAction*>("N681")->trigger(); }, [&](QWidget* f) {
            OpenDialog::setNextFileName(dir + "/sklad.qtb");
            click(f, "BitBtn1");
            MessageBox::setNextAnswer(true);
            {
                FileSizeLimit full(six.size());
                click(f, "BitBtn2");
            }
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown[0], "Файл " + dir + "/sklad8.qtb уже существует. Заменить его?");
            // Named by the table's own name, not by the part it was written into.
            QCOMPARE(shown[1], "Не удалось записать файл «" + dir + "/sklad8.qtb»: превышен допустимый размер файла.");
            QCOMPARE(readFile(dir + "/sklad8.qtb"), earlier);
            QCOMPARE(readFile(dir + "/sklad.qtb"), six);
            QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{"sklad.qtb", "sklad8.qtb"}));

            MessageBox::setNextAnswer(true);
            click(f, "BitBtn2");
            QCOMPARE(MessageBox::takeShown().last(), QStringLiteral("Преобразование выполнено. Создан файл: sklad8.qtb"));
            ran = true;
        });
        QVERIFY(ran);
        QCOMPARE(readFile(dir + "/sklad8.qtb"), Parent);
    }
};

MORVANE_GUI_TEST_MAIN(FullDiskTest)
#include "full_disk_test.moc"
