#pragma once

#include <cstdio>
#include <string>

// The member `member` of the zip archive `archive`, as unzip -p gives it;
// empty when it cannot be read.
inline std::string unzip(const std::string& archive, const std::string& member)
{
    std::string out;
    FILE* p = ::popen(("unzip -p '" + archive + "' '" + member + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}
