#pragma once

// qtb run as a program from a test, as a script runs it.
#include "TempDir.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line in `dir`: its standard output, its standard
// error (of the whole line) and its exit status.
Result runShell(const std::string& line, const std::string& dir)
{
    const std::string errFile = dir + "/.stderr";
    const std::string cmd = "cd " + quote(dir) + " && { " + line + "; } 2>" + quote(errFile);
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf;
    while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = TempDir::read(errFile);
    std::filesystem::remove(errFile);
    return r;
}

// Runs qtb with `args` and no terminal on its input.
inline Result runQtb(const std::vector<std::string>& args, const std::string& dir)
{
    std::string cmd = quote(MORVANE_QTB_BINARY);
    for (const auto& a : args)
        cmd += " " + quote(a);
    return runShell(cmd + " </dev/null", dir);
}

} // namespace
