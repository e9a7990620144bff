// Opens a table through the real main window and data view (offscreen), lists
// all its records with "Показать все" until the grid has painted (the first
// listing after opening, then REPEATS - 1 more), scrolls the grid from its
// first row to its last and back, a screen at a time and in jumps, then sorts
// it by its first column with a click on the title and scrolls it again, and
// types a quick filter; prints the time of each step, the slowest screen and
// the peak memory of the whole process after the listings and at the end:
//   morvane_bench_gui TABLE [REPEATS]
#include "Dialogs.h"
#include "Morvane.h"
#include "MainWindow.h"
#include "StringGrid.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

namespace {
long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TABLE [REPEATS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    morvane::MessageBox::setTestMode(true);
    // The run leaves the user's settings (last folder, recent tables) alone.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    const QFileInfo table(QString::fromLocal8Bit(argv[1]));
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;

    morvane::Morvane program;
    morvane::MainWindow* main = program.Main();
    main->show();
    main->setFolder(table.absolutePath());
    main->findChild<QRadioButton*>("RadioButton2")->click();
    auto* files = main->findChild<QListWidget*>("FileListBox1");
    const auto found = files->findItems(table.fileName(), Qt::MatchExactly);
    if (found.isEmpty()) {
        std::fprintf(stderr, "table not in the file list\n");
        return 1;
    }
    files->setCurrentItem(found.first());
    main->onFileClicked();

    double first = 0;
    double later = 0;
    double slowestScreen = 0;
    double sortSeconds = 0;
    double slowestSortedScreen = 0;
    double filterSeconds = 0;
    long listedPeak = 0;
    int rows = 0;
    QTimer::singleShot(0, [&] {
        QWidget* view = QApplication::activeModalWidget();
        if (!view) {
            std::fprintf(stderr, "the data view did not open: %s\n",
                         qPrintable(morvane::MessageBox::takeShown().join(" | ")));
            QApplication::exit(1);
            return;
        }
        auto* showAll = view->findChild<QPushButton*>("BitBtn6");
        auto* grid = view->findChild<QTableView*>("StringGrid1");
        for (int i = 0; i < std::max(repeats, 1); ++i) {
            QElapsedTimer timer;
            timer.start();
            showAll->click();
            grid->viewport()->repaint();
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (i == 0)
                first = seconds;
            else
                later = std::max(later, seconds);
        }
        // The view holds only the rows in sight; the grid counts them all.
        rows = qobject_cast<morvane::StringGrid*>(grid)->rowCount();
        listedPeak = peakRssKb();

        // Each step shows another screen of rows, painted, as a user scrolling sees it.
        QScrollBar* bar = grid->verticalScrollBar();
        const auto scroll = [&](double& slowest) {
            const auto screen = [&](int value) {
                QElapsedTimer timer;
                timer.start();
                bar->setValue(value);
                grid->viewport()->repaint();
                slowest = std::max(slowest, timer.nsecsElapsed() / 1e9);
            };
            const int page = std::max(bar->pageStep(), 1);
            for (int i = 0; i < 20; ++i)
                screen(i * page);
            screen(bar->maximum() / 2);
            screen(bar->maximum());
            for (int i = 1; i <= 20; ++i)
                screen(bar->maximum() - i * page);
            screen(0);
        };
        scroll(slowestScreen);

        // A click on the first column's title, until the sorted grid has painted.
        {
            QHeaderView* header = grid->horizontalHeader();
            QElapsedTimer timer;
            timer.start();
            emit header->sectionClicked(0);
            grid->viewport()->repaint();
            sortSeconds = timer.nsecsElapsed() / 1e9;
        }
        scroll(slowestSortedScreen);

        // The quick filter: from the last key to the rows shown.
        {
            auto* box = view->findChild<QLineEdit*>("Filter1");
            auto* count = view->findChild<QLabel*>("FilterCount1");
            const QString before = count->text();
            QElapsedTimer timer;
            box->setText(QStringLiteral("Item 4242"));
            timer.start();
            emit box->textEdited(box->text());
            while (count->text() == before && timer.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
            grid->viewport()->repaint();
            filterSeconds = timer.nsecsElapsed() / 1e9;
        }
        view->close();
    });
    main->findChild<QPushButton*>("BitBtn1")->click();

    // What the program shows when the listing ends in a message (a damaged file).
    const QStringList shown = morvane::MessageBox::takeShown();
    std::printf("first_show_all_seconds %.6f\nshow_all_seconds %.6f\nscreen_seconds %.6f\nrows %d\nmessages %lld\n"
                "peak_rss_kb %ld\nsort_seconds %.6f\nsorted_screen_seconds %.6f\nfilter_seconds %.6f\n"
                "sorted_peak_rss_kb %ld\n",
                first, repeats > 1 ? later : first, slowestScreen, rows, static_cast<long long>(shown.size()), listedPeak,
                sortSeconds, slowestSortedScreen, filterSeconds, peakRssKb());
    return rows > 0 ? 0 : 1;
}
