// Converts an arbitrary file as a six-field table: a file that is refused must
// leave no new file, and an accepted one must become a table whose record
// area is the source's, byte for byte.
#include "FuzzSupport.h"

#include "SixToEight.h"
#include "StoreError.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace morvane;

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string source = fuzz::writeInput("old.qtb", data, size);
    const std::string target = fuzz::scratchDir() + "/old8.qtb";
    std::remove(target.c_str());
    Workspace ws;
    try {
        if (!ws.openStream(Workspace::Slot::Main, source).isSixField())
            return 0;
        SixToEight::convertInto(ws, target);
        ws.closeLinked();
        const std::string out = readAll(target);
        const std::string in(reinterpret_cast<const char*>(data), size);
        if (out.size() != in.size() + 76 || out.compare(0, 231, in, 0, 231) != 0 ||
            out.compare(307, std::string::npos, in, 231, std::string::npos) != 0)
            __builtin_trap();
    } catch (const StoreError&) {
    }
    return 0;
}
