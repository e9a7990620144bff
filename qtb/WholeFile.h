#pragma once

#include "FileStream.h"

#include <functional>
#include <optional>
#include <string>

namespace morvane {

// How a whole new file takes its name.
enum class Taking {
    // Only a name no file has: looked at first, so that a taken name is
    // refused before the work, and taken in one step at the end, so that a
    // file made under that name meanwhile (by another program) is never
    // replaced. A new table, an import, a conversion, a repair.
    NewName,
    // Replaces an earlier file of that name, unless another stream holds it
    // or the user may not write it; only a regular file is replaced, and
    // anything else at the name (a folder, a named pipe, a device, a socket)
    // is refused by name. A symbolic link is written through to the file it
    // points at and stays. A conversion the user agreed to, a pack, a repair
    // over an earlier table.
    Replace,
    // An output of the program (an export): replaces like Replace, but never
    // a QTB table (known by its first bytes, whatever its name), and a named
    // pipe, a character device or one of the process's own descriptors
    // (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written straight, with no
    // part file and nothing renamed. A folder, a block device or a socket is
    // refused by name.
    Output,
};

// Writes a whole new file under `name` (a new table, a conversion, a packed
// or repaired table, an export): `write` fills a part file beside it, which
// is made durable and then takes the name in one step. A failure or a stop
// at any point leaves no half-written file under that name and any earlier
// file of that name as it was. An earlier file's permissions carry over.
// Returns the new file, still held. Throws StoreError, naming `name` rather
// than the part file. `callerHolds`: the caller itself holds the file it
// replaces (a packed table), whose lock already keeps every other stream out.
FileStream writeWholeFile(const std::string& name, const std::function<void(FileStream&)>& write, Taking taking,
                          bool callerHolds = false);

// The same for a write that can be cancelled: when `write` returns false,
// nothing is renamed, the part file is removed and the result is false.
bool writeWholeFileUnlessCancelled(const std::string& name, const std::function<bool(FileStream&)>& write,
                                   Taking taking = Taking::Output);

// For a writer that fills a file by its name (a library that opens, seeks
// and reads back the file itself): calls `write` with `out` when it is a file
// of its own (a part file), or, when `out` is written straight (a pipe, a
// device), with a scratch file in the temporary folder ($TMPDIR, else /tmp)
// whose bytes then go to `out`; the scratch file is removed in every case.
// Returns what `write` returned (false: cancelled, nothing sent).
bool writeThroughNamedFile(FileStream& out, const std::function<bool(FileStream&)>& write);

// The name a copy of the file `path` is kept under: `path` + ".bak", or, when
// that name would be longer than a file name may be (255 bytes), the name cut
// short (on a character boundary of a UTF-8 name) with a digest of the whole
// name before ".bak", so that two long names never share a backup.
std::string backupName(const std::string& path);

// The file a name leads to: symbolic links followed to the file they point at.
std::string resolveLinks(std::string path);
// The one of the process's own descriptors that `path` leads to
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a link to one of them), found
// by the folder the links pass through; -1 for any other name.
int ownDescriptor(std::string path);
// Where the symbolic link `path` points (a relative target taken from the
// link's folder), or nothing when `path` is no link.
std::optional<std::string> linkTarget(const std::string& path);

// Keeps a true copy of the bytes of `held`, a file the caller holds so that
// nobody changes it meanwhile, under the name `backup`: written whole beside
// and then replacing an earlier file of that name. The name itself is
// replaced, never the file a link there points at, and an earlier backup that
// is a second name of `held` (a hard link) is replaced like any other.
// Throws StoreError.
void keepCopy(FileStream& held, const std::string& backup);

// A whole new file to replace `held`, a file the caller holds, keeping the
// earlier file itself as a backup, so that nothing is copied. It is written
// into a part file beside (write), which is removed on any failure and when
// the replacement is dropped or destroyed unfinished; keepEarlierAs then
// makes it durable, swaps the names of the two in one step, and moves the
// earlier file on from the part name to the backup's. Stopped at any point,
// the name leads to the earlier file or to the new one, and the backup's
// name to the earlier backup (or none) or to the earlier file, never to a
// second name of the live one. Where the file system cannot swap names, a
// true copy is kept as the backup (keepCopy) before the new file takes the
// name. Throws StoreError, naming the file by its name.
class Replacement {
public:
    explicit Replacement(FileStream& held);
    Replacement(Replacement&&) noexcept = default;
    Replacement& operator=(Replacement&&) noexcept = default;
    ~Replacement();

    // Runs `fill` on the part file; a failure removes it.
    void write(const std::function<void(FileStream&)>& fill);
    // Finishes the replacement: afterwards `held` holds the backup (its
    // path() says so), and the new file, held, is returned.
    FileStream keepEarlierAs(const std::string& backup);
    // Removes the part file: nothing is replaced.
    void drop();

private:
    FileStream* held_;
    std::string name_;
    std::string partName_;
    std::optional<FileStream> part_;
};

} // namespace morvane
