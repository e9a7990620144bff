#include "SixToEight.h"

#include "QtbFile.h"
#include "QtbFormat.h"
#include "StoreError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace morvane::SixToEight {

namespace {
// "Заголовок " in Windows-1251: the default title of an unused field.
constexpr std::string_view DefaultTitle = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA ";

std::string addedDescriptors()
{
    std::string out;
    for (const char* n : {"7", "8"}) {
        const FieldDescriptor d{std::string(qtb::OrdinaryMarker), "0", std::string(DefaultTitle) + n, "20"};
        out += d.bytes();
    }
    return out;
}
} // namespace

std::string newName(std::string_view fileName)
{
    const std::size_t at = fileName.find("qtb");
    std::size_t keep = 0;
    if (at != std::string_view::npos && at > 0) {
        // Step back over one whole character: its UTF-8 continuation bytes and its lead byte.
        keep = at - 1;
        while (keep > 0 && (static_cast<unsigned char>(fileName[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return std::string(fileName.substr(0, keep)) + "8.qtb";
}

bool isSixFieldTable(FileStream& source)
{
    if (!QtbFile::headerIsQtb(source) || source.size() < SmallestSixFieldTable)
        return false;
    return QtbFile::readItemAt(source, qtb::OldRecordAreaStart, 3) != qtb::OrdinaryMarker;
}

void convert(FileStream& source, FileStream& target)
{
    std::vector<char> piece(PieceSize);
    const auto header = static_cast<std::size_t>(qtb::OldRecordAreaStart);
    // A source cut short in its header reads as blanks, like every item.
    std::fill_n(piece.begin(), header, ' ');
    source.seek(0);
    source.read(piece.data(), header);
    target.seek(0);
    target.write(std::string_view(piece.data(), header));
    target.write(addedDescriptors());

    const std::int64_t size = source.size();
    source.seek(qtb::OldRecordAreaStart);
    while (source.position() < size) {
        const std::size_t got = source.read(piece.data(), piece.size());
        if (got == 0)
            break;
        target.write(std::string_view(piece.data(), got));
    }
}

void convertInto(Workspace& ws, const std::string& targetPath)
{
    ws.Potok2();
    auto refuseHeld = [&] {
        if (FileStream::isHeld(targetPath))
            throw StoreError(StoreError::Kind::FileCreate, "Не удалось создать файл «" + targetPath +
                                                               "»: " + systemReason(EWOULDBLOCK) + ".");
    };
    // A table that another stream holds open is never replaced.
    refuseHeld();
    // The new table is written under a name of its own beside the target and
    // takes the target's name only once it is whole and on disk: a full disk
    // leaves no half-written table behind and costs no earlier table of that name.
    FileStream part = FileStream::createBeside(targetPath);
    try {
        convert(ws.MainTable.stream(), part);
        part.flush();
        refuseHeld();
        part.renameTo(targetPath);
    } catch (const StoreError& e) {
        std::remove(part.path().c_str());
        // The user knows the new table by its own name, not by the part's.
        std::string message = e.what();
        for (std::size_t at; (at = message.find(part.path())) != std::string::npos;)
            message.replace(at, part.path().size(), targetPath);
        throw StoreError(e.kind(), message);
    }
    ws.LinkedTable.Stream.emplace(std::move(part));
    ws.LinkedTable.StreamOpen = 1;
}

} // namespace morvane::SixToEight
