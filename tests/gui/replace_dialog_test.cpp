// «Заменить…» (Ctrl+H) through the real data view: «Найти далее» walks the
// rows of the column that hold the text, «Заменить все» writes every match
// of the rows shown, refuses one that does not fit before writing anything,
// and is undone by one Ctrl+Z, the file checked byte by byte.
#include "DataViewDriver.h"
#include "DataViewWindow.h"
#include "FindReplace.h"
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "StringGrid.h"
#include "TableFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
// The width of 16 is what the refused replacement below runs into.
Header goodsHeader()
{
    return tablefile::header({field(cp("Наименование"), 16), field(cp("Цена"), 6)});
}

// "молоко" occurs in three spellings of case, once as part of a longer value, so that ignoring
// case and matching a part are both put to the test. Record 5 has an empty name, and record 7 is
// the one later found by its exact case.
const std::vector<std::vector<std::string>> Goods = {
    {cp("Ёлка зелёная"), "100"},   // 1
    {cp("ель"), "20"},             // 2
    {cp("Молоко"), "80"},          // 3
    {cp("молоко топлёное"), "95"}, // 4
    {"", "5"},                     // 5
    {cp("МОЛОКО"), "81"},          // 6
    {cp("Кефир"), "60"},           // 7
};
} // namespace

