#pragma once

#include "FileStream.h"
#include "QtbFile.h"
#include "QtbFormat.h"

#include <string>

namespace morvane {

// Writes a whole new table in one pass from its start: the header, then each
// record in order, then the end. The bytes are those that create (rule 1)
// followed by an append (rule 6) of each record would leave, written without
// reading anything back, so a table of a million records is written at the
// speed of the disk. Meant for a new file that nobody else sees yet (one made
// with FileStream::createBeside and renamed into place when finished).
class TableWriter {
public:
    TableWriter(FileStream& stream, const Header& header);

    const RecordLayout& layout() const { return layout_; }
    // Appends a live record numbered one more than the last; returns its number.
    // Throws StoreError(Limit) when the number would need more than 8 digits.
    long long add(const QtbFile::Values& values);
    // Writes the end: the empty-table placeholder when no record was added,
    // otherwise the end tag, and makes the file durable.
    void finish();

private:
    void flushBuffer();

    FileStream& stream_;
    RecordLayout layout_;
    std::string buffer_;
    std::string coded_;
    long long count_ = 0;
};

} // namespace morvane
