/*
 * Drives the data view window through a running program and compares what its controls show with
 * small table files written or copied for the purpose. Test functions that open a table go through
 * the main window and do their checks in a lambda that receives the modal window. Widgets, the
 * workspace `c.ws` and the shown messages are checked side by side, since they share one
 * application context. Messages gather until `takeShown` hands them over, so each expected list
 * covers only what was shown since the last call.
 */
#include "AttachLinked.h"
#include "ProgramWindows.h"
#include "Cp1251.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <map>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
const QColor MoneyGreen(192, 220, 192);

// The record number column as shown.
QStringList shownNumbers(StringGrid* g)
{
    // The record number is the last column of a shown row, so section -1 picks it whatever the
    // number of fields: "1001|Шурупы|2" gives "2". A blank row such as "|||" gives one empty
    // string, not an empty list.
    QStringList out;
    for (const QString& row : shownRows(g))
        out << row.section(QLatin1Char('|'), -1);
    return out;
}
} // namespace

// QObject has to be the first base for moc. Qt Test runs the private slots as tests in the order
// they are declared; the helpers under the plain `private:` at the end are not slots, so it
// doesn't run them.
class DataViewTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and skips that function if the check fails.
    // Each test therefore starts the windows afresh, and state that has to last from one opening
    // to the next is tested inside a single function.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void controlsStandWhereTheWindowIsDesigned()
    {
        QWidget* w = fx.context().dataView;
        QCOMPARE(w->windowTitle(), QStringLiteral("Отображение данных"));
        // It opens at the design's size and can be resized and maximised.
        QCOMPARE(w->size(), QSize(867, 723));
        // It may be made small: its controls move into the room, and below that it scrolls.
        QCOMPARE(w->minimumSize(), QSize(320, 240));
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);

        // Positions are relative to the named parent, not to the window. BitBtn3 at (280, 16) in
        // GroupBox2, itself at (0, 320), stands at (280, 336) within GroupBox1.
        struct Place {
            const char* name;
            const char* parent;
            QRect rect; // a height of 0: not fixed by the design
            // A null caption means the text isn't compared; an empty string means that the caption
            // must be empty, as for the untitled group boxes.
            const char* caption;
        };
        const Place places[] = {
            {"GroupBox1", "Content", {0, 0, 865, 721}, ""},
            {"BitBtn6", "GroupBox1", {8, 8, 105, 25}, "Показать все"},
            {"Label1", "GroupBox1", {8, 40, 0, 0}, "Файл:"},
            {"ComboBox1", "GroupBox1", {440, 10, 145, 0}, nullptr},
            {"Label2", "GroupBox1", {592, 13, 0, 0}, "содержит"},
            {"Edit1", "GroupBox1", {648, 10, 121, 0}, nullptr},
            {"BitBtn5", "GroupBox1", {776, 8, 81, 25}, "Показать"},
            {"Filter1", "GroupBox1", {8, 56, 249, 21}, nullptr},
            {"FilterCount1", "GroupBox1", {264, 58, 0, 0}, nullptr},
            {"StringGrid1", "GroupBox1", {8, 80, 846, 233}, nullptr},
            {"GroupBox2", "GroupBox1", {0, 320, 865, 49}, ""},
            {"BitBtn3", "GroupBox2", {280, 16, 81, 25}, "Добавить"},
            {"BitBtn4", "GroupBox2", {376, 16, 81, 25}, "Редакт."},
            {"BitBtn1", "GroupBox2", {472, 16, 81, 25}, "Удалить"},
            {"BitBtn2", "GroupBox2", {752, 16, 81, 25}, "Возврат"},
            {"GroupBox3", "GroupBox1", {8, 376, 361, 49}, "Подключить файл"},
            {"Edit2", "GroupBox3", {8, 16, 265, 0}, nullptr},
            {"BitBtn7", "GroupBox3", {278, 14, 75, 25}, "Взять"},
            {"ComboBox2", "GroupBox1", {456, 392, 145, 0}, nullptr},
            {"BitBtn11", "GroupBox1", {608, 390, 75, 25}, "Сумма"},
            {"Edit3", "GroupBox1", {688, 392, 121, 0}, nullptr},
            {"Filter2", "GroupBox1", {8, 424, 249, 21}, nullptr},
            {"FilterCount2", "GroupBox1", {264, 426, 0, 0}, nullptr},
            {"StringGrid2", "GroupBox1", {8, 448, 849, 233}, nullptr},
            {"BitBtn8", "GroupBox1", {280, 688, 81, 25}, "Добавить"},
            {"BitBtn9", "GroupBox1", {376, 688, 81, 25}, "Редакт."},
            {"BitBtn10", "GroupBox1", {472, 688, 81, 25}, "Удалить"},
        };
        for (const Place& p : places) {
            QWidget* c = control<QWidget>(w, p.name);
            // The parent is compared before the position because `pos()` means nothing without it:
            // the same numbers under another parent are another place on the screen.
            QCOMPARE(c->parentWidget()->objectName(), QString::fromLatin1(p.parent));
            QCOMPARE(c->pos(), p.rect.topLeft());
            // A width of 0 leaves the width unchecked, as for the labels, whose size depends on
            // their text and font.
            if (p.rect.width() > 0)
                QCOMPARE(c->width(), p.rect.width());
            if (p.rect.height() > 0)
                QCOMPARE(c->height(), p.rect.height());
            if (!p.caption)
                continue;
            if (auto* b = qobject_cast<QPushButton*>(c)) {
                QCOMPARE(b->text(), QString::fromUtf8(p.caption));
                // Enter never presses a button by accident.
                QVERIFY(!b->autoDefault());
                QVERIFY(!b->isDefault());
            } else if (auto* l = qobject_cast<QLabel*>(c)) {
                QCOMPARE(l->text(), QString::fromUtf8(p.caption));
            } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
                QCOMPARE(g->title(), QString::fromUtf8(p.caption));
            }
        }
        // The design's eleven and the status line's "Показать все".
        QCOMPARE(w->findChildren<QPushButton*>().size(), 12);

        // Money green where the design has it; bold texts only where it has them.
        auto* box = control<QGroupBox>(w, "GroupBox1");
        // Qt paints a child's Window colour only if the child fills its own background, so the
        // palette colour checked next wouldn't show without this.
        QVERIFY(box->autoFillBackground());
        QCOMPARE(box->palette().color(QPalette::Window), MoneyGreen);
        for (const char* name : {"ComboBox1", "ComboBox2"})
            QCOMPARE(control<QComboBox>(w, name)->palette().color(QPalette::Base), MoneyGreen);
        QCOMPARE(control<QComboBox>(w, "ComboBox1")->palette().color(QPalette::Button), MoneyGreen);
        QVERIFY(!control<QComboBox>(w, "ComboBox1")->isEditable());
        // The sum column can also be typed, which the linked grid's test relies on; the search
        // column can only be picked from the list.
        QVERIFY(control<QComboBox>(w, "ComboBox2")->isEditable());
        QVERIFY(control<QLineEdit>(w, "Edit2")->isReadOnly());
        QVERIFY(!control<QLineEdit>(w, "Edit1")->isReadOnly());
        QVERIFY(control<QLabel>(w, "Label1")->font().bold());
        QVERIFY(control<QGroupBox>(w, "GroupBox3")->font().bold());
        // Edit2 and BitBtn7 sit inside GroupBox3, and Qt passes a parent's font on to its
        // children. They stay plain only if bold is switched off for them, so these checks fail if
        // that step is lost.
        QVERIFY(!control<QLineEdit>(w, "Edit2")->font().bold());
        QVERIFY(!control<QPushButton>(w, "BitBtn7")->font().bold());
        QVERIFY(!control<QLabel>(w, "Label2")->font().bold());

        for (const char* name : {"StringGrid1", "StringGrid2"}) {
            auto* g = control<StringGrid>(w, name);
            QCOMPARE(g->palette().color(QPalette::Base), MoneyGreen);
            QCOMPARE(g->horizontalHeader()->palette().color(QPalette::Button), MoneyGreen);
            QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
            QCOMPARE(g->selectionMode(), QAbstractItemView::ContiguousSelection);
            QVERIFY(g->showGrid());
            // 7 columns of 139 pixels and 2 rows (the header and one data row) at start.
            QCOMPARE(g->model()->columnCount(), 7);
            // The header isn't a row of the model, so the two designed rows count as one here. An
            // empty grid keeps this one blank row, which is why other tests expect "||||" and not
            // an empty list.
            QCOMPARE(g->model()->rowCount(), 1);
            QCOMPARE(g->columnWidth(6), 139);
        }
        // The user may drag the main grid's columns to another width, but not those of the linked
        // grid.
        QCOMPARE(control<StringGrid>(w, "StringGrid1")->horizontalHeader()->sectionResizeMode(0),
                 QHeaderView::Interactive);
        QCOMPARE(control<StringGrid>(w, "StringGrid2")->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

        // The tab order is the reading order: row by row, left to right.
        const QStringList expected = {"BitBtn6",  "ComboBox1", "Label2",  "Edit1",       "BitBtn5", "Filter1",
                                      "StringGrid1", "BitBtn3", "BitBtn4", "BitBtn1",    "BitBtn2", "Edit2",
                                      "BitBtn7",  "ComboBox2", "BitBtn11", "Edit3",      "Filter2", "StringGrid2",
                                      "BitBtn8",  "BitBtn9",   "BitBtn10", "StatusShowAll"};
        QStringList chain;
        QWidget* at = control<QWidget>(w, "BitBtn6");
        // Qt's focus chain is a ring, so the walk needs its own end: it stops once all 22 expected
        // names are gathered, or after 200 widgets if some can't be reached. The comparison below
        // then shows the shorter list.
        for (int i = 0; i < 200 && chain.size() < expected.size(); ++i, at = at->nextInFocusChain()) {
            if (!(at->focusPolicy() & Qt::TabFocus))
                continue;
            // A control's inner parts (the editable box's line edit) count as the control.
            QWidget* named = at;
            // Climbs from the focus widget to the nearest ancestor in the expected list. Widgets
            // without such an ancestor are passed over, and neighbours that lead to the same
            // control are entered once.
            while (named && !expected.contains(named->objectName()))
                named = named->parentWidget();
            if (named && (chain.isEmpty() || chain.last() != named->objectName()))
                chain << named->objectName();
        }
        QCOMPARE(chain, expected);
    }

    void resizingGivesTheRoomToTheGridsAndKeepsTheRightButtonsAtTheRight()
    {
        QWidget* w = fx.context().dataView;
        w->show();
        // Measures in window coordinates, so that a control inside a group box shows its real
        // move. BitBtn2 goes down only because GroupBox2 does; its position within that box keeps
        // the same height.
        const auto geometryIn = [w](const char* name) {
            QWidget* c = control<QWidget>(w, name);
            return QRect(c->mapTo(w, QPoint(0, 0)), c->size());
        };
        // Each name given to `moved` below must be listed here. `before[n]` makes an empty
        // rectangle for an unknown name, and the comparison would then run against zeros.
        const char* names[] = {"StringGrid1", "StringGrid2", "BitBtn5", "BitBtn2", "Edit3", "BitBtn10", "Filter2", "GroupBox3"};
        std::map<std::string, QRect> before;
        for (const char* n : names)
            before[n] = geometryIn(n);
        w->resize(867 + 200, 723 + 100);
        // Waits for the size to arrive, as a shown window may be resized only once events are
        // processed. The plain comparisons that follow need the new layout in place.
        QTRY_COMPARE(w->size(), QSize(1067, 823));
        // Takes the expected change in x, y, width and height. With 100 pixels more height,
        // StringGrid1 grows from 233 to 283, what lies between the grids sinks by 50, StringGrid2
        // also grows by 50, and the buttons under it sink by 100.
        const auto moved = [&](const char* n, int dx, int dy, int dw, int dh) {
            const QRect b = before[n];
            QCOMPARE(geometryIn(n), QRect(b.x() + dx, b.y() + dy, b.width() + dw, b.height() + dh));
        };
        // Each grid takes half the new height and the whole new width.
        moved("StringGrid1", 0, 0, 200, 50);
        moved("StringGrid2", 0, 50, 200, 50);
        moved("Filter2", 0, 50, 0, 0);
        moved("GroupBox3", 0, 50, 0, 0);
        // Buttons on the right keep their distance from the right edge.
        moved("BitBtn5", 200, 0, 0, 0);
        moved("BitBtn2", 200, 50, 0, 0);
        moved("Edit3", 200, 50, 0, 0);
        // The linked grid's buttons stay under it.
        moved("BitBtn10", 0, 100, 0, 0);
        w->resize(867, 723);
        // Going back to the old size must give exactly the old geometry; leftovers from sharing
        // out the extra height would show here.
        QTRY_COMPARE(geometryIn("StringGrid2"), before["StringGrid2"]);
        w->hide();
    }

    void openingShowsTheTitlesAndNoRecords()
    {
        copySample("sklad.qtb");
        AppContext& c = fx.context();
        // What a former visit may have left behind.
        c.ws.LinkOn = true;
        c.ws.LinkValue = "1001";
        c.ws.LinkColumn = "x";
        c.ws.SearchColumn = "x";
        c.ws.SearchValue = "y";
        c.ws.ShowAll = true;
        control<QLineEdit>(c.dataView, "Edit1")->setText("old");
        control<QLineEdit>(c.dataView, "Edit2")->setText("old.qtb");

        // A failing QCOMPARE or QVERIFY in the lambda returns from the lambda only. The flag is
        // set on its last line, so checking it afterwards catches both a window that never opened
        // and a check that stopped half way. The other tests use it the same way.
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            QCOMPARE(w, static_cast<QWidget*>(c.dataView));
            QCOMPARE(control<QLabel>(w, "Label1")->text(), "Файл " + QDir(fx.path()).absoluteFilePath("sklad.qtb"));
            auto* g1 = control<StringGrid>(w, "StringGrid1");
            // The record number is no field of the file: it is added as a last column after the
            // four titles.
            QCOMPARE(shownHeaders(g1), (QStringList{"Код товара", "Наименование", "Цена", "Ед. изм.", "№ записи"}));
            QList<int> widths;
            for (int col = 0; col < 5; ++col)
                widths << g1->columnWidth(col);
            QCOMPARE(widths, (QList<int>{80, 240, 80, 64, 70}));
            // Five empty cells joined by four bars: the single blank row, as nothing is listed
            // until asked for.
            QCOMPARE(shownRows(g1), QStringList{"||||"});
            auto* columns = control<QComboBox>(w, "ComboBox1");
            QStringList items;
            for (int i = 0; i < columns->count(); ++i)
                items << columns->itemText(i);
            // Field titles are padded with spaces to 30 characters, but the record number entry is
            // not. A lookup by text therefore finds "№ записи" as it stands, while a plain field
            // title such as "Цена" would not match exactly.
            QCOMPARE(items, (QStringList{QStringLiteral("Код товара").leftJustified(30),
                                         QStringLiteral("Наименование").leftJustified(30),
                                         QStringLiteral("Цена").leftJustified(30),
                                         QStringLiteral("Ед. изм.").leftJustified(30), "№ записи"}));
            // No column is chosen in advance, so a search straight after opening is refused, as
            // `refusedSearchesNameWhatIsMissing` expects.
            QCOMPARE(columns->currentIndex(), -1);
            QCOMPARE(control<QLineEdit>(w, "Edit1")->text(), QString());
            QCOMPARE(control<QLineEdit>(w, "Edit2")->text(), QString());
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid2")).size(), 1);
            QVERIFY(!c.ws.LinkOn);
            QCOMPARE(c.ws.LinkValue, std::string());
            QCOMPARE(c.ws.LinkColumn, std::string());
            QCOMPARE(c.ws.SearchColumn, std::string());
            QCOMPARE(c.ws.SearchValue, std::string());
            QVERIFY(!c.ws.ShowAll);
            // The table stays open for as long as the window is shown; `returnClosesTheWindow`
            // checks the other end, that closing releases it.
            QVERIFY(c.ws.MainTable.StreamOpen());
            ran = true;
        }));
        QVERIFY(ran);
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    void openingIsRefusedWithoutATableFile()
    {
        AppContext& c = fx.context();
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(), QStringList{"Не выбран файл!"});

        // The name ends in .qtb but the content is plain text, so this refusal has to come from
        // reading the file, not from its extension.
        writeFile(fx.filePath("notes.qtb"), "Just a note, not a table.");
        QVERIFY(selectFile("notes.qtb"));
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(), QStringList{"Это не QTB формат!"});
        QVERIFY(!c.dataView->isVisible());

        copySample("sklad.qtb");
        QVERIFY(selectFile("sklad.qtb"));
        // The file is removed after it was picked, so the main window still holds its name and
        // only the attempt to open it can find out.
        QFile::remove(fx.filePath("sklad.qtb")); // gone behind the program's back
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        const QStringList shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        // Only the file name is looked for, so the test doesn't depend on the rest of the wording.
        QVERIFY2(shown[0].contains("sklad.qtb"), qPrintable(shown[0]));
        QVERIFY(!c.dataView->isVisible());
    }

    void showAllListsTheLiveRecordsWithGaps()
    {
        copySample("sklad.qtb");
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            // Record 4 is not listed and record 5 keeps its number: the last column gives the
            // place in the file, not the place in the grid. Hence four rows and a `ListedCount` of
            // 4, though the last number is 5.
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid1")),
                     (QStringList{"1001|Гвозди строительные 100 мм|125,50|кг|1", "1002|Шурупы по дереву|89,90|уп|2",
                                  "1003|Краска белая ПФ-115|410|л|3", "1005|Олифа натуральная|230,75|л|5"}));
            QVERIFY(fx.context().ws.ShowAll);
            QCOMPARE(fx.context().ws.ListedCount, 4);
            // No override cursor may be left once the listing is done, or the whole program would
            // go on showing it.
            QCOMPARE(QApplication::overrideCursor(), nullptr);
            ran = true;
        }));
        QVERIFY(ran);
    }

    void searchFollowsTheModeAndTheRecordNumber()
    {
        // 25 records, record 20 deleted; two fields share the title "Метка".
        std::vector<std::vector<std::string>> records;
        // Records are numbered from 1, so n is also the record number, and "товар7" is record 7.
        // Only record 4 has "red" in the first "Метка" field and only record 6 has it in the
        // second.
        for (int n = 1; n <= 25; ++n)
            records.push_back({cp("товар") + std::to_string(n), n == 4 ? "red" : "", n == 6 ? "red" : ""});
        writeTable("t.qtb",
                   tablefile::header({field(cp("Имя"), 10), field(cp("Метка"), 5), field(cp("Метка"), 5)}),
                   records, {20});
        bool ran = false;
        QVERIFY(open("t.qtb", [&](QWidget* w) {
            auto* g1 = control<StringGrid>(w, "StringGrid1");
            auto* columns = control<QComboBox>(w, "ComboBox1");
            auto* value = control<QLineEdit>(w, "Edit1");
            auto* mode = control<QLabel>(w, "Label2");
            auto* show = control<QPushButton>(w, "BitBtn5");
            QCOMPARE(mode->text(), QStringLiteral("содержит"));

            // Found by its text, which works because this entry isn't padded like the field
            // titles.
            columns->setCurrentIndex(columns->findText("№ записи"));
            // The spaces are typed to show that the value is trimmed: `SearchValue` must come out
            // as "1" below.
            QTest::keyClicks(value, " 1 ");
            QTest::mouseClick(show, Qt::LeftButton);
            // In "содержит" mode the number is searched as text: 1, 10 to 19 and 21 hold the digit
            // 1, which makes 12 rows.
            QCOMPARE(shownNumbers(g1),
                     (QStringList{"1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "21"}));
            QCOMPARE(fx.context().ws.SearchValue, std::string("1"));

            // Label2 works as a switch: a click on it changes between "содержит" and "равно".
            QTest::mouseClick(mode, Qt::LeftButton);
            QCOMPARE(mode->text(), QStringLiteral("равно"));
            QCOMPARE(shownNumbers(g1).size(), 12); // nothing changes until the next listing
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(shownNumbers(g1), QStringList{"1"});

            value->setText("20"); // deleted
            QTest::mouseClick(show, Qt::LeftButton);
            // Record 20 exists in the file but is deleted, so even an exact match on its number
            // lists nothing. The blank row has four cells, three fields and the number.
            QCOMPARE(shownRows(g1), QStringList{"|||"});

            columns->setCurrentIndex(1); // the first of the two "Метка" fields
            value->setText("red");
            QTest::mouseClick(show, Qt::LeftButton);
            // Record 6 has "red" only in the second "Метка" field, yet it is found with the first
            // one chosen. The search goes by the title and covers both fields that bear it.
            QCOMPARE(shownNumbers(g1), (QStringList{"4", "6"}));

            QTest::mouseClick(mode, Qt::LeftButton);
            QCOMPARE(mode->text(), QStringLiteral("содержит"));
            columns->setCurrentIndex(0);
            value->setText(QStringLiteral("вар2"));
            QTest::mouseClick(show, Qt::LeftButton);
            // The match may start inside the text: "вар2" is part of "товар2" and of "товар20" to
            // "товар25". Record 20 is missing because it is deleted.
            QCOMPARE(shownNumbers(g1), (QStringList{"2", "21", "22", "23", "24", "25"}));
            QVERIFY(MessageBox::takeShown().isEmpty());
            // Leaves the mode at "равно", which is not the one the window started with, so the
            // second opening can tell a kept mode from a reset one.
            QTest::mouseClick(mode, Qt::LeftButton);
            ran = true;
        }));
        QVERIFY(ran);

        // The mode survives closing and opening again, which lists nothing.
        ran = false;
        QVERIFY(open("t.qtb", [&](QWidget* w) {
            QCOMPARE(control<QLabel>(w, "Label2")->text(), QStringLiteral("равно"));
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid1")), QStringList{"|||"});
            ran = true;
        }));
        QVERIFY(ran);
    }

    void refusedSearchesNameWhatIsMissing()
    {
        copySample("sklad.qtb");
        AppContext& c = fx.context();
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            auto* columns = control<QComboBox>(w, "ComboBox1");
            auto* value = control<QLineEdit>(w, "Edit1");
            auto* show = control<QPushButton>(w, "BitBtn5");
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            // Kept to prove at the end that the refused searches left the listed rows as they
            // were.
            const QStringList all = shownRows(control<StringGrid>(w, "StringGrid1"));
            QVERIFY(c.ws.ShowAll);

            value->setText("1001");
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Не выбрана колонка поиска!"});
            // A refusal moves the focus to the control that needs attention: the column box here,
            // the value field in the two cases below.
            QCOMPARE(w->focusWidget(), static_cast<QWidget*>(columns));
            // `ShowAll` is cleared even though the search was refused and the full list is still
            // in the grid.
            QVERIFY(!c.ws.ShowAll);

            columns->setCurrentIndex(0);
            value->setText("   ");
            // The first refusal has already cleared the flag, so it is set again by hand;
            // otherwise the check below would hold without the second refusal doing anything.
            c.ws.ShowAll = true;
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Не выбрано значение поиска!"});
            QCOMPARE(w->focusWidget(), static_cast<QWidget*>(value));
            QVERIFY(!c.ws.ShowAll);

            // A character that no table can hold is refused by name.
            value->setText(QStringLiteral("10\u4E2D01"));
            // The focus is already on the value field from the refusal before. Moving it away
            // first makes its return a result of this search.
            columns->setFocus();
            QTest::mouseClick(show, Qt::LeftButton);
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].contains(QStringLiteral("\u4E2D")), qPrintable(shown[0]));
            QCOMPARE(w->focusWidget(), static_cast<QWidget*>(value));

            // Nothing was listed by the refused searches.
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid1")), all);
            // The search column is stored only for a search that goes ahead, so after three
            // refusals it is still empty.
            QCOMPARE(c.ws.SearchColumn, std::string());
            ran = true;
        }));
        QVERIFY(ran);
    }

    void linkedGridFollowsClicksAndArrowKeysAndSums()
    {
        // The sums below are read and written with a decimal comma, so the region is checked
        // first; under another one they would fail for a reason that is hard to see.
        QCOMPARE(DataViewWindow::decimalSeparator(), QStringLiteral(","));
        writeTable("tovary.qtb", tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)}),
                   {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}, {"", cp("Клей")}, {"1003", cp("Краска")}});
        // Record 5 belongs to 1001 but is deleted. It must appear neither in the linked grid nor
        // in the sum: 12,5 + 7,5 gives 20, where counting it would give 23.
        writeTable("postavki.qtb",
                   tablefile::header({field(cp("Код товара"), 6, true, "*PK"), field(cp("Количество"), 8)}),
                   {{"1001", "12,5"}, {"1003", "20"}, {"1001", "7,5"}, {"1003", "1.5"}, {"1001", "3"}}, {5});
        AppContext& c = fx.context();
        bool ran = false;
        QVERIFY(open("tovary.qtb", [&](QWidget* w) {
            attach(fx.filePath("postavki.qtb"));
            auto* g1 = control<StringGrid>(w, "StringGrid1");
            auto* g2 = control<StringGrid>(w, "StringGrid2");
            QCOMPARE(shownHeaders(g2), (QStringList{"Код товара", "Количество", "№ записи"}));

            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            // Listing makes the first main record current, and its linked records appear without a
            // click. 1001 has records 1 and 3 in the child table.
            QCOMPARE(shownRows(g2), (QStringList{"1001|12,5|1", "1001|7,5|3"}));

            clickCell(g1, 2, 1);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            // A move made by the program is no click: the linked grid stays.
            QSignalSpy clicks(g1, &StringGrid::gridClicked);
            // Rows of `Grid1` count from 1, with 0 for the header, while the widget's model counts
            // from 0. Row 1 here is therefore row 0 in the check below. Its record 1001 has linked
            // records, so a linked grid that followed this move would no longer be blank.
            c.view.Grid1.setCurrentRow(1);
            c.syncViews();
            QCOMPARE(g1->currentIndex().row(), 0);
            QCOMPARE(clicks.count(), 0);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            clickCell(g1, 2, 1);
            // A real click is counted by the same spy, so the zero above means that no signal
            // came, not that the spy was deaf.
            QCOMPARE(clicks.count(), 1);
            QTest::keyClick(g1, Qt::Key_Down); // the empty link column
            QCOMPARE(c.view.Grid1.currentRow(), 3);
            // An empty key links to nothing: the grid stays blank for "Клей" instead of listing
            // all the child records.
            QCOMPARE(shownRows(g2), QStringList{"||"});
            QTest::keyClick(g1, Qt::Key_Down);
            QCOMPARE(shownRows(g2), (QStringList{"1003|20|2", "1003|1.5|4"}));
            QTest::keyClick(g1, Qt::Key_Up);
            QTest::keyClick(g1, Qt::Key_Up);
            QCOMPARE(c.view.Grid1.currentRow(), 2);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            clickCell(g1, 1);
            QCOMPARE(shownRows(g2), (QStringList{"1001|12,5|1", "1001|7,5|3"}));

            // The sum of the chosen column, under the regional decimal comma.
            auto* sumColumns = control<QComboBox>(w, "ComboBox2");
            auto* sum = control<QPushButton>(w, "BitBtn11");
            auto* total = control<QLineEdit>(w, "Edit3");
            // Only the two fields can be summed; the record number, third column of the linked
            // grid, is not offered.
            QCOMPARE(sumColumns->count(), 2);
            QCOMPARE(sumColumns->currentIndex(), -1);
            QTest::mouseClick(sum, Qt::LeftButton); // no column chosen
            QCOMPARE(MessageBox::takeShown(), QStringList{"Ошибка! Не все значения поля - числа!"});
            sumColumns->setCurrentIndex(1);
            QTest::mouseClick(sum, Qt::LeftButton);
            // A whole total is written without decimals: 12,5 + 7,5 is "20", not "20,0".
            QCOMPARE(total->text(), QStringLiteral("20"));
            QVERIFY(MessageBox::takeShown().isEmpty());

            clickCell(g1, 4); // "1.5" has a decimal point, a number too
            QTest::mouseClick(sum, Qt::LeftButton);
            QVERIFY(MessageBox::takeShown().isEmpty());
            // "20" and "1.5" add up to 21.5. Both separators are accepted when reading, but the
            // total is written with the regional comma.
            QCOMPARE(total->text(), QStringLiteral("21,5"));
            clickCell(g1, 2); // no linked records: the last row's total goes with it
            QCOMPARE(total->text(), QString());
            QTest::mouseClick(sum, Qt::LeftButton);
            // With no linked records there is nothing to add, and the sum is refused with the same
            // message as a missing column, not given as 0.
            QCOMPARE(MessageBox::takeShown(), QStringList{"Ошибка! Не все значения поля - числа!"});
            QCOMPARE(total->text(), QString());

            // A column named by typing its title.
            clickCell(g1, 1);
            // The index is cleared first because that also empties the edit line. Setting the text
            // afterwards leaves the index at -1, so the column can be found only by the typed
            // title.
            sumColumns->setCurrentIndex(-1);
            sumColumns->lineEdit()->setText(QStringLiteral("Количество"));
            QTest::mouseClick(sum, Qt::LeftButton);
            QVERIFY(MessageBox::takeShown().isEmpty());
            QCOMPARE(total->text(), QStringLiteral("20"));
            ran = true;
        }));
        QVERIFY(ran);
    }

    void searchOnTheLinkColumnShowsTheFirstMatchsLinkedRecords()
    {
        // The link column stands second here, at index 1, so a search that took the first field
        // for the link would fail.
        writeTable("tovary.qtb", tablefile::header({field(cp("Наименование"), 20), field(cp("Код товара"), 6)}),
                   {{cp("Гвозди"), "1001"}, {cp("Шурупы"), "1002"}, {cp("Гвозди мелкие"), "1003"}});
        writeTable("postavki.qtb",
                   tablefile::header({field(cp("Код товара"), 6, true, "*PK"), field(cp("Количество"), 8)}),
                   {{"1001", "10"}, {"1003", "30"}});
        bool ran = false;
        QVERIFY(open("tovary.qtb", [&](QWidget* w) {
            attach(fx.filePath("postavki.qtb"));
            auto* columns = control<QComboBox>(w, "ComboBox1");
            columns->setCurrentIndex(1);
            control<QLineEdit>(w, "Edit1")->setText("100");
            QTest::mouseClick(control<QPushButton>(w, "BitBtn5"), Qt::LeftButton);
            QCOMPARE(shownNumbers(control<StringGrid>(w, "StringGrid1")), (QStringList{"1", "2", "3"}));
            // "100" is part of all three codes, but only the first match, 1001, decides what the
            // linked grid shows. Supply 1003 stays out though its main record is listed too.
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid2")), QStringList{"1001|10|1"});

            control<QLineEdit>(w, "Edit1")->setText("2000");
            QTest::mouseClick(control<QPushButton>(w, "BitBtn5"), Qt::LeftButton);
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid1")), QStringList{"||"});
            // A search without matches has to empty the linked grid as well, or the records of
            // 1001 would remain beside a blank main grid.
            QCOMPARE(shownRows(control<StringGrid>(w, "StringGrid2")), QStringList{"||"});
            ran = true;
        }));
        QVERIFY(ran);
    }

    void listingsKeepReadingTheOpenedFileAfterTheFolderMoves()
    {
        copySample("sklad.qtb");
        QDir(fx.path()).mkdir("other");
        // A second table with the same name but other contents. If a listing looked the bare name
        // up in the new current folder, it would show a single record 1 instead of 1, 2, 3 and 5.
        writeTable("other/sklad.qtb", tablefile::header({field(cp("Код товара"), 6)}), {{"9999"}});
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            // As a file chosen in another folder moves the current folder.
            QDir::setCurrent(fx.filePath("other"));
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownNumbers(control<StringGrid>(w, "StringGrid1")), (QStringList{"1", "2", "3", "5"}));
            ran = true;
        }));
        QVERIFY(ran);

        // Back in the main window the picked name names a file of the current
        // folder again, as the file list shows it.
        QVERIFY(main->setFolder(fx.filePath("other")));
        ran = false;
        // Set up before the click, because the click itself brings up the modal window. The file
        // isn't picked again here: the name chosen earlier has to be found in the new folder.
        whenModal([&](QWidget* w) {
            QCOMPARE(control<QLabel>(w, "Label1")->text(), "Файл " + fx.filePath("other/sklad.qtb"));
            ran = true;
        });
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        QVERIFY(ran);
    }

    void listingErrorIsShownOnceAndLeavesTheGridEmpty()
    {
        copySample("sklad.qtb");
        AppContext& c = fx.context();
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            auto* g1 = control<StringGrid>(w, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(g1).size(), 4);
            // The open stream is closed before the file is removed, so that the next listing has
            // to open the file again and fails. With the stream still open it could go on reading.
            c.ws.closeMain();
            QFile::remove(fx.filePath("sklad.qtb"));
            QTest::mouseClick(control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].contains("sklad.qtb"), qPrintable(shown[0]));
            // The four rows of the earlier listing are gone after the failure, so old records
            // can't be taken for the result of the new one.
            QCOMPARE(shownRows(g1), QStringList{"||||"});
            // The cursor has to be restored on the failing path too, not only after a full
            // listing.
            QCOMPARE(QApplication::overrideCursor(), nullptr);
            ran = true;
        }));
        QVERIFY(ran);
    }

    void returnClosesTheWindow()
    {
        copySample("sklad.qtb");
        bool ran = false;
        QVERIFY(open("sklad.qtb", [&](QWidget* w) {
            QTest::mouseClick(control<QPushButton>(w, "BitBtn2"), Qt::LeftButton);
            // Checked inside the lambda, right after the click, so it is the button that closes
            // the window and not the end of the test.
            QVERIFY(!w->isVisible());
            ran = true;
        }));
        QVERIFY(ran);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The window lets go of its table as it closes.
        QVERIFY(!fx.context().ws.MainTable.StreamOpen());
    }

private:
    // A failing QVERIFY leaves only this helper and marks the test as failed; the calling test
    // goes on with its next line.
    void copySample(const char* name) { QVERIFY(fx.copySample(name)); }
    // Attaches a child table as "Взять" does once its key matches a main field.
    void attach(const QString& path)
    {
        AppContext& c = fx.context();
        // The path goes over in the encoding that Qt uses for file names, as the function takes a
        // byte string and folder names may hold letters beyond ASCII.
        QVERIFY(attachLinked(c.ws, c.ops, QFile::encodeName(path).toStdString()));
        // The attachment is made in the workspace, without going through the widgets. This call
        // carries the result to them, and the linked grid's headers can be checked only after it.
        c.syncViews();
    }
};

// The Russian region gives the decimal comma that the sums expect. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(DataViewTest)
#include "data_view_test.moc"
