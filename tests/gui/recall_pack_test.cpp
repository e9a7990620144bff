// Recall and pack through the real windows: "Восстановить удалённые…" in a
// grid's context menu brings back the chosen deleted records and relists;
// "Сжать таблицу…" in "Поддержка" asks, then packs the picked file.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QAction>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {
// Records are numbered from 1 in this order, so the deleted sets below such as {2, 3, 4} name
// records, while Goods[1] is record 2.
const Records Goods{{cp("Альфа"), "1"}, {cp("Бета"), "2"}, {cp("Гамма"), "3"}, {cp("Дельта"), "4"}};
} // namespace

// Each test writes goods.qtb into the fixture's folder, works the windows through their named
// controls, and compares the whole file with the bytes tablefile::bytes builds. Messages are
// collected by MessageBox and taken with takeShown(), which hands over those shown since the last
// take. A QVERIFY or QCOMPARE inside a lambda leaves just that lambda, though the failure still
// counts for the test.
class RecallPackTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void recallBringsBackTheChosenDeletedRecordsAndRelists()
    {
        // The file must be in place before the window opens it. With records 2 to 4 marked
        // deleted, only record 1 is left to list.
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods, {2, 3, 4}));
        QVERIFY(open("goods.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            // A shown row is name, price and record number joined by "|".
            QCOMPARE(shownRows(g1), QStringList{"Альфа|1|1"});

            // "Возврат" brings back nothing.
            QStringList listed;
            // The first lambda opens the dialog and the second works in it while it is up. The
            // lines are gathered into a variable outside, so that they can be compared after the
            // dialog has closed.
            onModalFrom(view, [&] { recallAction(g1)->trigger(); }, [&](QWidget* dialog) {
                auto* list = control<QListView>(dialog, "ListBox1");
                for (int i = 0; i < list->model()->rowCount(); ++i)
                    listed << list->model()->index(i, 0).data().toString();
                QTest::mouseClick(control<QPushButton>(dialog, "BitBtn2"), Qt::LeftButton);
            });
            QCOMPARE(listed, (QStringList{"№ 2: Бета | 2", "№ 3: Гамма | 3", "№ 4: Дельта | 4"}));
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), Goods, {2, 3, 4}));

            // Records 2 and 4 chosen: only their flags change, and the grid lists them.
            onModalFrom(view, [&] { recallAction(g1)->trigger(); }, [&](QWidget* dialog) {
                auto* list = control<QListView>(dialog, "ListBox1");
                // These are rows of the list, not record numbers: it holds records 2, 3 and 4, so
                // rows 0 and 2 are records 2 and 4. Ctrl adds the second click to the selection
                // instead of replacing the first, and visualRect() is in viewport coordinates,
                // hence the click on the viewport.
                for (int row : {0, 2}) {
                    const QModelIndex line = list->model()->index(row, 0);
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(line).center());
                }
                QTest::mouseClick(control<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);
            });
            // Comparing every byte shows that record 3 kept its deleted flag and that nothing else
            // in the file moved.
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), Goods, {3}));
            QCOMPARE(shownRows(g1), (QStringList{"Альфа|1|1", "Бета|2|2", "Дельта|4|4"}));

            // Nothing chosen is refused and the dialog stays; the linked grid has no table.
            onModalFrom(view, [&] { recallAction(g1)->trigger(); }, [&](QWidget* dialog) {
                QTest::mouseClick(control<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);
                QVERIFY(dialog->isVisible());
            });
            // No dialog is expected here, just a message, so the action is triggered without
            // onModalFrom.
            recallAction(control<StringGrid>(view, "StringGrid2"))->trigger();
        }));
        // Both refusals in the order they came. The list also proves that the earlier cancelled
        // and completed recalls showed no message.
        QCOMPARE(MessageBox::takeShown(), (QStringList{"Не выбрано ни одной записи!", "Не выбран связанный файл!"}));
        QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), Goods, {3}));
    }

    void recallOfManyRecordsListsThemAllAndACancelLeavesTheTableAsItWas()
    {
        // More than a thousand deleted records among live ones: the list shows every
        // one, a recall of all of them goes in pieces with a progress window,
        // and a cancel after the first pieces writes nothing.
        std::vector<std::vector<std::string>> records;
        std::set<int> deleted;
        // Every fifth record stays live: 300 live and 1200 deleted out of 1500. The remainder by
        // 97 keeps the second value at two digits or fewer.
        for (int n = 1; n <= 1500; ++n) {
            records.push_back({"g" + std::to_string(n), std::to_string(n % 97)});
            if (n % 5 != 0)
                deleted.insert(n);
        }
        const std::string before = tablefile::bytes(pricedGoodsHeader(), records, deleted);
        writeFile(path(), before);
        QVERIFY(open("goods.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(g1->rowCount(), 300);
            // The cancelled pass has to come first: it leaves all 1200 records deleted for the
            // second pass, whereas a completed recall would leave none to choose.
            for (const bool cancel : {true, false}) {
                int cancelledAt = -1;
                // A fresh timer for each pass. Without the connection below, starting it in the
                // second pass does nothing.
                QTimer watch;
                if (cancel) {
                    // The user presses "Отмена" once the first pieces are done.
                    watch.setInterval(0);
                    QObject::connect(&watch, &QTimer::timeout, [&] {
                        auto* progress = view->findChild<QProgressDialog*>(QStringLiteral("Progress"));
                        // Waits for some progress, so that the cancel lands in the middle of the
                        // work, and acts once. The value is saved before cancel(), because
                        // cancelling resets the progress dialog.
                        if (progress && progress->value() > 0 && cancelledAt < 0) {
                            cancelledAt = progress->value();
                            progress->cancel();
                        }
                    });
                }
                onModalFrom(view, [&] { recallAction(g1)->trigger(); }, [&](QWidget* dialog) {
                    auto* list = control<QListView>(dialog, "ListBox1");
                    QCOMPARE(list->model()->rowCount(), 1200);
                    const QModelIndex last = list->model()->index(1199, 0);
                    // Record 1500 is live, so the last deleted one is 1499, and 1499 % 97 is 44.
                    QCOMPARE(last.data().toString(), QStringLiteral("№ 1499: g1499 | 44"));
                    list->setFocus();
                    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
                    // Started just before the button is pressed, so that it ticks while the recall
                    // handles events.
                    watch.start();
                    QTest::mouseClick(control<QPushButton>(dialog, "BitBtn1"), Qt::LeftButton);
                });
                if (cancel) {
                    // A value still at -1 would mean that the progress window was never caught at
                    // work, and the unchanged file would then prove nothing about cancelling.
                    QVERIFY(cancelledAt > 0 && cancelledAt < 1000);
                    QCOMPARE(readFile(path()), before);
                    QCOMPARE(g1->rowCount(), 300);
                } else {
                    // No deleted set is passed: every record is live again, in its old place.
                    QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), records));
                    QCOMPARE(g1->rowCount(), 1500);
                }
            }
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void packAsksThenRemovesDeletedRecordsAndKeepsTheEarlierFile()
    {
        // Records 1 and 3 are deleted, so packing has to move both of the remaining records.
        const std::string before = tablefile::bytes(pricedGoodsHeader(), Goods, {1, 3});
        writeFile(path(), before);
        // Listed in the data view before the pack.
        QVERIFY(open("goods.qtb", [&] { QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton); }));
        // A reference, not a copy: the check after the pack reads the same grid data in its new
        // state.
        const GridData& listed = fx.context().view.Grid1;
        QCOMPARE(listed.listedCount(), std::size_t(2));
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        main->setFolder(fx.path());
        auto* files = control<QListWidget>(main, "FileListBox1");
        const QList<QListWidgetItem*> found = files->findItems("goods.qtb", Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        // The pack action works on the file picked in this list, so the selection comes before the
        // trigger.
        found.first()->setSelected(true);
        auto* pack = control<QAction>(main, "actionPack");

        // The answer is set beforehand, because the question is asked and answered inside
        // trigger().
        MessageBox::setNextAnswer(false);
        pack->trigger();
        const QStringList asked = MessageBox::takeShown();
        // One message means the question alone: a refusal is not followed by a result.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().contains("номера изменятся"), qPrintable(asked.first()));
        QCOMPARE(readFile(path()), before);
        QVERIFY(!QFile::exists(path() + ".bak"));

        MessageBox::setNextAnswer(true);
        pack->trigger();
        // The question is shown again first, so the result is the last message.
        QCOMPARE(MessageBox::takeShown().last(), QStringLiteral("Таблица сжата: удалено записей 2, осталось 2."));
        // Goods[1] and Goods[3] are records 2 and 4, which become records 1 and 2.
        QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), {Goods[1], Goods[3]}));
        // The backup is the file as it was, deleted records included.
        QCOMPARE(readFile(path() + ".bak"), before);
        // The records have new numbers: the grids keep nothing of the table.
        QCOMPARE(listed.listedCount(), std::size_t(0));

        // The packed table opens and lists its records under their new numbers.
        QVERIFY(open("goods.qtb", [&] {
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid1")), (QStringList{"Бета|2|1", "Дельта|4|2"}));
        }));
    }

private:
    QString path() const { return fx.path() + "/goods.qtb"; }
    // Both grids carry an action of this name, so the search goes through the given grid's own
    // actions. It never returns null: qFatal ends the program, and callers can trigger the result
    // unchecked.
    static QAction* recallAction(QWidget* grid)
    {
        for (QAction* a : grid->actions())
            if (a->objectName() == "actionRecall")
                return a;
        qFatal("no actionRecall");
    }
};

MORVANE_GUI_TEST_MAIN(RecallPackTest)
#include "recall_pack_test.moc"
