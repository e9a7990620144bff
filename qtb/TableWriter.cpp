/*
 * Builds a new table front to back in a memory buffer that is handed to the stream in large
 * pieces. The constructor only buffers the header; add codes records behind it, addCoded passes on
 * records coded elsewhere, and one running count numbers both. finish has to come last, since the
 * end of the table and whatever is still buffered reach the stream only there.
 */
#include "TableWriter.h"

#include "ValueTransposition.h"
#include "StoreError.h"
#include "Text.h"

#include <algorithm>
#include <charconv>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t FirstBufferSize = 16 << 10;
}

void RecordCoder::append(const QtbFile::Values& values, long long number, std::string& out)
{
    out.append(qtb::LiveTag);
    // As QtbFile::fieldBytes lays the fields out, without a string per field.
    for (std::size_t i = 0; i < layout_.Fields.size(); ++i) {
        encodeValueInto(values[static_cast<std::size_t>(layout_.Fields[i])], coded_);
        const auto width = static_cast<std::size_t>(layout_.Widths[i]);
        // Padding or cutting the encoded bytes gives every record the same length: "abcde" is
        // encoded as "acebd", and a width of 6 adds one blank.
        out.append(coded_, 0, std::min(coded_.size(), width));
        if (coded_.size() < width)
            out.append(width - coded_.size(), ' ');
    }
    out.append(qtb::NumberTag);
    char digits[qtb::NumberWidth + 1];
    // to_chars writes no terminating zero, so the text is taken by its length.
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(fitWidth(std::string_view(digits, static_cast<std::size_t>(end - digits)), qtb::NumberWidth));
}

namespace {
RecordLayout layoutOf(const Header& header)
{
    std::array<std::string, qtb::MaxFields> inUse, sizes;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        inUse[k] = header[k].InUse;
        sizes[k] = header[k].Size;
    }
    return RecordLayout::build(inUse, sizes);
}

[[noreturn]] void numbersRunOut(const std::string& path)
{
    throw StoreError(StoreError::Kind::Limit,
                     "Номера записей таблицы «" + path + "» исчерпаны: больше 99999999 записей.");
}
} // namespace

// coder_ copies layout_, so layout_ must stay declared before it. The stream is held by reference
// and must outlive the writer.
TableWriter::TableWriter(FileStream& stream, const Header& header)
    : stream_(stream), layout_(layoutOf(header)), coder_(layout_)
{
    // The buffer grows to BufferSize only for a table that fills it: a
    // small table takes a small one (a megabyte mapped and unmapped for every
    // small import made the import's fuzz target crawl).
    buffer_.reserve(FirstBufferSize);
    buffer_.append(qtb::FileTag);
    for (const FieldDescriptor& d : header)
        buffer_.append(d.bytes());
}

long long TableWriter::add(const QtbFile::Values& values)
{
    if (count_ >= qtb::MaxRecordNumber)
        numbersRunOut(stream_.path());
    coder_.append(values, ++count_, buffer_);
    // Tested after the append, so a record is never split between two writes.
    if (buffer_.size() >= BufferSize)
        flushBuffer();
    return count_;
}

void TableWriter::addCoded(std::string_view records, long long count)
{
    // Subtracting from the limit cannot overflow, as count_ + count could; a refusal leaves the
    // count and buffer untouched.
    if (count > qtb::MaxRecordNumber - count_)
        numbersRunOut(stream_.path());
    count_ += count;
    // These records bypass the buffer, so the header and earlier records waiting there must go out
    // first.
    if (!buffer_.empty())
        flushBuffer();
    stream_.write(records);
}

void TableWriter::finish()
{
    buffer_.append(count_ == 0 ? qtb::Placeholder : qtb::EndTag);
    flushBuffer();
    stream_.flush();
}

void TableWriter::flushBuffer()
{
    stream_.write(buffer_);
    buffer_.clear();
}

} // namespace morvane
