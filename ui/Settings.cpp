#include "Settings.h"

#include "Anchors.h"
#include "DesktopRecent.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <sys/stat.h>

namespace morvane::Settings {

namespace {
void put(const QString& key, const QVariant& value);

// Restores the window's geometry before its first showing and keeps it at each hiding.
class GeometryKeeper : public QObject {
public:
    explicit GeometryKeeper(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        const QString key = QStringLiteral("windows/") + window_->objectName();
        if (event->type() == QEvent::Show) {
            if (!restored_) {
                restored_ = true;
                const QByteArray saved = open().value(key).toByteArray();
                if (!saved.isEmpty())
                    window_->restoreGeometry(saved);
            }
            // A place remembered on another screen (larger, or scaled less)
            // is brought within this one; so is a window whose frame was not
            // known before it was shown.
            fitWithinScreen(window_);
        } else if (event->type() == QEvent::Hide) {
            put(key, window_->saveGeometry());
        }
        return false;
    }

private:
    QWidget* window_;
    bool restored_ = false;
};

QString widthsKey(const QString& path)
{
    // A path holds slashes, which a settings key takes as groups.
    return QStringLiteral("columns/") + QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}
} // namespace

namespace {
// The settings of the run: the file they are meant for, and, when that is no
// regular file (a named pipe, a device, a folder, also through a link), a
// file of their own in a temporary folder, so the run keeps them without
// ever reading or writing what has the name.
struct Kept {
    QString path;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QTemporaryDir> aside;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// Whether the settings file may be read and replaced: a regular file (links
// followed) or none yet. stat never waits, even on a named pipe.
bool usable(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return true; // none yet; a file that cannot be reached is QSettings' own error
    return S_ISREG(st.st_mode);
}

void tellIgnored(const QString& path)
{
    std::fprintf(stderr,
                 "morvane: файл настроек «%s» — не обычный файл: он не читается и не записывается, "
                 "настройки этого запуска не сохранятся.\n",
                 QFile::encodeName(path).constData());
}

// From now on the run keeps its settings aside, with the values `from` holds.
void keepAside(Kept& k, const QSettings* from)
{
    auto dir = std::make_unique<QTemporaryDir>();
    auto settings = std::make_unique<QSettings>(dir->filePath(QStringLiteral("morvane.conf")), QSettings::IniFormat);
    if (from)
        for (const QString& key : from->allKeys())
            settings->setValue(key, from->value(key));
    k.settings = std::move(settings);
    k.aside = std::move(dir);
}

// Settings whose file became something else while the program ran: their
// pending writes would go there (and their next read would wait on a pipe),
// so the update they asked for is dropped and the object is never destroyed,
// since its destructor writes.
void abandon(std::unique_ptr<QSettings> settings)
{
    QCoreApplication::removePostedEvents(settings.get(), QEvent::UpdateRequest);
    (void)settings.release();
}

// When the settings file is no longer one that may be written, the run's
// settings move aside before anything is written there.
void keepAsideIfChanged(Kept& k)
{
    if (k.settings && !k.aside && !usable(k.path)) {
        tellIgnored(k.path);
        std::unique_ptr<QSettings> old = std::move(k.settings);
        keepAside(k, old.get());
        abandon(std::move(old));
    }
}

// Lets the settings go: written where their file may be written, else dropped.
void letGo(Kept& k)
{
    keepAsideIfChanged(k);
    k.settings.reset();
    k.aside.reset();
    k.path.clear();
}

// A value written only when it changes: every write of the file costs a
// flush to the disk.
void put(const QString& key, const QVariant& value)
{
    if (open().value(key) == value)
        return;
    Kept& k = kept();
    keepAsideIfChanged(k);
    k.settings->setValue(key, value);
}
} // namespace

QSettings& open()
{
    // One file for the run, written in batches as the event loop idles; a
    // changed configuration folder (a test's own) gets a file of its own.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/morvane/morvane.conf");
    Kept& k = kept();
    if (!k.settings || k.path != path) {
        letGo(k);
        k.path = path;
        // Looked at before QSettings opens it: a named pipe there would make
        // the start wait for ever, a link to a device would be replaced.
        if (usable(path)) {
            k.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        } else {
            tellIgnored(path);
            keepAside(k, nullptr);
        }
    }
    return *k.settings;
}

void flush()
{
    letGo(kept());
}

QString lastFolder()
{
    return open().value(QStringLiteral("main/lastFolder")).toString();
}

void setLastFolder(const QString& folder)
{
    put(QStringLiteral("main/lastFolder"), folder);
}

void rememberGeometry(QWidget* window)
{
    new GeometryKeeper(window);
}

QList<int> columnWidths(const QString& path)
{
    QList<int> out;
    for (const QVariant& v : open().value(widthsKey(path)).toList())
        out << v.toInt();
    return out;
}

void setColumnWidths(const QString& path, const QList<int>& widths)
{
    QVariantList list;
    for (int w : widths)
        list << w;
    put(widthsKey(path), list);
}

QStringList recentTables()
{
    return open().value(QStringLiteral("main/recent")).toStringList();
}

void addRecentTable(const QString& path)
{
    // The desktop's list too, which file dialogs and launchers show.
    DesktopRecent::add(path);
    QStringList list = recentTables();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > RecentCount)
        list.removeLast();
    put(QStringLiteral("main/recent"), list);
}

void removeRecentTable(const QString& path)
{
    QStringList list = recentTables();
    list.removeAll(path);
    put(QStringLiteral("main/recent"), list);
}

} // namespace morvane::Settings
