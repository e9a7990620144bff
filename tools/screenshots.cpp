// Makes a picture of every window of the program, as a user sees it at work
// on real tables: the main window, the new table dialog defining a child
// table, the data view with a linked table attached and a sum taken, the
// record editor and the conversion dialog.
//
//   morvane_screenshots [--work FOLDER] TABLES_FOLDER OUTPUT_FOLDER...
//
// TABLES_FOLDER holds sklad.qtb (goods), postavki.qtb (deliveries, a child of
// sklad.qtb by "Код товара") and staryi.qtb (a six-field table); they are
// copied into the subfolder "Склад" of a temporary folder, so the originals
// stay as they are. The pictures show that folder's path; --work names it, so
// that pictures made again come out the same (it must not exist yet, and is
// removed at the end). Each
// picture is written as PNG into every output folder. Message boxes are not
// shown: a refusal on the way means the tables or the program have changed,
// and the run ends with the message and exit status 1.

#include "AlterTable.h"
#include "Dialogs.h"
#include "Settings.h"
#include "Morvane.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "SixToEightDialog.h"

#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace morvane;

namespace {

QStringList outputFolders;
QString workToRemove; // the work folder, removed at the end of every run

void removeWork()
{
    if (!workToRemove.isEmpty())
        QDir(workToRemove).removeRecursively();
}

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "morvane_screenshots: %s\n", qPrintable(what));
    removeWork();
    std::exit(1);
}

// Nothing on the way may have been refused.
void expectNoMessage(const char* step)
{
    const QStringList shown = MessageBox::takeShown();
    if (!shown.isEmpty())
        fail(QStringLiteral("%1: %2").arg(QLatin1String(step), shown.join(QStringLiteral(" / "))));
}

template <typename T>
T* control(QObject* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        fail(QStringLiteral("no control %1").arg(QLatin1String(name)));
    return w;
}

void save(QWidget* window, const QString& name)
{
    // MORVANE_SCREENSHOTS_MAXIMIZED=1: every window as its maximised state shows it.
    // Without a window manager (Xvfb) nobody maximises it: it takes the screen's free area itself.
    if (qEnvironmentVariableIntValue("MORVANE_SCREENSHOTS_MAXIMIZED") == 1) {
        window->showMaximized();
        if (window->screen() && window->minimumSize() != window->maximumSize())
            window->resize(window->screen()->availableGeometry().size());
    }
    QApplication::processEvents();
    const QPixmap picture = window->grab();
    for (const QString& folder : outputFolders) {
        const QString path = QDir(folder).filePath(name);
        if (!picture.save(path, "PNG"))
            fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("%s\n", qPrintable(path));
    }
}

// Runs `open`, which shows a modal window, and `body` on that window once it
// is up; the window is closed afterwards unless the body did. A call that
// opens no modal window ends the run: its picture would be missing.
void withModal(const char* step, const std::function<void()>& open, const std::function<void(QWidget*)>& body)
{
    QWidget* const under = QApplication::activeModalWidget();
    bool ran = false;
    // Polls from inside the window's own event loop; gone with this frame.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == under)
            return;
        poll.stop();
        ran = true;
        body(w);
        // Closed as rejected: Esc or the close box would ask about what was typed.
        if (QApplication::activeModalWidget() == w) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->done(QDialog::Rejected);
            else
                w->close();
        }
    });
    poll.start();
    open();
    if (!ran)
        fail(QStringLiteral("%1: no window came up").arg(QLatin1String(step)));
    expectNoMessage(step);
}

// Makes data row `row` (from 1) of a grid current, as a user's click does, and
// runs the click handler.
void pickRow(StringGrid* grid, int row)
{
    grid->setCurrentIndex(grid->model()->index(row - 1, 0));
}

} // namespace

