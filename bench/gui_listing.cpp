// Opens a table through the real main window and data view (offscreen), lists
// all its records with "Показать все" until the grid has painted, and prints
// the time per listing and the peak memory of the whole process:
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
#include <QPushButton>
#include <QRadioButton>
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
        view->close();
    });
    main->findChild<QPushButton*>("BitBtn1")->click();

    std::printf("show_all_seconds %.6f\nrows %d\npeak_rss_kb %ld\n", best, rows, peakRssKb());
    return rows > 0 ? 0 : 1;
}
