/*
 * Drives the program's windows for GUI tests by passing stored window pointers and the current
 * folder to shared helpers that find controls by name. start() has to succeed before a window is
 * driven, because it fills those pointers. stop() ends the program and clears them.
 */
#include "ProgramWindows.h"

#include "AppContext.h"
#include "DataViewDriver.h"
#include "DataViewWindow.h"
#include "Dialogs.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "RecordEditor.h"
#include "TableFile.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace morvane::test {

bool ProgramWindows::start(const QStringList& samples, ProgramFixture::Window window)
{
    if (!fx.start(samples, window))
        return false;
    // Read only after fx.start(), which makes the new temporary folder the current one.
    dir = QDir::currentPath();
    main = fx.main();
    view = fx.context().dataView;
    editor = fx.context().recordEditor;
    return true;
}

void ProgramWindows::stop()
{
    fx.stop();
    // The pointers are cleared so that none outlives the program just ended; the next start() sets
    // them again.
    main = nullptr;
    view = nullptr;
    editor = nullptr;
}

QLineEdit* ProgramWindows::edit(const char* name) const
{
    return control<QLineEdit>(editor, name);
}

void ProgramWindows::save() const
{
    click(editor, "BitBtn1");
}

QPushButton* ProgramWindows::button(const char* name) const
{
    return control<QPushButton>(view, name);
}

void ProgramWindows::writeTable(const QString& name, const Header& h,
                                const std::vector<std::vector<std::string>>& records, const std::set<int>& deleted) const
{
    writeFile(fx.filePath(name), tablefile::bytes(h, records, deleted));
}

bool ProgramWindows::selectFile(const QString& name) const
{
    return test::selectFile(main, dir, name);
}

bool ProgramWindows::open(const QString& name, const std::function<void()>& body) const
{
    return openTable(main, view, dir, name, body);
}

bool ProgramWindows::open(const QString& name, const std::function<void(QWidget*)>& body) const
{
    // The lambda takes no argument, so this calls the overload above, not itself.
    return open(name, [&] { body(view); });
}

void ProgramWindows::take(const QString& path) const
{
    // The answer is set before the click, ready when the file dialog asks for it.
    OpenDialog::setNextFileName(path);
    click(view, "BitBtn7");
}

bool ProgramWindows::viaYes(const std::function<void(QWidget*)>& body) const
{
    QWidget* dialog = fx.context().newTableDialog;
    return clickIntoModal(control<QPushButton>(main, "BitBtn3"), dialog, [&] { body(dialog); });
}

} // namespace morvane::test
