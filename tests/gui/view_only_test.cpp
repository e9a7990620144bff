// A table another program holds, or one that may not be written, opens for
// viewing once the user agrees: the rows list, every writing command is off,
// the caption says so, and the viewer takes no lock, so the holder goes on
// writing. Declined, nothing opens.
#include "DataViewDriver.h"
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "StringGrid.h"
#include "Table.h"
#include "TableFile.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;

namespace {
const Records Goods{{cp("Альфа"), "1"}, {cp("Бета"), "2"}};
} // namespace

class ViewOnlyTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void aHeldTableOpensForViewingAndNeverBlocksItsHolder()
    {
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods));
        // Another program's stream holds the table: one of this process, as a
        // second open file description excludes the first exactly as another
        // program's would.
        Table holder = Table::open(path().toStdString());
        const RecordLayout layout = RecordLayout::build({"1", "1", "0", "0", "0", "0", "0", "0"},
                                                        {"10", "8", "20", "20", "20", "20", "20", "20"});

        // Declined: the data view does not open.
        MessageBox::setNextAnswer(false);
        QVERIFY(selectFile("goods.qtb"));
        QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown(),
                 QStringList{"Таблица goods.qtb открыта другой программой (только для чтения). Открыть для просмотра?"});
        QVERIFY(!view->isVisible());

        MessageBox::setNextAnswer(true);
        bool ran = false;
        QVERIFY(open("goods.qtb", [&] {
            ran = true;
            QVERIFY(view->windowTitle().endsWith(QStringLiteral(" — только просмотр")));
            click(view, "BitBtn6");
            auto* grid = control<StringGrid>(view, "StringGrid1");
            QCOMPARE(shownRows(grid), (QStringList{"Альфа|1|1", "Бета|2|2"}));
            for (const char* name : {"BitBtn3", "BitBtn4", "BitBtn1"})
                QVERIFY2(!control<QPushButton>(view, name)->isEnabled(), name);
            // Keys that write do nothing either; «Заменить…» is off.
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Delete);
            QTest::keyClick(grid, Qt::Key_Insert);
            // No cell takes an editor: not by F2, Enter, a typed character or a double click.
            clickCell(grid, 1, 0);
            QTest::keyClick(grid, Qt::Key_F2);
            QTest::keyClick(grid, Qt::Key_Return);
            QTest::keyClicks(grid, "x");
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->indexOfRow(1, 0)).center());
            QVERIFY(!grid->cellEditor());
            QVERIFY(!control<QAction>(grid, "actionReplace")->isEnabled());
            press(grid, Qt::Key_H, Qt::ControlModifier);
            QVERIFY(!view->findChild<QWidget*>(QStringLiteral("Replace")));
            // The holder writes while the table is viewed.
            holder.append(layout, {cp("Гамма"), "3"});
            click(view, "BitBtn6");
            QCOMPARE(shownRows(grid), (QStringList{"Альфа|1|1", "Бета|2|2", "Гамма|3|3"}));
        }));
        QVERIFY(ran);
        QCOMPARE(MessageBox::takeShown(),
                 QStringList{"Таблица goods.qtb открыта другой программой (только для чтения). Открыть для просмотра?"});
        QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), {Goods[0], Goods[1], {cp("Гамма"), "3"}}));
    }

    // The data view lists again, by itself and within a few seconds, what
    // another program wrote: an append, then a delete.
    void theListingFollowsTheHoldersWrites()
    {
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods));
        Table holder = Table::open(path().toStdString());
        const RecordLayout layout = RecordLayout::build({"1", "1", "0", "0", "0", "0", "0", "0"},
                                                        {"10", "8", "20", "20", "20", "20", "20", "20"});
        MessageBox::setNextAnswer(true);
        QVERIFY(open("goods.qtb", [&] {
            click(view, "BitBtn6");
            auto* grid = control<StringGrid>(view, "StringGrid1");
            auto* status = control<QLabel>(view, "StatusLine");
            QCOMPARE(shownRows(grid), (QStringList{"Альфа|1|1", "Бета|2|2"}));
            holder.append(layout, {cp("Гамма"), "3"});
            QTRY_COMPARE_WITH_TIMEOUT(shownRows(grid), (QStringList{"Альфа|1|1", "Бета|2|2", "Гамма|3|3"}), 4000);
            QCOMPARE(status->text(), QStringLiteral("Таблица изменена другой программой — список обновлён"));
            QVERIFY(holder.markDeleted(layout, 1));
            QTRY_COMPARE_WITH_TIMEOUT(shownRows(grid), (QStringList{"Бета|2|2", "Гамма|3|3"}), 4000);
        }));
        MessageBox::takeShown();
    }

    void anImmutableTableOpensForViewing()
    {
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods));
        if (QProcess::execute("chattr", {"+i", path()}) != 0)
            QSKIP("chattr +i is not available here");
        const auto unlock = qScopeGuard([&] { QProcess::execute("chattr", {"-i", path()}); });
        MessageBox::setNextAnswer(true);
        QVERIFY(open("goods.qtb", [&] {
            QVERIFY(view->windowTitle().endsWith(QStringLiteral(" — только просмотр")));
            click(view, "BitBtn6");
            QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid1")), (QStringList{"Альфа|1|1", "Бета|2|2"}));
            QVERIFY(!control<QPushButton>(view, "BitBtn1")->isEnabled());
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList{"Таблица goods.qtb доступна только для чтения (записывать в неё "
                                                      "нельзя). Открыть для просмотра?"});
        QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), Goods));
    }

    void aWritableTableOpensForWritingAsBefore()
    {
        writeFile(path(), tablefile::bytes(pricedGoodsHeader(), Goods));
        QVERIFY(open("goods.qtb", [&] {
            QVERIFY(!view->windowTitle().endsWith(QStringLiteral(" — только просмотр")));
            QVERIFY(control<QPushButton>(view, "BitBtn1")->isEnabled());
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

private:
    QString path() const { return fx.path() + "/goods.qtb"; }
};

MORVANE_GUI_TEST_MAIN(ViewOnlyTest)
#include "view_only_test.moc"
