#pragma once

#include "DataViewData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace morvane::fuzz {

// A scratch folder of this fuzzing process, holding the file under test.
inline const std::string& scratchDir()
{
    static const std::string dir = [] {
        std::string pattern = "/tmp/morvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return dir;
}

inline std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// A Workspace, the data view's content and the table operations, with messages dropped.
struct Session {
    Workspace ws;
    DataViewData view;
    TableOperations ops{ws, view, [](const std::string&) {}};
};

} // namespace morvane::fuzz
