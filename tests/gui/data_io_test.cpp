/*
 * Drives the program's windows as a user would and checks what goes in and out of a table:
 * copying, export to CSV, XLSX and SQLite, import, printing, and starting with a table named on
 * the command line. A test typically opens the sample table sklad.qtb in the data view, triggers
 * an action of its grid or of the main window, and works the modal dialog from a callback. It then
 * compares the messages shown, the files on disk or the cells with what is expected. Answers and
 * file names for dialogs are queued before the action that asks for them, since the modal call
 * does not return until the dialog is done.
 */
#include "Cp1251.h"
#include "DataViewDriver.h"
#include "GridCommands.h"
#include "GridPrinter.h"
#include "ValueTransposition.h"
#include "ProgramFixture.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "Settings.h"
#include "TableFile.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {

// Tab-separated text as a spreadsheet pastes it: rows of cells, quotes undone.
QList<QStringList> pasted(const QString& text)
{
    // A small state machine: a quote opens a quoted cell when nothing has been read into the cell
    // yet, and inside it tabs and line feeds are plain text. For example "a;b ""c""" gives a;b
    // "c": the first quote opens, each doubled one adds a quote, and the last closes.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would end the cell. The bounds check covers a quote that is the last character of
            // the text.
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == u'"' && cell.isEmpty()) {
            quoted = true;
        } else if (ch == u'\t') {
            row << cell;
            cell.clear();
        } else if (ch == u'\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += ch;
        }
    }
    // A row is stored when its line feed is met, so text after the last line feed is dropped. The
    // row counts compared by the copy test therefore also prove that the last copied row is
    // terminated.
    return rows;
}

// What a query on a SQLite file gives, a row a line, the columns by "|".
QStringList rowsOf(const QString& path, const char* sql)
{
    // A file that can't be opened or a query that can't be prepared gives an empty list, which
    // differs from the one-row results the tests expect, so such an error shows up as a failed
    // comparison.
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) {
                QStringList row;
                // An SQL NULL comes as a null pointer, which fromUtf8 turns into an empty string,
                // so NULL and empty text look the same in the result.
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
                rows << row.join(u'|');
            }
        // Finalizing a null statement is a harmless no-op, so this also serves the case where
        // preparing failed.
        sqlite3_finalize(s);
    }
    // Closed even when opening failed, because SQLite usually hands back a handle along with the
    // error and it has to be released.
    sqlite3_close(db);
    return rows;
}

