// Two running copies of the program on the same table. The other copy is a
// second process: this test program started again with an argument, which
// opens the table the way the main window's "Открыть" does (the table
// operations over a Workspace, the file held through FileStream::open) and
// then adds records on request. Whichever copy holds the table, the other
// cannot open it and says so, and neither damages it.
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "GuiTest.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "StringGrid.h"
#include "MainWindow.h"
#include "TableFile.h"
#include "TableOperations.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>
#include <iostream>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
const Header TableHeader = tablefile::header({field(cp("Код"), 6), field(cp("Наименование"), 20)});
const std::string TableBytes = tablefile::bytes(TableHeader, {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}});
const QStringList ShownTableRows{"1001|Гвозди|1", "1002|Шурупы|2"};
const QString Held = QStringLiteral("файл уже открыт этой или другой программой");

// The other copy: opens `path` as the main table and holds it. It answers
// "held" (or the error) on its output, then appends a record with the value
// of each input line "add <value>" and answers "added <number>" (or the
// error), until its input ends. Returns the exit code.
int otherCopyHolding(const char* path)
{
    Workspace ws;
    DataViewData view;
    std::string message;
    TableOperations ops(ws, view, [&](const std::string& m) { message = m; });
    try {
        if (!ops.loadMainHeader(path)) {
            std::cout << "error: " << message << std::endl;
            return 1;
        }
    } catch (const StoreError& e) {
        std::cout << "error: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "held" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("add ", 0) != 0)
            continue;
        QtbFile::Values values;
        values[0] = line.substr(4);
        try {
            std::cout << "added " << ws.MainTable.table().append(ws.MainTable.layout(), values) << std::endl;
        } catch (const StoreError& e) {
            std::cout << "error: " << e.what() << std::endl;
        }
    }
    return 0;
}

} // namespace

class TwoCopiesTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(start());
        writeFile(dir + "/tovary.qtb", TableBytes);
    }
    void cleanup()
    {
        closeModals();
        if (other) {
            other->closeWriteChannel();
            other->waitForFinished(5000);
            other.reset();
        }
        stop();
    }

    // The other copy holds the table: every form of this copy that would
    // open it says that it is open, and writes nothing; the other copy's
    // record goes in whole, and once it ends this copy opens the table.
    void otherCopyHoldsTheTable()
    {
        QCOMPARE(startOther("--hold-table", dir + "/tovary.qtb"), QStringLiteral("held"));
        const QString refusal = "Не удалось открыть файл «" + dir + "/tovary.qtb»: " + Held + ".";
        const QString viewOnly =
            QStringLiteral("Таблица tovary.qtb открыта другой программой (только для чтения). Открыть для просмотра?");

        // "Открыть" asks whether to view it; declined, no data view.
        QVERIFY(selectFile("tovary.qtb"));
        bool shown = false;
        MessageBox::setNextAnswer(false);
        onModalFrom(nullptr, [&] { click(main, "BitBtn1"); }, [&](QWidget*) { shown = true; });
        QVERIFY(!shown);
        QCOMPARE(MessageBox::takeShown(), QStringList{viewOnly});

        // "Взять" from the data view of another table asks the same; declined, no link.
        writeFile(dir + "/drugaya.qtb", TableBytes);
        QVERIFY(selectFile("drugaya.qtb"));
        onModalFrom(nullptr, [&] { click(main, "BitBtn1"); }, [&](QWidget* view) {
            shown = true;
            MessageBox::setNextAnswer(false);
            take(dir + "/tovary.qtb");
            QCOMPARE(MessageBox::takeShown(), QStringList{viewOnly});
            QCOMPARE(control<QLineEdit>(view, "Edit2")->text(), QString());
            QVERIFY(!fx.context().ws.LinkOn);
        });
        QVERIFY(shown);

        // The structure dialog's parent list and the conversion.
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton1"), Qt::LeftButton);
        onModalFrom(nullptr, [&] { click(main, "BitBtn3"); }, [&](QWidget* d) {
            OpenDialog::setNextFileName(dir + "/tovary.qtb");
            QTest::mouseClick(control<QCheckBox>(d, "CheckBox1"), Qt::LeftButton, {}, QPoint(8, 12));
            QCOMPARE(MessageBox::takeShown(), QStringList{refusal});
        });
        onModalFrom(nullptr, [&] { main->findChild<QAction*>("N681")->trigger(); }, [&](QWidget* f) {
            OpenDialog::setNextFileName(dir + "/tovary.qtb");
            click(f, "BitBtn1");
            click(f, "BitBtn2");
            QCOMPARE(MessageBox::takeShown(), QStringList{refusal});
        });

        // "Удалить" in the main window does not pull the file from under the other copy.
        QVERIFY(selectFile("tovary.qtb"));
        MessageBox::setNextAnswer(true);
        click(main, "BitBtn2");
        QCOMPARE(MessageBox::takeShown(),
                 (QStringList{"Вы уверены, что надо удалить tovary.qtb ?", "Удаление не удалось"}));
        QVERIFY(QFile::exists(dir + "/tovary.qtb"));
        QCOMPARE(readFile(dir + "/tovary.qtb"), TableBytes);

        // The other copy writes meanwhile, and its record is whole.
        QCOMPARE(ask("add 1003"), QStringLiteral("added 3"));
        other->closeWriteChannel();
        QVERIFY(other->waitForFinished(5000));
        QCOMPARE(other->exitCode(), 0);
        other.reset();

        // Now this copy opens and lists it.
        QVERIFY(selectFile("tovary.qtb"));
        shown = false;
        onModalFrom(nullptr, [&] { click(main, "BitBtn1"); }, [&](QWidget* view) {
            shown = true;
            click(view, "BitBtn6");
            QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid1")), ShownTableRows + QStringList{"1003||3"});
        });
        QVERIFY(shown);
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    // This copy holds the table in its data view: the other copy cannot open
    // it and says so, while this copy goes on adding records; the table is
    // held until the data view closes.
    void thisCopyHoldsTheTable()
    {
        QVERIFY(selectFile("tovary.qtb"));
        bool shown = false;
        onModalFrom(nullptr, [&] { click(main, "BitBtn1"); }, [&](QWidget* view) {
            shown = true;
            click(view, "BitBtn6");
            QCOMPARE(tryOther(), "error: Не удалось открыть файл «" + dir + "/tovary.qtb»: " + Held + ".");
            onModalFrom(view, [&] { click(view, "BitBtn3"); }, [&](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit1")->setText("1003");
                click(editor, "BitBtn1");
            });
            QCOMPARE(MessageBox::takeShown(), QStringList());
            click(view, "BitBtn6");
            QCOMPARE(shownRows(control<StringGrid>(view, "StringGrid1")), ShownTableRows + QStringList{"1003||3"});
        });
        QVERIFY(shown);
        // "Возврат" lets go of the table: the other copy can hold it now.
        QCOMPARE(tryOther(), QStringLiteral("held"));
        QCOMPARE(readFile(dir + "/tovary.qtb"),
                 tablefile::bytes(TableHeader, {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}, {"1003", ""}}));
    }

private:
    // Starts the other copy; returns its first answer.
    QString startOther(const char* mode, const QString& path)
    {
        other = std::make_unique<QProcess>();
        other->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), path});
        if (!other->waitForStarted(5000))
            return QStringLiteral("not started");
        return answer();
    }
    QString answer()
    {
        while (!other->canReadLine())
            if (!other->waitForReadyRead(5000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(other->readLine()).trimmed();
    }
    QString ask(const char* line)
    {
        other->write(line);
        other->write("\n");
        return answer();
    }
    // Starts the other copy on tovary.qtb and ends it at once; its first answer.
    QString tryOther()
    {
        const QString got = startOther("--hold-table", dir + "/tovary.qtb");
        other->closeWriteChannel();
        other->waitForFinished(5000);
        other.reset();
        return got;
    }

    std::unique_ptr<QProcess> other;
};

int main(int argc, char** argv)
{
    // Started again as the other copy.
    if (argc == 3 && std::strcmp(argv[1], "--hold-table") == 0)
        return otherCopyHolding(argv[2]);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    MessageBox::setTestMode(true);
    TwoCopiesTest tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "two_copies_test.moc"
