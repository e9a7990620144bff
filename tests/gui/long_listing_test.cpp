// A listing many screens long through the real windows: the grid's view holds
// only the rows in sight, and keys, clicks, the wheel, a selection across a
// scroll, copy, edit and delete still reach the listing's rows and records.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <set>

using namespace morvane;
using namespace morvane::test;

namespace {
// Record n is "товарn"; every seventh record is deleted, so a row's record
// number runs ahead of the row.
constexpr int RecordCount = 3000;
// 3000 / 7 = 428 records are deleted, so 2572 rows are listed; the integer division counts exactly
// the multiples of 7 up to 3000.
constexpr int LiveCount = RecordCount - RecordCount / 7;

Records goods()
{
    Records out;
    for (int n = 1; n <= RecordCount; ++n)
        out.push_back({cp("товар") + std::to_string(n), std::to_string(n % 100)});
    return out;
}

std::set<int> deletedRecords()
{
    std::set<int> out;
    for (int n = 7; n <= RecordCount; n += 7)
        out.insert(n);
    return out;
}

// The record listed in data row `row`.
int recordOfRow(int row)
{
    // Each run of seven records lists six rows, so every six rows before this one skip one more
    // deleted record: row 6 is record 6, row 7 is 7 + 6 / 6 = 8, and the last row, 2572, is 2572 +
    // 428 = 3000.
    return row + (row - 1) / 6;
}

// The grid's text for a row, its cells joined by '|' and the record number last. The first arg()
// fills both %1 marks, so row 100, record 116, gives "товар116|16|116".
QString shownRow(int row)
{
    const int n = recordOfRow(row);
    return QStringLiteral("товар%1|%2|%1").arg(n).arg(n % 100);
}
} // namespace