// Runs one or more statements separated by semicolons, stopping at the first that fails; true
// means that all of them ran. Unlike rowsOf(), it opens the database for writing.
bool execute(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    const bool done = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// "Товар" 12, "Цена" 8, "Код" 6: Cyrillic, a quoted value with the
// separator, a comma decimal, a code with leading zeros; the records of
// `deleted` marked deleted.
std::string skladBytes(const std::set<int>& deleted = {})
{
    // Numbers in `deleted` count records from 1: skladBytes({2}) is the table after its second
    // record was deleted. The record stays in the bytes with its mark, which is why the whole file
    // can be compared after a deletion.
    return tablefile::bytes(tablefile::header({field(cp("Товар"), 12), field(cp("Цена"), 8), field(cp("Код"), 6)}),
                            {{cp("мыло"), "12,50", "0012"}, {"a;b \"c\"", "7", "15"}, {cp("щётка"), "-3", ""}},
                            deleted);
}

// Sorted by name and without subfolders, so two listings taken before and after an action can be
// compared directly to show that no file was added or left behind.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// QVERIFY and QCOMPARE leave just the function they stand in, so a failure inside a callback marks
// the test failed but does not stop the slot around it. A callback that never runs checks nothing
// at all, hence the flags such as `shown` and `opened` that are verified afterwards.
class DataIoTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test slot and cleanup() after it, so the slots share no
    // program state. The table has to be on disk before launch(), so that the program finds it in
    // the folder at start.
    void init()
    {
        QVERIFY(fx.prepare());
        tableBytes = skladBytes();
        writeFile(fx.filePath("sklad.qtb"), tableBytes);
        QVERIFY(fx.launch());
        // Kept as a plain pointer for the whole test; a test that restarts the program has to
        // fetch it again.
        main = fx.main();
    }
    void cleanup() { fx.stop(); }

    void eachGridOffersTheCommandsInItsContextMenu()
    {
        for (const char* name : {"StringGrid1", "StringGrid2"}) {
            // With this policy Qt builds the context menu from the widget's own actions(), so
            // checking that list checks the menu without opening it.
            auto* grid = control<StringGrid>(dataView(), name);
            QCOMPARE(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
            QStringList captions;
            // Actions whose object names start otherwise are left out, which keeps the failure
            // message down to the commands in question.
            for (QAction* a : grid->actions())
                if (a->objectName().startsWith(QStringLiteral("action")))
                    captions << a->objectName() + QLatin1Char('=') + a->text();
            for (const QString& expected : {QStringLiteral("actionCopy=Копировать"), QStringLiteral("actionExport=Экспорт…"),
                                            QStringLiteral("actionPrint=Печать…")})
                QVERIFY2(captions.contains(expected), qPrintable(captions.join(u',')));
            QCOMPARE(control<QAction>(grid, "actionCopy")->shortcut(), QKeySequence(QKeySequence::Copy));
        }
    }

    void copyPastesBackAsTheSameCells()
    {
        QVERIFY(openSklad([&] {
            auto* grid = control<StringGrid>(dataView(), "StringGrid1");
            // This press fills the grid with the records, and the tests that read record values do
            // it first. The titles are there without it, as the tests that start the program with
            // a table rely on.
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            const QStringList headers = shownHeaders(grid);
            const QStringList rows = shownRows(grid);
            QCOMPARE(rows.size(), 3);

            // Ctrl+C over a selection of rows 2 and 3.
            grid->setFocus();
            // Model indexes count from 0 with the titles left out, so rows 1 and 2 here are the
            // second and third records, rows[1] and rows[2]. Just columns 1 and 2 are selected,
            // yet whole rows are expected on the clipboard.
            grid->selectionModel()->select(
                QItemSelection(grid->model()->index(1, 1), grid->model()->index(2, 2)), QItemSelectionModel::ClearAndSelect);
            QApplication::clipboard()->clear();
            QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
            QList<QStringList> back = pasted(QApplication::clipboard()->text());
            // One line of titles and two of records.
            QCOMPARE(back.size(), 3);
            QCOMPARE(back[0], headers);
            QCOMPARE(back[1].join(u'|'), rows[1]);
            QCOMPARE(back[2].join(u'|'), rows[2]);

            // Without a selection, "Копировать" takes the current row.
            grid->clearSelection();
            clickCell(grid, 1);
            // The click both selects the row and makes it current. Clearing the selection again
            // leaves the current cell in place, which is the case wanted here.
            grid->clearSelection();
            control<QAction>(grid, "actionCopy")->trigger();
            back = pasted(QApplication::clipboard()->text());
            QCOMPARE(back.size(), 2);
            QCOMPARE(back[1].join(u'|'), rows[0]);
        }));
    }

    // A CSV export, in either encoding, imported back with the same sizes is
    // the same table byte for byte; "№ записи" is not taken as a field.
    void csvExportImportsBackAsTheSameTable()
    {
        // Type 0 is the CSV that starts with a UTF-8 byte order mark, type 1 the one without it.
        for (int type : {0, 1}) {
            const QString csv = fx.filePath(QStringLiteral("out%1.csv").arg(type));
            QVERIFY(openSklad([&] {
                QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
                // The name and the type index are queued for the next save dialog, so this has to
                // precede the trigger.
                SaveDialog::setNextFileName(csv, type);
                control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
            }));
            // takeShown() hands over the messages shown so far and empties the store. An empty
            // list here means that the export neither failed nor asked anything, and later checks
            // start clean.
            QCOMPARE(MessageBox::takeShown(), QStringList());
            const std::string written = readFile(csv);
            // rfind() with position 0 looks at the start of the string and nowhere else, so this
            // is a "starts with" test.
            QCOMPARE(written.rfind("\xEF\xBB\xBF", 0) == 0, type == 0);
            // The regional list separator of a decimal comma, and quotes where needed.
            QVERIFY(written.find("12,50;0012;1\r\n\"a;b \"\"c\"\"\";7;15;2\r\n") != std::string::npos);

            const QString name = QStringLiteral("back%1.qtb").arg(type);
            bool shown = false;
            OpenDialog::setNextFileName(csv);
            onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
                shown = true;
                QCOMPARE(w->objectName(), QStringLiteral("Import"));
                QCOMPARE(control<QLineEdit>(w, "ImportTitle1")->text(), QStringLiteral("Товар"));
                QVERIFY(control<QCheckBox>(w, "ImportTake3")->isChecked());
                QVERIFY(!control<QCheckBox>(w, "ImportTake4")->isChecked()); // "№ записи"
                // "12,50" has 5 characters, and 5 + 4 = 9.
                QCOMPARE(control<QSpinBox>(w, "ImportSize2")->value(), 9); // "12,50", the longest, and 4 to grow
                // The proposed sizes differ from those of the source table (9 against 8 for the
                // second column), so all three are set back to 12, 8 and 6; otherwise the byte
                // comparison below could not hold.
                control<QSpinBox>(w, "ImportSize1")->setValue(12);
                control<QSpinBox>(w, "ImportSize2")->setValue(8);
                control<QSpinBox>(w, "ImportSize3")->setValue(6);
                control<QLineEdit>(w, "ImportName")->setText(name);
                QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
                QVERIFY(!w->isVisible());
            });
            QVERIFY(shown);
            QCOMPARE(MessageBox::takeShown(), QStringList());
            QVERIFY(readFile(fx.filePath(name)) == tableBytes);
            // Exactly one entry: the list took up the new file without being reloaded by the test,
            // and did not list it twice.
            QCOMPARE(control<QListWidget>(main, "FileListBox1")->findItems(name, Qt::MatchExactly).size(), 1);
            // The open-file dialog does not move the folder the main window shows.
            QCOMPARE(QDir::currentPath(), QDir(fx.path()).canonicalPath());
        }
    }

    void xlsxExportOpensWithTheSameCells()
    {
        const QString xlsx = fx.filePath(QStringLiteral("out.xlsx"));
        QVERIFY(openSklad([&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            // The type chosen in the dialog gives the suffix.
            SaveDialog::setNextFileName(fx.filePath(QStringLiteral("out")), 2);
            control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        // An export never lands on a table file.
        QVERIFY(openSklad([&] {
            // Type 0 is chosen, yet the name ends in .qtb and belongs to the open table itself.
            // The export has to be refused before anything is written, which the byte comparison
            // below confirms.
            SaveDialog::setNextFileName(fx.filePath(QStringLiteral("sklad.qtb")), 0);
            control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Экспорт в файл таблицы QTB невозможен: задайте другое имя!"});
        QVERIFY(readFile(fx.filePath(QStringLiteral("sklad.qtb"))) == tableBytes);
        const QString sheet = unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        // Row 1 of the sheet holds the titles, so record n stands in row n + 1: B2 is the price of
        // the first record and B4 that of the third.
        QVERIFY2(sheet.contains(QStringLiteral("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>Товар</t></is></c>")), qPrintable(sheet));
        QVERIFY(sheet.contains(QStringLiteral("<is><t>№ записи</t></is>")));
        // "12,50" becomes the number 12.5, with a point whatever the region. Its second decimal
        // survives in the cell's style, whose format 0.00 is looked for in styles.xml below.
        QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B2\" s=\"\\d+\"><v>12.5</v></c>"))));
        // A code with leading zeros goes out as text, because as a number 0012 would come back as
        // 12.
        QVERIFY(sheet.contains(QStringLiteral("<c r=\"C2\" t=\"inlineStr\"><is><t>0012</t></is></c>")));
        // XML allows a quote inside element text both escaped and bare, so either form is
        // accepted.
        QVERIFY(sheet.contains(QStringLiteral("<is><t>a;b &quot;c&quot;</t></is>")) ||
                sheet.contains(QStringLiteral("<is><t>a;b \"c\"</t></is>")));
        QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B4\" s=\"\\d+\"><v>-3</v></c>"))));
        QVERIFY(unzipped(xlsx, QStringLiteral("xl/styles.xml")).contains(QStringLiteral("formatCode=\"0.00\"")));
    }

    void printPreviewShowsPages()
    {
        QVERIFY(openSklad([&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            int pages = 0;
            onModalFrom(dataView(),
                        [&] { control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionPrint")->trigger(); },
                        [&](QWidget* w) {
                            QCOMPARE(w->objectName(), QStringLiteral("PrintPreview"));
                            pages = control<QPrintPreviewWidget>(w, "")->pageCount();
                        });
            // Three records and their titles fit on one page. The count is taken inside the
            // callback, while the preview still exists.
            QCOMPARE(pages, 1);
        }));
        // Many rows run over pages, each with the titles and its number.
        GridData many(2);
        many.setHeader(0, "A");
        many.setHeader(1, "B");
        for (int r = 0; r < 500; ++r) {
            // No row is added for the first record: it goes into the row the new grid already has
            // after its titles.
            if (r > 0)
                many.addRow();
            const std::string n = std::to_string(r + 1);
            // The cells are views into `n`, which therefore has to live until setLastRow() has
            // been called.
            const std::string_view cells[] = {n, "x"};
            many.setLastRow(cells, 2);
        }
        QPdfWriter pdf(fx.filePath(QStringLiteral("p.pdf")));
        const int pages = GridPrinter(many, QStringLiteral("many.qtb")).print(&pdf);
        // Loose bounds on purpose, as the number of rows on a page depends on the page and the
        // font: 500 rows must take more than a few pages, but fewer than one page each.
        QVERIFY(pages > 5);
        QVERIFY(pages < 500);
        // A progress that stops keeps the pages painted before.
        QPdfWriter stopped(fx.filePath(QStringLiteral("s.pdf")));
        // The callback answers false once `done` reaches 2, and print() then reports the 2 pages
        // painted rather than an error.
        QCOMPARE(GridPrinter(many, QStringLiteral("many.qtb")).print(&stopped, [](long long done, long long) { return done < 2; }),
                 2);
    }

    void aLongPrintAsksFirst()
    {
        std::vector<std::vector<std::string>> records;
        // The loop includes its upper bound, so the table has LongPrint + 1 records, the number
        // the question has to name.
        for (long long n = 0; n <= GridCommands::LongPrint; ++n)
            records.push_back({std::to_string(n)});
        writeFile(fx.filePath("big.qtb"), tablefile::bytes(tablefile::header({field("N", 6)}), records));
        QVERIFY(openTable(main, dataView(), fx.path(), QStringLiteral("big.qtb"), [&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            // Drops whatever was shown while the records were being listed, so that the comparison
            // below sees the print question alone.
            MessageBox::takeShown();
            MessageBox::setNextAnswer(false);
            bool previewed = false;
            // The answer "No" is already queued, so no preview should open and the callback should
            // not run; `previewed` records it if it does.
            onModalFrom(dataView(),
                        [&] { control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionPrint")->trigger(); },
                        [&](QWidget*) { previewed = true; });
            QVERIFY(!previewed);
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{QStringLiteral("Для печати выбрано строк: %1, это сотни страниц. Продолжить?")
                                     .arg(GridCommands::LongPrint + 1)});
        }));
    }

    void refusedImportNamesLineAndColumnAndWritesNothing()
    {
        // Line 3, column 2 holds a control character no table item holds.
        writeFile(fx.filePath(QStringLiteral("in.csv")), "id;text\r\n1;ok\r\n2;a\x01" "b\r\n");
        const QStringList before = filesIn(fx.path());
        OpenDialog::setNextFileName(fx.filePath(QStringLiteral("in.csv")));
        bool shown = false;
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            shown = true;
            QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
            const QStringList messages = MessageBox::takeShown();
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0], QStringLiteral("Строка 3, колонка 2 («text»): управляющий символ (код 1) не может "
                                                 "храниться в таблице!"));
            // After a refusal the dialog stays open with its settings, so the user can correct
            // them and press the button again, as the next step does.
            QVERIFY(w->isVisible());
            QCOMPARE(filesIn(fx.path()), before);
            // Leaving the column out lets the rest in.
            control<QCheckBox>(w, "ImportTake2")->setChecked(false);
            QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());
        // No name was typed: the one proposed comes from the source file, in.csv giving in.qtb.
        QVERIFY(QFileInfo::exists(fx.filePath(QStringLiteral("in.qtb"))));
    }

    void theImportDialogRefusesAnUnholdableTitleNoNameAndATakenNameWritingNothing()
    {
        writeFile(fx.filePath(QStringLiteral("in.csv")), "id;text\r\n1;ok\r\n");
        writeFile(fx.filePath(QStringLiteral("taken.qtb")), "earlier");
        const QStringList before = filesIn(fx.path());
        OpenDialog::setNextFileName(fx.filePath(QStringLiteral("in.csv")));
        bool shown = false;
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            shown = true;
            // Presses the button and expects a refusal. The messages are not taken here, so those
            // of the three attempts gather and are compared below in one go, in their order.
            const auto import = [&] {
                QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
                QVERIFY(w->isVisible());
            };
            // Windows-1251 has no Greek alpha, so this title can't be stored.
            control<QLineEdit>(w, "ImportTitle2")->setText(QStringLiteral("текст α"));
            import();
            // Each attempt first mends the previous fault, so that the next refusal can be put
            // down to the new one. A name made of blanks counts as no name, and "taken" is checked
            // with .qtb added.
            control<QLineEdit>(w, "ImportTitle2")->setText(QStringLiteral("текст"));
            control<QLineEdit>(w, "ImportName")->setText(QStringLiteral("  "));
            import();
            control<QLineEdit>(w, "ImportName")->setText(QStringLiteral("taken"));
            import();
            QCOMPARE(MessageBox::takeShown(),
                     (QStringList{"Заголовок колонки 2 содержит знак «α», которого не может быть в таблице!",
                                  "Не задано имя новой таблицы!",
                                  "Файл taken.qtb уже есть в папке: задайте другое имя!"}));
            QCOMPARE(filesIn(fx.path()), before);
            QTest::mouseClick(control<QPushButton>(w, "ImportCancel"), Qt::LeftButton);
        });
        QVERIFY(shown);
        QCOMPARE(readFile(fx.filePath(QStringLiteral("taken.qtb"))), std::string("earlier"));
    }

    // A price list as spreadsheets save it: values like "Лак 3" (stored with
    // a no-break space), cells with line breaks and tabs (taken as blanks,
    // which the dialog says), and a value an export kept from running as a
    // formula.
    void importTakesEveryValueAsTyped()
    {
        writeFile(fx.filePath(QStringLiteral("price.csv")),
                  "\xEF\xBB\xBF" "Товар;Цена\r\n"
                  "Лак 3;10\r\n"
                  "сорт 1;20\r\n"
                  "\"Товар №10; сорт 1\";30\r\n"
                  "\"Краска\r\nбелая\";40\r\n"
                  "Олифа\tнатуральная;50\r\n"
                  "'=1+2;60\r\n");
        OpenDialog::setNextFileName(fx.filePath(QStringLiteral("price.csv")));
        bool shown = false;
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            shown = true;
            QCOMPARE(control<QLabel>(w, "ImportReplaced")->text(),
                     QStringLiteral("Переводы строк и табуляции внутри значений заменены пробелами в строках: 5, 7."));
            auto* preview = control<QTableWidget>(w, "ImportPreview");
            // Preview rows count records from 0 without the titles, so row 3 is the fourth record.
            // The pair \r\n gives one blank, not two.
            QCOMPARE(preview->item(3, 0)->text(), QStringLiteral("Краска белая"));
            QCOMPARE(preview->item(4, 0)->text(), QStringLiteral("Олифа натуральная"));
            QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());
        const std::string bytes = readFile(fx.filePath(QStringLiteral("price.qtb")));
        // A stored value has its characters reordered: those at positions 0, 2, 4 come first, then
        // those at 1, 3. "Лак 3" becomes "Лк3а" followed by its blank, and a blank that ends up
        // last is stored as \xA0.
        QVERIFY(bytes.find(cp("Лк3а") + "\xA0") != std::string::npos);
        QVERIFY(bytes.find(encodeValue(cp("Товар №10; сорт 1"))) != std::string::npos);
        // This value has 17 characters, so the last one written is that of position 15, the blank
        // before the final 1. The check makes sure that the sample really covers a blank moved to
        // the end.
        QCOMPARE(encodeValue(cp("Товар №10; сорт 1")).back(), '\xA0');
        QVERIFY(openTable(main, dataView(), fx.path(), QStringLiteral("price.qtb"), [&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            // The third number in each row is the record number the view adds. The last value has
            // lost the apostrophe that kept it from being a formula.
            QCOMPARE(shownRows(control<StringGrid>(dataView(), "StringGrid1")),
                     (QStringList{"Лак 3|10|1", "сорт 1|20|2", "Товар №10; сорт 1|30|3", "Краска белая|40|4",
                                  "Олифа натуральная|50|5", "=1+2|60|6"}));
        }));
    }

    // A file of several megabytes, which the import reads in pieces on all
    // cores: values with line breaks where the pieces end are read whole,
    // the dialog names their lines as the file counts them, and the table
    // holds every record in the file's order.
    void importOfABigFileReadsRecordsAcrossItsPieces()
    {
        std::string csv = "\xEF\xBB\xBF" "Товар;Код\r\n";
        // The number of lines written so far, the titles being the first; the next record
        // therefore begins at line + 1.
        long long line = 1;
        QStringList replacedLines;
        std::vector<int> spanning; // the records whose value runs over lines
        int records = 0;
        while (csv.size() < (5u << 20)) {
            ++records;
            // Just before each megabyte ends, a value of several lines.
            if ((csv.size() + 3) % (1u << 20) > (1u << 20) - 200) {
                spanning.push_back(records);
                if (replacedLines.size() < 20)
                    replacedLines << QString::number(line + 1);
                // Three line breaks inside the value and one after the record make four lines,
                // hence line += 4.
                csv += "\"Краска\r\nбелая\r\nматовая\r\nвнутренняя\";" + std::to_string(records) + "\r\n";
                line += 4;
            } else {
                csv += "Товар " + std::to_string(records) + ";" + std::to_string(records) + "\r\n";
                ++line;
            }
        }
        // Guards the test itself: without records near the boundaries it would pass without having
        // tried what it is for.
        QVERIFY(spanning.size() >= 4);
        writeFile(fx.filePath(QStringLiteral("big.csv")), csv);
        OpenDialog::setNextFileName(fx.filePath(QStringLiteral("big.csv")));
        bool shown = false;
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            shown = true;
            QCOMPARE(control<QLabel>(w, "ImportReplaced")->text(),
                     QStringLiteral("Переводы строк и табуляции внутри значений заменены пробелами в строках: %1.")
                         .arg(replacedLines.join(QStringLiteral(", "))));
            QVERIFY(control<QLabel>(w, "ImportInfo")->text().contains(QString::number(records)));
            QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QVERIFY(openTable(main, dataView(), fx.path(), QStringLiteral("big.qtb"), [&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            const GridData& grid = control<StringGrid>(dataView(), "StringGrid1")->grid();
            // rowCount() includes the row of titles, so grid row r is record r, counted from 1.
            QCOMPARE(grid.rowCount() - 1, records);
            const auto cell = [&](int row, int column) { return QString::fromStdString(std::string(grid.cell(row, column))); };
            for (const int r : spanning) {
                QCOMPARE(cell(r, 0), QString::fromStdString(cp("Краска белая матовая внутренняя")));
                QCOMPARE(cell(r, 1), QString::number(r));
                // The record after a spanning one shows whether reading resumed at the right
                // place, with nothing lost or read twice. The last record has no successor.
                if (r < records)
                    QCOMPARE(cell(r + 1, 1), QString::number(r + 1));
            }
            QCOMPARE(cell(records, 1), QString::number(records));
        }));
    }

    // The name typed decides the format: ".csv" or ".xlsx" in any case
    // whatever type is chosen; a name without an extension gets the chosen
    // type's; SQLite is the third type.
    void exportTakesTheTypedName()
    {
        // Each case gives the typed name, the type index chosen (0 and 1 for CSV, 2 for XLSX, 3
        // for SQLite), the name expected on disk and the first bytes expected in it. "PK" opens a
        // ZIP archive, which an XLSX file is, and "SQLite format 3" opens a database.
        const struct {
            const char* typed;
            int type;
            const char* written;
            const char* startsWith;
        } cases[] = {
            {"tovary.xlsx", 0, "tovary.xlsx", "PK"},
            {"TOVARY2.XLSX", 1, "TOVARY2.XLSX", "PK"},
            {"tovary.CSV", 2, "tovary.CSV", "\xEF\xBB\xBF"},
            {"win.csv", 1, "win.csv", "\xD2\xEE\xE2\xE0\xF0;"}, // the chosen CSV's encoding is kept
            {"bare", 1, "bare.csv", "\xD2\xEE\xE2\xE0\xF0;"},
            {"bare", 2, "bare.xlsx", "PK"},
            {"bare", 3, "bare.sqlite", "SQLite format 3"},
            {"base.DB", 0, "base.DB", "SQLite format 3"},
        };
        for (const auto& c : cases) {
            QVERIFY(openSklad([&] {
                QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
                SaveDialog::setNextFileName(fx.filePath(QString::fromUtf8(c.typed)), c.type);
                control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
            }));
            QCOMPARE(MessageBox::takeShown(), QStringList());
            const std::string written = readFile(fx.filePath(QString::fromUtf8(c.written)));
            QVERIFY2(written.rfind(c.startsWith, 0) == 0, c.typed);
            // "bare" is typed in three cases, so each result is removed before the next. It also
            // lets the listing after the loop show that no case wrote a file under some other
            // name.
            QFile::remove(fx.filePath(QString::fromUtf8(c.written)));
        }
        QCOMPARE(filesIn(fx.path()), QStringList{QStringLiteral("sklad.qtb")});
    }

    // Numbers stand at the right of their cells, texts and codes at the left.
    void numbersAreAlignedRightInTheGrid()
    {
        QVERIFY(openSklad([&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            auto* grid = control<StringGrid>(dataView(), "StringGrid1");
            const QAbstractItemModel* model = grid->model();
            const auto aligned = [&](int row, int column) {
                // The role's value may also carry a vertical flag; the mask leaves the horizontal
                // part, which is what is compared.
                return model->data(model->index(row, column), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                       Qt::AlignHorizontal_Mask;
            };
            // "мыло" 12,50 0012; "a;b "c"" 7 15; "щётка" -3 (empty); the record numbers.
            const Qt::Alignment expected[3][4] = {{Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight},
                                                  {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight},
                                                  {Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    QCOMPARE(aligned(r, c), expected[r][c]);
        }));
    }

    // The data view's XLSX export taken back by «Импорт…»: the dialog names
    // the sheet, and the new table lists the same values.
    void xlsxExportImportsBackThroughTheDialog()
    {
        const QString book = fx.filePath(QStringLiteral("tovary.xlsx"));
        QVERIFY(openSklad([&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            SaveDialog::setNextFileName(book, 2);
            control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        OpenDialog::setNextFileName(book);
        bool shown = false;
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            shown = true;
            QCOMPARE(w->windowTitle(), QStringLiteral("Импорт из XLSX"));
            QVERIFY(control<QLabel>(w, "ImportInfo")->text().contains(QStringLiteral("Лист: «Лист1»; записей: 3")));
            QTest::mouseClick(control<QPushButton>(w, "ImportOk"), Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QVERIFY(openTable(main, dataView(), fx.path(), QStringLiteral("tovary.qtb"), [&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            const GridData& grid = control<StringGrid>(dataView(), "StringGrid1")->grid();
            QCOMPARE(grid.rowCount() - 1, 3);
            // "12,50" has to come back with its final zero although the sheet stores 12.5, and
            // "0012" with its zeros. The fourth value is the view's record number.
            const std::vector<std::vector<std::string>> expected{
                {cp("мыло"), "12,50", "0012", "1"}, {"a;b \"c\"", "7", "15", "2"}, {cp("щётка"), "-3", "", "3"}};
            for (int r = 1; r <= 3; ++r)
                for (int c = 0; c < 4; ++c)
                    QCOMPARE(std::string(grid.cell(r, c)), expected[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]);
        }));
    }

    // An export into a database that already holds a table of this name
    // asks first: "No" leaves the database as it was, "Yes" replaces that
    // table and keeps the others.
    void exportIntoADatabaseAsksBeforeReplacingItsTable()
    {
        const QString path = fx.filePath(QStringLiteral("shop.sqlite"));
        // Opens the table anew for each export and returns whether it opened. An answer for the
        // question has to be queued before the call, since the question is asked while it runs.
        const auto exportTo = [&] {
            return openSklad([&] {
                QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
                SaveDialog::setNextFileName(path, 3);
                control<QAction>(control<StringGrid>(dataView(), "StringGrid1"), "actionExport")->trigger();
            });
        };
        QVERIFY(exportTo());
        QCOMPARE(MessageBox::takeShown(), QStringList());
        const std::string first = readFile(path);
        QVERIFY(first.rfind("SQLite format 3", 0) == 0);
        QCOMPARE(rowsOf(path, "SELECT count(*) FROM sklad"), QStringList{QStringLiteral("3")});
        // Changes the database so that both outcomes can be told apart: with one of the three
        // records gone, sklad has 2 rows until it is replaced, and `other` must outlive the
        // replacement.
        QVERIFY(execute(path, "CREATE TABLE other (x); INSERT INTO other VALUES (7); DELETE FROM sklad WHERE \"Код\" = 15"));
        const std::string changed = readFile(path);

        MessageBox::setNextAnswer(false);
        QVERIFY(exportTo());
        QCOMPARE(MessageBox::takeShown(),
                 QStringList{QStringLiteral("В базе данных «shop.sqlite» уже есть таблица «sklad». Заменить её?")});
        // Compared with the changed bytes rather than those of the first export: after "No" not
        // even a byte of the file may differ.
        QVERIFY(readFile(path) == changed);

        MessageBox::setNextAnswer(true);
        QVERIFY(exportTo());
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(rowsOf(path, "SELECT count(*) FROM sklad"), QStringList{QStringLiteral("3")});
        QCOMPARE(rowsOf(path, "SELECT x FROM other"), QStringList{QStringLiteral("7")});
        // Also shows that no journal or temporary file of the database stays behind.
        QCOMPARE(filesIn(fx.path()), (QStringList{QStringLiteral("shop.sqlite"), QStringLiteral("sklad.qtb")}));
    }

    void startingWithATableOpensItsDataView()
    {
        QVERIFY(QDir(fx.path()).mkdir(QStringLiteral("sub")));
        const QString path = fx.filePath(QStringLiteral("sub/sklad.qtb"));
        writeFile(path, tableBytes);
        // Moves the process away from the table's folder, so that the folder shown afterwards can
        // come from nothing but the path given at start.
        QDir::setCurrent(QDir::rootPath());
        bool opened = false;
        // Registered before start(), because the data view opens as a modal window while the event
        // loop runs and the callback is the one place to look at it.
        whenModal([&](QWidget* w) {
            opened = w == dataView();
            QVERIFY(control<QLabel>(w, "Label1")->toolTip().endsWith(QStringLiteral("sklad.qtb")));
            QCOMPARE(shownHeaders(control<StringGrid>(w, "StringGrid1")).first(), QStringLiteral("Товар"));
        });
        fx.program().start({"morvane", QFile::encodeName(path)});
        QTRY_VERIFY(opened);
        // Canonical paths are compared because the temporary folder may itself be reached through
        // a symbolic link.
        QCOMPARE(main->folderListPath(), QDir(fx.filePath(QStringLiteral("sub"))).canonicalPath());
        QVERIFY(control<QRadioButton>(main, "RadioButton2")->isChecked());
        const QList<QListWidgetItem*> picked = control<QListWidget>(main, "FileListBox1")->selectedItems();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first()->text(), QStringLiteral("sklad.qtb"));

        fx.program().start({"morvane", QFile::encodeName(fx.filePath(QStringLiteral("none.qtb")))});
        QStringList shown;
        // QTRY_VERIFY evaluates its condition again and again, and each takeShown() empties the
        // store. Adding to `shown` keeps a message that an earlier round has already taken.
        QTRY_VERIFY((shown += MessageBox::takeShown()).size() == 1);
        QVERIFY(shown[0].contains(QStringLiteral("none.qtb")));
    }

    void aRelativeNameIsTheTableInTheFolderStartedIn()
    {
        // The folder shown when the program last ran holds a table of the
        // same name, which the main window moves into before the name is read.
        QVERIFY(QDir(fx.path()).mkdir(QStringLiteral("last")));
        const QString elsewhere = fx.filePath(QStringLiteral("last/sklad.qtb"));
        writeFile(elsewhere, tableBytes);
        Settings::setLastFolder(fx.filePath(QStringLiteral("last")));
        // The current folder is set before the restart, as it is the one the relative name has to
        // refer to, while the main window itself moves to the last folder shown.
        QVERIFY(QDir::setCurrent(fx.path()));
        QVERIFY(fx.restart());
        // The restart replaces the main window, so the pointer from init() must not be used any
        // longer.
        main = fx.main();
        QCOMPARE(main->folderListPath(), QDir(fx.filePath(QStringLiteral("last"))).canonicalPath());

        bool deleted = false;
        whenModal([&](QWidget* w) {
            QCOMPARE(w, dataView());
            auto* grid = control<StringGrid>(w, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(grid).size(), 3);
            clickCell(grid, 2);
            // Deletes the record clicked just before. Writing to the table, not just opening it,
            // shows which of the two files of the same name the view is working on.
            QTest::mouseClick(control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
            deleted = shownRows(grid).size() == 2;
        });
        fx.program().start({"morvane", "sklad.qtb"});
        QTRY_VERIFY(deleted);
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QCOMPARE(main->folderListPath(), QDir(fx.path()).canonicalPath());
        // The second record is marked deleted in the file of the starting folder, while the table
        // of the same name in "last" keeps its bytes.
        QCOMPARE(readFile(fx.filePath(QStringLiteral("sklad.qtb"))), skladBytes({2}));
        QCOMPARE(readFile(elsewhere), tableBytes);
    }

    void startingWithWhatIsNoTableSaysWhy()
    {
        const QByteArray folder = QFile::encodeName(fx.path());
        QVERIFY(QDir(fx.path()).mkdir(QStringLiteral("folder.qtb")));
        // Opening a pipe for reading normally blocks until something writes to it. Nothing writes
        // here, so a program that opened it before asking what it is would hang.
        QCOMPARE(::mkfifo(folder + "/fifo.qtb", 0644), 0);
        // The link names itself as its target, so following it never reaches a file and the system
        // gives up with an error.
        QCOMPARE(::symlink("loop.qtb", folder + "/loop.qtb"), 0);
        const struct {
            QByteArray path;
            QString message;
        } cases[] = {
            {folder + "/folder.qtb", QStringLiteral("— это папка, а не файл таблицы!")},
            {folder + "/fifo.qtb", QStringLiteral("— это не файл таблицы, а канал или устройство!")},
            {"/dev/zero", QStringLiteral("— это не файл таблицы, а канал или устройство!")},
            {folder + "/loop.qtb", QStringLiteral("символические ссылки ведут по кругу!")},
            {folder + "/" + QByteArray(300, 'n') + ".qtb", QStringLiteral("слишком длинное!")},
            {folder + "/none.qtb", QStringLiteral("не найден!")},
        };
        for (const auto& c : cases) {
            fx.program().start({"morvane", c.path});
            QStringList shown;
            QTRY_VERIFY((shown += MessageBox::takeShown()).size() == 1);
            QVERIFY2(shown[0].contains(c.message), qPrintable(shown[0]));
            // The refusal has to be the whole reaction: no empty data view may open along with the
            // message.
            QVERIFY(!dataView()->isVisible());
        }
    }

    void startingWithAWindows1251NameOpensTheTableByItsBytes()
    {
        // "склад.qtb" in Windows-1251, as a table copied from Windows is named.
        const QByteArray name = "\xF1\xEA\xEB\xE0\xE4.qtb";
        const QByteArray path = QFile::encodeName(fx.path()) + "/" + name;
        {
            // Written through the system calls with the raw bytes, because the name is not valid
            // UTF-8 and would not survive a conversion to QString and back. The file is closed
            // before the program is started with it.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, tableBytes.data(), tableBytes.size()), static_cast<ssize_t>(tableBytes.size()));
            ::close(fd);
        }
        bool opened = false;
        whenModal([&](QWidget* w) {
            opened = w == dataView();
            // On screen the name is shown decoded, though the file has to be found by its original
            // bytes; the list of the main window has to show and select it in the same form.
            QVERIFY2(control<QLabel>(w, "Label1")->toolTip().endsWith(QStringLiteral("/склад.qtb")),
                     qPrintable(control<QLabel>(w, "Label1")->toolTip()));
            QCOMPARE(shownHeaders(control<StringGrid>(w, "StringGrid1")).first(), QStringLiteral("Товар"));
        });
        fx.program().start({"morvane", path});
        QTRY_VERIFY(opened);
        const QList<QListWidgetItem*> picked = control<QListWidget>(main, "FileListBox1")->selectedItems();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first()->text(), QStringLiteral("склад.qtb"));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

private:
    // Asked from the program's context at each call rather than kept, so it stays right after a
    // restart.
    QWidget* dataView() { return fx.context().dataView; }
    // Opens the sample table, runs `body` while the data view is open and returns whether that
    // worked. The caller has to check the result, since on failure `body` may not have run.
    bool openSklad(const std::function<void()>& body)
    {
        return openTable(main, dataView(), fx.path(), QStringLiteral("sklad.qtb"), body);
    }

    ProgramFixture fx;
    MainWindow* main = nullptr;
    // The bytes init() wrote as sklad.qtb, kept as the reference for tests that expect the table
    // to be unchanged or reproduced exactly.
    std::string tableBytes;
};

// The tests count on a decimal comma and on the semicolon as list separator, so they have to run
// with Russian regional settings. The .moc file is included below because the class with Q_OBJECT
// is defined in a .cpp file, where its generated code needs to see the definition.
MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(DataIoTest)
#include "data_io_test.moc"
