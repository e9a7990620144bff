// Windows that fit the screen and grow with their controls anchored, what the
// program remembers between runs, and money green only under a light palette.
#include "DataViewDriver.h"
#include "FormSupport.h"
#include "ProgramFixture.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "TableFile.h"
#include "SixToEightDialog.h"
#include "TableSession.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QUrl>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>

#include <functional>
#include <map>

#include <sys/stat.h>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
// The distance from a control's right and bottom edges to its parent's.
QSize distanceToFar(const QWidget* w)
{
    // Adds x and width because QRect::right() is one pixel short of the true edge. A control at x
    // 300, 80 wide, in a parent 400 wide gives 400 - 380 = 20.
    const QRect r = w->geometry();
    return {w->parentWidget()->width() - (r.x() + r.width()), w->parentWidget()->height() - (r.y() + r.height())};
}

// Two live records under fields of 10 and 8 characters. The tests open this table through the main
// window, so it needs to be a complete one, header included.
void writeGoods(const QString& path)
{
    writeFile(path, tablefile::bytes(tablefile::header({field(cp("Имя"), 10), field(cp("Цена"), 8)}),
                                     {{cp("гвоздь"), "1"}, {cp("шуруп"), "2"}}));
}
} // namespace

class WindowsAndSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // A failed start makes Qt Test skip the test function, so the tests can use the windows of
    // `fx` without checking them first.
    void init() { QVERIFY(fx.start()); }
    void cleanup()
    {
        fx.stop();
        // The palette belongs to the application, which outlives the program in `fx`. Cleanup also
        // runs after a failed test, so a dark palette cannot leak into the next one.
        QApplication::setPalette(QPalette());
    }

    void windowsGrowAndTheirControlsFollowTheEdges()
    {
        struct Grows {
            const char* name;  // a control that takes the room
            bool wide, tall;   // in width, in height
        };
        struct Keeps {
            const char* name;  // a control that keeps its distance to the right (and bottom) edge
            bool bottom;
        };
        struct Case {
            QWidget* window;
            std::vector<Grows> grows;
            std::vector<Keeps> keeps;
            // What the first growing control shrinks to in a window of half
            // the design; empty: it keeps its designed size and the window scrolls.
            QSize smallest = {};
        };
        AppContext& c = fx.context();
        // The editor set up for a table of one field of 10 characters.
        for (int k = 0; k < 8; ++k) {
            c.ws.MainTable.Sizes[k] = "10";
            c.ws.MainTable.InUse[k] = k == 0 ? "1" : "0";
        }
        c.recordEditor->setUp(RecordEdit{});
        const Case cases[] = {
            {fx.main(), {{"FileListBox1", true, true}, {"DriveComboBox1", true, false}},
             {{"BitBtn3", false}, {"BitBtn2", true}}},
            // The structure dialog's field rows close up by 56 pixels, the parent's list giving up its height.
            {c.newTableDialog, {{"StringGrid1", true, true}, {"Edit2", true, false}}, {{"BitBtn1", true}}, QSize(296, 330)},
            {c.sixToEightDialog, {{"Edit1", true, false}}, {{"BitBtn3", false}}},
            {c.recordEditor, {{"MaskEdit1", true, false}}, {}},
            // The data view's controls move into the room down to 660 × 430, then it scrolls.
            {c.dataView, {{"GroupBox1", true, true}}, {{"BitBtn5", false}}, QSize(658, 428)},
        };
        for (const Case& k : cases) {
            const char* which = qPrintable(k.window->objectName());
            QVERIFY2(k.window->windowFlags() & Qt::WindowMaximizeButtonHint, which);
            k.window->show();
            QApplication::processEvents();
            // At its designed size a window shows all of its controls, with no scroll bar.
            if (auto* scroll = k.window->findChild<QScrollArea*>(QStringLiteral("ScrollArea"))) {
                QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), which);
                QVERIFY2(!scroll->verticalScrollBar()->isVisible(), which);
            }
            std::map<std::string, QSize> sizes;
            std::map<std::string, QSize> distances;
            for (const Grows& g : k.grows)
                sizes[g.name] = control<QWidget>(k.window, g.name)->size();
            for (const Keeps& g : k.keeps)
                distances[g.name] = distanceToFar(control<QWidget>(k.window, g.name));
            const QSize before = k.window->size();
            k.window->resize(before + QSize(200, 150));
            for (const Grows& g : k.grows) {
                const QSize now = control<QWidget>(k.window, g.name)->size();
                QVERIFY2(now.width() == sizes[g.name].width() + (g.wide ? 200 : 0), g.name);
                QVERIFY2(now.height() == sizes[g.name].height() + (g.tall ? 150 : 0), g.name);
            }
            for (const Keeps& g : k.keeps) {
                const QSize now = distanceToFar(control<QWidget>(k.window, g.name));
                QVERIFY2(now.width() == distances[g.name].width(), g.name);
                if (g.bottom)
                    QVERIFY2(now.height() == distances[g.name].height(), g.name);
            }
            // Smaller than the design, the window scrolls: no control moves over another.
            k.window->resize(before / 2);
            for (const Grows& g : k.grows) {
                const QSize expected = &g == &k.grows.front() && k.smallest.isValid() ? k.smallest : sizes[g.name];
                QVERIFY2(control<QWidget>(k.window, g.name)->size() == expected, g.name);
            }
            if (k.window != fx.main())
                k.window->hide();
        }
    }

    void aWindowLargerThanTheScreenOpensWithinIt()
    {
        NewTableDialog* shag = fx.context().newTableDialog;
        auto* create = control<QPushButton>(fx.main(), "BitBtn3");
        QVERIFY(clickIntoModal(create, shag, [&] { shag->resize(4000, 3000); }));
        QVERIFY(clickIntoModal(create, shag, [&] {
            const QRect area = shag->screen()->availableGeometry();
            QVERIFY(area.contains(shag->geometry()));
            // "Возврат" is on the screen.
            auto* back = control<QPushButton>(shag, "BitBtn1");
            QVERIFY(area.contains(QRect(back->mapToGlobal(QPoint(0, 0)), back->size())));
        }));
    }

    void folderWindowPlacesAndColumnWidthsAreRemembered()
    {
        QVERIFY(QDir(fx.path()).mkdir(QStringLiteral("sub")));
        const QString sub = fx.filePath(QStringLiteral("sub"));
        writeGoods(sub + QStringLiteral("/goods.qtb"));
        MainWindow* main = fx.main();
        main->resize(600, 500);
        QVERIFY(openTable(main, fx.context().dataView, sub, QStringLiteral("goods.qtb"), [&] {
            auto* grid = control<StringGrid>(fx.context().dataView, "StringGrid1");
            grid->horizontalHeader()->resizeSection(0, 150);
            QTest::mouseClick(control<QPushButton>(fx.context().dataView, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(grid->columnWidth(0), 150);
        }));
        main->hide();

        QVERIFY(fx.restart());
        main = fx.main();
        QCOMPARE(QDir(main->folderListPath()).canonicalPath(), QDir(sub).canonicalPath());
        QCOMPARE(main->size(), QSize(600, 500));
        QVERIFY(openTable(main, fx.context().dataView, sub, QStringLiteral("goods.qtb"), [&] {
            auto* grid = control<StringGrid>(fx.context().dataView, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(fx.context().dataView, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(grid->columnWidth(0), 150);
            QCOMPARE(grid->columnWidth(1), 8 * 8); // as the listing sets it
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void recentTablesOpenAndAMissingOneIsDropped()
    {
        const QString path = fx.filePath(QStringLiteral("goods.qtb"));
        writeGoods(path);
        MainWindow* main = fx.main();
        auto* recent = control<QMenu>(main, "menuRecent");
        QVERIFY(recent->actions().isEmpty());
        QVERIFY(openTable(main, fx.context().dataView, fx.path(), QStringLiteral("goods.qtb"), [] {}));
        QCOMPARE(recent->actions().size(), 1);
        QCOMPARE(QFileInfo(recent->actions().first()->data().toString()).canonicalFilePath(),
                 QFileInfo(path).canonicalFilePath());

        QVERIFY(fx.restart());
        main = fx.main();
        recent = control<QMenu>(main, "menuRecent");
        QCOMPARE(recent->actions().size(), 1);
        bool opened = false;
        onModalFrom(main, [&] { recent->actions().first()->trigger(); },
                    [&](QWidget* w) { opened = w == fx.context().dataView; });
        QVERIFY(opened);

        // What is left under the name says why it goes from the list; a
        // named pipe is not opened (which would wait for a writer for ever).
        const struct {
            const char* what;
            std::function<bool()> replace;
            const char* message;
        } cases[] = {
            {"removed", [&] { return QFile::remove(path); }, "Таблица %1 не найдена и убрана из списка недавних."},
            {"a named pipe",
             [&] { return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
             "Таблица %1 — не обычный файл и убрана из списка недавних."},
            {"a folder", [&] { return QFile::remove(path) && QDir().mkdir(path); },
             "Таблица %1 — не обычный файл и убрана из списка недавних."},
        };
        for (const auto& c : cases) {
            QVERIFY(QFile::remove(path) || QDir().rmdir(path) || !QFileInfo::exists(path));
            writeGoods(path);
            QVERIFY(openTable(main, fx.context().dataView, fx.path(), QStringLiteral("goods.qtb"), [] {}));
            QCOMPARE(recent->actions().size(), 1);
            QVERIFY2(c.replace(), c.what);
            const QString shown = QDir::toNativeSeparators(recent->actions().first()->data().toString());
            recent->actions().first()->trigger();
            QCOMPARE(MessageBox::takeShown(), QStringList{QString::fromUtf8(c.message).arg(shown)});
            QVERIFY2(recent->actions().isEmpty(), c.what);
            QVERIFY(!fx.context().dataView->isVisible());
        }
    }

    // An opened table joins the desktop's list of recent files (GLib's
    // recently-used.xbel under XDG_DATA_HOME), the other programs' entries
    // kept; a list that cannot be read is left as it was.
    void anOpenedTableJoinsTheDesktopsRecentFiles()
    {
        const QString path = fx.filePath(QStringLiteral("goods.qtb"));
        writeGoods(path);
        const QString list = fx.dataPath() + QStringLiteral("/recently-used.xbel");
        writeFile(list, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                        "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                        "<bookmark href=\"file:///tmp/other.txt\" added=\"2026-01-01T00:00:00Z\" "
                        "modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\"><info><metadata "
                        "owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/><bookmark:applications>"
                        "<bookmark:application name=\"Editor\" exec=\"editor %u\" modified=\"2026-01-01T00:00:00Z\" "
                        "count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n</xbel>\n");
        QVERIFY(openTable(fx.main(), fx.context().dataView, fx.path(), QStringLiteral("goods.qtb"), [] {}));
        const QString written = QString::fromUtf8(QByteArray::fromStdString(readFile(list)));
        const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
        QVERIFY2(written.contains(QStringLiteral("href=\"%1\"").arg(uri)), qPrintable(written));
        QVERIFY(written.contains(QStringLiteral("type=\"application/x-qtb\"")));
        // GLib quotes the command it is given.
        QVERIFY(written.contains(QStringLiteral("name=\"Morvane\" exec=\"&apos;morvane %f&apos;\"")));
        QVERIFY(written.contains(QStringLiteral("href=\"file:///tmp/other.txt\"")));

        writeFile(list, "not a bookmark list");
        QVERIFY(openTable(fx.main(), fx.context().dataView, fx.path(), QStringLiteral("goods.qtb"), [] {}));
        QCOMPARE(readFile(list), std::string("not a bookmark list"));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void everyAnchorInTheFormsIsFourFractions()
    {
        // An anchor the helper cannot read leaves its control behind as the window grows.
        AppContext& c = fx.context();
        int anchored = 0;
        for (QWidget* window : std::initializer_list<QWidget*>{fx.main(), c.newTableDialog, c.sixToEightDialog, c.recordEditor, c.dataView}) {
            for (const QWidget* w : window->findChildren<QWidget*>()) {
                const QVariant anchor = w->property("anchor");
                if (!anchor.isValid())
                    continue;
                ++anchored;
                const QStringList parts = anchor.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                QVERIFY2(parts.size() == 4, qPrintable(w->objectName()));
                for (const QString& part : parts) {
                    bool number = false;
                    const double fraction = part.toDouble(&number);
                    QVERIFY2(number && fraction >= 0 && fraction <= 1, qPrintable(w->objectName()));
                }
            }
        }
        QVERIFY(anchored > 0);
    }

    void aDialogOpenedAfterAScrolledWindowShowsNoScrollBars()
    {
        // The data view, made smaller than its design, scrolls; the
        // conversion dialog opened after it for the first time fits and
        // shows all of its controls without a scroll bar.
        AppContext& c = fx.context();
        bool scrolled = false;
        onModalFrom(fx.main(), [&] { showModal(c.dataView); }, [&](QWidget* view) {
            view->resize(560, 380);
            QApplication::processEvents();
            scrolled = view->findChild<QScrollArea*>(QStringLiteral("ScrollArea"))->verticalScrollBar()->isVisible();
        });
        QVERIFY(scrolled);
        bool shown = false;
        onModalFrom(fx.main(), [&] { fx.main()->onConvertSixToEight(); }, [&](QWidget* dialog) {
            shown = dialog == c.sixToEightDialog;
            QApplication::processEvents();
            auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("ScrollArea"));
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());
            QVERIFY(!scroll->verticalScrollBar()->isVisible());
        });
        QVERIFY(shown);
    }

    void moneyGreenOnlyUnderALightPalette()
    {
        const auto green = [&] {
            // The attach group's caption is drawn on the panel's ground too.
            const bool caption = control<QGroupBox>(fx.context().dataView, "GroupBox3")
                                     ->styleSheet()
                                     .contains(QStringLiteral("background-color: ") + MoneyGreen.name());
            return control<QGroupBox>(fx.context().recordEditor, "GroupBox1")->palette().color(QPalette::Window) == MoneyGreen &&
                   control<StringGrid>(fx.context().dataView, "StringGrid1")->palette().color(QPalette::Base) ==
                       MoneyGreen && caption;
        };
        QVERIFY(green());
        fx.stop();
        QPalette dark;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(40, 40, 40));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        QVERIFY(fx.start());
        QVERIFY(!green());
        QVERIFY(control<QGroupBox>(fx.context().dataView, "GroupBox3")
                    ->styleSheet()
                    .contains(QStringLiteral("background-color: ") + QColor(40, 40, 40).name()));
        // The texts keep the palette's light colour on its dark ground.
        auto* grid = control<StringGrid>(fx.context().dataView, "StringGrid1");
        QCOMPARE(grid->palette().color(QPalette::Base), QColor(40, 40, 40));
    }

private:
    ProgramFixture fx;
};

MORVANE_GUI_TEST_MAIN(WindowsAndSettingsTest)
#include "windows_and_settings_test.moc"
