#include "RemoveTable.h"

#include "FileStream.h"
#include "StoreError.h"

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
        return ::unlink(path.c_str()) == 0;
    } catch (const StoreError&) {
        return false;
    }
}

} // namespace morvane
