#include "Cp1251.h"
#include "DataViewDriver.h"
#include "Export.h"
#include "GridData.h"
#include "GridPrinter.h"
#include "ProgramFixture.h"
#include "QtbFormat.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"

#include <QAction>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

using namespace morvane;
using namespace morvane::test;

namespace {

// Runs of blanks as one blank: pdftotext lays a line out with as many blanks
// as the gaps on the page take.
QString simplified(const QString& text)
{
    return QString(text).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

std::string cp1251(const QString& text)
{
    std::string bytes;
    if (!toCp1251(text, bytes))
        qFatal("not Windows-1251: %s", qPrintable(text));
    return bytes;
}

// A grid as the data view lists a table: `titles`, then "№ записи"; each row
// of `rows` gets its record number from 1 on.
GridData listing(const QStringList& titles, const QList<QStringList>& rows)
{
    const int columns = static_cast<int>(titles.size()) + 1;
    GridData grid(columns);
    for (int c = 0; c + 1 < columns; ++c)
        grid.setHeader(c, cp1251(titles[c]));
    grid.setHeader(columns - 1, std::string(qtb::RecordNumberTitle));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r > 0)
            grid.addRow();
        std::vector<std::string> bytes;
        for (const QString& value : rows[r])
            bytes.push_back(cp1251(value));
        bytes.push_back(std::to_string(r + 1));
        const std::vector<std::string_view> cells(bytes.begin(), bytes.end());
        grid.setLastRow(cells.data(), columns);
    }
    return grid;
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fx.start({QStringLiteral("sklad.qtb")})); }
    void cleanup() { fx.stop(); }

    void theSampleTablePrintsEveryTitleAndValueWhole()
    {
        QVERIFY(openTable(fx.main(), dataView(), fx.path(), QStringLiteral("sklad.qtb"), [&] {
            QTest::mouseClick(control<QPushButton>(dataView(), "BitBtn6"), Qt::LeftButton);
            auto* grid = control<StringGrid>(dataView(), "StringGrid1");
            // "Печать…" previews the listing on a portrait page: it fits one.
            QPageLayout::Orientation previewed = QPageLayout::Landscape;
            onModalFrom(dataView(), [&] { control<QAction>(grid, "actionPrint")->trigger(); }, [&](QWidget* w) {
                previewed = control<QPrintPreviewWidget>(w, "")->orientation();
            });
            QCOMPARE(previewed, QPageLayout::Portrait);

            QPageLayout::Orientation orientation{};
            const QStringList pages = printed(grid->grid(), orientation);
            QCOMPARE(orientation, QPageLayout::Portrait);
            QCOMPARE(pages.size(), 1);
            QVERIFY(Export::listedRows(grid->grid()) == 4);
            expectWhole(grid->grid(), pages);
        }));
    }

    // Eight fields of an address book: too wide for a portrait page, they
    // print whole on one landscape page.
    void aTableTooWideForPortraitPrintsInLandscape()
    {
        const GridData grid =
            listing({QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
                     QStringLiteral("Телефон"), QStringLiteral("Город"), QStringLiteral("Улица"), QStringLiteral("Дом"),
                     QStringLiteral("Примечание")},
                    {{QStringLiteral("Константинопольский"), QStringLiteral("Александра"),
                      QStringLiteral("Владимировна"), QStringLiteral("+7 (912) 345-67-89"),
                      QStringLiteral("Санкт-Петербург"), QStringLiteral("Большая Морская"), QStringLiteral("12/3"),
                      QStringLiteral("звонить после 18:00")},
                     {QStringLiteral("Ли"), QStringLiteral("Ян"), QStringLiteral(""), QStringLiteral("117,50"),
                      QStringLiteral("Омск"), QStringLiteral("Мира"), QStringLiteral("1"), QStringLiteral("")}});
        QPageLayout::Orientation orientation{};
        const QStringList pages = printed(grid, orientation);
        QCOMPARE(orientation, QPageLayout::Landscape);
        QCOMPARE(pages.size(), 1);
        expectWhole(grid, pages);
    }

    // Too wide even for landscape: the columns are split over pages across,
    // each with the titles and the record numbers, for every page of rows.
    void aTableTooWideForLandscapeSplitsItsColumnsOverPages()
    {
        QStringList titles;
        QList<QStringList> rows(60);
        for (int c = 0; c < 8; ++c) {
            titles << QStringLiteral("Колонка номер %1").arg(QChar(u'А' + c));
            for (int r = 0; r < rows.size(); ++r)
                rows[r] << QStringLiteral("значение колонки %1 в строке %2 таблицы")
                               .arg(QChar(u'а' + c))
                               .arg(QString(QChar(u'а' + r % 26)).repeated(1 + r % 5));
        }
        const GridData grid = listing(titles, rows);
        QPageLayout::Orientation orientation{};
        const QStringList pages = printed(grid, orientation);
        QCOMPARE(orientation, QPageLayout::Landscape);
        expectWhole(grid, pages);
        if (QTest::currentTestFailed())
            return;
        // Rows run over two pages down; each page down is split across.
        QVERIFY2(pages.size() >= 4 && pages.size() % 2 == 0, qPrintable(QString::number(pages.size())));
        const qsizetype across = pages.size() / 2;
        QStringList bodies;
        for (const QString& page : pages) {
            QVERIFY2(page.contains(QStringLiteral("№ записи")), qPrintable(page));
            // The rows, without the date above them and the page number below.
            bodies << QString(page)
                          .remove(QRegularExpression(QStringLiteral("Дата:[^\\n]*")))
                          .remove(QRegularExpression(QStringLiteral("Страница\\s+\\d+\\s+из\\s+\\d+")));
        }
        for (int n = 1; n <= rows.size(); ++n) {
            const QRegularExpression number(QStringLiteral("(^|\\s)%1(\\s|$)").arg(n));
            QCOMPARE(bodies.filter(number).size(), across);
        }
    }

    // The date is written as Russian text writes it whatever the locale (the
    // tests run under C.UTF-8), and a number stands at its column's right
    // edge while a text and a code ("0012") stand at its left.
    void theDateIsRussianAndNumbersStandRight()
    {
        const GridData grid = listing({QStringLiteral("Товар"), QStringLiteral("Цена")},
                                      {{QStringLiteral("мыло"), QStringLiteral("7")},
                                       {QStringLiteral("щётка"), QStringLiteral("1250,50")},
                                       {QStringLiteral("x"), QStringLiteral("0012")}});
        const QString pdf = fx.filePath(QStringLiteral("dated.pdf"));
        {
            const GridPrinter printer(grid, QStringLiteral("t.qtb"), QDateTime(QDate(2027, 1, 4), QTime(9, 5)));
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QCOMPARE(printer.print(&writer), 1);
        }
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished() && text.exitCode() == 0);
        // Each word with its left and right edges on the page.
        QMap<QString, QPair<double, double>> words;
        const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
        for (auto it = word.globalMatch(QString::fromUtf8(text.readAllStandardOutput())); it.hasNext();) {
            const auto m = it.next();
            words.insert(m.captured(3), {m.captured(1).toDouble(), m.captured(2).toDouble()});
        }
        QVERIFY2(words.contains(QStringLiteral("04.01.2027")), qPrintable(QStringList(words.keys()).join(u' ')));
        const auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
        QVERIFY(near(words[QStringLiteral("7")].second, words[QStringLiteral("1250,50")].second));
        QVERIFY(!near(words[QStringLiteral("7")].first, words[QStringLiteral("1250,50")].first));
        QVERIFY(near(words[QStringLiteral("0012")].first, words[QStringLiteral("Цена")].first));
        QVERIFY(near(words[QStringLiteral("мыло")].first, words[QStringLiteral("щётка")].first));
        QVERIFY(near(words[QStringLiteral("2")].second, words[QStringLiteral("3")].second)); // record numbers
    }

    // A value wider than a landscape page wraps, word by word, and no word is lost.
    void aValueWiderThanThePageWraps()
    {
        QStringList words;
        for (int i = 1; i <= 60; ++i)
            words << QStringLiteral("слово%1").arg(i);
        const GridData grid = listing({QStringLiteral("Описание"), QStringLiteral("Код")},
                                      {{words.join(u' '), QStringLiteral("1001")}});
        QPageLayout::Orientation orientation{};
        const QStringList pages = printed(grid, orientation);
        QCOMPARE(orientation, QPageLayout::Landscape);
        QCOMPARE(pages.size(), 1);
        for (const QString& word : words)
            QVERIFY2(pages[0].contains(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(word))),
                     qPrintable(word));
        for (const char* whole : {"Описание", "Код", "1001", "№ записи"})
            QVERIFY(pages[0].contains(QString::fromUtf8(whole)));
        QVERIFY(!pages[0].contains(QChar(0x2026)));
    }

