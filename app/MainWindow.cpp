#include "MainWindow.h"

#include "ControlAccess.h"

#include "Anchors.h"
#include "Settings.h"
#include "AppContext.h"
#include "Cp1251.h"
#include "Dialogs.h"
#include "DirectoryListBox.h"
#include "FileListBox.h"
#include "FileRefusals.h"
#include "FormSupport.h"
#include "Glyph.h"
#include "AlterTable.h"
#include "PackTable.h"
#include "RemoveTable.h"
#include "DataViewWindow.h"
#include "ImportDialog.h"
#include "NewTableDialog.h"
#include "StoreError.h"
#include "TableAccess.h"
#include "Text.h"
#include "SixToEightDialog.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStorageInfo>
#include <QStringDecoder>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef MORVANE_HELP_URL
#define MORVANE_HELP_URL "https://morvane.example.org/help/"
#endif

namespace morvane {

MainWindow::MainWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent), c_(context), ui_(std::make_unique<Ui::MainWindow>())
{
    ui_->setupUi(this);
    setResizableWindowFlags(this, Qt::Window);
    const Ui::MainWindow& f = *ui_;
    fileList_ = f.FileListBox1;
    folderList_ = f.DirectoryListBox1;
    driveList_ = f.DriveComboBox1;
    workMode_ = f.RadioButton2;
    openButton_ = f.BitBtn1;
    deleteButton_ = f.BitBtn2;
    createButton_ = f.BitBtn3;
    QAction* const convertAction = f.N681;
    QAction* const helpAction = f.N5;
    QAction* const exitAction = f.N2;
    QRadioButton* const createMode = f.RadioButton1;

    connect(f.actionImport, &QAction::triggered, this, [this] { guarded(this, [this] { onImport(); }); });
    connect(convertAction, &QAction::triggered, this, [this] { guarded(this, [this] { onConvertSixToEight(); }); });
    connect(f.actionPack, &QAction::triggered, this, [this] {
        guarded(this, [this] {
            const QList<QListWidgetItem*> picked = fileList_->selectedItems();
            packTable(c_, this, picked.isEmpty() ? QString() : picked.first()->text());
        });
    });
    connect(f.actionAlterTable, &QAction::triggered, this, [this] {
        guarded(this, [this] {
            const QList<QListWidgetItem*> picked = fileList_->selectedItems();
            alterTableStructure(c_, this, picked.isEmpty() ? QString() : picked.first()->text());
        });
    });
    connect(helpAction, &QAction::triggered, this, [this] { guarded(this, [this] { onHelp(); }); });
    connect(exitAction, &QAction::triggered, this, [this] { guarded(this, [this] { onExit(); }); });

    setGlyph(createButton_, Glyph::New);
    setGlyph(openButton_, Glyph::Open);
    setGlyph(deleteButton_, Glyph::Delete);

    connect(createMode, &QRadioButton::clicked, this, [this] { guarded(this, [this] { onCreateModeChosen(); }); });
    connect(workMode_, &QRadioButton::clicked, this, [this] { guarded(this, [this] { onWorkModeChosen(); }); });
    connect(openButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onOpen(); }); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onDeleteFile(); }); });
    connect(createButton_, &QPushButton::clicked, this, [this] { guarded(this, [this] { onNewTable(); }); });
    connect(fileList_, &FileListBox::userClicked, this, [this] { guarded(this, [this] { onFileClicked(); }); });
    connect(folderList_, &DirectoryListBox::directoryChanged, this, [this] {
        refreshFiles();
        Settings::setLastFolder(folderList_->directory());
    });
    connect(fileList_, &QListWidget::itemDoubleClicked, this, [this] { guarded(this, [this] { openPickedFile(); }); });
    fileList_->installEventFilter(this);

    // The drives of the machine are its mounted volumes.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && driveList_->findText(volume.rootPath()) < 0)
            driveList_->addItem(volume.rootPath());
    }
    driveList_->setCurrentIndex(driveList_->findText(QStorageInfo(QDir::currentPath()).rootPath()));
    connect(driveList_, &QComboBox::activated, this, [this] { guarded(this, [this] { onDriveChosen(); }); });

    // The folder shown when the program last ran, if it is still there.
    const QString last = Settings::lastFolder();
    folderList_->setDirectory(QDir::currentPath());
    if (!last.isEmpty() && QFileInfo(last).isDir() && last != QDir::currentPath())
        folderList_->setDirectory(last);
    modeChanged();
    fillRecentMenu();
    Settings::rememberGeometry(this);
    nameControls(this, {{"BitBtn3", "Да: выполнить выбранный режим"},
                        {"DriveComboBox1", "Диск"},
                        {"DirectoryListBox1", "Папки"},
                        {"FileListBox1", "Файлы таблиц"},
                        {"BitBtn1", "Открыть таблицу"},
                        {"BitBtn2", "Удалить файл таблицы"}});

    // As the window grows, the file list takes the room; the buttons on the
    // right keep their distance from the right edge. A window smaller than
    // the design scrolls, so every control stays reachable.
    const QSize design = f.Content->minimumSize();
    new Anchors(makeScrollable(this, design));

    // The user starts by picking a table.
    fileList_->setFocus(Qt::OtherFocusReason);

    resize(design.width(), design.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

void MainWindow::modeChanged()
{
    const bool work = workMode_->isChecked();
    openButton_->setEnabled(work);
    deleteButton_->setEnabled(work);
    createButton_->setEnabled(!work);
}

void MainWindow::onCreateModeChosen()
{
    modeChanged();
}

void MainWindow::onWorkModeChosen()
{
    modeChanged();
}

bool MainWindow::IsDriveReady(const QString& root)
{
    // Ready when its root is a folder this user may enter: what changing
    // into it would find, asked without changing the current folder.
    const QByteArray path = QFile::encodeName(root);
    struct stat st {};
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

void MainWindow::onDriveChosen()
{
    const QString root = driveList_->currentText();
    if (IsDriveReady(root))
        folderList_->setDirectory(root);
    else
        MessageBox::information(this, QString::fromUtf8(DriveNotReady));
}

bool MainWindow::setFolder(const QString& path)
{
    return folderList_->setDirectory(path);
}

QString MainWindow::folderListPath() const
{
    return folderList_->directory();
}

namespace {
// A folder entry's name as its bytes: a table copied from Windows may carry a
// name in Windows-1251, which no decoding to text and back gives again.
QByteArray nameBytes(const QListWidgetItem* item)
{
    const QVariant bytes = item->data(Qt::UserRole);
    return bytes.isValid() ? bytes.toByteArray() : QFile::encodeName(item->text());
}

// The name as shown: UTF-8 where the bytes are UTF-8, otherwise Windows-1251.
QString shownName(const QByteArray& bytes)
{
    return shownFileName(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// `name` in the current folder, as bytes.
QByteArray inCurrentFolder(const QByteArray& name)
{
    return name.startsWith('/') ? name : QFile::encodeName(QDir::currentPath()) + '/' + name;
}
} // namespace

namespace {
// Why the file named on the command line cannot be opened as a table, or
// nothing: a name that leads nowhere, to a folder, a named pipe or a device.
QString fileArgumentRefusal(const QByteArray& path)
{
    const QString shown = QDir::toNativeSeparators(shownFileName(std::string_view(path.constData(), static_cast<std::size_t>(path.size()))));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("Файл %1 не найден!").arg(shown);
        case ENAMETOOLONG:
            return QStringLiteral("Имя файла %1 слишком длинное!").arg(shown);
        case ELOOP:
            return QStringLiteral("Файл %1 не открыть: символические ссылки ведут по кругу!").arg(shown);
        default:
            return QStringLiteral("Файл %1 не открыть: %2!").arg(shown, QString::fromStdString(systemReason(errno)));
        }
    }
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("%1 — это папка, а не файл таблицы!").arg(shown);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 — это не файл таблицы, а канал или устройство!").arg(shown);
    return {};
}
} // namespace

void MainWindow::openTableFile(const QByteArray& path)
{
    if (const QString refusal = fileArgumentRefusal(path); !refusal.isEmpty()) {
        MessageBox::information(this, refusal);
        return;
    }
    // The name is kept as its bytes, whatever their encoding; the folder is
    // where the data view opens it from.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = slash < 0 ? path : path.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const QString folderPath = QFileInfo(QFile::decodeName(folder)).absoluteFilePath();
    if (!setFolder(folderPath)) {
        MessageBox::information(this, QString::fromStdString(folderUnreachable(QDir::toNativeSeparators(folderPath).toStdString())));
        return;
    }
    workMode_->setChecked(true);
    onWorkModeChosen();
    for (int i = 0; i < fileList_->count(); ++i) {
        QListWidgetItem* item = fileList_->item(i);
        if (nameBytes(item) == name) {
            fileList_->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
    // A table named otherwise than "*.qtb" is not in the list but opens all the same.
    c_.ws.MainTable.Path = name.toStdString();
    onOpen();
}

void MainWindow::refreshFiles()
{
    // Refilling the list is no click on it: the picked name stays, and
    // "Открыть" looks for it in the folder now shown.
    fileList_->clear();
    static const QFileIconProvider icons;
    // The folder is read as bytes, so that every name is listed, whatever
    // its encoding, and opened by the bytes it has.
    const QByteArray folder = QFile::encodeName(folderList_->directory());
    std::vector<std::pair<QString, QByteArray>> found;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            struct stat st {};
            if (name.size() < 4 || name.right(4).toLower() != ".qtb" ||
                ::stat((folder + '/' + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            found.emplace_back(shownName(name), name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    for (const auto& [shown, bytes] : found) {
        const bool decodable = QFile::encodeName(shown) == bytes;
        auto* item = new QListWidgetItem(decodable ? icons.icon(QFileInfo(QFile::decodeName(folder + '/' + bytes)))
                                                   : icons.icon(QFileIconProvider::File),
                                         shown);
        if (!decodable)
            item->setData(Qt::UserRole, bytes);
        fileList_->addItem(item);
    }
}

void MainWindow::tableMade(const QString& folder, const QString& name)
{
    // Two paths name the same folder also when one reaches it through a link.
    const QString shown = folderListPath();
    const QString canonical = QDir(shown).canonicalPath();
    if (QDir::cleanPath(shown) == QDir::cleanPath(folder) ||
        (!canonical.isEmpty() && canonical == QDir(folder).canonicalPath()))
        addFileName(name);
}

void MainWindow::addFileName(const QString& name)
{
    // A table written over an earlier one of the same name is listed once.
    if (!fileList_->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    static const QFileIconProvider icons;
    fileList_->addItem(new QListWidgetItem(icons.icon(QFileIconProvider::File), name));
}

void MainWindow::onFileClicked()
{
    const QList<QListWidgetItem*> selected = fileList_->selectedItems();
    c_.ws.MainTable.Path = selected.isEmpty() ? std::string() : nameBytes(selected.first()).toStdString();
}

void MainWindow::onOpen()
{
    Workspace& ws = c_.ws;
    if (trim(ws.MainTable.Path).empty()) {
        MessageBox::information(this, QString::fromUtf8(NoFileChosen));
        return;
    }
    ws.LinkOn = false;
    ws.closeMain();
    ws.closeLinked();
    c_.dataView->clearForOpen();
    ws.ShowAll = false;
    ws.SearchColumn.clear();
    ws.SearchValue.clear();
    ws.LinkKeyTitle.clear();
    // A link of the previous table must not follow into this one.
    ws.LinkValue.clear();
    ws.LinkColumn.clear();
    // The picked name is resolved for this visit to the data view, so no
    // listing or write there can reach a file of the same name in another
    // folder after the current folder moves (a file chosen with "Взять" moves
    // it). Back in the main window the name is the picked one again and names
    // a file of the current folder, as the file list does.
    struct KeepPicked {
        std::string& path;
        std::string picked;
        ~KeepPicked() { path = std::move(picked); }
    } keep{ws.MainTable.Path, ws.MainTable.Path};
    const std::string path = inCurrentFolder(QByteArray::fromStdString(keep.picked)).toStdString();
    ws.MainTable.Path = path;
    // A table another program holds, or one this user may not write, can
    // still be looked at: opened for viewing, without a lock.
    const std::optional<Table::Access> access = askTableAccess(this, path);
    if (!access)
        return;
    const bool loaded = [&] {
        const OnExit sync([this] { c_.syncViews(); });
        return c_.ops.loadMainHeader(path, *access);
    }();
    if (loaded) {
        Settings::addRecentTable(QFile::decodeName(QByteArray::fromStdString(path)));
        fillRecentMenu();
        showModal(c_.dataView);
        // The data view holds its tables only while it is open: once it is
        // closed, qtb, a backup or another copy may open them.
        ws.closeMain();
        ws.closeLinked();
    }
}

void MainWindow::fillRecentMenu()
{
    ui_->menuRecent->clear();
    const QStringList recent = Settings::recentTables();
    for (const QString& path : recent) {
        QAction* a = ui_->menuRecent->addAction(QDir::toNativeSeparators(path));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { guarded(this, [this, path] { openRecent(path); }); });
    }
    ui_->menuRecent->setEnabled(!recent.isEmpty());
}

void MainWindow::openRecent(const QString& path)
{
    // Only a name's kind is looked at: a named pipe there is never opened.
    const QFileInfo found(path);
    if (!found.isFile()) {
        Settings::removeRecentTable(path);
        fillRecentMenu();
        const QString why = found.exists() ? QStringLiteral("Таблица %1 — не обычный файл и убрана из списка недавних.")
                                           : QStringLiteral("Таблица %1 не найдена и убрана из списка недавних.");
        MessageBox::information(this, why.arg(QDir::toNativeSeparators(path)));
        return;
    }
    openTableFile(QFile::encodeName(path));
}

void MainWindow::onDeleteFile()
{
    c_.ws.closeMain();
    c_.ws.closeLinked();
    const QList<QListWidgetItem*> selected = fileList_->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem* item = selected.first();
    const QString name = item->text();
    if (!MessageBox::question(this, QStringLiteral("Вы уверены, что надо удалить ") + name + QStringLiteral(" ?")))
        return;
    const std::string path = inCurrentFolder(nameBytes(item)).toStdString();
    // A table that another running copy holds open is not removed under it:
    // that copy would go on writing into a file that no longer has a name.
    if (removeTable(path)) {
        delete item;
        // The list moves its highlight to a neighbour, which the user did not
        // pick: MainTable.Path still names the deleted file, so no item may
        // look picked.
        fileList_->setCurrentItem(nullptr);
        fileList_->clearSelection();
    } else
        MessageBox::information(this, QString::fromUtf8(DeletionFailed));
    QApplication::processEvents();
}

void MainWindow::onNewTable()
{
    c_.newTableDialog->Reset();
    showModal(c_.newTableDialog);
}

void MainWindow::onConvertSixToEight()
{
    showModal(c_.sixToEightDialog);
}

void MainWindow::onImport()
{
    const QString folder = folderListPath();
    static OpenDialog csvDialog(
        QStringLiteral("CSV и XLSX (*.csv *.txt *.xlsx);;CSV (*.csv *.txt);;XLSX (*.xlsx);;Все файлы (*)"));
    const bool chosen = csvDialog.execute(this);
    // The new table goes into the folder shown, and the file list keeps
    // naming files of the current folder.
    QDir::setCurrent(folder);
    if (!chosen)
        return;
    ImportDialog import(this);
    if (import.load(csvDialog.fileName(), folder) && showModal(&import) == QDialog::Accepted)
        addFileName(import.tableName());
}

void MainWindow::onHelp()
{
    Desktop::openUrl(QStringLiteral(MORVANE_HELP_URL));
}

void MainWindow::onExit()
{
    c_.ws.closeMain();
    c_.ws.closeLinked();
    QApplication::processEvents();
    close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fileList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded(this, [this] { openPickedFile(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::openPickedFile()
{
    QListWidgetItem* item = fileList_->currentItem();
    if (!item)
        return;
    if (!item->isSelected()) {
        fileList_->clearSelection();
        item->setSelected(true);
    }
    onFileClicked();
    // A table is opened in the mode that works with tables.
    if (!workMode_->isChecked()) {
        workMode_->setChecked(true);
        onWorkModeChosen();
    }
    onOpen();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    c_.ws.closeMain();
    c_.ws.closeLinked();
    QApplication::processEvents();
    event->accept();
}

} // namespace morvane
