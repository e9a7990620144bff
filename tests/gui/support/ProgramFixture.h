#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace morvane {
class Morvane;
class MainWindow;
struct AppContext;
} // namespace morvane

namespace morvane::test {

// A program over a temporary folder with these tables: the set-up each GUI
// test runs in init() and takes down in cleanup().
//
//     void init() { QVERIFY(fx.start({"staryi.qtb"})); }
//     void cleanup() { fx.stop(); }
class ProgramFixture {
public:
    enum class Window { Shown, Hidden };

    ProgramFixture();
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // prepare(samples), then launch(window).
    bool start(const QStringList& samples = {}, Window window = Window::Shown);

    // Records message boxes instead of showing them, makes a new temporary
    // folder the current one and copies the named sample tables into it.
    // Returns false when the folder cannot be made or a sample copied.
    bool prepare(const QStringList& samples = {});
    // Starts the program in the folder and, unless told otherwise, shows its main window.
    bool launch(Window window = Window::Shown);

    // Ends any whenModal wait left (failing the test), closes any modal window
    // left, ends the program, then removes the folder.
    void stop();
    // Ends the program and starts it again over the same folder and settings.
    bool restart(Window window = Window::Shown);

    // The temporary folder as made (not resolved through links) and a file in it.
    QString path() const;
    QString filePath(const QString& name) const;
    // The run's XDG_DATA_HOME, where the desktop's list of recent files is.
    QString dataPath() const;

    Morvane& program() const;
    AppContext& context() const;
    MainWindow* main() const;

    // Copies the sample table `name` of the test data into the folder as `as`
    // (by default under its own name), over any file there.
    bool copySample(const QString& name, const QString& as = {}) const;

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<QTemporaryDir> config_; // XDG_CONFIG_HOME of the run
    std::unique_ptr<QTemporaryDir> data_;   // and its XDG_DATA_HOME (the desktop's recent files)
    std::unique_ptr<Morvane> program_;
};

} // namespace morvane::test
