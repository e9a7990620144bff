#pragma once

#include "GuiTest.h"

#include <QStringList>

#include <functional>

class QAbstractButton;
class QLineEdit;

namespace morvane {
class StringGrid;
class MainWindow;
} // namespace morvane

namespace morvane::test {

// The data rows of a grid as its view shows them, cells joined by "|"
// (every row, each read while it is in sight).
QStringList shownRows(StringGrid* grid);
// The column titles as the view shows them.
QStringList shownHeaders(StringGrid* grid);
// The view's current data row, counted from 1 as the grid counts; 0 when none.
int shownCurrentRow(StringGrid* grid);

// A mouse click on a cell of data row `row` (counted from 1), scrolled into sight first.
void clickCell(StringGrid* grid, int row, int column = 0, Qt::KeyboardModifiers modifiers = {});

// A press of a key combination on a widget, as the user makes it.
// The window is made the active one first: a window's shortcuts work in the
// window the user types in.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Types `text` key by key, any alphabet (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* w, const QString& text);
// Selects all of an edit's text with the keyboard and types `text` over it.
void retype(QLineEdit* edit, const QString& text);

// Clicks `button`. If that shows `dialog` modally, runs `body` while it is up
// and closes the dialog afterwards unless the body did. Returns whether the
// dialog came up; a click that opens nothing leaves nothing pending.
bool clickIntoModal(QAbstractButton* button, QWidget* dialog, const std::function<void()>& body);

// Runs `trigger` and, when it opens a modal window over `over`, `body` on it;
// the window is closed afterwards unless the body did.
void onModalFrom(QWidget* over, const std::function<void()>& trigger, std::function<void(QWidget*)> body);

// The names the main window's file list shows, in its order.
QStringList listedFiles(MainWindow* main);

// Clicks the item `name` in the main window's file list, as the user picks a
// table. Returns false when the list does not hold it once.
bool pickFile(MainWindow* main, const QString& name);

// Clicks the push button `name` under `root`.
void click(QWidget* root, const char* name);

// Shows `folder` in the main window's file list, in the mode that opens
// tables, and picks `name` there. Returns false when the list does not hold it once.
bool selectFile(MainWindow* main, const QString& folder, const QString& name);

// Picks `name` in the main window's file list of `folder`, in the mode that
// opens tables, and presses "Открыть"; runs `body` in the data view. Returns
// whether the data view came up.
bool openTable(MainWindow* main, QWidget* dataView, const QString& folder, const QString& name,
               const std::function<void()>& body);

} // namespace morvane::test
