#pragma once

#include <QMainWindow>

#include <memory>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace morvane {

struct AppContext;
class DirectoryListBox;
class FileListBox;
namespace Ui {
class MainWindow;
}

// The main window: mode choice, drives, folders and ".qtb" files, opening and
// deleting a table, the conversion and the help page.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Whether the volume whose root is `root` can be entered; the current folder is untouched.
    static bool IsDriveReady(const QString& root);

    // Adds a file name to the file list (a new or converted table).
    void addFileName(const QString& name);
    // A table made in `folder` (a converted table): listed when the file list shows that folder.
    void tableMade(const QString& folder, const QString& name);
    // The folder that the folder list shows.
    QString folderListPath() const;
    // Shows `path` in the folder list and makes it current.
    bool setFolder(const QString& path);
    // Opens a table named when the program starts: its folder shown, the file
    // picked in the mode that works with tables, and its data view open.
    void openTableFile(const QByteArray& path);

    void onCreateModeChosen();
    void onWorkModeChosen();
    void onOpen();
    void onDeleteFile();
    void onNewTable();
    void onDriveChosen();
    void onFileClicked();
    void onConvertSixToEight();
    // "Импорт из CSV…": a CSV file becomes a new table in the folder shown.
    void onImport();
    void onHelp();
    void onExit();

    // Enter or a double click on a file in the list: opens it as "Открыть" does.
    void openPickedFile();
    // A table of the menu of recent tables: opened, or dropped from the menu
    // when it is no longer there.
    void openRecent(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modeChanged();
    void refreshFiles();
    void fillRecentMenu();

    AppContext& c_;
    // The controls and the menu as the form file lays them out.
    std::unique_ptr<Ui::MainWindow> ui_;
    // The controls the code works with, by what they are (their objectNames
    // are the form file's).
    FileListBox* fileList_ = nullptr;        // FileListBox1: the tables of the folder shown
    DirectoryListBox* folderList_ = nullptr; // DirectoryListBox1
    QComboBox* driveList_ = nullptr;         // DriveComboBox1
    QRadioButton* workMode_ = nullptr;       // RadioButton2: "Работа с файлами"
    QPushButton* openButton_ = nullptr;      // BitBtn1: "Открыть"
    QPushButton* deleteButton_ = nullptr;    // BitBtn2: "Удалить"
    QPushButton* createButton_ = nullptr;    // BitBtn3: "Да", a new table
};

} // namespace morvane
