// The settings file is read and written only while it is a regular file: a
// named pipe, a device or a folder under its name (directly or through a
// link) is never opened, never replaced and said on standard error; the
// program starts without waiting on it; a link to a regular file stays a
// link to the file that gets the settings.
#include "GuiTest.h"
#include "MainWindow.h"
#include "ProgramFixture.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace morvane;
using namespace morvane::test;

namespace {

QByteArray bytesOf(const QString& path)
{
    return QFile::encodeName(path);
}

mode_t typeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(bytesOf(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// What the process writes on standard error while `run` runs.
QByteArray standardErrorOf(const std::function<void()>& run)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stderr"));
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(bytesOf(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// While it lives, lets go of anybody who opens the named pipe to read it
// (by opening it to write and closing it), so that a reader waiting there
// fails the test instead of hanging it; says whether one came.
class PipeWatch {
public:
    explicit PipeWatch(const QString& fifo) : fifo_(bytesOf(fifo))
    {
        thread_ = std::thread([this] {
            while (!done_) {
                const int fd = ::open(fifo_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    readerCame_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeWatch()
    {
        done_ = true;
        thread_.join();
    }
    bool readerCame() const { return readerCame_; }

private:
    QByteArray fifo_;
    std::atomic<bool> done_{false};
    std::atomic<bool> readerCame_{false};
    std::thread thread_;
};

QString expectedMessage(const QString& path)
{
    return QStringLiteral("morvane: файл настроек «%1» — не обычный файл: он не читается и не записывается, "
                          "настройки этого запуска не сохранятся.\n")
        .arg(path);
}

} // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    QString file_;

private slots:
    void init()
    {
        Settings::flush();
        QDir(config_.path()).removeRecursively();
        QDir().mkpath(config_.path() + QStringLiteral("/morvane"));
        qputenv("XDG_CONFIG_HOME", bytesOf(config_.path()));
        file_ = config_.path() + QStringLiteral("/morvane/morvane.conf");
    }
    void cleanup() { Settings::flush(); }

    // What is no regular file under the settings file's name, directly or
    // through a link: the run keeps its settings in memory, what has the name
    // stays as it was, and standard error says why.
    void whatIsNoRegularFileIsNeitherReadNorReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a named pipe") << "link-fifo";
        QTest::newRow("link to a character device") << "link-device";
        QTest::newRow("folder") << "folder";
    }
    void whatIsNoRegularFileIsNeitherReadNorReplaced()
    {
        QFETCH(QString, kind);
        const QString thing = kind.startsWith(QStringLiteral("link-")) ? config_.path() + QStringLiteral("/thing") : file_;
        mode_t type = 0;
        if (kind.endsWith(QStringLiteral("fifo"))) {
            QCOMPARE(::mkfifo(bytesOf(thing).constData(), 0600), 0);
            type = S_IFIFO;
        } else if (kind == QStringLiteral("link-device")) {
            if (::mknod(bytesOf(thing).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("this process may not make a device");
            type = S_IFCHR;
        } else {
            QVERIFY(QDir().mkdir(thing));
            type = S_IFDIR;
        }
        if (thing != file_)
            QVERIFY(QFile::link(thing, file_));

        std::unique_ptr<PipeWatch> watch;
        if (type == S_IFIFO)
            watch = std::make_unique<PipeWatch>(thing);
        const QByteArray said = standardErrorOf([&] {
            QCOMPARE(Settings::lastFolder(), QString());
            Settings::setLastFolder(QStringLiteral("/somewhere"));
            Settings::addRecentTable(QStringLiteral("/somewhere/t.qtb"));
            QCoreApplication::processEvents();
            QCOMPARE(Settings::lastFolder(), QStringLiteral("/somewhere"));
            QCOMPARE(Settings::recentTables(), QStringList{QStringLiteral("/somewhere/t.qtb")});
            Settings::flush();
        });
        if (watch)
            QVERIFY(!watch->readerCame());
        QCOMPARE(QString::fromUtf8(said), expectedMessage(file_));
        QCOMPARE(typeOf(thing), type);
        QCOMPARE(typeOf(file_), thing == file_ ? type : S_IFLNK);
        // Nothing was left beside it either.
        QCOMPARE(QDir(config_.path() + QStringLiteral("/morvane"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                 QStringList{QStringLiteral("morvane.conf")});
    }

    // A settings file that becomes a named pipe while the program runs: what
    // is set from then on is kept for the run and nothing is written there.
    void aFileReplacedByAPipeWhileRunningIsLeftAlone()
    {
        Settings::setLastFolder(QStringLiteral("/first"));
        QCoreApplication::processEvents();
        QVERIFY(QFile::remove(file_));
        QCOMPARE(::mkfifo(bytesOf(file_).constData(), 0600), 0);
        PipeWatch watch(file_);
        const QByteArray said = standardErrorOf([&] {
            Settings::setLastFolder(QStringLiteral("/second"));
            QCOMPARE(Settings::lastFolder(), QStringLiteral("/second"));
            QCoreApplication::processEvents();
            Settings::flush();
        });
        QVERIFY(!watch.readerCame());
        QCOMPARE(QString::fromUtf8(said), expectedMessage(file_));
        QCOMPARE(typeOf(file_), S_IFIFO);
    }

    // A link to a regular file: the file gets the settings, the link stays.
    void aLinkToARegularFileIsWrittenThrough()
    {
        const QString target = config_.path() + QStringLiteral("/elsewhere.conf");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.close();
        QVERIFY(QFile::link(target, file_));
        const QByteArray said = standardErrorOf([&] {
            Settings::setLastFolder(QStringLiteral("/kept"));
            Settings::flush();
        });
        QCOMPARE(said, QByteArray());
        QCOMPARE(typeOf(file_), S_IFLNK);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("lastFolder=/kept"));
        QCOMPARE(Settings::lastFolder(), QStringLiteral("/kept"));
    }

    // The program starts, shows its main window and ends with a named pipe
    // as its settings file, never opening it.
    void theProgramStartsWithAPipeAsItsSettingsFile()
    {
        ProgramFixture fx;
        QVERIFY(fx.prepare());
        const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/morvane/morvane.conf");
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QCOMPARE(::mkfifo(bytesOf(file).constData(), 0600), 0);
        PipeWatch watch(file);
        const QByteArray said = standardErrorOf([&] {
            QVERIFY(fx.launch());
            QVERIFY(fx.main()->isVisible());
            QCoreApplication::processEvents();
            // Ended (its settings let go) and started again.
            QVERIFY(fx.restart());
            QCoreApplication::processEvents();
        });
        QVERIFY(!watch.readerCame());
        QVERIFY(QString::fromUtf8(said).contains(expectedMessage(file)));
        QCOMPARE(typeOf(file), S_IFIFO);
        fx.stop();
    }
};

MORVANE_GUI_TEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
