// What a screen reader hears, read through Qt's accessibility API over the
// real windows: a Russian name for every control, told apart where captions
// repeat, labels as their edits' buddies, and both grids of the data view as
// whole tables (every row of a long listing, the cells far out of sight, the
// titles, the current cell as the user moves it).
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "SixToEightDialog.h"
#include "TableFile.h"
#include "TableSession.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <map>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
}

QString nameOf(QObject* o)
{
    // Qt on Linux gives a list's value as its name and says the list's name
    // through its label relation, from the name the list was given.
    if (auto* list = qobject_cast<QComboBox*>(o))
        return list->accessibleName();
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QString();
}

// The controls of a window the user can reach or work: whatever takes the
// focus by Tab, every button, edit, list and grid, as far as they are shown.
// A list's own inner edit counts as the list.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const bool control = (w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractSpinBox*>(w);
        if (control && !qobject_cast<QAbstractItemView*>(w->parentWidget()) && w->objectName() != "ScrollArea")
            out << w;
    }
    return out;
}

// Every control of `window` has a Russian name, and no two the same.
void checkNames(QWidget* window)
{
    const QRegularExpression russian(QStringLiteral("[А-Яа-яЁё]"));
    std::map<QString, QString> taken; // name -> control
    const QList<QWidget*> controls = controlsOf(window);
    QVERIFY2(controls.size() >= 3, qPrintable(window->objectName()));
    for (QWidget* w : controls) {
        const QString name = nameOf(w);
        const QString where = window->objectName() + "/" + w->objectName() + " «" + name + "»";
        QVERIFY2(name.contains(russian), qPrintable(where));
        const auto [at, fresh] = taken.emplace(name, w->objectName());
        QVERIFY2(fresh, qPrintable(where + " also names " + at->second));
    }
}

QAccessibleTableInterface* tableOf(StringGrid* grid)
{
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(grid);
    return i ? i->tableInterface() : nullptr;
}

} // namespace

class AccessibilityTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void everyControlOfEveryWindowHasARussianNameOfItsOwn()
    {
        AppContext& c = fx.context();
        checkNames(fx.main());
        checkNames(c.newTableDialog);
        checkNames(c.sixToEightDialog);

        writeTable("tovary.qtb", goodsHeader(), {{"1001", cp("Гвозди")}});
        writeTable("postavki.qtb", deliveriesHeader(), {{"1001", "5"}});
        QVERIFY(open("tovary.qtb", [&] {
            take(dir + "/postavki.qtb");
            checkNames(view);
            // The two tables' commands, told apart.
            const std::pair<const char*, const char*> commands[] = {
                {"BitBtn3", "Добавить запись в главную таблицу"},
                {"BitBtn4", "Редактировать запись главной таблицы"},
                {"BitBtn1", "Удалить запись главной таблицы"},
                {"BitBtn8", "Добавить запись в связанную таблицу"},
                {"BitBtn9", "Редактировать запись связанной таблицы"},
                {"BitBtn10", "Удалить запись связанной таблицы"},
                {"StringGrid1", "Записи главной таблицы"},
                {"StringGrid2", "Записи связанной таблицы"},
            };
            for (const auto& [object, name] : commands)
                QCOMPARE(nameOf(control<QWidget>(view, object)), QString::fromUtf8(name));
            // The replacement dialog Ctrl+H opens names its controls too.
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            g1->setFocus();
            press(g1, Qt::Key_H, Qt::ControlModifier);
            auto* replace = control<QWidget>(view, "Replace");
            QVERIFY(replace->isVisible());
            checkNames(replace);
            QCOMPARE(nameOf(control<QWidget>(replace, "FindText")), QStringLiteral("Что найти"));
            closeWindow(replace);
            // The search mode switch says the mode in force, and follows it.
            auto* mode = control<QLabel>(view, "Label2");
            const QString before = nameOf(mode);
            QVERIFY2(before.startsWith(QStringLiteral("Способ сравнения: ")), qPrintable(before));
            QVERIFY(before.endsWith(mode->text()));
            press(mode, Qt::Key_Space);
            QCOMPARE(nameOf(mode), QStringLiteral("Способ сравнения: ") + mode->text());
            QVERIFY(nameOf(mode) != before);
            press(mode, Qt::Key_Space);

            // The editor's fields are named by their titles, the title labels their buddies.
            QVERIFY(clickIntoModal(button("BitBtn3"), editor, [&] {
                checkNames(editor);
                QCOMPARE(nameOf(edit("MaskEdit1")), QStringLiteral("Код товара"));
                QCOMPARE(nameOf(edit("MaskEdit2")), QStringLiteral("Наименование"));
                QCOMPARE(control<QLabel>(editor, "Label2")->buddy(), static_cast<QWidget*>(edit("MaskEdit2")));
            }));
        }));

        // The labels of the structure and conversion dialogs are their edits' buddies.
        const std::tuple<QWidget*, const char*, const char*> buddies[] = {
            {c.newTableDialog, "Label1", "MaskEdit2"}, {c.newTableDialog, "Label8", "MaskEdit16"}, {c.sixToEightDialog, "Label1", "Edit1"}};
        for (const auto& [window, label, edit] : buddies)
            QCOMPARE(control<QLabel>(window, label)->buddy(), control<QWidget>(window, edit));
        QCOMPARE(nameOf(control<QWidget>(c.newTableDialog, "MaskEdit16")), QStringLiteral("Размер поля 8"));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void bothGridsReportEveryRowTheirCellsAndTheCurrentCell()
    {
        constexpr int Count = 5000;
        Records goods;
        for (int n = 1; n <= Count; ++n)
            goods.push_back({std::to_string(100000 + n), cp("товар") + std::to_string(n)});
        writeTable("tovary.qtb", goodsHeader(), goods);
        writeTable("postavki.qtb", deliveriesHeader(), {{"100001", "5"}, {"100002", "6"}, {"100001", "7"}});
        QVERIFY(open("tovary.qtb", [&] {
            take(dir + "/postavki.qtb");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            clickCell(g1, 1, 0);
            QAccessibleTableInterface* t1 = tableOf(g1);
            QAccessibleTableInterface* t2 = tableOf(g2);
            QVERIFY(t1 && t2);
            QCOMPARE(QAccessible::queryAccessibleInterface(g1)->role(), QAccessible::Table);

            // Every row, not the ones in sight.
            QVERIFY(g1->model()->rowCount() < 100);
            QCOMPARE(t1->rowCount(), Count);
            QCOMPARE(t1->columnCount(), 3);
            QCOMPARE(t2->rowCount(), 2);
            QCOMPARE(t2->columnCount(), 3);
            struct Cell {
                QAccessibleTableInterface* table;
                int row, column;
                const char* text;
            };
            const Cell cells[] = {
                {t1, 0, 1, "товар1"},
                {t1, Count - 1, 0, "105000"},
                {t1, Count - 1, 1, "товар5000"},
                {t1, 2999, 2, "3000"},
                {t2, 0, 1, "5"},
                {t2, 1, 1, "7"},
                {t2, 1, 2, "3"},
            };
            for (const Cell& k : cells) {
                QAccessibleInterface* cell = k.table->cellAt(k.row, k.column);
                QVERIFY2(cell, k.text);
                QCOMPARE(cell->text(QAccessible::Name), QString::fromUtf8(k.text));
                QCOMPARE(cell->role(), QAccessible::Cell);
                QAccessibleTableCellInterface* at = cell->tableCellInterface();
                QVERIFY(at);
                QCOMPARE(at->rowIndex(), k.row);
                QCOMPARE(at->columnIndex(), k.column);
                QCOMPARE(cell->parent(), QAccessible::queryAccessibleInterface(k.table == t1 ? g1 : g2));
            }
            QCOMPARE(t1->columnDescription(1), QStringLiteral("Наименование"));
            QCOMPARE(t1->cellAt(10, 2)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
                     QStringLiteral("№ записи"));
            QVERIFY(!t1->cellAt(Count, 0));

            // The current cell, as the user moves it.
            view->activateWindow();
            QApplication::setActiveWindow(view);
            g1->setFocus(Qt::TabFocusReason);
            press(g1, Qt::Key_End, Qt::ControlModifier);
            QAccessibleInterface* current = QAccessible::queryAccessibleInterface(g1)->focusChild();
            QVERIFY(current);
            QCOMPARE(current->text(QAccessible::Name), QString::number(Count));
            QCOMPARE(current->tableCellInterface()->rowIndex(), Count - 1);
            QVERIFY(current->state().focused);
            press(g1, Qt::Key_Up);
            press(g1, Qt::Key_Left);
            QCOMPARE(QAccessible::queryAccessibleInterface(g1)->focusChild()->text(QAccessible::Name),
                     QStringLiteral("товар4999"));

            // A block selected with Shift reports its cells.
            press(g1, Qt::Key_Up, Qt::ShiftModifier);
            QCOMPARE(t1->selectedCellCount(), 2);
            QStringList selected;
            for (QAccessibleInterface* cell : t1->selectedCells())
                selected << cell->text(QAccessible::Name);
            QCOMPARE(selected, (QStringList{"товар4998", "товар4999"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }
};

MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(AccessibilityTest)
#include "accessibility_test.moc"
