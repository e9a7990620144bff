/*
 * Drives the conversion form through the main window's menu and checks how a table with six field
 * descriptors becomes one with eight. In the conversion tests viaMenu opens the form, take picks
 * the source, run starts the work, and the messages shown are then collected and compared. The
 * result goes to the process's current folder, which both choosing a source and changing the main
 * window's folder can move, so the order of those calls decides where a test must look.
 */
#include "DataViewDriver.h"
#include "ProgramWindows.h"
#include "GuiTest.h"
#include "NewTable.h"
#include "QtbFile.h"
#include "MainWindow.h"
#include "Text.h"
#include "SixToEightDialog.h"
#include "FileSizeLimit.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;

namespace {
// One text answers both a wrong field count and a foreign or cut file, so a match does not tell
// which check refused the source.
const QString Refused = QStringLiteral("Эта структура имеет больше 6-ти полей или не QTB формат!");

// staryi.qtb (fields of 20, 15 and 12 bytes, records 1 to 3) with record 2 deleted.
std::string sixFieldTableWithDeletedRecord()
{
    std::string bytes = readFile(QStringLiteral(MORVANE_TEST_DATA "/staryi.qtb"));
    const int recordLength = 20 + 15 + 12 + 15;
    // The header is 3 + 6 * 38 = 231 bytes and a record 62, so this is byte 296: the fourth byte
    // of record 2, its deletion flag.
    bytes[231 + recordLength + 3] = '0';
    return bytes;
}

// Each descriptor is 4 + 30 + 4 = 38 bytes, so the pair is the 76 bytes by which a result outgrows
// its source.
std::string addedDescriptors()
{
    return "*PL0" + fitWidth(cp("Заголовок 7"), 30) + "20  " + "*PL0" + fitWidth(cp("Заголовок 8"), 30) + "20  ";
}

} // namespace

class ConversionTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test slot. The refusal test depends on the fresh
    // start: its first run expects a form with no path yet.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void formHasItsControls()
    {
        viaMenu([&](QWidget* f) {
            QCOMPARE(f->windowTitle(), QStringLiteral("Преобразование структуры"));
            QCOMPARE(control<QGroupBox>(f, "GroupBox1")->title(),
                     QStringLiteral("Преобразование структуры от 6 до 8 полей"));
            QCOMPARE(control<QLabel>(f, "Label1")->text(), QStringLiteral("Файл"));
            QVERIFY(control<QLineEdit>(f, "Edit1")->isReadOnly());
            QCOMPARE(control<QPushButton>(f, "BitBtn1")->text(), QStringLiteral("Взять"));
            QCOMPARE(control<QPushButton>(f, "BitBtn2")->text(), QStringLiteral("Выполнить"));
            QCOMPARE(control<QPushButton>(f, "BitBtn3")->text(), QStringLiteral("Возврат"));
            QTest::mouseClick(control<QPushButton>(f, "BitBtn3"), Qt::LeftButton);
            QVERIFY(!f->isVisible());
        });
    }

    void convertsASixFieldTableWithLiveAndDeletedRecords()
    {
        QDir(dir).mkdir("old");
        const std::string six = sixFieldTableWithDeletedRecord();
        writeFile(dir + "/old/sklad.qtb", six);
        QVERIFY(main->setFolder(dir + "/old"));
        QDir::setCurrent(dir); // the choice below moves it back

        viaMenu([&](QWidget* f) {
            take(f, dir + "/old/sklad.qtb");
            QCOMPARE(control<QLineEdit>(f, "Edit1")->text(), dir + "/old/sklad.qtb");
            run(f);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Преобразование выполнено. Создан файл: sklad8.qtb"});
            QVERIFY(f->isVisible());
        });
        const std::string eight = readFile(dir + "/old/sklad8.qtb");
        // The two descriptors go in at byte 231 and push the records to 307. The records are
        // compared as raw bytes, so the deleted one must be carried over with its flag, not
        // dropped.
        QCOMPARE(eight.size(), six.size() + 76);
        QCOMPARE(eight.substr(0, 231), six.substr(0, 231));
        QCOMPARE(eight.substr(231, 76), addedDescriptors());
        QCOMPARE(eight.substr(307), six.substr(231));
        QCOMPARE(readFile(dir + "/old/sklad.qtb"), six);
        QVERIFY(listedFiles(main).contains("sklad8.qtb"));
        Workspace& ws = fx.context().ws;
        // A successful run leaves both streams open, the source in MainTable and the result in
        // LinkedTable; they are closed below before the result is loaded as a main table.
        QVERIFY(ws.MainTable.StreamOpen());
        QVERIFY(ws.LinkedTable.StreamOpen());
        QCOMPARE(QString::fromStdString(ws.LinkedTable.stream().path()), dir + "/old/sklad8.qtb");

        // The result opens as a table: its header loads with the same three fields.
        ws.closeMain();
        ws.closeLinked();
        QVERIFY(fx.context().ops.loadMainHeader((dir + "/old/sklad8.qtb").toStdString()));
        // The added descriptors are not in use, so the count stays 3 and the length stays 20 + 15
        // + 12 + 15 = 62.
        QCOMPARE(ws.MainTable.FieldsInUse, 3);
        QCOMPARE(ws.MainTable.RecordLength, 62);
    }

    // The name is cut one character before the first lowercase "qtb", and "8.qtb" is appended. In
    // "myqtbdata.qtb" the match is at index 2, which leaves "m"; "SKLAD.QTB" has no match, which
    // leaves nothing.
    void newNameRule()
    {
        const std::pair<QString, QString> cases[] = {
            {"sklad.qtb", "sklad8.qtb"}, {"SKLAD.QTB", "8.qtb"}, {"myqtbdata.qtb", "m8.qtb"}};
        viaMenu([&](QWidget* f) {
            for (const auto& [source, expected] : cases) {
                QVERIFY(fx.copySample("staryi.qtb", source));
                take(f, dir + "/" + source);
                run(f);
                QCOMPARE(MessageBox::takeShown(),
                         QStringList{"Преобразование выполнено. Создан файл: " + expected});
                // The sample has 231 + 3 * 62 + 3 = 420 bytes.
                QCOMPARE(readFile(dir + "/" + expected).size(), std::size_t(420 + 76));
            }
        });
    }

    void refusesWhatIsNoSixFieldTable()
    {
        NewTable t;
        for (int k = 0; k < 8; ++k) {
            t.Titles[k] = cp("Заголовок 1");
            t.Sizes[k] = "20";
        }
        {
            // The inner scope ends the stream's life before the form reads the file.
            auto s = FileStream::create((dir + "/eight.qtb").toStdString());
            QtbFile::create(s, t.header());
        }
        writeFile(dir + "/notes.qtb", std::string(400, 'x'));
        // 240 bytes keep the whole six-field header but fall short of the 245 that an empty
        // six-field table takes.
        writeFile(dir + "/short.qtb", readFile(QStringLiteral(MORVANE_TEST_DATA "/staryi.qtb")).substr(0, 240));
        viaMenu([&](QWidget* f) {
            run(f);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Файл не выбран!"});
            QVERIFY(!fx.context().ws.MainTable.StreamOpen());
            for (const char* name : {"eight.qtb", "notes.qtb", "short.qtb"}) {
                take(f, dir + "/" + name);
                run(f);
                QCOMPARE(MessageBox::takeShown(), QStringList{Refused});
                // The source stays open as the main table's stream.
                QVERIFY(fx.context().ws.MainTable.StreamOpen());
            }
            // A table already converted is refused as well.
            QVERIFY(fx.copySample("staryi.qtb", "sklad.qtb"));
            take(f, dir + "/sklad.qtb");
            run(f);
            // Empties the collected messages, so that the next check sees the refusal alone.
            MessageBox::takeShown();
            take(f, dir + "/sklad8.qtb");
            run(f);
            QCOMPARE(MessageBox::takeShown(), QStringList{Refused});
        });
        QVERIFY(!QFile::exists(dir + "/eigh8.qtb"));
        QVERIFY(!QFile::exists(dir + "/note8.qtb"));
        QVERIFY(!QFile::exists(dir + "/shor8.qtb"));
        QVERIFY(!QFile::exists(dir + "/sklad88.qtb"));
    }

    void existingResultIsReplacedOnlyOnYes()
    {
        const std::string six = sixFieldTableWithDeletedRecord();
        writeFile(dir + "/sklad.qtb", six);
        writeFile(dir + "/sklad8.qtb", "earlier result");
        main->setFolder(dir);
        viaMenu([&](QWidget* f) {
            take(f, dir + "/sklad.qtb");
            // The answer must be set before run, because the question comes up during the click.
            MessageBox::setNextAnswer(false);
            run(f);
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{"Файл " + dir + "/sklad8.qtb уже существует. Заменить его?"});
            QCOMPARE(readFile(dir + "/sklad8.qtb"), std::string("earlier result"));
            QVERIFY(!fx.context().ws.LinkedTable.StreamOpen());

            MessageBox::setNextAnswer(true);
            run(f);
            QCOMPARE(MessageBox::takeShown(),
                     (QStringList{"Файл " + dir + "/sklad8.qtb уже существует. Заменить его?",
                                  "Преобразование выполнено. Создан файл: sklad8.qtb"}));
        });
        QCOMPARE(readFile(dir + "/sklad8.qtb"), six.substr(0, 231) + addedDescriptors() + six.substr(231));
        // The earlier file was there when the folder was listed, so replacing it must not add a
        // second row.
        QCOMPARE(listedFiles(main).count("sklad8.qtb"), 1);
    }

    // The paths differ as text, so the link has to be followed to see that both are one file. The
    // refusal comes instead of the question about replacing, since a yes there would overwrite the
    // source while it is being read.
    void aResultThatWouldBeTheSourceItselfIsRefused()
    {
        // "zapas" holds no "qtb", so its result is "8.qtb": the very file it links to.
        const std::string six = sixFieldTableWithDeletedRecord();
        writeFile(dir + "/8.qtb", six);
        QVERIFY(QFile::link(dir + "/8.qtb", dir + "/zapas"));
        main->setFolder(dir);
        viaMenu([&](QWidget* f) {
            take(f, dir + "/zapas");
            run(f);
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{"Файл " + dir + "/8.qtb — это сам исходный файл: преобразование невозможно!"});
        });
        QCOMPARE(readFile(dir + "/8.qtb"), six);
    }

    // The source path comes from Edit1, but the result is written to the current folder, here "b".
    // Although "b" is also the folder listed, no row is added, because the source lies in "a".
    void fileListFollowsTheSourcesFolderOnly()
    {
        QDir(dir).mkdir("a");
        QDir(dir).mkdir("b");
        QVERIFY(fx.copySample("staryi.qtb", "a/sklad.qtb"));
        main->setFolder(dir + "/a");
        viaMenu([&](QWidget* f) { take(f, dir + "/a/sklad.qtb"); });
        // Reopened after the folder list moved: the form kept its path; the new
        // file goes to the current folder, which the list does not show as the source's.
        QVERIFY(main->setFolder(dir + "/b"));
        viaMenu([&](QWidget* f) {
            QCOMPARE(control<QLineEdit>(f, "Edit1")->text(), dir + "/a/sklad.qtb");
            run(f);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Преобразование выполнено. Создан файл: sklad8.qtb"});
        });
        QVERIFY(QFile::exists(dir + "/b/sklad8.qtb"));
        QVERIFY(!listedFiles(main).contains("sklad8.qtb"));
    }

    void fullDiskShowsTheErrorAndLeavesNoHalfWrittenFile()
    {
        const std::string six = sixFieldTableWithDeletedRecord();
        writeFile(dir + "/sklad.qtb", six);
        main->setFolder(dir);
        viaMenu([&](QWidget* f) {
            take(f, dir + "/sklad.qtb");
            {
                // The full result would take 496 bytes; 350 lies past its 307-byte header, so
                // writing breaks off among the records. The limit is lifted at the end of this
                // block, before the checks.
                const FileSizeLimit limit(350);
                run(f);
            }
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().startsWith("Не удалось записать файл"), qPrintable(shown.first()));
        });
        QVERIFY(!QFile::exists(dir + "/sklad8.qtb"));
        QVERIFY(!listedFiles(main).contains("sklad8.qtb"));
        QCOMPARE(readFile(dir + "/sklad.qtb"), six);
        QVERIFY(!fx.context().ws.LinkedTable.StreamOpen());
    }

private:
    // Chooses the menu item "Структура от 6 к 8" and runs `body` on the form it shows.
    void viaMenu(std::function<void(QWidget*)> body)
    {
        // A failed QCOMPARE or QVERIFY returns only from the function or lambda it stands in. If
        // the wrong window appears, body is skipped and this flag stays false, which makes the
        // check after the trigger fail.
        bool ran = false;
        whenModal([&](QWidget* w) {
            QCOMPARE(w, static_cast<QWidget*>(fx.context().sixToEightDialog));
            body(w);
            ran = true;
        });
        // The handler must be registered before this call, as the form is expected to have been
        // shown and handled by the time it returns.
        main->findChild<QAction*>("N681")->trigger();
        QVERIFY(ran);
    }
    // The file name is queued first because the click itself asks for it.
    void take(QWidget* f, const QString& path)
    {
        OpenDialog::setNextFileName(path);
        QTest::mouseClick(control<QPushButton>(f, "BitBtn1"), Qt::LeftButton);
    }
    void run(QWidget* f) { QTest::mouseClick(control<QPushButton>(f, "BitBtn2"), Qt::LeftButton); }

};

MORVANE_GUI_TEST_MAIN(ConversionTest)
#include "conversion_test.moc"
