#include "RemoveTable.h"

#include "FileStream.h"
#include "Journal.h"
#include "StoreError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

bool removeTable(const std::string& path)
{
    try {
        // Opening for writing takes the table's lock; it fails while another
        // stream holds the table.
        FileStream held = FileStream::open(path, FileStream::Mode::ReadWrite);
        // The name must still lead to the file the lock is on: a file put in
        // its place meanwhile is not the one that was tested.
        if (!held.isStillAtPath())
            return false;
        // The journal of a write cut short goes with its table: left, it
        // would be taken for one of a new table of the same name. (A link
        // removed leaves the table it led to, and its journal.)
        struct stat st {};
        const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        const std::string journal = TableJournal::pathOf(path);
        if (::unlink(path.c_str()) != 0)
            return false;
        if (!link)
            ::unlink(journal.c_str());
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

} // namespace morvane
