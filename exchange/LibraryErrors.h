#pragma once

#include <string>

struct sqlite3;

namespace morvane {

// The words of the libraries the exports write with, made the program's own:
// a failure becomes a Russian reason for a message that names the file the
// user chose, never a file of the library's or a part file.

// Why the last SQLite call on `db` failed: the system's reason where SQLite
// met one (a full disk, a file too large, no access), else SQLite's kind of
// error. Called right after the failed call (errno is read). `db` may be
// null (SQLite could not even start).
std::string sqliteReason(sqlite3* db);

// Why libxlsxwriter failed with `error` (an lxw_error), `systemError` being
// errno right after it: the system's reason where there is one.
std::string xlsxReason(int error, int systemError);
// Whether errno says a write failed for want of room or by the device (a
// full disk, a file too large, an input/output error). libxlsxwriter does
// not look at its writes into its temporary files; this is how they show.
bool writeFailed(int systemError);

// While one lives, what is written on standard error goes aside instead;
// when the last one ends, the lines libxlsxwriter prints there ("[ERROR]…",
// "[WARNING]…", which name its own files) are dropped and everything else
// is written on standard error as it came. libxlsxwriter has no other way
// to keep its messages to itself.
class XlsxMessagesHeld {
public:
    XlsxMessagesHeld();
    ~XlsxMessagesHeld();
    XlsxMessagesHeld(const XlsxMessagesHeld&) = delete;
    XlsxMessagesHeld& operator=(const XlsxMessagesHeld&) = delete;
};

} // namespace morvane