// Each test writes its tables, lists them in the data view with BitBtn6, opens the dialog from the
// first grid with Ctrl+H, and checks messages, grid and file after every step. The dialog is not
// run through onModalFrom: it stays open while keys such as Ctrl+Z go to the grid behind it.
// Messages are taken after each replacement, so the empty list expected at the end means that
// nothing later, such as an undo, showed one.
class ReplaceDialogTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void replaceAllWritesEveryMatchRefusesWhatDoesNotFitAndOneCtrlZUndoesIt()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        const QString path = fx.filePath(QStringLiteral("tovary.qtb"));
        const std::string before = readFile(path);
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            // Row 1, column 0: this sets the row the search starts from, and the dialog is then
            // expected to open on the first field.
            clickCell(g1, 1, 0);
            QCOMPARE(control<QAction>(g1, "actionReplace")->text(), QStringLiteral("Заменить…"));
            press(g1, Qt::Key_H, Qt::ControlModifier);
            auto* dialog = control<QDialog>(view, "Replace");
            QVERIFY(dialog->isVisible());
            auto* columns = control<QComboBox>(dialog, "ReplaceColumn");
            QCOMPARE(columns->count(), 2); // the fields; the record number is no field
            QCOMPARE(columns->itemText(0), QStringLiteral("Наименование"));
            QCOMPARE(columns->currentIndex(), 0);
            auto* find = control<QLineEdit>(dialog, "FindText");
            auto* with = control<QLineEdit>(dialog, "ReplaceText");
            typeText(find, QStringLiteral("молоко"));
            typeText(with, QStringLiteral("кефир"));

            // «Найти далее» goes down the rows holding the text, case aside, and round.
            for (int row : {3, 4, 6, 3}) {
                // From row 1 the matches are rows 3, 4 and 6, and the fourth click wraps round to
                // 3. Both the current row in the grid data and the one the widget shows have to
                // follow.
                QTest::mouseClick(control<QPushButton>(dialog, "FindNext"), Qt::LeftButton);
                QCOMPARE(g1->grid().currentRow(), row);
                QCOMPARE(shownCurrentRow(g1), row);
            }

            // A replacement too long for one value: refused, naming it, nothing written.
            retype(find, QStringLiteral("о"));
            // "молоко топлёное" has 15 characters and five of them are "о", so doubling each gives
            // 20, over the field's 16. Record 3 would fit with 9.
            retype(with, QStringLiteral("оо"));
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{"Запись № 4: Значение поля «Наименование» длиннее 16 знаков! Ничего не заменено."});
            // Record 3 matches, fits and comes before record 4, yet it is unchanged too: the
            // lengths are checked for all matches before the first write.
            QCOMPARE(readFile(path), before);
            // A refused replacement leaves no undo step behind.
            QVERIFY(!control<QAction>(view, "actionUndo")->isEnabled());

            // Every match written, in one undo step.
            retype(find, QStringLiteral("молоко"));
            retype(with, QStringLiteral("кефир"));
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Заменено: 3"});
            auto replaced = Goods;
            // Indexes count from 0, so 2, 3 and 5 are records 3, 4 and 6. The new text goes in as
            // typed, even where the old value was in capitals, and the rest of record 4 stays.
            replaced[2][0] = cp("кефир");
            replaced[3][0] = cp("кефир топлёное");
            replaced[5][0] = cp("кефир");
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), replaced));
            QCOMPARE(shownRows(g1).at(3), QStringLiteral("кефир топлёное|95|4"));
            QCOMPARE(control<QAction>(view, "actionUndo")->text(), QStringLiteral("Отменить изменение 3 записей"));

            // The whole value with its case: only «Кефир» itself.
            control<QCheckBox>(dialog, "WholeValue")->click();
            control<QCheckBox>(dialog, "MatchCase")->click();
            // Records 3 and 6 now hold "кефир" in small letters and record 4 holds it within a
            // longer value, so this search must pass over all three.
            retype(find, QStringLiteral("Кефир"));
            retype(with, QStringLiteral("Ряженка"));
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Заменено: 1"});
            // A separate copy, because the state in `replaced` is compared again after the undo
            // and the redo.
            auto wholeCase = replaced;
            wholeCase[6][0] = cp("Ряженка");
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), wholeCase));

            // One Ctrl+Z a replacement, each the whole of it.
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            // The first undo takes back the last replacement alone, and the second one takes back
            // all three records of the first.
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), replaced));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(path), before);
            // The grid has to show the restored value as well, not just the file; at(2) is record
            // 3.
            QCOMPARE(shownRows(g1).at(2), QStringLiteral("Молоко|80|3"));
            // Redone, the first replacement is written whole again.
            auto* redo = control<QAction>(view, "actionRedo");
            QCOMPARE(redo->text(), QStringLiteral("Повторить изменение 3 записей"));
            redo->trigger();
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), replaced));
            closeWindow(dialog);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // Three records hold the text, but the filter leaves one of them shown, and the other two must
    // keep their values.
    void onlyTheRowsShownAreReplaced()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        const QString path = fx.filePath(QStringLiteral("tovary.qtb"));
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            typeText(control<QLineEdit>(view, "Filter1"), QStringLiteral("топл"));
            // The filter does not have to be done when the typing ends, so the label is polled
            // until it shows the count. Going on earlier could replace in rows about to be hidden.
            QTRY_COMPARE(control<QLabel>(view, "FilterCount1")->text(), QStringLiteral("Показано 1 из 7"));
            // Row 1 of the filtered grid is record 4.
            clickCell(g1, 1, 0);
            press(g1, Qt::Key_H, Qt::ControlModifier);
            auto* dialog = control<QDialog>(view, "Replace");
            retype(control<QLineEdit>(dialog, "FindText"), QStringLiteral("молоко"));
            retype(control<QLineEdit>(dialog, "ReplaceText"), QStringLiteral("кефир"));
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Заменено: 1"});
            auto replaced = Goods;
            // Records 3 and 6 also hold "молоко" but are hidden, so they stay as written.
            replaced[3][0] = cp("кефир топлёное");
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), replaced));
            closeWindow(dialog);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // The rows are read in the background: while the plan is held in its
    // thread the window goes on handling events, its progress window is up,
    // and Esc on it ends the plan, writing nothing; asked again it writes.
    void replaceAllPlansWhileTheWindowAnswersAndEscWritesNothing()
    {
        // More rows than are planned at once.
        std::vector<std::vector<std::string>> goods = Goods;
        // The added rows do not contain "молоко", so the number of replacements stays 3 however
        // many rows are read.
        for (int i = 0; i < 25000; ++i)
            goods.push_back({cp("прочее"), std::to_string(i % 1000)});
        writeTable("tovary.qtb", goodsHeader(), goods);
        const QString path = fx.filePath(QStringLiteral("tovary.qtb"));
        const std::string before = readFile(path);
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            clickCell(g1, 1, 0);
            press(g1, Qt::Key_H, Qt::ControlModifier);
            auto* dialog = control<QDialog>(view, "Replace");
            retype(control<QLineEdit>(dialog, "FindText"), QStringLiteral("молоко"));
            retype(control<QLineEdit>(dialog, "ReplaceText"), QStringLiteral("кефир"));

            // Shared between the plan's thread and this one, hence atomic: `held` says that the
            // plan has reached the pause, `release` lets it go on.
            std::atomic<bool> held{false}, release{false};
            // The pause runs within the plan and holds it until the timer below sets `release`. If
            // the plan ran in the window's thread, the timer could not fire and the test would
            // hang here.
            setReplacePlanPause([&] {
                held = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            bool answered = false, progressShown = false;
            QTimer poke;
            poke.setInterval(5);
            QObject::connect(&poke, &QTimer::timeout, [&] {
                // Acts once, and not before the plan is really held; an earlier tick would say
                // nothing about the window answering during the plan.
                if (!held || answered)
                    return;
                // The plan is held in its thread, and this thread runs.
                answered = true;
                auto* progress = dialog->findChild<QProgressDialog*>(QStringLiteral("Progress"));
                progressShown = progress && progress->isVisible();
                // Esc is pressed while the plan is still held, so the cancel is already in when it
                // resumes. Releasing first would let the plan finish before the key arrives.
                if (progress)
                    QTest::keyClick(progress, Qt::Key_Escape);
                // Set even if no progress window was found; otherwise the plan would wait forever
                // and the test would hang instead of failing.
                release = true;
            });
            poke.start();
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            poke.stop();
            release = true;
            // The pause refers to local variables of this lambda, so it is removed before the
            // checks below, any of which may return early.
            setReplacePlanPause({});
            QVERIFY(answered);
            QVERIFY(progressShown);
            // A cancel is silent: neither a count nor a refusal is shown.
            QCOMPARE(MessageBox::takeShown(), QStringList());
            QCOMPARE(readFile(path), before);
            QVERIFY(!control<QAction>(view, "actionUndo")->isEnabled());

            // With the pause removed, the same dialog and texts run to the end, so a cancelled
            // plan does not block the next one.
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Заменено: 3"});
            // Built from the long local list, not from Goods, since the file also has the 25000
            // added rows.
            auto replaced = goods;
            replaced[2][0] = cp("кефир");
            replaced[3][0] = cp("кефир топлёное");
            replaced[5][0] = cp("кефир");
            QCOMPARE(readFile(path), tablefile::bytes(goodsHeader(), replaced));
            closeWindow(dialog);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // A main key the linked records carry: asked first; «Нет» writes
    // nothing, «Да» changes the key in both tables as one Ctrl+Z.
    void aMainKeyReplacedAsksToCarryItsLinkedRecords()
    {
        // The code is the first field, so the click on column 0 below chooses the key as the
        // column to replace in.
        const Header parent = tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
        writeTable("tovary.qtb", parent, {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
        // Deliveries 1 and 3 carry the key 1001 and delivery 2 does not, which gives the two
        // linked records in the question.
        writeTable("postavki.qtb", deliveriesHeader(), {{"1001", "5"}, {"1002", "6"}, {"1001", "7"}});
        const QString parentPath = fx.filePath(QStringLiteral("tovary.qtb"));
        const QString childPath = fx.filePath(QStringLiteral("postavki.qtb"));
        const std::string parentBefore = readFile(parentPath), childBefore = readFile(childPath);
        QVERIFY(open("tovary.qtb", [&] {
            // Picks the linked table; without it there would be no linked records to ask about.
            take(dir + "/postavki.qtb");
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            clickCell(g1, 1, 0);
            press(g1, Qt::Key_H, Qt::ControlModifier);
            auto* dialog = control<QDialog>(view, "Replace");
            control<QCheckBox>(dialog, "WholeValue")->setChecked(true);
            retype(control<QLineEdit>(dialog, "FindText"), QStringLiteral("1001"));
            retype(control<QLineEdit>(dialog, "ReplaceText"), QStringLiteral("1009"));
            const QString question = QStringLiteral("У записи есть 2 связанные записи. Изменить ключ и в них?");

            MessageBox::setNextAnswer(MessageBox::Answer::No);
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            // Only the question: after "Нет" no count follows, and the main record keeps its key
            // too, not just the linked ones.
            QCOMPARE(MessageBox::takeShown(), QStringList{question});
            QCOMPARE(readFile(parentPath), parentBefore);
            QCOMPARE(readFile(childPath), childBefore);

            MessageBox::setNextAnswer(MessageBox::Answer::Yes);
            QTest::mouseClick(control<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
            // The count covers the main table alone: one record replaced, although two linked
            // records change with it.
            QCOMPARE(MessageBox::takeShown(), (QStringList{question, "Заменено: 1"}));
            QCOMPARE(readFile(parentPath), tablefile::bytes(parent, {{"1009", cp("Гвозди")}, {"1002", cp("Шурупы")}}));
            // Delivery 2 keeps 1002, so only the records linked to the replaced key are carried
            // along.
            QCOMPARE(readFile(childPath), tablefile::bytes(deliveriesHeader(), {{"1009", "5"}, {"1002", "6"}, {"1009", "7"}}));
            // The linked grid follows the main row, under its new key.
            QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid2")), (QStringList{"1009|5|1", "1009|7|3"}));

            // A single undo must restore both files; if it took back just one, the deliveries
            // would point to a key the main table does not have.
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(parentPath), parentBefore);
            QCOMPARE(readFile(childPath), childBefore);
            closeWindow(dialog);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }
};

QTEST_MAIN(ReplaceDialogTest)
#include "replace_dialog_test.moc"
