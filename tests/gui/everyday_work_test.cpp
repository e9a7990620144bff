// A clerk's everyday work through the real windows, with the keys and clicks
// a user tries first: nothing typed is lost by a slip, saves are undone, the
// status line counts, and several selected rows are deleted at once.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "TableFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

// Typically a test writes a table file, opens it with open() or openGoods(), and does the user's
// steps in the body it passes, which runs while the window is up. The file is then compared byte
// for byte with tablefile::bytes of the records expected, whose last argument is the set of record
// numbers that stay in the file as deleted. The closing check that MessageBox::takeShown() is
// empty catches a message that no step asked for.
class EverydayWorkTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void undoWritesEachSaveBackAsTheSameSaveByHand()
    {
        // numberedGoods gives record n the name "товарn" and the price 1 for odd n, 2 for even n.
        // A row shown adds the record number as its third part, as in "товар2|2|2".
        const Records before = numberedGoods(3);
        writeTable(before);
        QVERIFY(openGoods([&] {
            auto* g1 = grid1();
            QAction* undo = control<QAction>(view, "actionUndo");
            // Until something is saved the action is disabled and carries its bare name; after a
            // save its text names the one step it would undo.
            QVERIFY(!undo->isEnabled());
            QCOMPARE(undo->text(), QStringLiteral("Отменить"));
            click("BitBtn6");

            // Edit record 2 with F2, add one with Insert, delete record 1 with Delete.
            clickCell(g1, 2);
            QVERIFY(keyIntoEditor(g1, Qt::CTRL | Qt::Key_Return, [&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("товар2"));
                retype(edit("MaskEdit1"), QStringLiteral("другой"));
                save();
            }));
            // Records are numbered from 1 and `before` is indexed from 0, so record 2 is
            // before[1], replaced here by its new values.
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), {before[0], {cp("другой"), "2"}, before[2]}));
            // After a save the grid lists the saved record alone, so the whole table is listed
            // again before the next step.
            click("BitBtn6");
            QVERIFY(keyIntoEditor(g1, Qt::Key_Insert, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("новый"));
                typeText(edit("MaskEdit2"), QStringLiteral("7"));
                save();
            }));
            // Kept as the exact state that the first undo has to bring back.
            const std::string added = readFile(path());
            // Without this the grid would hold just the new record 4, and the click on row 1 would
            // pick that for the delete instead of record 1.
            click("BitBtn6");
            clickCell(g1, 1);
            press(g1, Qt::Key_Delete);
            QVERIFY(readFile(path()) != added);
            QCOMPARE(undo->text(), QStringLiteral("Отменить удаление записи № 1"));

            // Ctrl+Z, three times, takes the file back through each state.
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(path()), added);
            QCOMPARE(undo->text(), QStringLiteral("Отменить добавление записи № 4"));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            const Records editedWithNew = {before[0], {cp("другой"), "2"}, before[2], {cp("новый"), "7"}};
            // Undoing the add does not cut record 4 out of the file: it stays there as a deleted
            // record, hence the {4}.
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), editedWithNew, {4}));
            QCOMPARE(undo->text(), QStringLiteral("Отменить изменение записи № 2"));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            // What the same saves by hand give: record 2 edited back, record 4 deleted.
            Records withNew = before;
            // So the file after three undos is not the one first written: the old records are as
            // they were, with the deleted fourth behind them.
            withNew.push_back({cp("новый"), "7"});
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), withNew, {4}));
            QVERIFY(!undo->isEnabled());
            // The grid lists what it listed before the edit, "Показать все",
            // with the edited record's row current.
            QCOMPARE(shownRows(g1), (QStringList{"товар1|1|1", "товар2|2|2", "товар3|1|3"}));
            // The current row is that of the edit just undone, although the last row clicked was
            // that of record 1.
            QCOMPARE(shownCurrentRow(g1), 2);
            QCOMPARE(status(), QStringLiteral("Записей: 3"));

            // "Повторить" writes the saves again, and lists what each left:
            // the saved record alone after the edit.
            QAction* redo = control<QAction>(view, "actionRedo");
            QCOMPARE(redo->text(), QStringLiteral("Повторить изменение записи № 2"));
            // The undos ran from the newest step back, so the first redo is for the oldest one,
            // the edit. Record 4 stays deleted, as its add has not been redone.
            redo->trigger();
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), editedWithNew, {4}));
            QCOMPARE(shownRows(g1), QStringList{"другой|2|2"});
            QCOMPARE(status(), QStringLiteral("Показана сохранённая запись № 2"));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // A record added before anything was listed is listed alone; deleted,
    // it leaves the grid empty, as the delete lists that record's search. A
    // redo of that delete lists the records left instead of an empty grid.
    void aRedoOfADeleteOfTheSavedRecordListsTheRecordsLeft()
    {
        // Nothing is listed after opening, so the insert leaves the new record 3 as the single row
        // of the grid, and the click on row 1 below picks it.
        writeTable(numberedGoods(2));
        QVERIFY(openGoods([&] {
            auto* g1 = grid1();
            QVERIFY(keyIntoEditor(g1, Qt::Key_Insert, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("новый"));
                save();
            }));
            QCOMPARE(status(), QStringLiteral("Показана сохранённая запись № 3"));
            clickCell(g1, 1);
            press(g1, Qt::Key_Delete);
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            // The delete has been made, undone and is now redone, so record 3 ends up deleted.
            press(g1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            Records withNew = numberedGoods(2);
            // The second field was left empty in the editor, so the record is stored with an empty
            // price.
            withNew.push_back({cp("новый"), ""});
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), withNew, {3}));
            QCOMPARE(shownRows(g1), (QStringList{"товар1|1|1", "товар2|2|2"}));
            QCOMPARE(status(), QStringLiteral("Записей: 2"));
        }));
    }

    void deleteTwiceDeletesNeighboursAndUndoAndRedoKeepTheListing()
    {
        writeTable(numberedGoods(40));
        QVERIFY(openGoods([&] {
            auto* g1 = grid1();
            // The record shown in the current row, which must be in sight.
            const auto current = [&] {
                // The third column holds the record number, which, unlike the row number, still
                // tells the records apart after a delete has moved rows up. For an invalid index
                // the lambda gives a text that no check expects, so the failure explains itself.
                const QModelIndex at = g1->currentIndex();
                return at.isValid() ? g1->model()->index(at.row(), 2).data().toString() : QStringLiteral("out of sight");
            };
            click("BitBtn6");
            clickCell(g1, 26);
            const int top = g1->topRow();
            // The listing has to be scrolled for the later checks of topRow to mean something; in
            // an unscrolled one the top row would not move anyhow.
            QVERIFY(top > 1);
            press(g1, Qt::Key_Delete);
            // The rows below move up by one, so the same grid row now holds record 27, and a
            // second Delete takes that neighbour without a click between.
            QCOMPARE(current(), QStringLiteral("27"));
            QCOMPARE(g1->topRow(), top);
            QCOMPARE(status(), QStringLiteral("Записей: 39"));
            press(g1, Qt::Key_Delete);
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), numberedGoods(40), {26, 27}));
            QCOMPARE(current(), QStringLiteral("28"));
            QCOMPARE(g1->topRow(), top);

            // Undone and redone, the grid lists all records, where the user was.
            struct Step {
                Qt::KeyboardModifiers keys;
                Qt::Key key;
                std::set<int> deleted;
                QString current, status;
            };
            // Two undos bring back 27 and then 26, and two redos delete 26 and then 27 again, once
            // by Ctrl+Shift+Z and once by Ctrl+Y. A restored record becomes current; after a
            // redone delete it is the record that follows: 27 after 26, 28 after 27.
            const Step steps[] = {
                {Qt::ControlModifier, Qt::Key_Z, {26}, "27", "Записей: 39"},
                {Qt::ControlModifier, Qt::Key_Z, {}, "26", "Записей: 40"},
                {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z, {26}, "27", "Записей: 39"},
                {Qt::ControlModifier, Qt::Key_Y, {26, 27}, "28", "Записей: 38"},
            };
            for (const Step& step : steps) {
                press(g1, step.key, step.keys);
                QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), numberedGoods(40), step.deleted));
                QCOMPARE(current(), step.current);
                QCOMPARE(status(), step.status);
                // rowCount counts the records listed, without the title row: 39 after the first
                // undo, 40 after the second.
                QCOMPARE(g1->rowCount(), 40 - int(step.deleted.size()));
                QCOMPARE(g1->topRow(), top);
                // The button belongs to the view of a single saved record, so it must not appear
                // while the full listing is kept.
                QVERIFY(!control<QPushButton>(view, "StatusShowAll")->isVisible());
            }

            // At the end of the listing the row before becomes current.
            press(g1, Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(current(), QStringLiteral("40"));
            press(g1, Qt::Key_Delete);
            QCOMPARE(current(), QStringLiteral("39"));
            // Records 26, 27 and 40 are gone, so 37 rows remain and record 39 stands in the last
            // of them.
            QCOMPARE(g1->grid().currentRow(), 37);

            // A search stays that search.
            control<QComboBox>(view, "ComboBox1")->setCurrentIndex(1);
            retype(control<QLineEdit>(view, "Edit1"), QStringLiteral("2"));
            press(control<QLineEdit>(view, "Edit1"), Qt::Key_Return);
            // The price 2 belongs to the 20 even records; 26 and 40 of them are deleted, which
            // leaves 18.
            QCOMPARE(status(), QStringLiteral("Найдено: 18"));
            clickCell(g1, 5);
            // The fifth match is record 10, after 2, 4, 6 and 8. Once it is deleted the next
            // match, 12, takes its row.
            QCOMPARE(current(), QStringLiteral("10"));
            press(g1, Qt::Key_Delete);
            QCOMPARE(current(), QStringLiteral("12"));
            QCOMPARE(status(), QStringLiteral("Найдено: 17"));
            // The undo has to keep the search rather than list the whole table: record 10 is back
            // and current among 18 rows.
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(current(), QStringLiteral("10"));
            QCOMPARE(status(), QStringLiteral("Найдено: 18"));
            QCOMPARE(g1->rowCount(), 18);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void undoEndsWithTheTableAndWhenAnotherProgramChangedIt()
    {
        writeTable(numberedGoods(2));
        QVERIFY(openGoods([&] {
            click("BitBtn6");
            clickCell(grid1(), 1);
            press(grid1(), Qt::Key_Delete);
            // Shows that there was something to undo, so the check after reopening can't be met
            // merely by a delete that left no undo step.
            QVERIFY(control<QAction>(view, "actionUndo")->isEnabled());
        }));
        // Closed and opened again: nothing to undo.
        QVERIFY(openGoods([&] { QVERIFY(!control<QAction>(view, "actionUndo")->isEnabled()); }));

        // The file is written anew because the first part left record 1 deleted in it.
        writeTable(numberedGoods(2));
        QVERIFY(openGoods([&] {
            click("BitBtn6");
            clickCell(grid1(), 2);
            press(grid1(), Qt::Key_Delete);
            // Another program (ignoring the lock) brings record 2 back itself.
            const std::string other = tablefile::bytes(pricedGoodsHeader(), numberedGoods(2));
            QFile f(path());
            // ReadWrite does not cut the file, so the bytes go over the old ones from the start.
            // They hold record 2 undeleted, which differs from what the delete left.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(other.data(), static_cast<qint64>(other.size()));
            // Closed before the undo, so that the bytes have left QFile's buffer and the program
            // can read them.
            f.close();
            control<QAction>(view, "actionUndo")->trigger();
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{"Таблица изменена другой программой: отменять нечего!"});
            // The refusal must write nothing, and it also drops the undo step: the action is
            // disabled afterwards.
            QCOMPARE(readFile(path()), other);
            QVERIFY(!control<QAction>(view, "actionUndo")->isEnabled());
        }));
    }

    void linkedGridKeysAndUndo()
    {
        const Header parent = tablefile::header({field(cp("Код"), 4), field(cp("Имя"), 10)});
        // The child's first field has the title and size of the parent's code; its value ties a
        // child record to the parent row with the same code.
        const Header child = tablefile::header({field(cp("Код"), 4, true, "*PK"), field(cp("Кол"), 5)});
        writeFile(fx.filePath("parent.qtb"), tablefile::bytes(parent, {{"1", cp("гвозди")}, {"2", cp("клей")}}));
        const QString children = fx.filePath("child.qtb");
        const Records before = {{"1", "10"}, {"2", "20"}, {"1", "30"}};
        writeFile(children, tablefile::bytes(child, before));
        QVERIFY(open("parent.qtb", [&] {
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            click("BitBtn6");
            // The child table is attached before the click on a parent row, as it is that click
            // which lists the row's children.
            take(children);
            clickCell(grid1(), 1);
            // Record 2 carries the code 2 and is left out. The last part of a row is still the
            // number in the file, so the second row shown is record 3.
            QCOMPARE(shownRows(g2), (QStringList{"1|10|1", "1|30|3"}));
            // Insert adds a child of the row: typing starts after the key.
            QVERIFY(keyIntoEditor(g2, Qt::Key_Insert, [&] {
                // The key of a linked record is read-only in the editor, so the focus has to start
                // in the second box.
                QCOMPARE(editor->focusWidget(), edit("MaskEdit2"));
                typeText(edit("MaskEdit2"), QStringLiteral("40"));
                save();
            }));
            clickCell(g2, 1);
            press(g2, Qt::Key_Delete);
            Records after = before;
            // The added child is record 4, with the key "1" filled in from the parent row although
            // only the second field was typed. The delete then took record 1.
            after.push_back({"1", "40"});
            QCOMPARE(readFile(children), tablefile::bytes(child, after, {1}));
            QCOMPARE(shownRows(g2), (QStringList{"1|30|3", "1|40|4"}));
            press(g2, Qt::Key_Z, Qt::ControlModifier);
            // The first undo brings record 1 back; this one takes the added record away, which
            // leaves it in the file as deleted record 4.
            press(g2, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(children), tablefile::bytes(child, after, {4}));
            QCOMPARE(shownRows(g2), (QStringList{"1|10|1", "1|30|3"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void theGridWithTheFocusIsFramedAndDeleteActsOnItAlone()
    {
        const Header parent = tablefile::header({field(cp("Код"), 4), field(cp("Имя"), 10)});
        const Header child = tablefile::header({field(cp("Код"), 4, true, "*PK"), field(cp("Кол"), 5)});
        const Records parents = {{"1", cp("гвозди")}, {"2", cp("клей")}, {"3", cp("шурупы")}};
        const QString parents_ = fx.filePath("parent.qtb");
        writeFile(parents_, tablefile::bytes(parent, parents));
        const QString children = fx.filePath("child.qtb");
        const Records kids = {{"1", "10"}, {"1", "30"}};
        writeFile(children, tablefile::bytes(child, kids));
        QVERIFY(open("parent.qtb", [&] {
            auto* g1 = grid1();
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            click("BitBtn6");
            take(children);
            // Both grids get a current cell, so that a delete reaching the wrong grid would find a
            // row to act on and show up in its file.
            clickCell(g1, 1, 1);
            clickCell(g2, 2, 1);
            // The colour a grid paints inside its current cell, and at its
            // viewport's bottom left corner, where the focus frame runs.
            const auto inCurrentCell = [](StringGrid* g) {
                // The pixel lies five inside the right edge at half height, so that it shows the
                // cell's fill rather than its border.
                const QRect cell = g->visualRect(g->currentIndex());
                return g->viewport()->grab().toImage().pixelColor(cell.right() - 5, cell.center().y());
            };
            const auto atCorner = [](StringGrid* g) {
                return g->viewport()->grab().toImage().pixelColor(0, g->viewport()->height() - 1);
            };
            // Taken from the Active colour group, the one for the window in use; the current cell
            // of the grid without the focus must not be painted with it.
            const QColor highlight = g1->palette().color(QPalette::Active, QPalette::Highlight);
            // The style may shade a colour by a step or two.
            const auto near = [](const QColor& a, const QColor& b) {
                // The differences of the three channels are added up, so two colours count as near
                // when they differ by at most 11 in total.
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
            };
            struct Case {
                StringGrid* focused;
                StringGrid* other;
            };
            view->activateWindow();
            // hasFocus() can only be true in the active window, so the window is made active
            // before the focus is moved between the grids.
            QApplication::setActiveWindow(view);
            for (const Case& c : {Case{g2, g1}, Case{g1, g2}}) {
                c.focused->setFocus(Qt::TabFocusReason);
                QVERIFY(c.focused->hasFocus());
                QVERIFY(near(inCurrentCell(c.focused), highlight));
                QVERIFY(near(atCorner(c.focused), highlight));
                // The other grid's current cell is drawn, but not as the active one; no frame.
                const QColor pale = inCurrentCell(c.other);
                QVERIFY(!near(pale, highlight));
                // The pale cell has to differ from both: from the highlight, so that the grid with
                // the focus stands out, and from the plain background, so that its current cell
                // can still be seen.
                QVERIFY(!near(pale, c.other->palette().color(QPalette::Active, QPalette::Base)));
                QVERIFY(!near(atCorner(c.other), highlight));
            }

            // Delete acts on the grid the keys go to, never on the other.
            press(g2, Qt::Key_Delete);
            // The loop ended with the focus in the first grid. The key went to g2, whose current
            // cell is still in row 2, so child record 2 is deleted and the parents' file stays as
            // it was.
            QCOMPARE(readFile(children), tablefile::bytes(child, kids, {2}));
            QCOMPARE(readFile(parents_), tablefile::bytes(parent, parents));
            clickCell(g1, 2, 1); // no children: its delete is allowed
            press(g1, Qt::Key_Delete);
            QCOMPARE(readFile(parents_), tablefile::bytes(parent, parents, {2}));
            QCOMPARE(readFile(children), tablefile::bytes(child, kids, {2}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void severalSelectedRowsAreDeletedAfterAQuestion()
    {
        writeTable(numberedGoods(6));
        const std::string before = readFile(path());
        QVERIFY(openGoods([&] {
            auto* g1 = grid1();
            click("BitBtn6");
            clickCell(g1, 2);
            // Model rows count from 0 and clickCell's rows from 1, so index 3 is the fourth row
            // and the selection runs from row 2 to row 4.
            QTest::mouseClick(g1->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              g1->visualRect(g1->model()->index(3, 0)).center());
            QCOMPARE(status(), QStringLiteral("Записей: 6 · Выделено строк: 3"));

            // The question's default is "Нет": nothing is written.
            click("BitBtn1");
            QCOMPARE(MessageBox::takeShown(), QStringList{"Удалить 3 записи?"});
            QCOMPARE(readFile(path()), before);

            MessageBox::setNextAnswer(true);
            press(g1, Qt::Key_Delete);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Удалить 3 записи?"});
            // As three deletes by hand leave it.
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), numberedGoods(6), {2, 3, 4}));
            QCOMPARE(shownRows(g1), (QStringList{"товар1|1|1", "товар5|1|5", "товар6|2|6"}));
            // The three deletes form one undo step, so its text gives their number and a single
            // Ctrl+Z restores all three.
            QCOMPARE(control<QAction>(view, "actionUndo")->text(), QStringLiteral("Отменить удаление 3 записей"));

            press(g1, Qt::Key_Z, Qt::ControlModifier);
            // The file comes back byte for byte, unlike after an undone add, which leaves a
            // deleted record behind.
            QCOMPARE(readFile(path()), before);
            QCOMPARE(shownRows(g1).size(), 6);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void statusLineCountsAndLeadsBackFromTheSavedRecord()
    {
        writeTable(numberedGoods(5));
        QVERIFY(openGoods([&] {
            auto* showAll = control<QPushButton>(view, "StatusShowAll");
            // Opening a table lists nothing by itself, so the line starts empty.
            QCOMPARE(status(), QString());
            click("BitBtn6");
            QCOMPARE(status(), QStringLiteral("Записей: 5"));
            QVERIFY(!showAll->isVisible());

            // Ctrl+F, a value and Enter run "Показать".
            control<QComboBox>(view, "ComboBox1")->setCurrentIndex(1);
            press(grid1(), Qt::Key_F, Qt::ControlModifier);
            QCOMPARE(view->focusWidget(), control<QLineEdit>(view, "Edit1"));
            typeText(control<QLineEdit>(view, "Edit1"), QStringLiteral("1"));
            press(control<QLineEdit>(view, "Edit1"), Qt::Key_Return);
            // The second item of ComboBox1 searches the price, and records 1, 3 and 5 have the
            // price 1.
            QCOMPARE(status(), QStringLiteral("Найдено: 3"));
            QCOMPARE(shownRows(grid1()).size(), 3);

            QVERIFY(keyIntoEditor(grid1(), Qt::Key_Insert, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("шестой"));
                save();
            }));
            // The new record has no price, so the search for 1 would not find it; it is shown
            // alone instead, with the button as the way back.
            QCOMPARE(status(), QStringLiteral("Показана сохранённая запись № 6"));
            QVERIFY(showAll->isVisible());
            QTest::mouseClick(showAll, Qt::LeftButton);
            // The button leads to the full listing, not back to the search: six rows, not three.
            QCOMPARE(status(), QStringLiteral("Записей: 6"));
            QCOMPARE(shownRows(grid1()).size(), 6);
            QVERIFY(!showAll->isVisible());

            // Esc is "Возврат".
            press(grid1(), Qt::Key_Escape);
            QVERIFY(!view->isVisible());
        }));
    }

    void theStatusLineIsNeverClippedAndTheSumIsClearedWhenItGoesStale()
    {
        const Header parent = tablefile::header({field(cp("Код"), 4), field(cp("Имя"), 10)});
        const Header child = tablefile::header({field(cp("Код"), 4, true, "*PK"), field(cp("Кол"), 5)});
        Records parents;
        // The codes are numbers, so selecting their cells makes the line add a count and a sum,
        // which gives it a long text to fit.
        for (int n = 1; n <= 12; ++n)
            parents.push_back({std::to_string(n), cp("товар")});
        writeFile(fx.filePath("parent.qtb"), tablefile::bytes(parent, parents));
        const QString children = fx.filePath("child.qtb");
        writeFile(children, tablefile::bytes(child, {{"1", "10"}, {"1", "30"}, {"2", "5"}}));
        QVERIFY(open("parent.qtb", [&] {
            auto* g1 = grid1();
            auto* line = control<QLabel>(view, "StatusLine");
            auto* sum = control<QLineEdit>(view, "Edit3");
            click("BitBtn6");
            take(children);
            // The line shows its whole text, however long, in its place.
            const auto wholeInSight = [&] {
                const QFontMetrics m(line->font());
                // Without the wrap flag a wrapping label would be measured as one long line and
                // fail; with the flag on a label that doesn't wrap, a clipped text would seem to
                // fit.
                const int wrap = line->wordWrap() ? int(Qt::TextWordWrap) : 0;
                // The rectangle is as wide as the label but 1000 high, so the height measured is
                // what the text needs, not what the label has.
                const QRect needed = m.boundingRect(QRect(0, 0, line->width(), 1000), wrap | int(line->alignment()),
                                                    line->text());
                auto* showAll = control<QPushButton>(view, "StatusShowAll");
                // The button's place matters only while it is visible; then the line must not
                // overlap it.
                return needed.width() <= line->width() && needed.height() <= line->height() && line->isVisible() &&
                       (!showAll->isVisible() || !line->geometry().intersects(showAll->geometry()));
            };
            // From this row to row 10 the selection covers nine rows, the number the status line
            // has to give.
            clickCell(g1, 2);
            QTest::mouseClick(g1->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              g1->visualRect(g1->indexOfRow(10)).center());
            // The codes selected are numbers: their statistics follow.
            QVERIFY2(status().startsWith(QStringLiteral("Записей: 12 · Выделено строк: 9 · Количество: 9 · Сумма: ")),
                     qPrintable(status()));
            QVERIFY(wholeInSight());
            // The longest it says: a saved record, and linked rows selected.
            clickCell(g1, 1);
            // Saved without a change, which is enough to bring up the text about the saved record.
            QVERIFY(keyIntoEditor(g1, Qt::CTRL | Qt::Key_Return, [&] { save(); }));
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            clickCell(g2, 1);
            QTest::mouseClick(g2->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                              g2->visualRect(g2->indexOfRow(2)).center());
            QVERIFY2(status().startsWith(QStringLiteral("Показана сохранённая запись № 1 · Выделено строк: 2")),
                     qPrintable(status()));
            QVERIFY(wholeInSight());
            // Lists the whole table again; while the saved record is shown alone there is no row 2
            // to click.
            click("BitBtn6");

            // The sum of the linked records of row 1 goes when another row is picked.
            clickCell(g1, 1);
            // Picks the linked table's second field, the amounts, as the one to add up.
            control<QComboBox>(view, "ComboBox2")->setCurrentIndex(1);
            click("BitBtn11");
            // 10 + 30, the two children of code 1; code 2 has the single 5.
            QCOMPARE(sum->text(), QStringLiteral("40"));
            clickCell(g1, 2);
            QCOMPARE(sum->text(), QString());
            click("BitBtn11");
            QCOMPARE(sum->text(), QStringLiteral("5"));
            // Moving by key has to clear the sum just as the click did, and coming back to row 1
            // must not bring the old 40 back by itself.
            press(g1, Qt::Key_Up);
            QCOMPARE(sum->text(), QString());
            click("BitBtn11");
            QCOMPARE(sum->text(), QStringLiteral("40"));
        }));
        // Another table opened: no sum of the last one is left.
        QVERIFY(open("parent.qtb", [&] { QCOMPARE(control<QLineEdit>(view, "Edit3")->text(), QString()); }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void editorStartsInItsFirstFieldAndEscAsksBeforeTypedWorkIsLost()
    {
        writeTable(numberedGoods(2));
        const std::string before = readFile(path());
        // How the user leaves the editor without "Сохранить".
        const std::pair<const char*, std::function<void()>> leaves[] = {
            {"Esc", [&] { press(edit("MaskEdit2"), Qt::Key_Escape); }},
            {"the close box", [&] { editor->close(); }},
        };
        QVERIFY(openGoods([&] {
            click("BitBtn6");
            clickCell(grid1(), 1);
            // Ctrl+Enter opens the record editor (Enter and F2 edit the cell).
            for (QKeyCombination key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
                // Two keys by two ways out make four rounds on the same record, each with an
                // untouched and a changed visit. `how` serves as the message of the checks, so a
                // failure names the way out that broke.
                for (const auto& [how, leave] : leaves) {
                    QVERIFY2(keyIntoEditor(grid1(), key, [&] {
                        QVERIFY2(editor->focusWidget() == edit("MaskEdit1"), how);
                        // Nothing typed: it closes without a question.
                        leave();
                        QVERIFY2(!editor->isVisible(), how);
                    }), how);
                    QVERIFY2(MessageBox::takeShown().isEmpty(), how);
                    QVERIFY2(keyIntoEditor(grid1(), key, [&] {
                        // The focus is left on the second field, then the user leaves.
                        edit("MaskEdit2")->setFocus();
                        // The box already holds the price 1 and the 9 goes behind it, so the text
                        // becomes 19, which has to survive the answer "Нет".
                        typeText(edit("MaskEdit2"), QStringLiteral("9"));
                        leave();
                        // "Нет", the default, keeps the editor and what was typed.
                        QVERIFY2(MessageBox::takeShown() == QStringList{"Закрыть без сохранения?"}, how);
                        QVERIFY2(editor->isVisible(), how);
                        QVERIFY2(edit("MaskEdit2")->text() == QStringLiteral("19"), how);
                        QVERIFY2(edit("MaskEdit1")->text() == QStringLiteral("товар1"), how);
                        // The answer holds for one question; in the next round the default "Нет"
                        // applies again.
                        MessageBox::setNextAnswer(true);
                        leave();
                        QVERIFY2(MessageBox::takeShown() == QStringList{"Закрыть без сохранения?"}, how);
                        QVERIFY2(!editor->isVisible(), how);
                    }), how);
                    QVERIFY2(readFile(path()) == before, how);
                }
            }
            // "Назад" is the user's own choice: it asks nothing.
            QVERIFY(keyIntoEditor(grid1(), Qt::Key_Insert, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("новый"));
                // Text has been typed here as well, yet unlike Esc and the close box this button
                // closes the editor at once.
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
                QVERIFY(!editor->isVisible());
            }));
            QCOMPARE(MessageBox::takeShown(), QStringList());
            QCOMPARE(readFile(path()), before);
        }));
    }

    void longValueStaysWholeAndIsRefused()
    {
        const Header h = tablefile::header({field(cp("Наименование"), 30), field(cp("Цена"), 10)});
        // Qualified, because this class's own writeTable hides the inherited one and takes no
        // other header.
        ProgramWindows::writeTable("goods.qtb", h, {{cp("гвозди"), "5"}});
        const std::string before = readFile(path());
        const QString longName = QStringLiteral("Краска фасадная белая, ведро 10 л+");
        const QString pasted = QStringLiteral("Краска фасадная белая матовая 2,5 кг");
        // Guards the counts expected below, 34 / 30 and 36 / 30, against a later change of the two
        // texts.
        QCOMPARE(longName.size(), 34);
        QCOMPARE(pasted.size(), 36);
        QVERIFY(openGoods([&] {
            click("BitBtn6");
            QVERIFY(keyIntoEditor(grid1(), Qt::Key_Insert, [&] {
                auto* name = edit("MaskEdit1");
                typeText(name, longName);
                QCOMPARE(name->text(), longName);
                QCOMPARE(control<QLabel>(editor, "Length1")->text(), QStringLiteral("34 / 30"));
                // Pasted over it with the keyboard: all 36 characters stay.
                QApplication::clipboard()->setText(pasted);
                press(name, Qt::Key_A, Qt::ControlModifier);
                press(name, Qt::Key_V, Qt::ControlModifier);
                QCOMPARE(name->text(), pasted);
                QCOMPARE(control<QLabel>(editor, "Length1")->text(), QStringLiteral("36 / 30"));
                typeText(edit("MaskEdit2"), QStringLiteral("120"));
                // Space presses a push button, so the save is tried from the keyboard.
                press(control<QPushButton>(editor, "BitBtn1"), Qt::Key_Space);
                QCOMPARE(MessageBox::takeShown(), QStringList{"Значение поля «Наименование» длиннее 30 знаков!"});
                QVERIFY(editor->isVisible());
                QCOMPARE(name->text(), pasted);
                // The refusal has to put the focus into the box at fault, ready for the text to be
                // shortened.
                QCOMPARE(editor->focusWidget(), name);
            }));
            QCOMPARE(readFile(path()), before);
            // Shortened to its field, the same value is written.
            QVERIFY(keyIntoEditor(grid1(), Qt::Key_Insert, [&] {
                // Cut to 30, the text ends with the blank after «матовая», its thirtieth
                // character, so it just fits the field.
                typeText(edit("MaskEdit1"), pasted.left(30));
                save();
            }));
        }));
        // The refused insert left no trace, so the file holds the first record and one new one,
        // whose untouched price is an empty value.
        QCOMPARE(readFile(path()), tablefile::bytes(h, {{cp("гвозди"), "5"}, {cp(pasted.left(30).toUtf8().constData()), ""}}));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void newTableEscCloseBoxAndFrameAskOnlyWhenSomethingWasTyped()
    {
        MainWindow* main = fx.main();
        auto* create = control<QPushButton>(main, "BitBtn3");
        NewTableDialog* shag = fx.context().newTableDialog;
        auto* frame = control<QGroupBox>(shag, "GroupBox13");
        // A point in the middle of the frame, 4 pixels above its bottom edge, so that the click
        // lands on the frame itself and not on a control inside it.
        const QPoint strip(frame->width() / 2, frame->height() - 4);
        const std::pair<const char*, std::function<void()>> leaves[] = {
            {"the frame", [&] { QTest::mouseClick(frame, Qt::LeftButton, {}, strip); }},
            {"Esc", [&] { press(shag->focusWidget(), Qt::Key_Escape); }},
            {"the close box", [&] { shag->close(); }},
        };
        // One dialog object serves all three rounds. The next round expects it to close without a
        // question although "склад" was typed into it before, so each opening has to start with
        // nothing typed.
        for (const auto& [how, leave] : leaves) {
            // Nothing typed: the dialog closes without a question.
            QVERIFY2(clickIntoModal(create, shag, [&] {
                QCOMPARE(shag->focusWidget(), control<QLineEdit>(shag, "Edit1"));
                leave();
                QVERIFY(!shag->isVisible());
            }), how);
            QVERIFY2(MessageBox::takeShown().isEmpty(), how);

            QVERIFY2(clickIntoModal(create, shag, [&] {
                auto* name = control<QLineEdit>(shag, "Edit1");
                QCOMPARE(shag->focusWidget(), name);
                typeText(name, QStringLiteral("склад"));
                leave();
                QVERIFY2(MessageBox::takeShown() == QStringList{"Закрыть без сохранения?"}, how);
                QVERIFY2(shag->isVisible(), how);
                QVERIFY2(name->text() == QStringLiteral("склад"), how);
                MessageBox::setNextAnswer(true);
                leave();
                QVERIFY2(MessageBox::takeShown() == QStringList{"Закрыть без сохранения?"}, how);
                QVERIFY2(!shag->isVisible(), how);
            }), how);
        }
        // Six visits, three of them with a name typed, and no table file may have come of them.
        QCOMPARE(QDir(fx.path()).entryList({"*.qtb"}, QDir::Files), QStringList());
    }

    void parentFieldIsPickedByKeyAndTabLeavesTheList()
    {
        const QString parent = fx.filePath("parent.qtb");
        // The parent has fields but no records, which is enough for picking a field.
        writeFile(parent, tablefile::bytes(tablefile::header({field(cp("Код"), 6), field(cp("Город"), 15)}), {}));
        NewTableDialog* shag = fx.context().newTableDialog;
        QVERIFY(clickIntoModal(control<QPushButton>(fx.main(), "BitBtn3"), shag, [&] {
            // Set before the box is checked, because checking it asks for the parent file and the
            // file dialog takes this name.
            OpenDialog::setNextFileName(parent);
            control<QCheckBox>(shag, "CheckBox1")->setChecked(true);
            auto* list = control<StringGrid>(shag, "StringGrid1");
            list->setFocus();
            clickCell(list, 2);
            // Space picks the field of the current row, the second one, "Город". Its text is
            // trimmed before the comparison, so blanks that pad it don't matter.
            press(list, Qt::Key_Space);
            QCOMPARE(control<QLineEdit>(shag, "MaskEdit1")->text().trimmed(), QStringLiteral("Город"));
            QCOMPARE(control<QLabel>(shag, "Label9")->text(), QStringLiteral("V"));
            clickCell(list, 1);
            // Enter has to pick the field and do nothing more; in a dialog it can otherwise press
            // a default button, hence the check that the dialog is still visible.
            press(list, Qt::Key_Return);
            QCOMPARE(control<QLineEdit>(shag, "MaskEdit1")->text().trimmed(), QStringLiteral("Код"));
            QVERIFY(shag->isVisible());
            // Tab goes on to the next control instead of the next cell.
            const QModelIndex cell = list->currentIndex();
            press(list, Qt::Key_Tab);
            QCOMPARE(list->currentIndex(), cell);
            QVERIFY(shag->focusWidget() != list);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void mainWindowOpensAFileByEnterOrDoubleClick()
    {
        writeTable(numberedGoods(1));
        MainWindow* main = fx.main();
        auto* files = control<QListWidget>(main, "FileListBox1");
        // The cast gives QCOMPARE two operands of one type, which it needs.
        QCOMPARE(main->focusWidget(), static_cast<QWidget*>(files));
        // Shows the fixture's folder, where goods.qtb is the table written above, so row 0 of the
        // list is that file.
        main->setFolder(fx.path());
        // In the mode that creates tables still: Enter opens the file all the same.
        QVERIFY(control<QRadioButton>(main, "RadioButton1")->isChecked());
        files->setCurrentRow(0);
        bool opened = false;
        // The first lambda is the user's action, the second runs on the window that comes up.
        // `opened` stays false if no window does, or if it is not the table window.
        onModalFrom(main, [&] { press(files, Qt::Key_Return); }, [&](QWidget* w) {
            opened = w == view;
        });
        QVERIFY(opened);
        // Opening a file by Enter also switches the mode over from the first radio button to the
        // second.
        QVERIFY(control<QRadioButton>(main, "RadioButton2")->isChecked());
        // Reset, or the double click could pass on the result left by Enter.
        opened = false;
        const QPoint at = files->visualItemRect(files->item(0)).center();
        onModalFrom(main, [&] {
            // A user's double click arrives after a single one on the same spot, so both are sent.
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, at);
        },
                    [&](QWidget* w) { opened = w == view; });
        QVERIFY(opened);
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void importRunsOnEnter()
    {
        writeFile(fx.filePath(QStringLiteral("price.csv")), "name;price\r\nlak;3\r\n");
        // The name has to be ready before the action runs, as the import's file dialog takes it
        // from here.
        OpenDialog::setNextFileName(fx.filePath(QStringLiteral("price.csv")));
        MainWindow* main = fx.main();
        onModalFrom(main, [&] { control<QAction>(main, "actionImport")->trigger(); }, [&](QWidget* w) {
            auto* name = control<QLineEdit>(w, "ImportName");
            name->setText(QStringLiteral("price"));
            // No button is clicked: the window closing and price.qtb being there afterwards show
            // that Enter alone ran the import.
            press(name, Qt::Key_Return);
            QVERIFY(!w->isVisible());
        });
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QVERIFY(QFileInfo::exists(fx.filePath(QStringLiteral("price.qtb"))));
    }

private:
    // Has to name the same file as writeTable and openGoods, which give the name themselves.
    QString path() const { return fx.filePath("goods.qtb"); }
    // Hides the base class's function of the same name and calls it with the file name and header
    // that the goods tests share.
    void writeTable(const Records& records, const std::set<int>& deleted = {})
    {
        ProgramWindows::writeTable("goods.qtb", pricedGoodsHeader(), records, deleted);
    }
    bool openGoods(const std::function<void()>& body) { return open("goods.qtb", body); }
    StringGrid* grid1() { return control<StringGrid>(view, "StringGrid1"); }
    QString status() { return control<QLabel>(view, "StatusLine")->text(); }
    // Looks for the button in the table window only; the editor has buttons of the same names,
    // which are looked up in `editor`.
    void click(const char* button) { QTest::mouseClick(control<QPushButton>(view, button), Qt::LeftButton); }
    // A key on a grid that is to open the record editor; `body` runs in it.
    bool keyIntoEditor(QWidget* grid, QKeyCombination key, const std::function<void()>& body)
    {
        // Becomes true only when the window that comes up is the record editor, so a key that
        // opens nothing, or some other dialog, makes the caller's QVERIFY fail.
        bool ran = false;
        onModalFrom(view, [&] { press(grid, key.key(), key.keyboardModifiers()); }, [&](QWidget* w) {
            if (w != editor)
                return;
            // Set before the body runs, since a check that fails there returns from the body
            // early; Qt Test records that failure by itself.
            ran = true;
            body();
        });
        return ran;
    }
};

// Q_OBJECT stands in a .cpp here, so the moc output has to be included after the class for the
// slots to be found and run.
MORVANE_GUI_TEST_MAIN(EverydayWorkTest)
#include "everyday_work_test.moc"
