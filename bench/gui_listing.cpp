// Opens a table through the real main window and data view (offscreen) and
// times what a user waits for there, each step next to its reference, one
// buffered read of the table (and, when asked, the floor) taken right before
// it in this same process. Any table will do: the columns and the values
// the steps use are taken from the table itself, from the row in the middle
// of its listing (a text column: the first whose value there is no number; a
// number column: the first whose value is one, else the record number).
//   1. "Показать все" until the grid has painted: the first one after the data
//      view opened, then RUNS - 1 more;
//   2. scrolling from the first row to the last and back, every screen painted;
//   3. a click on the text column's title, then on the number column's (a
//      text and a number column), SORTS times, then on the text column once
//      more, each until the sorted grid has painted (the sort runs in the
//      background: until the grid shows the rows in that order); then, while
//      a sort by the text column (descending) runs, the time the window
//      takes to answer a key and a click on the number column's title
//      (which ends it); then scrolling the grid again;
//   4. the quick filter holding the middle row's text value, from the last
//      key to the rows shown, RUNS times (the box emptied, untimed, between
//      them);
//   5. the column filters, each from the last key to the rows shown, RUNS
//      times (the first after opening, then the later ones), the box emptied
//      between them: ">n" in the number column (n its middle value), the
//      middle text value in the text column (contains), and "/value$/" there
//      (a regular expression);
//   6. the statistics of the whole number column selected (a click on its
//      first row, a Shift+click on its last), until the status line shows
//      them, RUNS times (the first after opening, then the later ones).
// With --cold the table's pages are dropped from the page cache before each
// reference and before each step, and every step runs once (and the text
// column is not sorted again).
// With --floor BENCH the floor is taken before each sort too, by BENCH
// --floor TABLE in a process of its own, so its memory is not this one's.
// Prints "pair NAME STEP_SECONDS REFERENCE_SECONDS" for each timed step and
// "value NAME FIGURE" for the rest (rows, slowest screens in ms, the peak
// memory of the whole process in KiB after the listings and at the end).
// SORTS 0 leaves out the sorts and the filters. A step the event loop
// finishes is waited for: a listing, with --rows N, until the grid holds N
// rows. TABLE may be a relative path.
//   morvane_bench_gui TABLE RUNS SORTS [--cold] [--floor BENCH] [--rows N]
#include "Cp1251.h"
#include "Dialogs.h"
#include "GridData.h"
#include "Morvane.h"
#include "MainWindow.h"
#include "Number.h"
#include "References.h"
#include "StringGrid.h"
#include "Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {
// The floor of `table`, timed inside a process of its own; -1 when it failed.
double floorSeconds(const std::string& bench, const std::string& table)
{
    return morvane::bench::numberPrintedBy("'" + bench + "' --floor '" + table + "'");
}

