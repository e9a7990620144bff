/*
 * Runs the program under test in temporary folders. prepare() makes the folders, points the
 * environment at them and copies the samples; launch() then builds the program, and stop() ends it
 * before removing the working folder. path() and filePath() need a prepare() before them, and
 * program(), context() and main() a launch(), as they dereference without a check.
 */
#include "ProgramFixture.h"

#include "Dialogs.h"
#include "GuiTest.h"
#include "Morvane.h"
#include "MainWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>

namespace morvane::test {

ProgramFixture::ProgramFixture() = default;

ProgramFixture::~ProgramFixture()
{
    stop();
}

bool ProgramFixture::start(const QStringList& samples, Window window)
{
    return prepare(samples) && launch(window);
}

bool ProgramFixture::prepare(const QStringList& samples)
{
    MessageBox::setTestMode(true);
    tmp_ = std::make_unique<QTemporaryDir>();
    if (!tmp_->isValid() || !QDir::setCurrent(tmp_->path()))
        return false;
    // Each run remembers its settings in a folder of its own, never the user's.
    config_ = std::make_unique<QTemporaryDir>();
    if (!config_->isValid())
        return false;
    // Has to precede launch(), so that the program is built with the environment already pointing
    // here.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path()));
    data_ = std::make_unique<QTemporaryDir>();
    if (!data_->isValid())
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_->path()));
    for (const QString& name : samples)
        if (!copySample(name))
            return false;
    return true;
}

bool ProgramFixture::launch(Window window)
{
    // False without a prepare(), and again after stop(), which drops the folder.
    if (!tmp_)
        return false;
    program_ = std::make_unique<Morvane>();
    if (window == Window::Shown)
        program_->mainWindow()->show();
    return true;
}

void ProgramFixture::stop()
{
    endModalWaits();
    closeModals();
    program_.reset();
    // Tests make files whose names are no UTF-8, which QTemporaryDir cannot
    // name to delete them; the folder is removed by its bytes instead.
    if (tmp_) {
        // A folder that cannot be removed does not fail the test: with an error code, remove_all()
        // reports the failure there instead of throwing it.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(tmp_->path()).toStdString()), ignored);
    }
    tmp_.reset();
    config_.reset();
}

bool ProgramFixture::restart(Window window)
{
    closeModals();
    // Emptied first, because the assignment in launch() would otherwise build the new program
    // while the old one is still alive. The folders stay, so files and settings carry over, but
    // pointers taken from main() before are stale.
    program_.reset();
    return launch(window);
}

QString ProgramFixture::path() const
{
    return tmp_->path();
}

QString ProgramFixture::dataPath() const
{
    return data_ ? data_->path() : QString();
}

QString ProgramFixture::filePath(const QString& name) const
{
    return tmp_->filePath(name);
}

Morvane& ProgramFixture::program() const
{
    return *program_;
}

AppContext& ProgramFixture::context() const
{
    return program_->context();
}

MainWindow* ProgramFixture::main() const
{
    return program_->mainWindow();
}

bool ProgramFixture::copySample(const QString& name, const QString& as) const
{
    QFile from(QStringLiteral(MORVANE_TEST_DATA "/") + name);
    if (!from.open(QIODevice::ReadOnly))
        return false;
    QFile to(filePath(as.isEmpty() ? name : as));
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = from.readAll();
    // A short write counts as a failure too.
    return to.write(bytes) == bytes.size();
}

} // namespace morvane::test
