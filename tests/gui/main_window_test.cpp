/*
 * Drives the main window by mouse and keyboard and checks its two modes, its file list, and the
 * opening, creating and deleting of tables. A pick in the list puts the file's name into the
 * workspace's MainTable.Path, and the open and delete buttons act on that path, not on the
 * highlighted item. Picked names are relative, so they depend on setFolder(), which also changes
 * the process's current directory. Questions and messages are collected by MessageBox: an answer
 * is set before the click that asks, and takeShown() returns the texts and empties the list for
 * the next check.
 */
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "GuiTest.h"
#include "StringGrid.h"
#include "TableFile.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "TableFile.h"
#include "SixToEightDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

class MainWindowTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void startsInCreateModeWithAllFormsMade()
    {
        QCOMPARE(main->windowTitle(), QStringLiteral("Главное окно"));
        QVERIFY(control<QRadioButton>(main, "RadioButton1")->isChecked());
        // In create mode only the create button, BitBtn3, can be pressed; open (BitBtn1) and
        // delete (BitBtn2) wait for the other radio button.
        QVERIFY(!control<QPushButton>(main, "BitBtn1")->isEnabled());
        QVERIFY(!control<QPushButton>(main, "BitBtn2")->isEnabled());
        QVERIFY(control<QPushButton>(main, "BitBtn3")->isEnabled());
        // The size is taken from the central widget, so the menu bar's height, which varies with
        // the style, doesn't count.
        QCOMPARE(main->centralWidget()->size(), QSize(418, 348));
        AppContext& c = fx.context();
        QCOMPARE(static_cast<QWidget*>(c.newTableDialog)->windowTitle(), QStringLiteral("Создание файла  "));
        QCOMPARE(static_cast<QWidget*>(c.dataView)->windowTitle(), QStringLiteral("Отображение данных"));
        QCOMPARE(static_cast<QWidget*>(c.recordEditor)->windowTitle(), QStringLiteral("Редактирование данных"));
        QCOMPARE(static_cast<QWidget*>(c.sixToEightDialog)->windowTitle(), QStringLiteral("Преобразование структуры"));
        QCOMPARE(c.ws.MainTable.Titles[8], cp("№ записи"));
        QVERIFY(!c.ws.MainTable.StreamOpen());
        QVERIFY(!c.ws.LinkedTable.StreamOpen());
        const QStringList menu = [&] {
            QStringList t;
            for (QAction* a : main->menuBar()->actions())
                t << a->text();
            return t;
        }();
        QCOMPARE(menu, (QStringList{"Поддержка", "Недавние", "Справка", "Выход"}));
    }

    // Qt's own texts, in the file dialog and on standard buttons, are Russian
    // once the program has started.
    void qtsOwnDialogsSpeakRussian()
    {
        // Ё and ё lie outside the ranges А-Я and а-я in Unicode, so they are listed on their own.
        const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
        QFileDialog files(main);
        // The labels looked up below by object name exist only in Qt's own dialog; a native one
        // would have no such child widgets.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setFileMode(QFileDialog::ExistingFile);
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            const QString text = control<QLabel>(&files, name)->text();
            QVERIFY2(text.contains(cyrillic), qPrintable(text));
        }
        const QString open = control<QDialogButtonBox>(&files, "buttonBox")->button(QDialogButtonBox::Open)->text();
        QVERIFY2(open.contains(cyrillic), qPrintable(open));
        // Qt's Russian keeps "OK" as it is; "Cancel" is translated.
        QMessageBox box(QMessageBox::NoIcon, {}, {}, QMessageBox::Ok | QMessageBox::Cancel, main);
        const QString cancel = box.button(QMessageBox::Cancel)->text();
        QVERIFY2(cancel.contains(cyrillic), qPrintable(cancel));
    }

    void modeSwitchSwapsTheButtons()
    {
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        QVERIFY(control<QPushButton>(main, "BitBtn1")->isEnabled());
        QVERIFY(control<QPushButton>(main, "BitBtn2")->isEnabled());
        QVERIFY(!control<QPushButton>(main, "BitBtn3")->isEnabled());
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton1"), Qt::LeftButton);
        QVERIFY(!control<QPushButton>(main, "BitBtn1")->isEnabled());
        QVERIFY(control<QPushButton>(main, "BitBtn3")->isEnabled());
    }

    void fileListShowsOnlyTablesOfTheChosenFolder()
    {
        QDir(fx.path()).mkdir("sub");
        // The contents are no table, so the list has to go by the file's name alone. b.qtb is
        // written before a.qtb so that the sorted order below isn't just the order of creation.
        writeFile(fx.filePath("sub/b.qtb"), "x");
        writeFile(fx.filePath("sub/a.qtb"), "x");
        writeFile(fx.filePath("sub/notes.txt"), "x");
        QDir(fx.path()).mkdir("sub/inner");
        QVERIFY(main->setFolder(fx.filePath("sub")));
        // The current directory is reported with symbolic links resolved, and the temporary folder
        // may be reached through one, hence the canonical path.
        QCOMPARE(QDir::currentPath(), QDir(fx.filePath("sub")).canonicalPath());
        QCOMPARE(listedFiles(main), (QStringList{"a.qtb", "b.qtb"}));
    }

    // Only the user picks a table in the file list: a mouse click on any
    // item, the highlighted one too, or a keyboard move. What the program
    // does to the list (refilling it, adding a created name) picks nothing.
    void fileListPicksOnClicksAndKeysOnly()
    {
        // These files have to be real tables, because one of them is opened in the data view
        // further down.
        const std::string table = tablefile::bytes(tablefile::header({field("Kod", 6)}), {{"1"}});
        QVERIFY(QDir(fx.path()).mkpath("picks"));
        const QString folder = fx.filePath("picks");
        for (const char* name : {"a.qtb", "sklad.qtb", "z.qtb"})
            writeFile(folder + "/" + name, table);
        QVERIFY(main->setFolder(folder));
        // A reference, so each comparison below reads the path as it stands after the latest click
        // or key.
        std::string& path = fx.context().ws.MainTable.Path;
        auto* files = control<QListWidget>(main, "FileListBox1");
        auto* work = control<QRadioButton>(main, "RadioButton2");

        QTest::mouseClick(work, Qt::LeftButton);
        QVERIFY(pickFile(main, "sklad.qtb"));
        QCOMPARE(path, std::string("sklad.qtb"));
        // A new table becomes the main table; sklad.qtb stays highlighted.
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton1"), Qt::LeftButton);
        onModalFrom(main, [&] { QTest::mouseClick(control<QPushButton>(main, "BitBtn3"), Qt::LeftButton); },
                    [](QWidget* d) {
                        control<QLineEdit>(d, "Edit1")->setText("novaya");
                        QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
                    });
        QCOMPARE(MessageBox::takeShown(), QStringList{"Структура создана!"});
        // A created table is stored with its full path and the extension added, while a pick
        // stores the bare name.
        QCOMPARE(QString::fromStdString(path), QDir::current().filePath("novaya.qtb"));
        // The highlight and the main table now differ on purpose. Clicking the item that is
        // already current changes no current item, so a pick that relied on that change alone
        // would leave novaya.qtb as the main table.
        QCOMPARE(files->currentItem()->text(), QStringLiteral("sklad.qtb"));

        // A click on the highlighted item picks it again, and "Открыть" opens it.
        QTest::mouseClick(work, Qt::LeftButton);
        QVERIFY(pickFile(main, "sklad.qtb"));
        QCOMPARE(path, std::string("sklad.qtb"));
        QString caption;
        QVERIFY(clickIntoModal(control<QPushButton>(main, "BitBtn1"), fx.context().dataView, [&] {
            caption = control<QLabel>(fx.context().dataView, "Label1")->text();
        }));
        // The path holds only "sklad.qtb", yet the caption shows it completed with the current
        // directory.
        QCOMPARE(caption, QStringLiteral("Файл ") + QDir::current().filePath("sklad.qtb"));

        QTest::keyClick(files, Qt::Key_Down);
        QCOMPARE(path, std::string("z.qtb"));
        QTest::keyClick(files, Qt::Key_Home);
        QCOMPARE(path, std::string("a.qtb"));
        // Refilling the list and adding a name are the program's doing.
        main->setFolder(folder);
        main->addFileName("new.qtb");
        // The refill and the added name both touch the list after a.qtb was picked by key; had
        // either counted as a pick, the path or the messages would show it.
        QCOMPARE(path, std::string("a.qtb"));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // After "Удалить" the deleted table is still the picked one: no other
    // item looks picked, and "Открыть" fails on the deleted file.
    void deletedTableStaysPickedAndNoOtherLooksPicked()
    {
        QVERIFY(QDir(fx.path()).mkpath("deleted"));
        const QString folder = fx.filePath("deleted");
        for (const char* name : {"a.qtb", "b.qtb", "c.qtb"})
            writeFile(folder + "/" + name, tablefile::bytes(tablefile::header({field("Kod", 6)}), {}));
        QVERIFY(main->setFolder(folder));
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        auto* files = control<QListWidget>(main, "FileListBox1");
        QVERIFY(pickFile(main, "b.qtb"));

        MessageBox::setNextAnswer(true);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(), QStringList{"Вы уверены, что надо удалить b.qtb ?"});
        QVERIFY(!QFile::exists(folder + "/b.qtb"));
        QCOMPARE(files->count(), 2);
        // When the current row is removed, a Qt item view moves on to a neighbour by itself. That
        // would highlight a.qtb or c.qtb while the path still says b.qtb, so neither a selection
        // nor a current item may remain.
        QVERIFY(files->selectedItems().isEmpty());
        QCOMPARE(files->currentItem(), nullptr);
        QCOMPARE(fx.context().ws.MainTable.Path, std::string("b.qtb"));

        // clickIntoModal() returns false here because the data view must not open; the single
        // message naming the file takes its place.
        QVERIFY(!clickIntoModal(control<QPushButton>(main, "BitBtn1"), fx.context().dataView, [] {}));
        const QStringList shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains("b.qtb"), qPrintable(shown[0]));
    }

    // Tables copied from Windows carry names in Windows-1251 bytes, which are
    // no UTF-8: they are listed by decoding them as Windows-1251, and opened
    // and deleted by their bytes.
    void tablesNamedInWindows1251AreListedAndOpenedByTheirBytes()
    {
        QVERIFY(QDir(fx.path()).mkdir("w1251"));
        // The folder is turned into bytes and the name appended as raw bytes, since a QString
        // would not carry a name that is no UTF-8 through to the file system unchanged.
        const std::string folder = QFile::encodeName(fx.filePath("w1251")).toStdString();
        const std::string name = "\xD1\xEA\xEB\xE0\xE4.qtb"; // "Склад.qtb"
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the folder is listed.
        std::ofstream(folder + "/" + name, std::ios::binary)
            << tablefile::bytes(tablefile::header({tablefile::field("A", 10)}), {{"x"}, {"y"}});
        writeFile(fx.filePath("w1251/b.qtb"), "x");
        QVERIFY(main->setFolder(fx.filePath("w1251")));
        QCOMPARE(listedFiles(main), (QStringList{"b.qtb", "Склад.qtb"}));

        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        QVERIFY(pickFile(main, QStringLiteral("Склад.qtb")));
        // The list shows decoded text, but the path keeps the name's original bytes; encoding the
        // shown text as UTF-8 would name a different file.
        QCOMPARE(fx.context().ws.MainTable.Path, name);
        // Set inside the body, so the check after the call proves that the window opened and the
        // comparisons in it ran.
        bool shown = false;
        onModalFrom(nullptr, [&] { QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton); },
                    [&](QWidget* view) {
                        shown = true;
                        // The caption names the file as decoded from Windows-1251.
                        QVERIFY(control<QLabel>(view, "Label1")->text().endsWith(QStringLiteral("/w1251/Склад.qtb")));
                        QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
                        QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid1")),
                                 (QStringList{"x|1", "y|2"}));
                    });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());

        QVERIFY(pickFile(main, QStringLiteral("Склад.qtb")));
        MessageBox::setNextAnswer(true);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn2"), Qt::LeftButton);
        // Takes the delete question off the list unread; its wording is checked in other slots.
        MessageBox::takeShown();
        // Looks the file up by its bytes once more, as it was written.
        QVERIFY(!std::ifstream(folder + "/" + name).good());
        QCOMPARE(listedFiles(main), QStringList{"b.qtb"});
    }

    void deleteAsksAndOnlyYesDeletes()
    {
        writeFile(fx.filePath("gone.qtb"), "x");
        main->setFolder(fx.path());
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        auto* files = control<QListWidget>(main, "FileListBox1");
        QVERIFY(pickFile(main, "gone.qtb"));
        AppContext& c = fx.context();
        // Opens the main table's stream on the very file to be deleted. The stream is closed even
        // when the answer is no, which the check after the first click shows.
        c.ws.openStream(Workspace::Slot::Main, fx.filePath("gone.qtb").toStdString());

        MessageBox::setNextAnswer(false);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(), QStringList{"Вы уверены, что надо удалить gone.qtb ?"});
        QVERIFY(QFile::exists(fx.filePath("gone.qtb")));
        QCOMPARE(files->count(), 1);
        QVERIFY(!c.ws.MainTable.StreamOpen());

        MessageBox::setNextAnswer(true);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn2"), Qt::LeftButton);
        // Only the number of questions matters here, as the same text was compared in the refusal
        // above.
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QVERIFY(!QFile::exists(fx.filePath("gone.qtb")));
        QCOMPARE(files->count(), 0);
    }

    void openWithoutAFileIsRefused()
    {
        // Nothing has been picked since init(), so the open button is enabled but has no file to
        // work on.
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(), QStringList{"Не выбран файл!"});
    }

    void driveThatIsNotReadyKeepsTheFolder()
    {
        auto* drives = control<QComboBox>(main, "DriveComboBox1");
        QVERIFY(drives->count() >= 1);
        const QString before = QDir::currentPath();
        drives->addItem(QStringLiteral("/no-such-volume"));
        drives->setCurrentIndex(drives->count() - 1);
        // An index set by the program is not a user's choice in the combo box, so the handler is
        // called directly. Exactly one message is expected, and the current directory must stay as
        // it was.
        main->onDriveChosen();
        QCOMPARE(MessageBox::takeShown(), QStringList{"Устройство не готово!"});
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(MainWindow::IsDriveReady(QStringLiteral("/")));
        // Asking whether a drive is ready must not leave the process in that drive's folder, since
        // relative table names depend on the current directory.
        QCOMPARE(QDir::currentPath(), before);
    }

    void helpOpensTheProductPageAndExitClosesStreams()
    {
        main->findChild<QAction*>("N5")->trigger();
        QCOMPARE(Desktop::takeOpened().size(), 1);
        writeFile(fx.filePath("t.qtb"), "x");
        AppContext& c = fx.context();
        // Uses the linked table's slot, so the exit has to close more than the main table's
        // stream.
        c.ws.openStream(Workspace::Slot::Linked, fx.filePath("t.qtb").toStdString());
        main->findChild<QAction*>("N2")->trigger();
        QVERIFY(!main->isVisible());
        QVERIFY(!c.ws.LinkedTable.StreamOpen());
    }

private:
};

MORVANE_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
