// The windows on a small or scaled screen, as the user sees them there: run
// at 200 % on a 1600 × 1000 screen and at 150 % on a 1366 × 768 one (ctest
// sets the screen and the scale, and MORVANE_SCREEN to the size in logical
// pixels the program should find). Every window opens within the screen and
// shows every button and box of it whole, with no scroll bar; the data view's
// controls move into the room there is and cover none of their neighbours.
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
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
}

QRect inWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The buttons, boxes, lists, grids and labels of a window, as far as they are shown.
QList<QWidget*> shownControls(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->objectName().isEmpty() || qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractItemView*>(w->parentWidget()))
            continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty()))
            out << w;
    }
    return out;
}

// The window lies within the screen's free area, shows no scroll bar, and
// every control is wholly inside each of the panels that hold it.
void checkWhollyShown(QWidget* window)
{
    QApplication::processEvents();
    const QString name = window->objectName();
    const QRect area = window->screen()->availableGeometry();
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1: %2,%3 %4×%5").arg(name).arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y()).arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())));
    if (auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("ScrollArea"))) {
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(name));
        QVERIFY2(!scroll->verticalScrollBar()->isVisible(), qPrintable(name));
    }
    const QList<QWidget*> controls = shownControls(window);
    QVERIFY2(controls.size() >= 3, qPrintable(name));
    for (QWidget* w : controls) {
        const QRect r = inWindow(w);
        for (QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
            const QRect room = holder == window ? window->rect() : inWindow(holder);
            QVERIFY2(room.contains(r), qPrintable(QStringLiteral("%1/%2 at %3,%4 %5×%6 outside %7")
                                                      .arg(name, w->objectName()).arg(r.x()).arg(r.y())
                                                      .arg(r.width()).arg(r.height())
                                                      .arg(holder->objectName())));
            if (holder == window)
                break;
        }
    }
}
} // namespace

class ScaledScreenTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void theScreenIsTheOneAsked()
    {
        const QList<QByteArray> size = qgetenv("MORVANE_SCREEN").split('x');
        QCOMPARE(size.size(), 2);
        QCOMPARE(fx.main()->screen()->geometry().size(), QSize(size[0].toInt(), size[1].toInt()));
    }

    void everyControlOfTheDataViewIsWhollyInSight()
    {
        // A name longer than the file caption has room for.
        const QString goods = QStringLiteral("tovary_") + QString(140, QLatin1Char('x')) + QStringLiteral(".qtb");
        writeTable(goods, goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
        writeTable("postavki.qtb", deliveriesHeader(), {{"1001", "5"}, {"1001", "7"}});
        QVERIFY(open(goods, [&] {
            take(dir + "/postavki.qtb");
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            // The status line's button shows after a save; it must find room too.
            control<QWidget>(view, "StatusShowAll")->show();
            checkWhollyShown(view);
            // No two controls of the window cover each other.
            const QList<QWidget*> controls = shownControls(view);
            for (QWidget* a : controls)
                for (QWidget* b : controls)
                    if (a != b && !a->isAncestorOf(b) && !b->isAncestorOf(a) &&
                        !qobject_cast<QGroupBox*>(a) && !qobject_cast<QGroupBox*>(b))
                        QVERIFY2(!inWindow(a).intersects(inWindow(b)),
                                 qPrintable(a->objectName() + " covers " + b->objectName()));
            // The file caption is shortened to the room it has, keeping its start and the end of the name.
            auto* caption = control<QLabel>(view, "Label1");
            QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width());
            QVERIFY2(caption->text().contains(QChar(0x2026)) && caption->text().endsWith(QStringLiteral("x.qtb")),
                     qPrintable(caption->text()));
            // Each grid keeps rows in sight.
            for (const char* grid : {"StringGrid1", "StringGrid2"}) {
                auto* g = control<StringGrid>(view, grid);
                QVERIFY2(g->viewport()->height() >= 3 * 20, grid);
            }
            // After a save, the saved record and the rows selected below are said whole.
            QVERIFY(clickIntoModal(button("BitBtn3"), editor, [&] {
                typeText(edit("MaskEdit1"), QStringLiteral("1001"));
                typeText(edit("MaskEdit2"), QStringLiteral("Клей"));
                save();
            }));
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            QCOMPARE(g2->rowCount(), 2);
            clickCell(g2, 1);
            clickCell(g2, 2, 0, Qt::ShiftModifier);
            auto* status = control<QLabel>(view, "StatusLine");
            // The keys selected are numbers: the statistics of them follow, and the whole line still fits.
            QVERIFY2(status->text().startsWith(QStringLiteral("Показана сохранённая запись № 3 · Выделено строк: 2 · Количество: 2")),
                     qPrintable(status->text()));
            QVERIFY(control<QWidget>(view, "StatusShowAll")->isVisible());
            // The text as the line lays it out fits the line: in its lines if it wraps, on one if not.
            const QRect needed = status->fontMetrics().boundingRect(
                QRect(0, 0, status->contentsRect().width(), 1000), status->wordWrap() ? Qt::TextWordWrap : 0,
                status->text());
            QVERIFY2(needed.width() <= status->contentsRect().width() && needed.height() <= status->contentsRect().height(),
                     qPrintable(QStringLiteral("%1×%2 in %3×%4").arg(needed.width()).arg(needed.height())
                                    .arg(status->width()).arg(status->height())));
            checkWhollyShown(view);
            // Ctrl+F puts the cursor into a search box in sight.
            press(control<QWidget>(view, "StringGrid1"), Qt::Key_F, Qt::ControlModifier);
            QCOMPARE(view->focusWidget(), control<QWidget>(view, "Edit1"));
            // The replacement dialog Ctrl+H opens lies within the screen, every control whole.
            control<QWidget>(view, "StringGrid1")->setFocus();
            press(control<QWidget>(view, "StringGrid1"), Qt::Key_H, Qt::ControlModifier);
            auto* replace = control<QWidget>(view, "Replace");
            QVERIFY(replace->isVisible());
            checkWhollyShown(replace);
            closeWindow(replace);
        }));
    }

    void theOtherWindowsOpenWithinTheScreen()
    {
        AppContext& c = fx.context();
        checkWhollyShown(fx.main());
        onModalFrom(fx.main(), [&] { showModal(c.sixToEightDialog); }, [&](QWidget* w) { checkWhollyShown(w); });
        onModalFrom(fx.main(), [&] { showModal(c.newTableDialog); }, [&](QWidget* w) { checkWhollyShown(w); });
        // The editor with all eight fields in use.
        for (int k = 0; k < 8; ++k) {
            c.ws.MainTable.Sizes[k] = "30";
            c.ws.MainTable.InUse[k] = "1";
            c.ws.MainTable.Titles[k] = cp("Поле");
        }
        c.recordEditor->setUp(RecordEdit{});
        onModalFrom(fx.main(), [&] { showModal(c.recordEditor); }, [&](QWidget* w) { checkWhollyShown(w); });
    }

    void aRememberedPlaceFromALargerScreenIsBroughtWithinThisOne()
    {
        AppContext& c = fx.context();
        // As another, larger screen left it: far to the right and larger than this screen.
        onModalFrom(fx.main(), [&] { showModal(c.sixToEightDialog); }, [&](QWidget* w) {
            w->setGeometry(QRect(QPoint(3000, 2000), QSize(2400, 1600)));
        });
        QVERIFY(fx.restart());
        AppContext& again = fx.context();
        onModalFrom(fx.main(), [&] { showModal(again.sixToEightDialog); }, [&](QWidget* w) {
            QVERIFY(w->width() >= 536 || w->width() == w->screen()->availableGeometry().width());
            checkWhollyShown(w);
        });
    }
};

MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(ScaledScreenTest)
#include "scaled_screen_test.moc"
