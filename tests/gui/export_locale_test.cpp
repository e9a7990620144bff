// The data view's XLSX export under a C locale and under Russian regional
// settings: each runs in a program of its own, as the locale is read once at
// start, and both must write the same sheet.
#include "DataViewDriver.h"
#include "ProgramFixture.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "TableFile.h"
#include "AppContext.h"

#include <QAction>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {

const char* const TargetVariable = "MORVANE_EXPORT_TO";

} // namespace

class ExportLocaleTest : public QObject {
    Q_OBJECT
private slots:
    // Run by the test below in a program of its own under the locale it
    // gives: exports the listing of a goods table to XLSX, and notes the
    // decimal separator the program took from the locale.
    void exportUnderTheGivenLocale()
    {
        const QString target = qEnvironmentVariable(TargetVariable);
        if (target.isEmpty())
            QSKIP("run by xlsxIsTheSameUnderEveryLocale");
        QVERIFY(fx.prepare());
        writeFile(fx.filePath("goods.qtb"),
                  tablefile::bytes(tablefile::header({field(cp("Товар"), 12), field(cp("Цена"), 8), field(cp("Код"), 6)}),
                                   {{cp("мыло"), "125,50", "0012"},
                                    {cp("гвозди"), "410", "7"},
                                    {cp("лак"), "1.5", "-3"},
                                    {"=1+2", "1 000", "+5"}}));
        QVERIFY(fx.launch());
        QVERIFY(openTable(fx.main(), fx.context().dataView, fx.path(), QStringLiteral("goods.qtb"), [&] {
            QWidget* view = fx.context().dataView;
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            SaveDialog::setNextFileName(target, 2);
            control<QAction>(control<StringGrid>(view, "StringGrid1"), "actionExport")->trigger();
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        writeFile(target + QStringLiteral(".decimal"), QLocale::system().decimalPoint().toStdString());
        fx.stop();
    }

    void xlsxIsTheSameUnderEveryLocale()
    {
        if (!qEnvironmentVariableIsEmpty(TargetVariable))
            QSKIP("the export itself runs in exportUnderTheGivenLocale");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList sheets, styles, decimals;
        for (const QString& locale : {QStringLiteral("C.UTF-8"), QStringLiteral("ru_RU.UTF-8")}) {
            const QString target = dir.filePath(locale + QStringLiteral(".xlsx"));
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), locale);
            env.insert(QStringLiteral("LANG"), locale);
            env.insert(QString::fromLatin1(TargetVariable), target);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("exportUnderTheGivenLocale")});
            QVERIFY(child.waitForFinished(100000));
            QCOMPARE(child.exitCode(), 0);
            sheets << unzipped(target, QStringLiteral("xl/worksheets/sheet1.xml"));
            styles << unzipped(target, QStringLiteral("xl/styles.xml"));
            decimals << QString::fromStdString(readFile(target + QStringLiteral(".decimal")));
        }
        // The two programs did run under different regional settings.
        QCOMPARE(decimals, (QStringList{QStringLiteral("."), QStringLiteral(",")}));
        QVERIFY(!sheets[0].isEmpty());
        QCOMPARE(sheets[1], sheets[0]);
        QCOMPARE(styles[1], styles[0]);
        // Numbers with a decimal comma or point, or grouped in thousands, are
        // number cells; codes, signs and formulas are text.
        const QString& sheet = sheets[0];
        for (const char* number : {"B2\" s=\"\\d+\"><v>125.5<", "B3\" s=\"\\d+\"><v>410<", "B4\" s=\"\\d+\"><v>1.5<",
                                   "C3\" s=\"\\d+\"><v>7<", "C4\" s=\"\\d+\"><v>-3<", "B5\" s=\"\\d+\"><v>1000<"})
            QVERIFY2(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"") + QString::fromLatin1(number))), number);
        for (const char* text : {"<t>0012</t>", "<t>=1+2</t>", "<t>+5</t>"})
            QVERIFY2(sheet.contains(QString::fromLatin1(text)), text);
    }

private:
    ProgramFixture fx;
};

MORVANE_GUI_TEST_MAIN(ExportLocaleTest)
#include "export_locale_test.moc"
