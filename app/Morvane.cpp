#include "Morvane.h"

#include "Anchors.h"
#include "Dialogs.h"
#include "ControlAccess.h"
#include "Settings.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "SixToEightDialog.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTimer>

#include <climits>
#include <unistd.h>

// The program's resources live in the forms library; a static library needs
// them pulled in by name.
static void initMorvaneResources()
{
    // Q_INIT_RESOURCE declares an outside function and does not work inside a namespace, so this
    // helper stands before morvane opens.
    Q_INIT_RESOURCE(morvane);
}

namespace morvane {

namespace {
// The current folder's name as its bytes, whatever their encoding; empty when
// it cannot be read (removed, or too long).
QByteArray currentFolderBytes()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray();
}
} // namespace

Morvane::Morvane()
    : startFolder_(currentFolderBytes()), qtTranslation_(std::make_unique<QTranslator>()),
      context_(std::make_unique<AppContext>()), enterPresses_(std::make_unique<EnterPressesButtons>())
{
    initMorvaneResources();
    // The translation comes with the system's Qt (package qt6-translations-l10n);
    // without it Qt's own texts stay in English and everything else works.
    if (qtTranslation_->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslation_.get());
    // Every window carries the program's icon.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/morvane-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    AppContext& c = *context_;
    c.mainWindow = new MainWindow(c);
    c.newTableDialog = new NewTableDialog(c);
    c.dataView = new DataViewWindow(c);
    c.recordEditor = new RecordEditor(c);
    c.sixToEightDialog = new SixToEightDialog(c);
    c.messageParent = c.mainWindow;
    QObject::connect(&c, &TableSession::changed, c.dataView, &DataViewWindow::syncFromData);
    // The edit a record command began goes to the editor, and what its
    // save made of it back to the data view.
    QObject::connect(c.dataView, &DataViewWindow::editorRequested, c.recordEditor, [&c](const RecordEdit& edit) {
        c.recordEditor->setUp(edit);
        if (showModal(c.recordEditor) == QDialog::Accepted)
            c.dataView->recordSaved(c.recordEditor->edit());
    });
    QObject::connect(c.newTableDialog, &NewTableDialog::tableCreated, c.mainWindow, &MainWindow::addFileName);
    QObject::connect(c.sixToEightDialog, &SixToEightDialog::tableConverted, c.mainWindow, &MainWindow::tableMade);
}

void Morvane::start(const QList<QByteArray>& arguments)
{
    MainWindow* main = mainWindow();
    fitWithinScreen(main);
    main->show();
    if (arguments.size() < 2)
        return;
    QByteArray path = arguments.at(1);
    if (!path.isEmpty() && !path.startsWith('/') && !startFolder_.isEmpty())
        path = startFolder_ + (startFolder_.endsWith('/') ? "" : "/") + path;
    QTimer::singleShot(0, main, [main, path] { guarded(main, [main, path] { main->openTableFile(path); }); });
}

Morvane::~Morvane()
{
    AppContext& c = *context_;
    delete c.sixToEightDialog;
    delete c.recordEditor;
    delete c.dataView;
    delete c.newTableDialog;
    delete c.mainWindow;
    Settings::flush();
    QCoreApplication::removeTranslator(qtTranslation_.get());
}

} // namespace morvane
