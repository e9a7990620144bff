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
// Lays out live records as a new table holds them, each numbered as given:
// the bytes TableWriter::add writes, made where the records are read (in
// parallel pieces) and handed on in order with TableWriter::addCoded.
class RecordCoder {
public:
    explicit RecordCoder(const RecordLayout& layout) : layout_(layout) {}
    // Appends the record `number` holding `values` to `out`.
    void append(const QtbFile::Values& values, long long number, std::string& out);

private:
    RecordLayout layout_;
    std::string coded_;
};

class TableWriter {
public:
    TableWriter(FileStream& stream, const Header& header);

    const RecordLayout& layout() const { return layout_; }
    // Appends a live record numbered one more than the last; returns its number.
    // Throws StoreError(Limit) when the number would need more than 8 digits.
    long long add(const QtbFile::Values& values);
    // Appends `count` records coded by a RecordCoder, numbered on from the
    // last; the same refusal as add when the numbers would run out.
    void addCoded(std::string_view records, long long count);
    // Writes the end: the empty-table placeholder when no record was added,
    // otherwise the end tag, and makes the file durable.
    void finish();

private:
    void flushBuffer();

    FileStream& stream_;
    RecordLayout layout_;
    RecordCoder coder_;
    std::string buffer_;
    long long count_ = 0;
};

} // namespace morvane
