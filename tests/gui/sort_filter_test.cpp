// Sorting by a click on a column title and the quick filter above each grid,
// through the real data view: the order of text, numbers and empty values,
// the filter's count, and the record commands, the link sync and the export
// acting on the row the user sees.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <set>
#include <vector>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20), field(cp("Цена"), 8)});
}

// A click on the title of `column`, as the user sorts.
void clickTitle(StringGrid* grid, int column)
{
    QHeaderView* header = grid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The column `column` of the rows shown.
QStringList shownColumn(StringGrid* grid, int column)
{
    QStringList out;
    for (const QString& row : shownRows(grid))
        out << row.split(u'|')[column];
    return out;
}

// The sort indicator as the title row shows it: "" for none, else column and "asc"/"desc".
QString indicator(StringGrid* grid)
{
    QHeaderView* h = grid->horizontalHeader();
    if (!h->isSortIndicatorShown())
        return {};
    return QStringLiteral("%1 %2").arg(h->sortIndicatorSection()).arg(
        h->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("asc") : QStringLiteral("desc"));
}
} // namespace

class SortFilterTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void titleClicksSortTextNumbersAndEmptyValuesAndTheThirdGivesBackFileOrder()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1", cp("ёлка"), "10"},
                                                            {"2", cp("Ель"), "-2,5"},
                                                            {"3", "", "0.5"},
                                                            {"4", cp("ЕЖ"), ""},
                                                            {"5", cp("арбуз"), "-10"},
                                                            {"6", cp("Ёрш"), "2"},
                                                            {"7", cp("ель"), "100"}}));
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            const QStringList fileOrder = {"1", "2", "3", "4", "5", "6", "7"};
            QCOMPARE(shownColumn(g1, 3), fileOrder);

            // Names: case aside first, «ё» as «е», lower case first on a tie; the empty name last.
            clickTitle(g1, 1);
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"арбуз", "ЕЖ", "ёлка", "ель", "Ель", "Ёрш", ""}));
            QCOMPARE(indicator(g1), QStringLiteral("1 asc"));
            clickTitle(g1, 1);
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"Ёрш", "Ель", "ель", "ёлка", "ЕЖ", "арбуз", ""}));
            QCOMPARE(indicator(g1), QStringLiteral("1 desc"));
            clickTitle(g1, 1);
            QTRY_COMPARE(shownColumn(g1, 3), fileOrder);
            QCOMPARE(indicator(g1), QString());

            // Prices: numbers with a comma, a point and a minus; the empty one last.
            clickTitle(g1, 2);
            QTRY_COMPARE(shownColumn(g1, 2), (QStringList{"-10", "-2,5", "0.5", "2", "10", "100", ""}));
            clickTitle(g1, 2);
            QTRY_COMPARE(shownColumn(g1, 2), (QStringList{"100", "10", "2", "0.5", "-2,5", "-10", ""}));
            // Another column starts ascending; record numbers sort as numbers.
            clickTitle(g1, 3);
            clickTitle(g1, 3);
            QTRY_COMPARE(shownColumn(g1, 3), (QStringList{"7", "6", "5", "4", "3", "2", "1"}));
            QCOMPARE(indicator(g1), QStringLiteral("3 desc"));

            // A new "Показать все" keeps the sort.
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownColumn(g1, 3), (QStringList{"7", "6", "5", "4", "3", "2", "1"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void theFilterNarrowsAsTheUserTypesCountsAndClearingGivesBackTheListing()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1", cp("Молоко"), "80"},
                                                            {"2", cp("Хлеб"), "40"},
                                                            {"3", cp("молочный коктейль"), "120"},
                                                            {"4", cp("Сыр"), "140"}}));
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* filter = control<QLineEdit>(view, "Filter1");
            auto* count = control<QLabel>(view, "FilterCount1");
            QCOMPARE(count->text(), QString());
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(count->text(), QStringLiteral("Показано 4 из 4"));

            // Any cell, case aside: «МОЛ» in two names.
            typeText(filter, QStringLiteral("МОЛ"));
            QTRY_COMPARE(count->text(), QStringLiteral("Показано 2 из 4"));
            QCOMPARE(shownColumn(g1, 1), (QStringList{"Молоко", "молочный коктейль"}));
            // Sorted and filtered at once, either way round.
            clickTitle(g1, 2);
            clickTitle(g1, 2);
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"молочный коктейль", "Молоко"}));
            retype(filter, QStringLiteral("40"));
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"Сыр", "Хлеб"}));
            QCOMPARE(count->text(), QStringLiteral("Показано 2 из 4"));
            retype(filter, QStringLiteral("нет такого"));
            QTRY_COMPARE(count->text(), QStringLiteral("Показано 0 из 4"));
            QCOMPARE(shownRows(g1), QStringList{"|||"});

            // Cleared, the listing is back in its sort.
            filter->selectAll();
            QTest::keyClick(filter, Qt::Key_Backspace);
            QTRY_COMPARE(count->text(), QStringLiteral("Показано 4 из 4"));
            QCOMPARE(shownColumn(g1, 1), (QStringList{"Сыр", "молочный коктейль", "Молоко", "Хлеб"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void escInAFilterOrTheSearchBoxEmptiesItAndKeepsTheWindow()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1", cp("Молоко"), "80"},
                                                            {"2", cp("Хлеб"), "40"},
                                                            {"3", cp("молочный коктейль"), "120"}}));
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* count = control<QLabel>(view, "FilterCount1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            for (const char* name : {"Filter1", "Filter2", "Edit1"}) {
                auto* box = control<QLineEdit>(view, name);
                box->setFocus();
                typeText(box, QStringLiteral("мол"));
                if (box->objectName() == QStringLiteral("Filter1"))
                    QTRY_COMPARE(count->text(), QStringLiteral("Показано 2 из 3"));
                press(box, Qt::Key_Escape);
                QVERIFY2(view->isVisible(), name);
                QVERIFY2(box->text().isEmpty(), name);
                // Esc in an empty box keeps the window too.
                press(box, Qt::Key_Escape);
                QVERIFY2(view->isVisible(), name);
            }
            // The listing is whole again once the filter is empty.
            QTRY_COMPARE(count->text(), QStringLiteral("Показано 3 из 3"));
            QCOMPARE(shownColumn(g1, 1), (QStringList{"Молоко", "Хлеб", "молочный коктейль"}));
            // Esc on the grid is "Возврат".
            press(g1, Qt::Key_Escape);
            QVERIFY(!view->isVisible());
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void pricesGroupedInThousandsSortAndSumAsNumbers()
    {
        const std::string goodsBytes = tablefile::bytes(goodsHeader(), {{"1001", cp("Краска"), "990"},
                                                                         {"1002", cp("Лак"), "1 250,00"},
                                                                         {"1003", cp("Клей"), "99,99"},
                                                                         {"1004", cp("Кисть"), "89,90"},
                                                                         {"1005", cp("Валик"), "780"}});
        const std::string deliveriesBytes =
            tablefile::bytes(deliveriesHeader(), {{"1001", "1 250,5"}, {"1001", "2\xA0" "000"}, {"1001", "0,25"},
                                                  {"1002", cp("много")}, {"1002", "5"}});
        writeFile(goods(), goodsBytes);
        writeFile(deliveries(), deliveriesBytes);
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            take(deliveries());
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);

            // The linked grid's quantities, grouped by a blank or a no-break space, add up exactly.
            auto* sumColumns = control<QComboBox>(view, "ComboBox2");
            auto* total = control<QLineEdit>(view, "Edit3");
            clickCell(g1, 1);
            sumColumns->setCurrentIndex(1);
            QTest::mouseClick(button("BitBtn11"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList());
            QCOMPARE(total->text(), QStringLiteral("3250,75"));
            // A value that is no number is named with its record; the total
            // of the row before is gone with that row, and none is shown.
            clickCell(g1, 2);
            QCOMPARE(total->text(), QString());
            QTest::mouseClick(button("BitBtn11"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{QStringLiteral("Запись № 4: «много» — не число")});
            QCOMPARE(total->text(), QString());

            // Prices sort as numbers, not as text (990, 99,99, 89,90, 780, 1 250,00).
            clickTitle(g1, 2);
            QTRY_COMPARE(shownColumn(g1, 2), (QStringList{"89,90", "99,99", "780", "990", "1 250,00"}));
            clickTitle(g1, 2);
            QTRY_COMPARE(shownColumn(g1, 2), (QStringList{"1 250,00", "990", "780", "99,99", "89,90"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        // Sorting and summing wrote nothing.
        QCOMPARE(readFile(goods()), goodsBytes);
        QCOMPARE(readFile(deliveries()), deliveriesBytes);
    }

    void editDeleteLinkSyncAndExportActOnTheRowShown()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди"), "5"},
                                                            {"1002", cp("Шурупы"), "7"},
                                                            {"1003", cp("Гайки"), "3"},
                                                            {"1004", cp("Болты"), "9"}}));
        writeFile(deliveries(), tablefile::bytes(deliveriesHeader(), {{"1001", "50"}, {"1002", "70"}, {"1003", "30"}}));
        const QString csv = fx.filePath(QStringLiteral("out.csv"));
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            take(deliveries());
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            // Names descending, then those holding «г» or «Г».
            clickTitle(g1, 1);
            clickTitle(g1, 1);
            typeText(control<QLineEdit>(view, "Filter1"), QStringLiteral("г"));
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"Гвозди", "Гайки"}));

            // A click on the second row shown follows it into the linked grid.
            clickCell(g1, 2);
            QCOMPARE(shownRows(g2), QStringList{"1003|30|3"});

            // The export writes the rows shown, in their order.
            SaveDialog::setNextFileName(csv, 1);
            control<QAction>(g1, "actionExport")->trigger();
            const std::string written = readFile(csv);
            QCOMPARE(written.substr(written.find("\r\n") + 2), cp("1001;Гвозди;5;1\r\n1003;Гайки;3;3\r\n"));

            // "Редакт." opens the record of the row shown, and the save writes into it.
            QVERIFY(clickIntoModal(button("BitBtn4"), editor, [&] {
                QCOMPARE(edit("MaskEdit2")->text(), QStringLiteral("Гайки"));
                retype(edit("MaskEdit3"), QStringLiteral("4"));
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
            }));
            QCOMPARE(readFile(goods()), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди"), "5"},
                                                                         {"1002", cp("Шурупы"), "7"},
                                                                         {"1003", cp("Гайки"), "4"},
                                                                         {"1004", cp("Болты"), "9"}}));
            // The save keeps the sort and the filter on what it lists.
            QCOMPARE(control<QLineEdit>(view, "Filter1")->text(), QStringLiteral("г"));
            QCOMPARE(indicator(g1), QStringLiteral("1 desc"));

            // "Удалить" marks the record of the row shown: the only one without deliveries.
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            retype(control<QLineEdit>(view, "Filter1"), QStringLiteral("олт"));
            QTRY_COMPARE(shownColumn(g1, 1), QStringList{"Болты"});
            clickCell(g1, 1);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QCOMPARE(readFile(goods()), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди"), "5"},
                                                                     {"1002", cp("Шурупы"), "7"},
                                                                     {"1003", cp("Гайки"), "4"},
                                                                     {"1004", cp("Болты"), "9"}},
                                                     {4}));
    }

    void recordCommandsActOnTheRowsSelectedWhileTheFilterStillRuns()
    {
        const std::vector<std::vector<std::string>> six = {
            {"1001", cp("Гвозди"), "5"}, {"1002", cp("Шурупы"), "7"}, {"1003", cp("Гайки"), "3"},
            {"1004", cp("Болты"), "9"},  {"1005", cp("Шайбы"), "2"},  {"1006", cp("Дюбели"), "4"}};
        // The filter «г» keeps Гвозди and Гайки; its result is held back, as
        // a filter over millions of records is still running when the user
        // picks rows among those shown and asks for a command.
        struct Held {
            Held() { DataViewWindow::holdFilterResults(true); }
            ~Held() { DataViewWindow::holdFilterResults(false); }
        };
        const struct {
            const char* what;
            int first, last; // the rows picked: a click, then a Shift+click
            std::set<int> deleted;
            const char* price6; // the price "Редакт." saves into record 6, or none
            const char* countAfter;
            bool inCell = false; // the price saved from its cell, not through "Редакт."
        } cases[] = {
            {"one row deleted", 5, 5, {5}, nullptr, "Показано 2 из 5"},
            // The filter finishes while «Удалить 3 записи?» is up.
            {"three rows deleted", 2, 4, {2, 3, 4}, nullptr, "Показано 1 из 3"},
            // The filter finishes while the editor is up.
            {"a row edited", 6, 6, {}, "44", "Показано 0 из 1"},
            // The filter finishes while the cell's editor is open; the
            // listing is kept, and the filter narrows it afterwards.
            {"a cell edited", 6, 6, {}, "45", "Показано 2 из 6", true},
        };
        for (const auto& c : cases) {
            writeFile(goods(), tablefile::bytes(goodsHeader(), six));
            QVERIFY2(openGoods([&] {
                auto* g1 = control<StringGrid>(view, "StringGrid1");
                auto* count = control<QLabel>(view, "FilterCount1");
                QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
                const Held held;
                typeText(control<QLineEdit>(view, "Filter1"), QStringLiteral("г"));
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 1);
                QCOMPARE(count->text(), QStringLiteral("Показано 6 из 6"));
                clickCell(g1, c.first);
                if (c.last != c.first)
                    clickCell(g1, c.last, 0, Qt::ShiftModifier);
                const auto finishFilter = [&] {
                    DataViewWindow::holdFilterResults(false);
                    QApplication::processEvents();
                    // The rows under the command stay as the user picked them.
                    QCOMPARE(shownRows(g1).size(), 6);
                };
                if (c.inCell) {
                    clickCell(g1, c.first, 2);
                    press(g1, Qt::Key_F2);
                    QVERIFY(g1->cellEditor());
                    finishFilter();
                    QVERIFY(g1->cellEditor());
                    g1->cellEditor()->selectAll();
                    QTest::keyClicks(g1->cellEditor(), c.price6);
                    press(g1->cellEditor(), Qt::Key_Return);
                    QVERIFY(!g1->cellEditor());
                } else if (c.price6) {
                    QVERIFY(clickIntoModal(button("BitBtn4"), editor, [&] {
                        finishFilter();
                        QCOMPARE(edit("MaskEdit2")->text(), QStringLiteral("Дюбели"));
                        retype(edit("MaskEdit3"), QString::fromLatin1(c.price6));
                        save();
                    }));
                } else if (c.last != c.first) {
                    MessageBox::setNextAnswer(true, finishFilter);
                    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
                } else {
                    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
                    DataViewWindow::holdFilterResults(false);
                }
                // Once the command is done, the filter narrows what it left.
                QTRY_COMPARE(count->text(), QString::fromUtf8(c.countAfter));
            }), c.what);
            std::vector<std::vector<std::string>> after = six;
            if (c.price6)
                after[5][2] = c.price6;
            QCOMPARE(readFile(goods()), tablefile::bytes(goodsHeader(), after, c.deleted));
            const QStringList asked = MessageBox::takeShown();
            QCOMPARE(asked, c.first == c.last ? QStringList() : QStringList{QStringLiteral("Удалить 3 записи?")});
        }
    }

    void aSortRunsBehindTheWindowEscKeepsTheOrderShownAndTheNextClickTakesOver()
    {
        const std::vector<std::vector<std::string>> six = {
            {"1001", cp("Гвозди"), "5"}, {"1002", cp("Шурупы"), "7"}, {"1003", cp("Гайки"), "3"},
            {"1004", cp("Болты"), "9"},  {"1005", cp("Шайбы"), "2"},  {"1006", cp("Дюбели"), "4"}};
        writeFile(goods(), tablefile::bytes(goodsHeader(), six));
        // A finished sort's result is held back, as a sort of millions of
        // records is still running while the user goes on working.
        struct Held {
            Held() { DataViewWindow::holdFilterResults(true); }
            ~Held() { DataViewWindow::holdFilterResults(false); }
        };
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            const QStringList fileOrder = {"Гвозди", "Шурупы", "Гайки", "Болты", "Шайбы", "Дюбели"};
            {
                const Held held;
                clickTitle(g1, 1);
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 1);
                // Past a moment the status line shows the sort's progress and how to end it.
                auto* progress = view->findChild<QProgressBar*>(QStringLiteral("PassProgress"));
                QTRY_VERIFY(progress && progress->isVisible());
                QVERIFY2(progress->text().startsWith(QStringLiteral("Сортировка: ")), qPrintable(progress->text()));
                QVERIFY(progress->text().endsWith(QStringLiteral("Esc — отменить")));
                // The window answers keys meanwhile, over the rows in the order shown.
                clickCell(g1, 1, 1);
                press(g1, Qt::Key_Down);
                press(g1, Qt::Key_Down);
                QCOMPARE(shownCurrentRow(g1), 3);
                QCOMPARE(g1->grid().cell(3, 1), cp("Гайки"));
                QCOMPARE(shownColumn(g1, 1), fileOrder);
                // Esc ends the sort and keeps the window and the order shown.
                press(g1, Qt::Key_Escape);
                QVERIFY(view->isVisible());
                QVERIFY(!progress->isVisible());
            }
            QApplication::processEvents();
            QCOMPARE(shownColumn(g1, 1), fileOrder);
            QCOMPARE(indicator(g1), QString());
            QCOMPARE(shownCurrentRow(g1), 3);

            // A click on a title while a sort runs ends it and starts its own.
            {
                const Held held;
                clickTitle(g1, 1);
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 1);
                clickTitle(g1, 2);
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 2);
                QCOMPARE(shownColumn(g1, 1), fileOrder);
            }
            QTRY_COMPARE(shownColumn(g1, 2), (QStringList{"2", "3", "4", "5", "7", "9"}));
            QCOMPARE(indicator(g1), QStringLiteral("2 asc"));
            // Clicks on one title count on from the sort asked for last.
            {
                const Held held;
                clickTitle(g1, 1);
                clickTitle(g1, 1);
                QTRY_VERIFY(DataViewWindow::heldFilterResults() >= 1);
                QCOMPARE(indicator(g1), QStringLiteral("2 asc"));
            }
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"Шурупы", "Шайбы", "Дюбели", "Гвозди", "Гайки", "Болты"}));
            QCOMPARE(indicator(g1), QStringLiteral("1 desc"));

            // A delete while a sort runs deletes the row the user sees; the
            // sort then orders what is left.
            {
                const Held held;
                clickTitle(g1, 2); // by price, ascending: the row shown first is still «Шурупы»
                QTRY_COMPARE(DataViewWindow::heldFilterResults(), 1);
                clickCell(g1, 1);
                QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
                QCOMPARE(shownColumn(g1, 1), (QStringList{"Шайбы", "Дюбели", "Гвозди", "Гайки", "Болты"}));
            }
            QTRY_COMPARE(shownColumn(g1, 1), (QStringList{"Шайбы", "Гайки", "Дюбели", "Гвозди", "Болты"}));
            QCOMPARE(indicator(g1), QStringLiteral("2 asc"));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QCOMPARE(readFile(goods()), tablefile::bytes(goodsHeader(), six, {2}));
    }

private:
    QString goods() const { return fx.filePath("tovary.qtb"); }
    QString deliveries() const { return fx.filePath("postavki.qtb"); }
    bool openGoods(const std::function<void()>& body) { return open("tovary.qtb", body); }
};

MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(SortFilterTest)
#include "sort_filter_test.moc"