int main(int argc, char* argv[])
{
    // Russian regional settings: the sum reads numbers with a decimal comma.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIntValue("MORVANE_SCREENSHOTS_DARK") == 1) {
        // A dark palette, as a dark desktop theme gives the program.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(60, 60, 64));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
    }
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    QStringList args = QApplication::arguments();
    QString workFolder;
    if (args.size() > 2 && args[1] == QStringLiteral("--work")) {
        workFolder = QDir(args[2]).absolutePath();
        args.remove(1, 2);
    }
    if (args.size() < 3)
        fail(QStringLiteral("usage: morvane_screenshots [--work FOLDER] TABLES_FOLDER OUTPUT_FOLDER..."));
    const QDir tables(args[1]);
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (!QDir().mkpath(args[i]))
            fail(QStringLiteral("cannot make %1").arg(args[i]));
        outputFolders << QDir(args[i]).absolutePath();
    }

    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/morvane-XXXXXX"));
    if (workFolder.isEmpty()) {
        if (!temporary.isValid())
            fail(QStringLiteral("cannot make a temporary folder"));
        workFolder = temporary.path();
    } else if (QFileInfo::exists(workFolder)) {
        fail(QStringLiteral("%1 exists already").arg(workFolder));
    }
    workToRemove = workFolder;
    const QString folder = workFolder + QStringLiteral("/Склад");
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make %1").arg(folder));
    for (const char* name : {"sklad.qtb", "postavki.qtb", "staryi.qtb"}) {
        const QString from = tables.filePath(QLatin1String(name));
        if (!QFile::copy(from, QDir(folder).filePath(QLatin1String(name))))
            fail(QStringLiteral("cannot copy %1").arg(from));
    }
    QDir::setCurrent(folder);
    MessageBox::setTestMode(true);
    // Settings of the run's own, beside the tables: the pictures show no
    // folder or table the user opened last.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(workFolder + QStringLiteral("/.config")));

    Morvane program;
    AppContext& c = program.context();
    MainWindow* main = program.mainWindow();
    main->show();

    // Main window: working with a table, the goods table picked.
    QRadioButton* work2 = control<QRadioButton>(main, "RadioButton2");
    work2->setChecked(true);
    main->onWorkModeChosen();
    auto* files = control<QListWidget>(main, "FileListBox1");
    const QList<QListWidgetItem*> sklad = files->findItems(QStringLiteral("sklad.qtb"), Qt::MatchExactly);
    if (sklad.isEmpty())
        fail(QStringLiteral("sklad.qtb is not listed"));
    files->setCurrentItem(sklad.first());
    main->onFileClicked();
    save(main, QStringLiteral("main.png"));
    expectNoMessage("main window");

    // New table dialog: a child of the goods table, keyed by "Код товара".
    withModal("new table dialog", [&] { main->onNewTable(); }, [&](QWidget*) {
        NewTableDialog* shag = c.newTableDialog;
        control<QLineEdit>(shag, "Edit1")->setText(QStringLiteral("zakazy"));
        OpenDialog::setNextFileName(QDir(folder).filePath(QStringLiteral("sklad.qtb")));
        control<QCheckBox>(shag, "CheckBox1")->setChecked(true);
        pickRow(control<StringGrid>(shag, "StringGrid1"), 1);
        shag->onParentFieldPicked();
        const struct {
            const char* box;
            const char* title;
            const char* titleText;
            const char* size;
            const char* sizeText;
        } fields[] = {
            {"CheckBox2", "MaskEdit3", "Дата", "MaskEdit4", "10"},
            {"CheckBox3", "MaskEdit5", "Количество", "MaskEdit6", "8"},
            {"CheckBox4", "MaskEdit7", "Заказчик", "MaskEdit8", "25"},
        };
        for (const auto& f : fields) {
            control<QCheckBox>(shag, f.box)->setChecked(true);
            control<QLineEdit>(shag, f.title)->setText(QString::fromUtf8(f.titleText));
            control<QLineEdit>(shag, f.size)->setText(QString::fromUtf8(f.sizeText));
        }
        save(shag, QStringLiteral("shag.png"));
    });

    // Data view: all goods listed, the deliveries attached, the first good's
    // deliveries shown and their quantities summed; then the editor.
    c.ws.MainTable.Path = "sklad.qtb";
    withModal("open", [&] { main->onOpen(); }, [&](QWidget*) {
        DataViewWindow* view = c.dataView;
        view->onShowAll();
        OpenDialog::setNextFileName(QDir(folder).filePath(QStringLiteral("postavki.qtb")));
        view->onAttachLinked();
        expectNoMessage("attach");
        pickRow(control<StringGrid>(view, "StringGrid1"), 1);
        view->onMainRowClicked();
        auto* sumColumn = control<QComboBox>(view, "ComboBox2");
        sumColumn->setCurrentIndex(sumColumn->findText(QStringLiteral("Количество"), Qt::MatchStartsWith));
        view->onSum();
        auto* searchColumn = control<QComboBox>(view, "ComboBox1");
        searchColumn->setCurrentIndex(searchColumn->findText(QStringLiteral("Наименование"), Qt::MatchStartsWith));
        save(view, QStringLiteral("dataview.png"));
        expectNoMessage("data view");

        withModal("record editor", [&] { view->onEdit(); },
                  [&](QWidget* editor) { save(editor, QStringLiteral("editor.png")); });
    });

    // Conversion dialog: the six-field table taken.
    withModal("conversion", [&] { main->onConvertSixToEight(); }, [&](QWidget*) {
        OpenDialog::setNextFileName(QDir(folder).filePath(QStringLiteral("staryi.qtb")));
        c.sixToEightDialog->onTake();
        save(c.sixToEightDialog, QStringLiteral("preobr8.png"));
    });

    // Change of structure: the goods table's fields.
    withModal("alter", [&] { alterTableStructure(c, main, QStringLiteral("sklad.qtb")); },
              [&](QWidget* alter) { save(alter, QStringLiteral("alter.png")); });

    // Import: a price list from a spreadsheet program, as its CSV.
    {
        const QString csv = QDir(folder).filePath(QStringLiteral("prais.csv"));
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(csv));
        out.write(QStringLiteral("\uFEFFАртикул;Наименование;Цена;Ед.\r\n"
                                 "0012;Мыло хозяйственное;12,50;шт\r\n"
                                 "0107;Щётка для обуви;85,00;шт\r\n"
                                 "0220;Стиральный порошок;310,00;кг\r\n"
                                 "0315;\"Губка \"\"Лотос\"\"\";9,90;шт\r\n")
                      .toUtf8());
        out.close();
        OpenDialog::setNextFileName(csv);
        withModal("import", [&] { main->onImport(); },
                  [&](QWidget* import) { save(import, QStringLiteral("import.png")); });
    }

    main->close();
    // The run's settings are written before their folder goes with the work folder.
    Settings::flush();
    removeWork();
    return 0;
}
