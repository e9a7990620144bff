// Opens a table through the real main window and data view (offscreen), lists
// all its records with "Показать все" until the grid has painted, scrolls the
// grid from its first row to its last and back, a screen at a time and in
// jumps, and prints the time per listing, the slowest screen and the peak
// memory of the whole process:
//   morvane_bench_gui TABLE [REPEATS]
#include "Dialogs.h"
#include "Morvane.h"
#include "TMain.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
    morvane::TMain* main = program.Main();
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
    main->FileListBox1Click();

    double best = 1e9;
    double slowestScreen = 0;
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
        for (int i = 0; i < repeats; ++i) {
            QElapsedTimer timer;
            timer.start();
            showAll->click();
            grid->viewport()->repaint();
            best = std::min(best, timer.nsecsElapsed() / 1e9);
        }
        rows = grid->model()->rowCount();

        // Each step shows another screen of rows, painted, as a user scrolling sees it.
        QScrollBar* bar = grid->verticalScrollBar();
        const auto screen = [&](int value) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(value);
            grid->viewport()->repaint();
            slowestScreen = std::max(slowestScreen, timer.nsecsElapsed() / 1e9);
        };
        const int page = std::max(bar->pageStep(), 1);
        for (int i = 0; i < 20; ++i)
            screen(i * page);
        screen(bar->maximum() / 2);
        screen(bar->maximum());
        for (int i = 1; i <= 20; ++i)
            screen(bar->maximum() - i * page);
        screen(0);
        view->close();
    });
    main->findChild<QPushButton*>("BitBtn1")->click();

    // What the program shows when the listing ends in a message (a damaged file).
    const QStringList shown = morvane::MessageBox::takeShown();
    std::printf("show_all_seconds %.6f\nscreen_seconds %.6f\nrows %d\nmessages %lld\npeak_rss_kb %ld\n", best,
                slowestScreen, rows, static_cast<long long>(shown.size()), peakRssKb());
    return rows > 0 ? 0 : 1;
}
