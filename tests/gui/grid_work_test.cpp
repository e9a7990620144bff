// Work in the grids of the data view: the filter box under each column title
// (every form of entry over Cyrillic, decimal commas, grouped thousands and
// empty values, combined with each other and with the quick filter) and the
// statistics of the cells selected in one column, and Ctrl+G to a record.
#include "DataViewDriver.h"
#include "DataViewWindow.h"
#include "GoodsTables.h"
#include "InputDialog.h"
#include "ProgramWindows.h"
#include "RecordEditor.h"
#include "StringGrid.h"
#include "TableFile.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
// Every test that writes Goods needs this header: three columns, numbered 0 to 2 in the grid, with
// the record number shown after them as column 3.
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20), field(cp("Цена"), 8)});
}

// A record's number is its position counted from 1, so Goods[3] is record 4. The expected lists
// below depend on this order.
const std::vector<std::vector<std::string>> Goods = {
    {"101", cp("Ёлочные игрушки"), cp("1 250,00")}, // 1
    {"102", cp("ель"), "999,5"},                   // 2
    {"103", cp("Молоко"), "80"},                   // 3
    {"104", cp("молочный коктейль"), ""},          // 4
    {"105", "", "12,5"},                           // 5
    {"106", cp("Хлеб"), cp("нет")},                // 6
    {"107", cp("Сыр"), "1250"},                    // 7
};

// The record numbers of the rows shown (the last column).
QStringList shownNumbers(StringGrid* grid)
{
    QStringList out;
    // shownRows joins the cells with "|" and the record number is the last piece, so
    // "103|Молоко|80|3" gives "3".
    for (const QString& row : shownRows(grid))
        out << row.split(u'|').last();
    return out;
}

// Grids count from 1 and columns from 0: grid 1, column 2 is the box "ColumnFilter1_2".
QLineEdit* columnBox(QWidget* view, int grid, int column)
{
    return control<QLineEdit>(view, QStringLiteral("ColumnFilter%1_%2").arg(grid).arg(column).toLatin1().constData());
}
} // namespace

class GridWorkTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void eachFilterFormKeepsTheRightRowsAndTheyCombine()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* count = control<QLabel>(view, "FilterCount1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(count->text(), QStringLiteral("Показано 7 из 7"));
            // One entry typed alone into one box, with the numbers of the records it must leave,
            // in the order shown.
            struct Case {
                int column;
                const char* entry;
                QStringList numbers;
            };
            // The range "12,5..999,5" includes both its ends: records 5 (12,5) and 2 (999,5) pass
            // along with 3 (80). In "а..м" the upper end is the bare letter, so "Молоко", which
            // sorts after "м", is left out. The pattern of digits sees the text as stored, so "1
            // 250,00" fails on its space and comma while "1250" passes.
            const Case cases[] = {
                {1, "ел", {"1", "2"}},                 // contains, case aside, «ё» as «е»
                {1, "=МОЛОКО", {"3"}},
                {1, "<>молоко", {"1", "2", "4", "5", "6", "7"}},
                {1, "=", {"5"}},
                {1, "<>", {"1", "2", "3", "4", "6", "7"}},
                {2, ">1000", {"1", "7"}},              // «1 250,00» is a number; «нет» and empty never pass
                {2, ">=999,5", {"1", "2", "7"}},
                {2, "<100", {"3", "5"}},
                {2, "<=80", {"3", "5"}},
                {2, "12,5..999,5", {"2", "3", "5"}},
                {2, "/^\\d+$/", {"3", "7"}},
                {1, "а..м", {"1", "2"}},               // the Russian order
                {1, "/^мол/", {"3", "4"}},
                {0, ">=105", {"5", "6", "7"}},
                {3, "2..3", {"2", "3"}},               // the record number column too
            };
            for (const Case& c : cases) {
                QLineEdit* box = columnBox(view, 1, c.column);
                box->setFocus();
                retype(box, QString::fromUtf8(c.entry));
                // Polled, because the rows need not have changed yet when the typing returns.
                QTRY_COMPARE(shownNumbers(g1), c.numbers);
                QCOMPARE(count->text(), QStringLiteral("Показано %1 из 7").arg(c.numbers.size()));
                QVERIFY2(!box->property("malformed").toBool(), c.entry);
                // Escape in a filled box empties it and must not close the window. The full count
                // is awaited so that the next case starts from all seven rows.
                press(box, Qt::Key_Escape);
                QVERIFY(box->text().isEmpty());
                QVERIFY(view->isVisible());
                QTRY_COMPARE(count->text(), QStringLiteral("Показано 7 из 7"));
            }

            // Two boxes and the quick filter: all must hold.
            typeText(columnBox(view, 1, 1), QStringLiteral("мол"));
            // Records 3 and 4 are the two names with "мол"; the price box then tells them apart,
            // as 3 has the price 80 and 4 has none.
            QTRY_COMPARE(shownNumbers(g1), (QStringList{"3", "4"}));
            typeText(columnBox(view, 1, 2), QStringLiteral("<>"));
            QTRY_COMPARE(shownNumbers(g1), QStringList{"3"});
            retype(columnBox(view, 1, 2), QStringLiteral("="));
            QTRY_COMPARE(shownNumbers(g1), QStringList{"4"});
            typeText(control<QLineEdit>(view, "Filter1"), QStringLiteral("коктейль"));
            QTRY_COMPARE(shownNumbers(g1), QStringList{"4"});
            retype(control<QLineEdit>(view, "Filter1"), QStringLiteral("80"));
            // Only record 3 has an 80, and the "=" on the price column has already dropped it, so
            // the three filters together leave nothing.
            QTRY_COMPARE(count->text(), QStringLiteral("Показано 0 из 7"));
            retype(control<QLineEdit>(view, "Filter1"), QStringLiteral("104"));
            // "104" is the code of record 4, so the quick filter finds it through another column
            // than "коктейль" did.
            QTRY_COMPARE(shownNumbers(g1), QStringList{"4"});

            // A new listing keeps the boxes and what they keep.
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(columnBox(view, 1, 1)->text(), QStringLiteral("мол"));
            QCOMPARE(columnBox(view, 1, 2)->text(), QStringLiteral("="));
            QTRY_COMPARE(shownNumbers(g1), QStringList{"4"});

            // A save through the record editor keeps the boxes.
            clickCell(g1, 1);
            // Grid row 1 is record 4 here, as it is the only row shown. The editor must therefore
            // open the record behind the row and not the first record of the file.
            QVERIFY(clickIntoModal(button("BitBtn4"), editor, [&] {
                QCOMPARE(edit("MaskEdit2")->text(), QStringLiteral("молочный коктейль"));
                retype(edit("MaskEdit2"), QStringLiteral("молочный шейк"));
                save();
            }));
            // The expected file is Goods with one name changed. Comparing all the bytes also shows
            // that no other record was touched.
            std::vector<std::vector<std::string>> saved = Goods;
            saved[3][1] = cp("молочный шейк");
            QCOMPARE(readFile(fx.filePath(QStringLiteral("tovary.qtb"))), tablefile::bytes(goodsHeader(), saved));
            QCOMPARE(columnBox(view, 1, 1)->text(), QStringLiteral("мол"));
            QCOMPARE(columnBox(view, 1, 2)->text(), QStringLiteral("="));
            // The saved record still passes all three filters: its name contains "мол", its price
            // is empty and its code is 104.
            QTRY_COMPARE(shownNumbers(g1), QStringList{"4"});
        }));
        // takeShown hands over the messages collected so far; an empty list means that nothing
        // above raised one.
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aMalformedEntryIsMarkedExplainedAndNarrowsNothing()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* count = control<QLabel>(view, "FilterCount1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QLineEdit* box = columnBox(view, 1, 2);
            typeText(box, QStringLiteral(">10"));
            // A working filter comes first, so that the full count below can only mean that the
            // bad entry has stopped narrowing. Records 4 (empty) and 6 ("нет") are left out, as
            // neither holds a number.
            QTRY_COMPARE(shownNumbers(g1), (QStringList{"1", "2", "3", "5", "7"}));
            // A comparison without a value, a range whose ends are reversed, a pattern with an
            // unclosed bracket and a range without a lower end.
            for (const char* entry : {">", "20..10", "/[а/", "..5"}) {
                retype(box, QString::fromUtf8(entry));
                // All seven rows return; the result of the previous entry is not kept.
                QTRY_COMPARE(count->text(), QStringLiteral("Показано 7 из 7"));
                QVERIFY2(box->property("malformed").toBool(), entry);
                QVERIFY2(box->toolTip().startsWith(QStringLiteral("Фильтр не читается: ")), entry);
            }
            // A readable entry clears both the mark and the explanation. Only 12,5 is below 15.
            retype(box, QStringLiteral("<15"));
            QTRY_COMPARE(shownNumbers(g1), QStringList{"5"});
            QVERIFY(!box->property("malformed").toBool());
            QVERIFY(!box->toolTip().startsWith(QStringLiteral("Фильтр не читается")));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aLongSelectionIsCountedInTheBackgroundAndEscEndsTheCount()
    {
        // More rows than the status line counts at once: prices 0..9 in turn,
        // one in ten a decimal «,5».
        constexpr int Records = 100200;
        std::vector<std::vector<std::string>> records;
        records.reserve(Records);
        // The remainder keeps the code within its field of 6 characters; with 100200 records it
        // never wraps.
        for (int i = 1; i <= Records; ++i)
            records.push_back({std::to_string(i % 1000000), cp("Товар"), std::to_string(i % 10) + (i % 10 == 3 ? ",5" : "")});
        writeTable("mnogo.qtb", goodsHeader(), records);
        // Holds the background results for a scope. The destructor lets them go even when a failed
        // check returns early, so the hold cannot leak into another test.
        struct Held {
            Held() { DataViewWindow::holdFilterResults(true); }
            ~Held() { DataViewWindow::holdFilterResults(false); }
        };
        QVERIFY(open("mnogo.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* status = control<QLabel>(view, "StatusLine");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            const QString point = DataViewWindow::decimalSeparator();
            // 10,020 of each price, «3,5» for 3: 10020 × (45 + 0,5).
            const QString figures = QStringLiteral("Количество: 100200 · Сумма: 455910 · Среднее: ") +
                                    QStringLiteral("4.55").replace(u'.', point) +
                                    QStringLiteral(" · Мин.: 0 · Макс.: 9");
            {
                // With the results held, the count cannot finish before the checks on its progress
                // and on Esc are made.
                const Held held;
                clickCell(g1, 1, 2);
                clickCell(g1, Records, 2, Qt::ShiftModifier);
                // The count has run and its result is waiting, so the status line must still be
                // without figures.
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 1);
                QVERIFY2(!status->text().contains(QStringLiteral("Количество")), qPrintable(status->text()));
                auto* progress = view->findChild<QProgressBar*>(QStringLiteral("PassProgress"));
                QTRY_VERIFY(progress && progress->isVisible());
                QVERIFY2(progress->text().startsWith(QStringLiteral("Подсчёт выделенного: ")), qPrintable(progress->text()));
                // The keys go on working: the selection narrowed by one row starts its own count.
                press(g1, Qt::Key_Up, Qt::ShiftModifier);
                // The anchor stays at row 1 and the lower edge moves up, from 100200 to 100199.
                QCOMPARE(g1->selectedBlock().bottom, Records - 1);
                // Two results are held now: that of the first selection and that of the narrowed
                // one.
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 2);
                // Esc ends the count; the window and the selection stay.
                press(g1, Qt::Key_Escape);
                QVERIFY(view->isVisible());
                QVERIFY(!progress->isVisible());
                // Esc drops the count but not the selection, which keeps its 100199 rows.
                QCOMPARE(g1->selectedBlock().rows(), Records - 1);
            }
            // The hold has ended, so results still under way get their chance to arrive. Neither
            // the replaced count nor the one ended by Esc may put figures on the status line.
            QApplication::processEvents();
            QVERIFY2(!status->text().contains(QStringLiteral("Количество")), qPrintable(status->text()));
            // Selected anew, the whole column's figures come.
            clickCell(g1, 1, 2);
            clickCell(g1, Records, 2, Qt::ShiftModifier);
            // Polled, as this count runs in the background too.
            QTRY_VERIFY2(status->text().endsWith(figures), qPrintable(status->text()));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void theStatusLineSumsTheNumbersSelectedInOneColumn()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* status = control<QLabel>(view, "StatusLine");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            const QString point = DataViewWindow::decimalSeparator();
            // Writes a number with the decimal separator in use, so the expected texts do not
            // depend on the locale.
            const auto n = [&](const char* plain) { return QString::fromLatin1(plain).replace(u'.', point); };
            // The whole price column: «1 250,00», «999,5», «80», «12,5», «1250»; the empty value and «нет» left out.
            clickCell(g1, 1, 2);
            // A single selected cell gives no sum.
            QVERIFY(!status->text().contains(QStringLiteral("Сумма")));
            clickCell(g1, 7, 2, Qt::ShiftModifier);
            // 1250 + 999,5 + 80 + 12,5 + 1250 = 3592, and 3592 / 5 = 718,4. The count is of
            // numbers, not of the seven selected rows.
            QVERIFY2(status->text().endsWith(QStringLiteral("Количество: 5 · Сумма: 3592 · Среднее: ") + n("718.4") +
                                              QStringLiteral(" · Мин.: ") + n("12.5") + QStringLiteral(" · Макс.: 1250")),
                     qPrintable(status->text()));
            // Narrowed with the keyboard, the line follows the selection.
            press(g1, Qt::Key_Up, Qt::ShiftModifier);
            // Two steps up leave rows 1 to 5. The first step drops 1250 and the second only "нет",
            // so 3592 - 1250 = 2342 over 4 numbers gives 585,5. The maximum stays 1250 because of
            // record 1.
            press(g1, Qt::Key_Up, Qt::ShiftModifier);
            QVERIFY2(status->text().endsWith(QStringLiteral("Количество: 4 · Сумма: 2342 · Среднее: ") + n("585.5") +
                                              QStringLiteral(" · Мин.: ") + n("12.5") + QStringLiteral(" · Макс.: 1250")),
                     qPrintable(status->text()));
            // Only text and empty values: nothing to sum.
            clickCell(g1, 4, 2);
            // Rows 4 to 6 hold an empty value, 12,5 and "нет". The one number is therefore count
            // 1, sum, average, minimum and maximum at once.
            clickCell(g1, 6, 2, Qt::ShiftModifier);
            QVERIFY2(status->text().endsWith(QStringLiteral("Количество: 1 · Сумма: ") + n("12.5") + QStringLiteral(" · Среднее: ") +
                                              n("12.5") + QStringLiteral(" · Мин.: ") + n("12.5") + QStringLiteral(" · Макс.: ") + n("12.5")),
                     qPrintable(status->text()));
            clickCell(g1, 6, 2);
            clickCell(g1, 6, 1);
            clickCell(g1, 4, 1, Qt::ShiftModifier);
            // The names in rows 4 to 6 contain no number, so the line gives the number of rows in
            // place of the figures.
            QVERIFY2(status->text().endsWith(QStringLiteral("Выделено строк: 3")), qPrintable(status->text()));
            // Cells of two columns: no statistics.
            clickCell(g1, 1, 1);
            // The block spans columns 1 and 2. It does contain prices, yet no figures may be
            // shown.
            clickCell(g1, 3, 2, Qt::ShiftModifier);
            QVERIFY2(!status->text().contains(QStringLiteral("Количество")), qPrintable(status->text()));
            // The rows as shown: under a column filter, only those kept.
            columnBox(view, 1, 2)->setFocus();
            typeText(columnBox(view, 1, 2), QStringLiteral(">1000"));
            QTRY_COMPARE(shownNumbers(g1), (QStringList{"1", "7"}));
            // Rows 1 and 2 of the filtered grid are records 1 and 7, both priced 1250. Figures
            // taken by record number would have used 999,5 for the second.
            clickCell(g1, 1, 2);
            clickCell(g1, 2, 2, Qt::ShiftModifier);
            QVERIFY2(status->text().endsWith(QStringLiteral("Количество: 2 · Сумма: 2500 · Среднее: 1250 · Мин.: 1250 · Макс.: 1250")),
                     qPrintable(status->text()));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void ctrlGGoesToTheRecordAndSaysWhenItIsNotShown()
    {
        writeTable("tovary.qtb", pricedGoodsHeader(), numberedGoods(300));
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            clickCell(g1, 1, 0);
            // The blanks around the number are part of the check: they must not make it
            // unreadable. The answer is set before the key press, because the dialog takes it
            // while the key is handled.
            InputDialog::setNextText(QStringLiteral(" 250 "));
            press(g1, Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(InputDialog::takeAsked(), QStringList{QStringLiteral("Номер записи:")});
            QCOMPARE(g1->grid().currentRow(), 250);
            // Both the grid's own current row and the one the view shows must have moved.
            QCOMPARE(shownCurrentRow(g1), 250);
            QVERIFY(g1->indexOfRow(250).isValid());
            // Being current is not enough: the row must also have been scrolled into sight.
            QVERIFY(g1->viewport()->rect().contains(g1->visualRect(g1->indexOfRow(250))));

            // Under a filter the record goes to the row it is shown in; one filtered out is said so.
            typeText(control<QLineEdit>(view, "Filter1"), QStringLiteral("товар29"));
            // "товар29" matches 29 and 290 to 299, which makes 11 records.
            QTRY_COMPARE(control<QLabel>(view, "FilterCount1")->text(), QStringLiteral("Показано 11 из 300"));
            InputDialog::setNextText(QStringLiteral("295"));
            press(g1, Qt::Key_G, Qt::ControlModifier);
            // The rows shown are 29, 290, 291, 292, 293, 294, 295, so record 295 is in row 7. The
            // number asked for is a record number, not a row of the filtered grid.
            QCOMPARE(g1->grid().currentRow(), 7);
            QCOMPARE(g1->grid().cell(7, 0), cp("товар295"));
            InputDialog::setNextText(QStringLiteral("250"));
            press(g1, Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(MessageBox::takeShown(), QStringList{QStringLiteral("Записи № 250 нет среди показанных")});
            // A record that is not shown leaves the current row where it was.
            QCOMPARE(g1->grid().currentRow(), 7);
            // Text that is not a number gets its own message, different from that for a record
            // filtered out.
            InputDialog::setNextText(QStringLiteral("пять"));
            press(g1, Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(MessageBox::takeShown(), QStringList{QStringLiteral("Номер записи — целое число больше нуля")});
            // Cancelled: nothing moves, nothing is said.
            InputDialog::setNextText(std::nullopt);
            press(g1, Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(g1->grid().currentRow(), 7);
            // The same command is in the grid's context menu.
            QCOMPARE(control<QAction>(g1, "actionGoToRecord")->text(), QStringLiteral("Перейти к записи…"));
        }));
        // The two messages expected above were already taken, so the list is empty unless some
        // step raised another.
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }
};

QTEST_MAIN(GridWorkTest)
#include "grid_work_test.moc"
