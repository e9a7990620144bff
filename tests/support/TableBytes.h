#pragma once

#include "Table.h"

#include <string>

// Every byte of an open table as its stream reads them: through a rollback
// journal beside it, the bytes as the journal says they were.
inline std::string tableBytes(morvane::Table& t)
{
    std::string bytes(static_cast<std::size_t>(t.stream().size()), '\0');
    bytes.resize(t.stream().readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// The bytes of the table at `path` as an opening with `access` reads them.
inline std::string bytesAsOpened(const std::string& path,
                                 morvane::Table::Access access = morvane::Table::Access::Read)
{
    morvane::Table t = morvane::Table::open(path, access);
    return tableBytes(t);
}
