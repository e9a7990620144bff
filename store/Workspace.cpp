#include "Workspace.h"

#include "StoreError.h"

namespace morvane {

RecordLayout TableSlot::layout() const
{
    return RecordLayout::build(InUse, Sizes);
}

std::array<std::string, qtb::MaxFields> TableSlot::titles8() const
{
    std::array<std::string, qtb::MaxFields> out;
    for (int k = 0; k < qtb::MaxFields; ++k)
        out[k] = Titles[k];
    return out;
}

FileStream& TableSlot::stream()
{
    if (!Stream)
        throw StoreError(StoreError::Kind::FileOpen, "Файл таблицы не открыт.");
    return *Stream;
}

Workspace::Workspace()
{
    // What the main window sets when it is created.
    MainTable.StreamOpen = 0;
    LinkedTable.StreamOpen = 0;
    TitleWidth = qtb::TitleWidth;
    MaxFields = qtb::MaxFields;
    MainTable.Titles[qtb::MaxFields] = std::string(qtb::RecordNumberTitle);
    AssignCLSP();
}

void Workspace::Potok(Slot s)
{
    TableSlot& t = slot(s);
    if (t.StreamOpen == 1) {
        t.Stream.reset();
        t.StreamOpen = 0;
    }
}

FileStream& Workspace::openStream(Slot s, const std::string& path, FileStream::Mode mode)
{
    Potok(s);
    TableSlot& t = slot(s);
    t.Stream.emplace(FileStream::open(path, mode));
    t.StreamOpen = 1;
    return *t.Stream;
}

FileStream& Workspace::createStream(Slot s, const std::string& path)
{
    Potok(s);
    TableSlot& t = slot(s);
    t.Stream.emplace(FileStream::create(path));
    t.StreamOpen = 1;
    return *t.Stream;
}

void Workspace::AssignCLSP()
{
    ScratchSpaces.assign(qtb::ScratchSize, ' ');
}

} // namespace morvane