private:
    QWidget* dataView() { return fx.context().dataView; }

    // Prints `grid` on A4 in the orientation the printer picks for it and
    // reads the text of each page back with pdftotext.
    QStringList printed(const GridData& grid, QPageLayout::Orientation& orientation)
    {
        const QString pdf = fx.filePath(QStringLiteral("print.pdf"));
        {
            const GridPrinter printer(grid, QStringLiteral("t.qtb"));
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
            orientation = printer.bestOrientation(&writer);
            writer.setPageOrientation(orientation);
            if (printer.print(&writer) < 1)
                return {};
        }
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                 pdf, QStringLiteral("-")});
        if (!text.waitForFinished() || text.exitCode() != 0)
            qFatal("pdftotext (poppler-utils) did not read the print");
        QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    // Every title and every value of `grid` stands whole on some page, and no
    // text was shortened.
    static void expectWhole(const GridData& grid, const QStringList& pages)
    {
        const QString all = simplified(pages.join(u'\n'));
        QVERIFY(!all.contains(QChar(0x2026)));
        for (int c = 0; c < grid.columnCount(); ++c) {
            const QString title = simplified(fromCp1251(grid.header(c)).trimmed());
            QVERIFY2(all.contains(title), qPrintable(title));
            for (long long r = 1; r <= Export::listedRows(grid); ++r) {
                const QString value = simplified(fromCp1251(grid.cell(static_cast<int>(r), c)).trimmed());
                QVERIFY2(all.contains(value), qPrintable(value + QStringLiteral(" in:\n") + all));
            }
        }
    }

    ProgramFixture fx;
};

MORVANE_GUI_TEST_MAIN(PrintTest)
#include "print_test.moc"
