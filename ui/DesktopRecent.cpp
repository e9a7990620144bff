#include "DesktopRecent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <glib.h>

#include <memory>

namespace morvane::DesktopRecent {

namespace {

struct BookmarksFree {
    void operator()(GBookmarkFile* b) const { g_bookmark_file_free(b); }
};
struct TextFree {
    void operator()(gchar* t) const { g_free(t); }
};

} // namespace

QString listPath()
{
    // Read anew each time, as Qt reads $XDG_DATA_HOME (GLib's own answer is fixed at its first call).
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/recently-used.xbel");
}

bool add(const QString& path)
{
    const QByteArray local = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const std::unique_ptr<gchar, TextFree> uri(g_filename_to_uri(local.constData(), nullptr, nullptr));
    if (!uri)
        return false;
    const QString listFile = listPath();
    const QByteArray list = QFile::encodeName(listFile);
    const std::unique_ptr<GBookmarkFile, BookmarksFree> bookmarks(g_bookmark_file_new());
    if (QFileInfo::exists(listFile)) {
        GError* error = nullptr;
        // A list this program cannot read is another program's to mend, never ours to replace.
        if (!g_bookmark_file_load_from_file(bookmarks.get(), list.constData(), &error)) {
            g_error_free(error);
            return false;
        }
    } else if (!QDir().mkpath(QFileInfo(listFile).absolutePath())) {
        return false;
    }
    g_bookmark_file_set_mime_type(bookmarks.get(), uri.get(), "application/x-qtb");
    // Adding the program stamps the entry as used now.
    g_bookmark_file_add_application(bookmarks.get(), uri.get(), "Morvane", "morvane %f");
    GError* error = nullptr;
    // Written beside the list and renamed into place (g_file_set_contents).
    if (!g_bookmark_file_to_file(bookmarks.get(), list.constData(), &error)) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace morvane::DesktopRecent