// `text` with the signs a regular expression reads as its own escaped, so it matches itself.
std::string regexLiteral(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}/", c))
            out += '\\';
        out += c;
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TABLE RUNS SORTS [--cold] [--floor BENCH] [--rows N]\n", argv[0]);
        return 2;
    }
    bool cold = false;
    std::string bench;
    int expectedRows = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
        else if (std::strcmp(argv[i], "--floor") == 0 && i + 1 < argc)
            bench = argv[++i];
        else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            expectedRows = std::atoi(argv[++i]);
    }
    // The main window's folder list makes the table's folder the current
    // one, so a relative path is made absolute first.
    std::error_code pathError;
    const std::string path = std::filesystem::absolute(argv[1], pathError).string();
    if (pathError) {
        std::fprintf(stderr, "%s: %s\n", argv[1], pathError.message().c_str());
        return 2;
    }
    const int runs = cold ? 1 : std::max(std::atoi(argv[2]), 1);
    // No sorts: the listing and the scrolling only, and no filter.
    const int sorts = std::min(std::max(std::atoi(argv[3]), 0), cold ? 1 : 1000);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    morvane::MessageBox::setTestMode(true);
    // The run leaves the user's settings (last folder, recent tables) alone.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    const QFileInfo table(QString::fromLocal8Bit(path.c_str()));

    morvane::Morvane program;
    morvane::MainWindow* main = program.mainWindow();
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

    // One buffered read of the table, from the page cache or (cold) from the disk.
    double notCold = 0;
    const auto drop = [&] {
        if (cold)
            notCold = std::max(notCold, morvane::bench::dropFromCache(path));
    };
    const auto reference = [&] {
        drop();
        const double seconds = morvane::bench::secondsOf([&] { morvane::bench::bufferedRead(path); });
        drop();
        return seconds;
    };
    const auto pair = [](const char* name, double step, double ref) {
        std::printf("pair %s %.6f %.6f\n", name, step, ref);
    };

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
        // The view holds only the rows in sight; the grid counts and reads them all.
        auto* grid = view->findChild<morvane::StringGrid*>("StringGrid1");
        // The grid's visible part painted now, as the screen shows it: the
        // offscreen platform paints nothing on its own, so the viewport is
        // rendered into an image of its size.
        QImage shot(grid->viewport()->size(), QImage::Format_RGB32);
        const auto paint = [&] { grid->viewport()->render(&shot); };
        // A step until the grid has painted what it changed: when the step
        // leaves work to the event loop, until `done` too (30 s at most).
        // Waiting for work left to the event loop, the loop sleeps until an
        // event comes, as the program's own loop does (a loop that spun would
        // take a core from the work it waits for); a timer wakes it every few
        // milliseconds in case `done` turns true without one.
        QTimer wake;
        wake.start(5);
        const auto waitFor = [](auto&& done, int ms) {
            QElapsedTimer waited;
            waited.start();
            while (!done() && waited.elapsed() < ms)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        const auto painted = [&](auto&& step, auto&& done) {
            return morvane::bench::secondsOf([&] {
                step();
                waitFor(done, 30000);
                paint();
            });
        };
        const auto now = [] { return true; };
        const auto listed = [&] { return expectedRows <= 0 || grid->rowCount() == expectedRows; };

        // Warm means in the page cache: one read first, untimed.
        if (!cold)
            morvane::bench::bufferedRead(path);
        for (int i = 0; i < runs; ++i) {
            const double ref = reference();
            pair("show-all", painted([&] { showAll->click(); }, listed), ref);
        }
        rows = grid->rowCount();
        std::printf("value rows %d\n", rows);
        if (!cold)
            std::printf("value listed-peak-kb %ld\n", morvane::bench::peakRssKb());

        // Each step shows another screen of rows, painted, as a user scrolling sees it.
        QScrollBar* bar = grid->verticalScrollBar();
        const auto scroll = [&](const char* name) {
            double slowest = 0;
            const auto screen = [&](int value) { slowest = std::max(slowest, painted([&] { bar->setValue(value); }, now)); };
            const int page = std::max(bar->pageStep(), 1);
            for (int i = 0; i < 20; ++i)
                screen(i * page);
            screen(bar->maximum() / 2);
            screen(bar->maximum());
            for (int i = 1; i <= 20; ++i)
                screen(bar->maximum() - i * page);
            screen(0);
            std::printf("value %s %.3f\n", name, slowest * 1e3);
        };
        if (!cold)
            scroll("screen-ms");

        // The columns and values the steps use, from the row in the middle of the listing.
        morvane::GridData& data = grid->grid();
        const int columns = data.columnCount();
        const int middle = std::max(1, rows / 2);
        int textColumn = -1;
        int numberColumn = -1;
        for (int c = 0; c + 1 < columns && rows > 0; ++c) {
            const std::string_view v = morvane::trimView(data.cell(middle, c));
            if (v.empty())
                continue;
            const bool number = morvane::readNumber(v).has_value();
            if (number && numberColumn < 0)
                numberColumn = c;
            if (!number && textColumn < 0)
                textColumn = c;
        }
        // The record number, the last column, is always a number.
        if (numberColumn < 0)
            numberColumn = columns - 1;
        const std::string numberValue(morvane::trimView(data.cell(middle, numberColumn)));
        const std::string textValue = textColumn < 0 ? numberValue : std::string(morvane::trimView(data.cell(middle, textColumn)));
        const int textOrNumber = textColumn < 0 ? numberColumn : textColumn;
        std::printf("value text-column %d\nvalue number-column %d\n", textColumn, numberColumn);

        // A click on a column title: the first time on a column sorts it
        // ascending, in the background; the step ends once the grid shows
        // the rows in that order, painted. The text column first, as the
        // listing's order is often the number column's already; and last, so
        // that the grid scrolled sorted is sorted by text, the rows lying
        // apart in the file.
        QHeaderView* header = grid->horizontalHeader();
        int unsorted = 0;
        const std::pair<const char*, int> text{"sort-text", textColumn}, number{"sort-number", numberColumn};
        std::vector<std::pair<const char*, int>> clicks;
        for (int i = 0; i < sorts; ++i) {
            if (textColumn >= 0)
                clicks.push_back(text);
            clicks.push_back(number);
        }
        if (!cold && sorts > 0 && textColumn >= 0)
            clicks.push_back(text);
        for (const auto& [name, column] : clicks) {
            const double floor = bench.empty() ? -1 : floorSeconds(bench, path);
            const double ref = reference();
            const auto sorted = [&, column = column] {
                return data.sortColumn() == column && !data.sortDescending() && !data.filterPending();
            };
            const double step = painted([&] { emit header->sectionClicked(column); }, sorted);
            unsorted += !sorted();
            pair(name, step, ref);
            if (floor > 0)
                pair((std::string(name) + "-floor").c_str(), step, floor);
        }
        std::printf("value unsorted %d\n", unsorted);

        // While a sort runs in the background: how long the window takes to
        // answer a key in the grid, and a click on another title (which ends
        // that sort and asks for its own), the slowest of three of each.
        if (!cold && sorts > 0 && textColumn >= 0) {
            double key = 0;
            double click = 0;
            for (int i = 0; i < 3; ++i) {
                // Sorted by text, ascending: a second click sorts descending.
                emit header->sectionClicked(textColumn);
                QElapsedTimer running;
                running.start();
                while (running.elapsed() < 10)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                const bool stillRunning = data.filterPending();
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                const double k = morvane::bench::secondsOf([&] { QApplication::sendEvent(grid, &down); });
                const double c = morvane::bench::secondsOf([&] { emit header->sectionClicked(numberColumn); });
                if (stillRunning) {
                    key = std::max(key, k);
                    click = std::max(click, c);
                }
                waitFor([&] { return data.sortColumn() == numberColumn && !data.filterPending(); }, 30000);
                // Back to the text column, ascending, for what follows.
                emit header->sectionClicked(textColumn);
                waitFor([&] { return data.sortColumn() == textColumn && !data.sortDescending() && !data.filterPending(); },
                        30000);
            }
            std::printf("value answer-key-ms %.3f\nvalue answer-click-ms %.3f\n", key * 1e3, click * 1e3);
        }
        if (!cold && sorts > 0)
            scroll("sorted-screen-ms");

        // The quick filter: from the last key to the rows shown.
        auto* box = view->findChild<QLineEdit*>("Filter1");
        const auto type = [&](QLineEdit* into, const std::string& bytes, auto&& shown) {
            QElapsedTimer timer;
            into->setText(morvane::fromCp1251(bytes));
            timer.start();
            emit into->textEdited(into->text());
            waitFor(shown, 120000);
            paint();
            return timer.nsecsElapsed() / 1e9;
        };
        const auto filtered = [&](const std::string& bytes) {
            return [&data, bytes] { return data.filterText() == bytes && !data.filterPending(); };
        };
        for (int i = 0; i < (sorts > 0 ? runs : 0); ++i) {
            if (i > 0)
                type(box, {}, filtered({}));
            const double ref = reference();
            pair("filter", type(box, textValue, filtered(textValue)), ref);
        }
        if (sorts > 0)
            type(box, {}, filtered({}));

        // The column filters, each from the last key to the rows shown.
        const std::tuple<const char*, int, std::string> entries[] = {
            {"column-filter-number", numberColumn, ">" + numberValue},
            {"column-filter-text", textOrNumber, textValue},
            {"column-filter-regex", textOrNumber, "/" + regexLiteral(textValue) + "$/"},
        };
        for (const auto& [name, column, entry] : entries) {
            auto* filterBox = view->findChild<QLineEdit*>(QStringLiteral("ColumnFilter1_%1").arg(column));
            if (sorts == 0 || !filterBox)
                continue;
            std::vector<std::string> wanted(static_cast<std::size_t>(column) + 1);
            wanted.back() = entry;
            const auto narrowed = [&data](std::vector<std::string> what) {
                return [&data, what] { return data.columnFilters() == what && !data.filterPending(); };
            };
            for (int i = 0; i < runs; ++i) {
                const double ref = reference();
                pair(name, type(filterBox, entry, narrowed(wanted)), ref);
                type(filterBox, {}, narrowed({}));
            }
        }

        // The statistics of the whole number column: a click on its first
        // row, then a Shift+click on its last, as the user selects it.
        auto* status = view->findChild<QLabel*>("StatusLine");
        const auto clickCell = [&](int row, Qt::KeyboardModifiers mods) {
            grid->scrollToRow(row);
            QApplication::processEvents();
            const QPoint at = grid->visualRect(grid->indexOfRow(row, numberColumn)).center();
            const QPoint global = grid->viewport()->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, mods);
            QApplication::sendEvent(grid->viewport(), &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, mods);
            QApplication::sendEvent(grid->viewport(), &release);
        };
        const auto counted = [&] { return status && status->text().contains(QStringLiteral("Количество: ")); };
        for (int i = 0; i < (sorts > 0 && status && rows > 1 ? runs : 0); ++i) {
            // The grid shows a clicked row cut by its edge whole once no
            // double click can come; that is let pass before the next click.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < QApplication::doubleClickInterval() + 200)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            clickCell(1, Qt::NoModifier);
            waitFor([&] { return !counted(); }, 30000);
            grid->scrollToRow(rows);
            QApplication::processEvents();
            const double ref = reference();
            const double step = painted([&] { clickCell(rows, Qt::ShiftModifier); }, counted);
            if (counted())
                pair("statistics", step, ref);
        }
        view->close();
    });
    main->findChild<QPushButton*>("BitBtn1")->click();

    // What the program shows when the listing ends in a message (a damaged file).
    const QStringList shown = morvane::MessageBox::takeShown();
    std::printf("value messages %lld\n", static_cast<long long>(shown.size()));
    if (cold)
        std::printf("value still-cached %.3f\n", notCold);
    else
        std::printf("value peak-kb %ld\n", morvane::bench::peakRssKb());
    return rows > 0 ? 0 : 1;
}
