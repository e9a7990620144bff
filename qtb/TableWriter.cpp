#include "TableWriter.h"

#include "ValueTransposition.h"
#include "StoreError.h"
#include "Text.h"

#include <algorithm>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t FirstBufferSize = 16 << 10;
}

TableWriter::TableWriter(FileStream& stream, const Header& header) : stream_(stream)
{
    std::array<std::string, qtb::MaxFields> inUse, sizes;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        inUse[k] = header[k].InUse;
        sizes[k] = header[k].Size;
    }
    layout_ = RecordLayout::build(inUse, sizes);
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
        throw StoreError(StoreError::Kind::Limit,
                         "Номера записей таблицы «" + stream_.path() + "» исчерпаны: больше 99999999 записей.");
    ++count_;
    buffer_.append(qtb::LiveTag);
    // As QtbFile::fieldBytes lays the fields out, without a string per field.
    for (std::size_t i = 0; i < layout_.Fields.size(); ++i) {
        encodeValueInto(values[static_cast<std::size_t>(layout_.Fields[i])], coded_);
        const auto width = static_cast<std::size_t>(layout_.Widths[i]);
        buffer_.append(coded_, 0, std::min(coded_.size(), width));
        if (coded_.size() < width)
            buffer_.append(width - coded_.size(), ' ');
    }
    buffer_.append(qtb::NumberTag);
    buffer_.append(fitWidth(std::to_string(count_), qtb::NumberWidth));
    if (buffer_.size() >= BufferSize)
        flushBuffer();
    return count_;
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
