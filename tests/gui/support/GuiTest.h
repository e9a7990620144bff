#pragma once

#include "Dialogs.h"
#include "Morvane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <source_location>
#include <string>

namespace morvane::test {

// The control named `name` under `root`; fails the test when there is none.
template <typename T>
T* control(QObject* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Runs `body` once the next modal window is up (use before the click that opens it),
// then closes that window unless the body already did. When no modal window
// comes up within `wait`, the wait ends and fails the test that asked, at the
// line that asked; a wait still pending at the test's cleanup
// (endModalWaits(), which ProgramFixture::stop() calls) ends and fails the
// same way, so no body ever runs in a later test.
inline constexpr std::chrono::milliseconds modalWait{5000};
void whenModal(std::function<void(QWidget*)> body, std::chrono::milliseconds wait = modalWait,
               std::source_location where = std::source_location::current());

// Ends every whenModal wait still pending, failing the current test for each
// it asked for (one of an earlier test only warns); returns how many there
// were. For a test's cleanup().
int endModalWaits();

// Closes whatever modal window is left.
void closeModals();

// Closes a window a test is done with, without the question a window with
// typed work asks on Esc or its close box: a dialog is ended as rejected.
void closeWindow(QWidget* w);

// Reads and writes a whole file as bytes.
std::string readFile(const QString& path);
void writeFile(const QString& path, const std::string& bytes);

// The member `member` of the zip archive `archive` as UTF-8 text (unzip -p); empty when unreadable.
QString unzipped(const QString& archive, const QString& member);

// Windows-1251 bytes of a UTF-8 text.
std::string cp(const char* utf8);

} // namespace morvane::test

namespace morvane::test {
// Runs a QTest class offscreen (unless a platform is set) with native
// dialogs off and all message boxes recorded instead of shown.
template <class TestClass>
int runGuiTest(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // What the program remembers goes to a folder of the run, never the user's.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    morvane::MessageBox::setTestMode(true);
    TestClass tc;
    return QTest::qExec(&tc, argc, argv);
}
} // namespace morvane::test

#define MORVANE_GUI_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char** argv) { return morvane::test::runGuiTest<TestClass>(argc, argv); }

// The same under Russian regional settings (a decimal comma, so the list
// separator is ";") as the system's locale, which the program reads once at
// its start, before the application exists.
#define MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(TestClass)                                                 \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        qputenv("LC_ALL", "ru_RU.UTF-8");                                                                  \
        return morvane::test::runGuiTest<TestClass>(argc, argv);                                           \
    }
