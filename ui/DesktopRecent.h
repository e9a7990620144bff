#pragma once

#include <QString>

namespace morvane {

// The desktop's list of recently used files (recently-used.xbel in the
// user's data folder, $XDG_DATA_HOME or ~/.local/share), kept by GLib's
// GBookmarkFile as every desktop keeps it: a table opened is added there too,
// as a ".qtb" table (application/x-qtb) that Morvane opens. A list that
// cannot be read is left as it is; nothing here stops the table opening.
namespace DesktopRecent {

// The list's file.
QString listPath();

// Adds (or moves to the top) the table at `path`; false when the list could
// not be read or written.
bool add(const QString& path);

} // namespace DesktopRecent
} // namespace morvane
