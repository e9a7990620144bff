/*
 * Converts between the header's descriptor bytes and their text parts, and derives the record
 * layout from the flag and size texts. Parsing keeps blanks and judges nothing; sizes are first
 * checked when the layout is built. Reading a record number depends on the length computed there.
 */
#include "QtbFormat.h"

#include "StoreError.h"
#include "Text.h"

namespace morvane {

namespace {
std::string part(std::string_view text, std::size_t from, std::size_t count)
{
    // substr throws when it starts past the end, so a part missing from shortened text becomes
    // empty instead.
    return from >= text.size() ? std::string() : std::string(text.substr(from, count));
}
} // namespace

std::string FieldDescriptor::bytes() const
{
    return fitWidth(Marker + InUse, 4) + fitWidth(Title, qtb::TitleWidth) + fitWidth(Size, qtb::SizeWidth);
}

FieldDescriptor FieldDescriptor::parse(std::string_view raw)
{
    const auto zero = raw.find('\0');
    // A zero byte inside the title therefore leaves Size empty, even when size bytes follow it.
    if (zero != std::string_view::npos)
        raw = raw.substr(0, zero);
    FieldDescriptor d;
    d.Marker = part(raw, 0, 3);
    d.InUse = part(raw, 3, 1);
    d.Title = part(raw, 4, qtb::TitleWidth);
    d.Size = part(raw, 4 + qtb::TitleWidth, qtb::SizeWidth);
    return d;
}

RecordLayout RecordLayout::build(const std::array<std::string, qtb::MaxFields>& inUse,
                                 const std::array<std::string, qtb::MaxFields>& sizes)
{
    RecordLayout layout;
    int sum = 0;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        // The size of an unused field is never parsed, so it cannot make the build fail.
        if (inUse[k] != "1")
            continue;
        long long width = 0;
        if (!tryToInt(sizes[k], width))
            throw StoreError(StoreError::Kind::Number, "Длина поля " + std::to_string(k + 1) + " («" + trim(sizes[k]) +
                                                           "») не является целым числом.");
        if (width < 1 || width > static_cast<long long>(qtb::ScratchSize))
            throw StoreError(StoreError::Kind::Layout,
                             "Недопустимая длина поля " + std::to_string(k + 1) + ": «" + trim(sizes[k]) +
                                 "». Длина поля должна быть от 1 до 1024.");
        // Both lists grow together: fields 0 and 2 of 10 and 20 bytes give Fields {0, 2} and
        // RecordLength 10 + 20 + 15 = 45.
        layout.Fields.push_back(k);
        layout.Widths.push_back(static_cast<int>(width));
        sum += static_cast<int>(width);
    }
    // A whole record may be longer than one item: every reader and writer of
    // whole records sizes its buffer from the layout.
    if (sum != 0)
        layout.RecordLength = sum + qtb::RecordOverhead;
    return layout;
}

std::string recordNumberText(std::string_view rawRecord, int recordLength)
{
    const std::string_view text = itemView(rawRecord);
    // For length 45 the number starts at 37.
    const std::size_t from = static_cast<std::size_t>(recordLength) - qtb::NumberWidth;
    return from >= text.size() ? std::string() : trim(text.substr(from));
}

} // namespace morvane
