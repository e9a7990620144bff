// Every control of the data view by the keyboard, through the real windows:
// Tab and Shift+Tab in reading order through every enabled control and out
// of both grids, Ctrl+Tab out of a grid at once, Enter on a focused button,
// Enter in the editor's last field, the search mode switch on Space, and the
// sort from the grid's menu opened by the Menu key.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "TableFile.h"
#include "Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
}

// The named control that has the focus: an inner part (the editable box's
// line edit) counts as the control it belongs to.
QString focused()
{
    QWidget* w = QApplication::focusWidget();
    while (w && w->objectName().isEmpty())
        w = w->parentWidget();
    if (w && w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

// Makes the window the active one, as the user's keys and clicks go to it.
void activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

// Gives `w` the focus as Tab would, its window made the active one first.
void focusOn(QWidget* w)
{
    activate(w->window());
    w->setFocus(Qt::TabFocusReason);
}

// Presses `key` on the focused control until the focus has gone round back
// to where it started; the controls in the order the focus met them, each
// once for its run of presses (a grid takes one press a cell).
QStringList walk(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QString start = focused();
    QStringList met{start};
    for (int i = 0; i < 400 && QApplication::focusWidget(); ++i) {
        press(QApplication::focusWidget(), key, mods);
        const QString now = focused();
        if (now == start)
            return met;
        if (met.last() != now)
            met << now;
    }
    met << QStringLiteral("(never came back)");
    return met;
}

// Runs `body` on the menu that pressing `key` on `w` opens, and closes the menu after it.
bool onMenu(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const std::function<void(QMenu*)>& body)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        ran = true;
        body(menu);
        if (menu->isVisible())
            menu->close();
    });
    poll.start();
    press(w, key, mods);
    return ran;
}

// Chooses the action `name` of an open menu with the keyboard: Down to it, then Enter.
void choose(QMenu* menu, const char* name)
{
    QAction* wanted = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (!wanted)
        wanted = [&]() -> QAction* {
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String(name))
                    return a;
            return nullptr;
        }();
    QVERIFY2(wanted, name);
    for (int i = 0; i < 30 && menu->activeAction() != wanted; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), wanted);
    QTest::keyClick(menu, Qt::Key_Return);
}

QStringList column(StringGrid* grid, int c)
{
    QStringList out;
    for (const QString& row : shownRows(grid))
        out << row.split(u'|')[c];
    return out;
}
} // namespace

class KeyboardAccessTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void tabGoesThroughEveryControlInReadingOrderAndLeavesBothGrids()
    {
        writeTable("tovary.qtb", goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
        writeTable("postavki.qtb", deliveriesHeader(), {{"1001", "5"}, {"1002", "7"}});
        QVERIFY(open("tovary.qtb", [&] {
            take(dir + "/postavki.qtb");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            QCOMPARE(g1->rowCount(), 2);
            QCOMPARE(g2->rowCount(), 1);

            const QStringList order = {"BitBtn6",  "ComboBox1",   "Label2",  "Edit1",    "BitBtn5",  "Filter1",
                                       "ColumnFilter1_0", "ColumnFilter1_1", "ColumnFilter1_2",
                                       "StringGrid1", "BitBtn3",  "BitBtn4", "BitBtn1",  "BitBtn2",  "Edit2",
                                       "BitBtn7",  "ComboBox2",   "BitBtn11", "Edit3",   "Filter2",
                                       "ColumnFilter2_0", "ColumnFilter2_1", "ColumnFilter2_2", "StringGrid2",
                                       "BitBtn8",  "BitBtn9",     "BitBtn10"};
            // Every enabled control the user can see is on the way, and nothing else.
            QStringList reachable;
            for (QWidget* w : view->findChildren<QWidget*>())
                if (w->isVisibleTo(view) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                    !w->objectName().isEmpty() && !qobject_cast<QComboBox*>(w->parentWidget()))
                    reachable << w->objectName();
            reachable.sort();
            QStringList sorted = order;
            sorted.sort();
            QCOMPARE(reachable, sorted);

            focusOn(button("BitBtn6"));
            g1->setCurrentIndex(g1->indexOfRow(1, 0));
            g2->setCurrentIndex(g2->indexOfRow(1, 0));
            QCOMPARE(walk(Qt::Key_Tab), order);
            // Tab walked each grid's cells to its last one, where Shift+Tab comes in.
            QCOMPARE(g1->grid().currentRow(), 2);
            QCOMPARE(g1->currentColumn(), 2);
            QStringList back = order;
            std::reverse(back.begin() + 1, back.end());
            QCOMPARE(walk(Qt::Key_Backtab, Qt::ShiftModifier), back);
            QCOMPARE(g1->grid().currentRow(), 1);
            QCOMPARE(g1->currentColumn(), 0);
        }));
    }

    void tabGoesRoundEveryOtherWindowAndBack()
    {
        // The controls Tab can reach: enabled, shown, taking Tab, and of a
        // group of radio buttons the one checked (arrows move within it).
        const auto reachable = [](QWidget* window) {
            QStringList out;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                auto* radio = qobject_cast<QRadioButton*>(w);
                if (w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                    !w->objectName().isEmpty() && !qobject_cast<QComboBox*>(w->parentWidget()) &&
                    !(radio && !radio->isChecked()))
                    out << w->objectName();
            }
            out.sort();
            return out;
        };
        const auto roundTrip = [&](QWidget* window, QWidget* first) {
            focusOn(first);
            const QStringList forward = walk(Qt::Key_Tab);
            QStringList met = forward;
            met.sort();
            QCOMPARE(met, reachable(window));
            QStringList back = forward;
            std::reverse(back.begin() + 1, back.end());
            QCOMPARE(walk(Qt::Key_Backtab, Qt::ShiftModifier), back);
        };
        roundTrip(fx.main(), control<QWidget>(fx.main(), "FileListBox1"));
        // The structure dialog with a parent table's fields listed in its grid.
        writeTable("tovary.qtb", goodsHeader(), {});
        QVERIFY(viaYes([&](QWidget* shag) {
            OpenDialog::setNextFileName(dir + "/tovary.qtb");
            QTest::mouseClick(control<QCheckBox>(shag, "CheckBox1"), Qt::LeftButton, {},
                              QPoint(8, control<QCheckBox>(shag, "CheckBox1")->height() / 2));
            QCOMPARE(control<StringGrid>(shag, "StringGrid1")->rowCount(), 2);
            roundTrip(shag, control<QWidget>(shag, "Edit1"));
        }));
        QVERIFY(open("tovary.qtb", [&] {
            QVERIFY(clickIntoModal(button("BitBtn3"), editor, [&] {
                roundTrip(editor, edit("MaskEdit1"));
                QCOMPARE(walk(Qt::Key_Tab), (QStringList{"MaskEdit1", "MaskEdit2", "BitBtn1", "BitBtn2"}));
            }));
        }));
    }

    void inAGridTabMovesByCellsAndLeavesAfterTheLastCtrlTabAtOnce()
    {
        writeTable("tovary.qtb", goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
        QVERIFY(open("tovary.qtb", [&] {
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            activate(view);
            struct Case {
                int row, column;      // the current cell before the key
                Qt::Key key;
                Qt::KeyboardModifiers mods;
                const char* after;    // the control with the focus after it
                int rowAfter, columnAfter;
            };
            // Two rows of three columns (two fields and the record number).
            const Case cases[] = {
                {1, 0, Qt::Key_Tab, {}, "StringGrid1", 1, 1},
                {1, 2, Qt::Key_Tab, {}, "StringGrid1", 2, 0},
                {2, 2, Qt::Key_Tab, {}, "BitBtn3", 2, 2},
                {2, 0, Qt::Key_Backtab, Qt::ShiftModifier, "StringGrid1", 1, 2},
                {1, 0, Qt::Key_Backtab, Qt::ShiftModifier, "ColumnFilter1_2", 1, 0},
                {1, 1, Qt::Key_Tab, Qt::ControlModifier, "BitBtn3", 1, 1},
                {1, 1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "ColumnFilter1_2", 1, 1},
            };
            for (const Case& k : cases) {
                const QString at = QStringLiteral("from %1,%2 key %3").arg(k.row).arg(k.column).arg(k.key, 0, 16);
                clickCell(g1, k.row, k.column);
                QCOMPARE(focused(), QStringLiteral("StringGrid1"));
                press(g1, k.key, k.mods);
                QVERIFY2(focused() == QLatin1String(k.after), qPrintable(at + " focus " + focused()));
                QVERIFY2(g1->grid().currentRow() == k.rowAfter, qPrintable(at));
                QVERIFY2(g1->currentColumn() == k.columnAfter, qPrintable(at));
            }
        }));
    }

    void enterPressesTheFocusedButtonAndSpaceTogglesTheSearchMode()
    {
        writeTable("tovary.qtb", goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
        QVERIFY(open("tovary.qtb", [&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QCOMPARE(g1->rowCount(), 1);
            QCOMPARE(shownRows(g1), QStringList{"||"});
            // "Показать все" has the focus as the window opens; Enter presses it.
            activate(view);
            QCOMPARE(focused(), QStringLiteral("BitBtn6"));
            press(button("BitBtn6"), Qt::Key_Return);
            QCOMPARE(shownRows(g1), (QStringList{"1001|Гвозди|1", "1002|Шурупы|2"}));

            // The mode switch takes the focus; Space switches it, twice back.
            auto* mode = control<QLabel>(view, "Label2");
            focusOn(control<QComboBox>(view, "ComboBox1"));
            press(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focused(), QStringLiteral("Label2"));
            const QString first = mode->text();
            const QString other = first == QStringLiteral("равно") ? QStringLiteral("содержит") : QStringLiteral("равно");
            press(mode, Qt::Key_Space);
            QCOMPARE(mode->text(), other);
            press(mode, Qt::Key_Space);
            QCOMPARE(mode->text(), first);

            // Enter on a focused "Возврат" closes the window as its click does.
            focusOn(button("BitBtn2"));
            press(button("BitBtn2"), Qt::Key_Enter, Qt::KeypadModifier);
            QVERIFY(!view->isVisible());
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void enterInTheEditorsLastFieldSaves()
    {
        writeTable("tovary.qtb", goodsHeader(), {{"1001", cp("Гвозди")}});
        QVERIFY(open("tovary.qtb", [&] {
            QVERIFY(clickIntoModal(button("BitBtn3"), editor, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("1002"));
                // Enter in a field before the last saves nothing.
                press(edit("MaskEdit1"), Qt::Key_Return);
                QVERIFY(editor->isVisible());
                press(edit("MaskEdit1"), Qt::Key_Tab);
                typeText(edit("MaskEdit2"), QStringLiteral("Шурупы"));
                press(edit("MaskEdit2"), Qt::Key_Return);
                QVERIFY(!editor->isVisible());
            }));
        }));
        QCOMPARE(readFile(fx.filePath("tovary.qtb")),
                 tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}}));
    }

    void theMenuKeySortsTheCurrentColumn()
    {
        writeTable("tovary.qtb", goodsHeader(),
                   {{"1001", cp("Гвозди")}, {"1002", cp("Анкеры")}, {"1003", cp("Шурупы")}});
        QVERIFY(open("tovary.qtb", [&] {
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            activate(view);
            clickCell(g1, 1, 0);
            press(g1, Qt::Key_Right);
            const QStringList fileOrder = {"Гвозди", "Анкеры", "Шурупы"};
            struct Case {
                Qt::Key key;
                Qt::KeyboardModifiers mods;
                const char* action;
                QStringList names;
            };
            const Case cases[] = {
                {Qt::Key_Menu, {}, "actionSortAscending", {"Анкеры", "Гвозди", "Шурупы"}},
                {Qt::Key_F10, Qt::ShiftModifier, "actionSortDescending", {"Шурупы", "Гвозди", "Анкеры"}},
                {Qt::Key_Menu, {}, "actionSortFileOrder", fileOrder},
            };
            for (const Case& k : cases) {
                QVERIFY2(onMenu(g1, k.key, k.mods, [&](QMenu* menu) {
                    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Сортировать по возрастанию"));
                    choose(menu, k.action);
                }), k.action);
                QTRY_COMPARE(column(g1, 1), k.names);
                // The grid keeps the focus for the next key.
                QCOMPARE(view->focusWidget(), static_cast<QWidget*>(g1));
            }
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }
};

MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(KeyboardAccessTest)
#include "keyboard_access_test.moc"
