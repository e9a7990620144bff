/*
 * Drives the main window, its file list and the data view's grid with simulated mouse and key
 * events, and reads back what they show as strings. Grid rows count from 1 and columns from 0. A
 * click that runs a modal window's event loop returns only once that window has closed, so
 * clickIntoModal() and onModalFrom() start a timer before the click and run the test's body from
 * it. openTable() goes through selectFile() and pickFile() to clickIntoModal().
 */
#include "DataViewDriver.h"

#include "StringGrid.h"
#include "MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace morvane::test {

QStringList shownRows(StringGrid* grid)
{
    // The view holds the rows in sight: each row is scrolled into sight and
    // read from the view, and the view is scrolled back.
    QStringList out;
    const int top = grid->topRow();
    for (int r = 1; r <= grid->rowCount(); ++r) {
        grid->scrollToRow(r);
        QStringList cells;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            cells << grid->indexOfRow(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    // topRow() counts from 1 and the scroll bar from 0: a view that had row 5 on top goes back to
    // value 4.
    grid->verticalScrollBar()->setValue(top - 1);
    return out;
}

QStringList shownHeaders(StringGrid* grid)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

int shownCurrentRow(StringGrid* grid)
{
    return grid->rowOf(grid->currentIndex());
}

void clickCell(StringGrid* grid, int row, int column, Qt::KeyboardModifiers modifiers)
{
    grid->scrollToRow(row);
    // visualRect() is in viewport coordinates and follows the scroll position, so it is taken only
    // after the scroll.
    const QModelIndex index = grid->indexOfRow(row, column);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, grid->visualRect(index).center());
}

void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    if (QApplication::activeWindow() != w->window()) {
        w->window()->activateWindow();
        QApplication::setActiveWindow(w->window());
    }
    QTest::keyClick(w, key, mods);
}

void typeText(QWidget* w, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void retype(QLineEdit* edit, const QString& text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Deleting first matters for an empty `text`, which then leaves the edit empty instead of
    // untouched.
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

bool clickIntoModal(QAbstractButton* button, QWidget* dialog, const std::function<void()>& body)
{
    bool ran = false;
    // Polls from inside the dialog's own event loop; destroyed with this
    // frame, so a click that opens nothing leaves no poll behind.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != dialog)
            return;
        // Stopped so that the body runs once per click, even if the dialog were to come up again
        // before the click returns.
        poll.stop();
        body();
        ran = true;
        if (dialog->isVisible())
            closeWindow(dialog);
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return ran;
}

QStringList listedFiles(MainWindow* main)
{
    auto* files = control<QListWidget>(main, "FileListBox1");
    QStringList names;
    for (int i = 0; i < files->count(); ++i)
        names << files->item(i)->text();
    return names;
}

bool pickFile(MainWindow* main, const QString& name)
{
    auto* files = control<QListWidget>(main, "FileListBox1");
    const QList<QListWidgetItem*> found = files->findItems(name, Qt::MatchExactly);
    if (found.size() != 1)
        return false;
    files->scrollToItem(found.first());
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
    return true;
}

void click(QWidget* root, const char* name)
{
    QTest::mouseClick(control<QAbstractButton>(root, name), Qt::LeftButton);
}

bool selectFile(MainWindow* main, const QString& folder, const QString& name)
{
    main->setFolder(folder);
    QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
    return pickFile(main, name);
}

bool openTable(MainWindow* main, QWidget* dataView, const QString& folder, const QString& name,
               const std::function<void()>& body)
{
    // A missing file aborts the run, so false from here means only that the data view did not come
    // up.
    if (!selectFile(main, folder, name))
        qFatal("no file %s in the file list", qPrintable(name));
    return clickIntoModal(control<QAbstractButton>(main, "BitBtn1"), dataView, body);
}

void onModalFrom(QWidget* over, const std::function<void()>& trigger, std::function<void(QWidget*)> body)
{
    auto done = std::make_shared<bool>(false);
    // Held by a shared_ptr so that the poll can schedule itself again; it captures only a weak
    // pointer to itself, since a strong one would form a cycle that never frees it.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [done, over, body, weak = std::weak_ptr<std::function<void()>>(poll)] {
        if (*done)
            return;
        QWidget* w = QApplication::activeModalWidget();
        // `over` may itself be modal and already up, so it counts as nothing new and the poll
        // tries again 5 ms later.
        if (!w || w == over) {
            if (auto again = weak.lock())
                QTimer::singleShot(5, *again);
            return;
        }
        *done = true;
        body(w);
        if (QApplication::activeModalWidget() == w)
            closeWindow(w);
    };
    // The timer holds a copy of the poll, which may fire after this function has returned; `done`,
    // shared with it, then makes it do nothing.
    QTimer::singleShot(0, *poll);
    trigger();
    *done = true;
}

} // namespace morvane::test