// QObject stands first among the bases because moc requires it. The slots that delete compare the
// whole file with bytes built from the same goods() and deletedRecords() that init() writes, so a
// stray change to another record fails them too.
class LongListingTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(start());
        writeTable("goods.qtb", pricedGoodsHeader(), goods(), deletedRecords());
    }
    void cleanup() { stop(); }

    void theViewHoldsAScreenfulAndReachesEveryRow()
    {
        // The body runs while the data view is open. A check that fails inside it returns from the
        // lambda alone, not from the slot.
        QVERIFY(openGoods([&] {
            StringGrid* g = grid();
            click("BitBtn6");
            QCOMPARE(status(), QStringLiteral("Записей: %1").arg(LiveCount));
            QCOMPARE(g->rowCount(), LiveCount);
            // The view's rows, and its header's sections, are those in sight.
            const int page = g->viewport()->height() / g->verticalHeader()->defaultSectionSize();
            // The extra row allows for one cut off by the bottom edge; a model holding the whole
            // listing would have 2572 rows.
            QVERIFY2(g->model()->rowCount() <= page + 1, qPrintable(QString::number(g->model()->rowCount())));
            QCOMPARE(g->verticalHeader()->count(), g->model()->rowCount());
            QScrollBar* bar = g->verticalScrollBar();
            // The bar counts rows, not pixels, and its value is the number of rows above the view,
            // so its maximum and one page add up to the listing.
            QCOMPARE(bar->maximum() + bar->pageStep(), LiveCount);

            // Every row, read through the view as it scrolls by.
            QStringList expected;
            for (int row = 1; row <= LiveCount; ++row)
                expected << shownRow(row);
            QCOMPARE(shownRows(g), expected);

            // Checks that the view and the program's own grid object agree on the current row,
            // then that its last cell, column 2, holds the record number expected for that row.
            const auto currentIs = [&](int row) {
                QCOMPARE(shownCurrentRow(g), row);
                QCOMPARE(fx.context().view.Grid1.currentRow(), row);
                // Wholly in sight, showing its own record.
                QVERIFY(g->viewport()->rect().contains(g->visualRect(g->currentIndex())));
                QCOMPARE(g->indexOfRow(row, 2).data().toString(), QString::number(recordOfRow(row)));
            };
            g->setFocus();
            press(g, Qt::Key_End, Qt::ControlModifier);
            currentIs(LiveCount);
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(g->currentIndex().column(), 2);
            press(g, Qt::Key_PageUp);
            currentIs(LiveCount - bar->pageStep());
            press(g, Qt::Key_Up);
            currentIs(LiveCount - bar->pageStep() - 1);
            press(g, Qt::Key_Home, Qt::ControlModifier);
            currentIs(1);
            QCOMPARE(g->topRow(), 1);
            QCOMPARE(g->currentIndex().column(), 0);
            for (int i = 0; i < 3; ++i)
                press(g, Qt::Key_PageDown);
            currentIs(1 + 3 * bar->pageStep());
            press(g, Qt::Key_Down);
            currentIs(2 + 3 * bar->pageStep());

            // A notch of the wheel scrolls the rows; the current row stays.
            const int top = g->topRow();
            const QPoint at = g->viewport()->rect().center();
            // Qt counts one wheel notch as 120, and a negative y scrolls down, here by the
            // system's line count taken as rows.
            QWheelEvent wheel(at, g->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(g->viewport(), &wheel);
            QCOMPARE(g->topRow(), top + QApplication::wheelScrollLines());
            const int current = 2 + 3 * bar->pageStep();
            QCOMPARE(fx.context().view.Grid1.currentRow(), current);

            // Scrolled far from the current row, the grid loses the focus and
            // takes it back: the current row stays, and a key moves on from it.
            bar->setValue(1000);
            QVERIFY(!g->indexOfRow(current).isValid());
            control<QLineEdit>(view, "Filter1")->setFocus(Qt::TabFocusReason);
            // A Qt item view that gains the focus without a valid current index may choose one
            // itself; that must not replace the current row, which has no index while it is out of
            // sight.
            g->setFocus(Qt::TabFocusReason);
            QVERIFY(g->hasFocus());
            QCOMPARE(fx.context().view.Grid1.currentRow(), current);
            press(g, Qt::Key_Down);
            currentIs(current + 1);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aClickFarDownEditsAndDeletesItsRecord()
    {
        QVERIFY(openGoods([&] {
            StringGrid* g = grid();
            click("BitBtn6");
            g->verticalScrollBar()->setValue(2000);
            // The bar's value counts from 0 and rows from 1.
            QCOMPARE(g->topRow(), 2001);
            QVERIFY(!g->indexOfRow(1).isValid());
            clickCell(g, 2003);
            QCOMPARE(fx.context().view.Grid1.currentRow(), 2003);
            // Row 2003 is record 2003 + 2002 / 6 = 2336; a row counted within the screenful would
            // lead to one of the first records instead.
            const int record = recordOfRow(2003);
            QVERIFY(clickIntoModal(control<QPushButton>(view, "BitBtn4"), editor, [&] {
                QCOMPARE(control<QLineEdit>(editor, "MaskEdit1")->text(), QStringLiteral("товар%1").arg(record));
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
            }));

            clickCell(g, 2500);
            press(g, Qt::Key_Delete);
            // A delete marks the record and leaves the rest of the file in place, so one more
            // number in the set describes the new file: row 2500 is record 2500 + 416 = 2916. One
            // row is deleted without a question, as the empty message list at the end confirms.
            std::set<int> deleted = deletedRecords();
            deleted.insert(recordOfRow(2500));
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), goods(), deleted));
            QCOMPARE(g->rowCount(), LiveCount - 1);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aSelectionAcrossAScrollIsCopiedAndDeleted()
    {
        QVERIFY(openGoods([&] {
            StringGrid* g = grid();
            click("BitBtn6");
            clickCell(g, 5);
            g->verticalScrollBar()->setValue(25);
            QVERIFY(!g->indexOfRow(5).isValid());
            // The selection starts at row 5, which has no index in the view any more, so its start
            // has to be kept as a row of the listing: 5 to 30 is 26 rows.
            clickCell(g, 30, 0, Qt::ShiftModifier);
            QCOMPARE(status(), QStringLiteral("Записей: %1 · Выделено строк: 26").arg(LiveCount));
            // The rows in sight show as selected; those above are selected too.
            QVERIFY(g->selectionModel()->isSelected(g->indexOfRow(30)));
            QVERIFY(g->selectionModel()->isSelected(g->indexOfRow(g->topRow())));
            press(g, Qt::Key_Down, Qt::ShiftModifier);
            QCOMPARE(status(), QStringLiteral("Записей: %1 · Выделено строк: 27").arg(LiveCount));

            QApplication::clipboard()->clear();
            press(g, Qt::Key_C, Qt::ControlModifier);
            const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
            // A header line precedes the 27 rows, so lines[1] is row 5. The last line is row 31,
            // record 31 + 30 / 6 = 36.
            QCOMPARE(lines.size(), 1 + 27);
            QCOMPARE(lines[1], shownRow(5).replace(u'|', u'\t'));
            QCOMPARE(lines.last(), shownRow(31).replace(u'|', u'\t'));

            // A move without Shift leaves one cell selected; a selection
            // made again is deleted whole while its end is out of sight.
            press(g, Qt::Key_Home);
            QCOMPARE(status(), QStringLiteral("Записей: %1").arg(LiveCount));
            clickCell(g, 5);
            g->verticalScrollBar()->setValue(25);
            clickCell(g, 31, 0, Qt::ShiftModifier);
            g->verticalScrollBar()->setValue(0);
            // The answer must be waiting before the key is pressed, since the question is asked
            // and answered within that call.
            MessageBox::setNextAnswer(true);
            press(g, Qt::Key_Delete);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Удалить 27 записей?"});
            std::set<int> deleted = deletedRecords();
            // Rows 5 to 31 are records 5 to 36 without 7, 14, 21, 28 and 35, which are deleted
            // already: 32 - 5 = 27 new marks.
            for (int row = 5; row <= 31; ++row)
                deleted.insert(recordOfRow(row));
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), goods(), deleted));
            QCOMPARE(g->rowCount(), LiveCount - 27);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aDeleteOfManyRowsGoesInPiecesAndACancelLeavesTheTableAsItWas()
    {
        QVERIFY(openGoods([&] {
            StringGrid* g = grid();
            click("BitBtn6");
            const std::string before = readFile(path());
            std::set<int> deleted = deletedRecords();
            for (int row = 1; row <= 600; ++row)
                deleted.insert(recordOfRow(row));
            // The cancelled pass goes first because it has to leave the table whole for the
            // second, which deletes the same 600 rows.
            for (const bool cancel : {true, false}) {
                clickCell(g, 1);
                clickCell(g, 600, 0, Qt::ShiftModifier);
                // The user presses "Отмена" once the marks have begun: the
                // progress counts the checks first, the marks after them.
                int cancelledAt = -1;
                QTimer watch;
                // The delete runs inside the key press, so the test gets a turn only when the
                // delete lets events through; a timer with interval 0 fires as soon as that
                // happens.
                watch.setInterval(0);
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    auto* progress = view->findChild<QProgressDialog*>(QStringLiteral("Progress"));
                    if (cancel && progress && progress->value() > 500 && cancelledAt < 0) {
                        cancelledAt = progress->value();
                        progress->cancel();
                    }
                });
                watch.start();
                MessageBox::setNextAnswer(true);
                press(g, Qt::Key_Delete);
                watch.stop();
                QCOMPARE(MessageBox::takeShown(), QStringList{"Удалить 600 записей?"});
                if (cancel) {
                    // Shows that the cancel really fell between the first mark and the last; had
                    // the timer never found the progress, cancelledAt would still be -1.
                    QVERIFY(cancelledAt > 500 && cancelledAt < 1000);
                    QCOMPARE(readFile(path()), before);
                    QCOMPARE(g->rowCount(), LiveCount);
                } else {
                    QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), goods(), deleted));
                    QCOMPARE(g->rowCount(), LiveCount - 600);
                }
            }
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aDragPastTheBottomEdgeSelectsOnAsTheRowsScroll()
    {
        QVERIFY(openGoods([&] {
            StringGrid* g = grid();
            click("BitBtn6");
            QWidget* port = g->viewport();
            QTest::mousePress(port, Qt::LeftButton, {}, g->visualRect(g->indexOfRow(2)).center());
            QTest::mouseMove(port, QPoint(10, port->height() + 10));
            // The pointer rests 10 pixels below the view while the rows scroll on, so the wait has
            // to keep the event loop running.
            QTRY_VERIFY(g->topRow() > 5);
            QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(10, port->height() + 10));
            const int last = fx.context().view.Grid1.currentRow();
            const int top = g->topRow();
            // A row number beyond a screenful can't be reached from the rows first shown, so the
            // selection must have grown with the scroll.
            QVERIFY(last > g->model()->rowCount());
            QCOMPARE(g->selectedRows().first, 2);
            QCOMPARE(g->selectedRows().last, last);
            // The view stops where the drag ended.
            QTest::qWait(200);
            QCOMPARE(g->topRow(), top);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

private:
    QString path() const { return fx.filePath("goods.qtb"); }
    bool openGoods(const std::function<void()>& body) { return open("goods.qtb", body); }
    StringGrid* grid() { return control<StringGrid>(view, "StringGrid1"); }
    QString status() { return control<QLabel>(view, "StatusLine")->text(); }
    void click(const char* button) { QTest::mouseClick(control<QPushButton>(view, button), Qt::LeftButton); }
};

MORVANE_GUI_TEST_MAIN(LongListingTest)
#include "long_listing_test.moc"
