#include "Settings.h"

#include "Anchors.h"

#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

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
std::unique_ptr<QSettings>& cached()
{
    static std::unique_ptr<QSettings> settings;
    return settings;
}

// A value written only when it changes: every write of the file costs a
// flush to the disk.
void put(const QString& key, const QVariant& value)
{
    QSettings& s = open();
    if (s.value(key) != value)
        s.setValue(key, value);
}
} // namespace

QSettings& open()
{
    // One file for the run, written in batches as the event loop idles; a
    // changed configuration folder (a test's own) gets a file of its own.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/morvane/morvane.conf");
    std::unique_ptr<QSettings>& s = cached();
    if (!s || s->fileName() != path)
        s = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return *s;
}

void flush()
{
    cached().reset();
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
