#pragma once

#include "ConfinedWrite.h"
#include "DataViewData.h"
#include "QtbFormat.h"
#include "TableOperations.h"
#include "Text.h"
#include "Workspace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace morvane::fuzz {

// A scratch folder of this fuzzing process, holding the file under test; in
// memory where the machine offers it, since every write is synced to disk.
inline const std::string& scratchDir()
{
    // Never destroyed, so the exit handler that removes the folder can still name it.
    static const std::string& dir = *[] {
        auto* made = new std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/morvane-fuzz-XXXXXX"
                                                                       : "/tmp/morvane-fuzz-XXXXXX");
        if (!::mkdtemp(made->data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(scratchDir()); });
        return made;
    }();
    return dir;
}

inline std::string writeBytes(const std::string& name, const char* data, std::size_t size)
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

inline std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    return writeBytes(name, reinterpret_cast<const char*>(data), size);
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Workspace, the data view's content and the table operations, with messages dropped.
struct Session {
    Workspace ws;
    DataViewData view;
    TableOperations ops{ws, view, [](const std::string&) {}};
};

[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    __builtin_trap();
}

// Traps unless the write took the file from `before` to `after` as a record
// command may (see ConfinedWrite.h).
inline void expectConfinedWrite(const std::string& before, const std::string& after, int recordLength)
{
    const std::string fault = confinedWriteFault(before, after, recordLength);
    if (!fault.empty())
        finding(fault.c_str());
}

} // namespace morvane::fuzz
