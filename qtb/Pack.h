#pragma once

#include <string>

namespace morvane {

// What a pack did.
struct PackResult {
    long long kept = 0;    // live records, now numbered 1..kept
    long long removed = 0; // deleted records removed for good
    std::string backup;    // where the earlier file is kept; empty when nothing changed
};

// The name the earlier file of a pack is kept under: NAME.qtb.bak (shorter
// for a name too long for it, see backupName).
std::string packBackupPath(const std::string& path);

// Removes the deleted records of the table at `path` for good and numbers the
// live ones 1..n again, in their order, each at its computed place. Only a
// sound table is packed (StoreError(Damaged) otherwise; the tail an append cut
// short left behind the end is no damage and is left out), and a table
// without deleted records is left as it is. The table is held throughout. A
// true copy of the earlier file is kept as NAME.qtb.bak (replacing an earlier
// backup), then the packed table, written beside, takes the table's name once
// whole: stopped at any point, the table is as before or as after. A table
// reached through a symbolic link is packed where the link points (the
// backup beside it) and the link stays. Throws StoreError.
PackResult pack(const std::string& path);

} // namespace morvane
