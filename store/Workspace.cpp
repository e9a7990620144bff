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

std::vector<std::string> TableSlot::titlesInUse() const
{
    std::vector<std::string> out;
    for (int k = 0; k < qtb::MaxFields; ++k)
        if (InUse[k] == "1")
            out.push_back(Titles[k]);
    return out;
}

Table& TableSlot::table()
{
    if (!File)
        throw StoreError(StoreError::Kind::FileOpen, "Файл таблицы не открыт.");
    return *File;
}

TableSlot::~TableSlot()
{
    release();
}

std::unique_ptr<TableRows> TableSlot::listing(const RecordLayout& layout)
{
    Table& t = table();
    if (!Tie)
        Tie = std::make_shared<TableTie>(t);
    return std::make_unique<TableRows>(Tie, layout);
}

void TableSlot::release()
{
    if (Tie) {
        Tie->close();
        Tie.reset();
    }
    File.reset();
}

Workspace::Workspace()
{
    // What the main window sets when it is created.
    MaxFields = qtb::MaxFields;
    MainTable.Titles[qtb::MaxFields] = std::string(qtb::RecordNumberTitle);
}

void Workspace::closeSlot(Slot s)
{
    TableSlot& t = slot(s);
    t.release();
}

Table& Workspace::openStream(Slot s, const std::string& path, Table::Access access)
{
    // The table the slot holds stays held: closing it for a moment would let
    // another running copy take it, and this copy could not open it again.
    TableSlot& t = slot(s);
    if (t.File && t.File->path() == path &&
        (access != Table::Access::ReadWrite || t.File->access() == Table::Access::ReadWrite))
        return *t.File;
    closeSlot(s);
    return hold(s, Table::open(path, access));
}

Table& Workspace::hold(Slot s, Table table)
{
    closeSlot(s);
    TableSlot& t = slot(s);
    t.release();
    t.File.emplace(std::move(table));
    return *t.File;
}

} // namespace morvane
