#pragma once

#include "ProgramFixture.h"
#include "QtbFormat.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QWidget;

namespace morvane {
class DataViewWindow;
class MainWindow;
class RecordEditor;
} // namespace morvane

namespace morvane::test {

// The program over a ProgramFixture with the windows most GUI tests drive at
// hand, and what those tests do with them. A test class takes it beside QObject:
//
//     class XTest : public QObject, ProgramWindows {
//         Q_OBJECT
//     private slots:
//         void init() { QVERIFY(start()); }
//         void cleanup() { stop(); }
//         ...
//     };
class ProgramWindows {
protected:
    // fx.start(samples, window), then the members below are set.
    bool start(const QStringList& samples = {}, ProgramFixture::Window window = ProgramFixture::Window::Shown);
    void stop();

    // A line edit of the record editor, "MaskEdit1" .. "MaskEdit8".
    QLineEdit* edit(const char* name) const;
    // "Сохранить" in the record editor.
    void save() const;
    // A push button of the data view.
    QPushButton* button(const char* name) const;

    // Writes the table file `name` into the folder (tablefile::bytes).
    void writeTable(const QString& name, const Header& h, const std::vector<std::vector<std::string>>& records,
                    const std::set<int>& deleted = {}) const;
    // Picks `name` in the main window's file list of the folder, in the mode that opens tables.
    bool selectFile(const QString& name) const;
    // Opens the table `name` through the main window and runs `body` in the
    // data view (given as the argument in the second form). Returns whether
    // the data view came up.
    bool open(const QString& name, const std::function<void()>& body) const;
    bool open(const QString& name, const std::function<void(QWidget*)>& body) const;
    // "Взять" in the data view, `path` chosen in the file dialog (none: the dialog cancelled).
    void take(const QString& path) const;
    // Presses "Да" on the main window and runs `body` in the structure dialog
    // it opens, closed afterwards unless the body did. Returns whether it came up.
    bool viaYes(const std::function<void(QWidget*)>& body) const;

    ProgramFixture fx;
    QString dir; // the folder, as the program names it (the current folder, links resolved)
    MainWindow* main = nullptr;
    DataViewWindow* view = nullptr;
    RecordEditor* editor = nullptr;
};

} // namespace morvane::test
