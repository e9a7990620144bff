// Runs morvane_screenshots into an empty folder and checks every picture it
// is to make: written, a PNG of a window's size, and showing a painted window
// (many colours, no single colour covering nearly all of it) rather than a
// blank or unpainted grab.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// The pictures the tool makes, in the order it makes them.
const QStringList pictures = {QStringLiteral("main.png"),    QStringLiteral("shag.png"),
                              QStringLiteral("dataview.png"), QStringLiteral("editor.png"),
                              QStringLiteral("preobr8.png"),  QStringLiteral("alter.png"),
                              QStringLiteral("import.png")};
} // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(out.isValid());
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(QStringLiteral(MORVANE_SCREENSHOTS_BINARY),
                   {QStringLiteral(MORVANE_TEST_DATA), out.path()});
        QVERIFY(tool.waitForFinished(100000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        // One line per picture written, its path.
        written = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void everyPictureShowsAPaintedWindow_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : pictures)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyPictureShowsAPaintedWindow()
    {
        QFETCH(QString, name);
        const QString path = QDir(out.path()).filePath(name);
        QVERIFY2(written.contains(path), qPrintable(written.join(QLatin1Char(' '))));
        QImage picture;
        QVERIFY2(picture.load(path, "PNG"), qPrintable(path));
        // The windows' designed sizes lie between these.
        QVERIFY2(picture.width() >= 300 && picture.width() <= 1600, qPrintable(QString::number(picture.width())));
        QVERIFY2(picture.height() >= 100 && picture.height() <= 1200, qPrintable(QString::number(picture.height())));

        QHash<QRgb, qsizetype> counts;
        const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x)
                ++counts[line[x]];
        }
        qsizetype most = 0;
        for (const qsizetype n : counts)
            most = std::max(most, n);
        const qsizetype pixels = qsizetype(rgb.width()) * rgb.height();
        // A painted window shows hundreds of colours (smoothed text alone gives
        // dozens), a blank or unpainted grab one or a few.
        qInfo("%s: %dx%d, %d colours, the commonest on %lld%%", qPrintable(name), rgb.width(), rgb.height(),
              int(counts.size()), (long long)(most * 100 / pixels));
        QVERIFY2(counts.size() >= 100, qPrintable(QStringLiteral("%1 colours").arg(counts.size())));
        QVERIFY2(most * 10 < pixels * 9, qPrintable(QStringLiteral("one colour covers %1 of %2 pixels").arg(most).arg(pixels)));
        QVERIFY2(qAlpha(rgb.pixel(rgb.width() / 2, rgb.height() / 2)) == 255, "transparent in the middle");
    }

    // Those pictures and no other, each written once.
    void noOtherPicture()
    {
        QStringList names;
        for (const QString& path : written)
            names << QFileInfo(path).fileName();
        QCOMPARE(names, pictures);
        QStringList sorted = pictures;
        sorted.sort();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name), sorted);
    }

private:
    QTemporaryDir out;
    QStringList written;
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screenshots_test.moc"
