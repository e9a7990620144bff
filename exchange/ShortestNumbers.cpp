// libxlsxwriter writes each number cell of a sheet with
// fprintf("<c r=\"%s\" s=\"%d\"><v>%.16G</v></c>", ...) (and other numbers with
// sprintf("%.16G")), which writes 89.9 as 89.90000000000001: sixteen digits
// are one more than a double holds for certain. Debian builds the library
// without its option of the shortest form, so this program's fprintf,
// snprintf and their fortified forms, which the library calls, write those
// forms with the shortest text that reads back as the same double
// (std::to_chars, under no locale), and hand every other call to libc
// unchanged. The file is built unfortified, so that <stdio.h> declares the
// plain functions defined here.
#undef _FORTIFY_SOURCE
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include <string_view>

#include <cstdio>

// The fortified forms, which <stdio.h> declares only in a fortified build.
extern "C" int __vfprintf_chk(FILE* file, int flag, const char* format, std::va_list args);
extern "C" int __vsprintf_chk(char* s, int flag, std::size_t size, const char* format, std::va_list args) noexcept;

namespace {

bool isNumberForm(const char* format)
{
    return std::strcmp(format, "%.16G") == 0;
}

int shortest(char* s, std::size_t n, std::va_list args)
{
    const double value = va_arg(args, double);
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    const int written = ec == std::errc() ? static_cast<int>(end - text) : 0;
    if (n > 0) {
        const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(written), n - 1);
        std::memcpy(s, text, kept);
        s[kept] = '\0';
    }
    return written;
}

constexpr const char* StyledCell = "<c r=\"%s\" s=\"%d\"><v>%.16G</v></c>";
constexpr const char* PlainCell = "<c r=\"%s\"><v>%.16G</v></c>";

// A number cell written as the library writes it, its number shortest;
// false for any other form.
bool numberCell(FILE* file, const char* format, std::va_list args, int& written)
{
    const bool styled = std::strcmp(format, StyledCell) == 0;
    if (!styled && std::strcmp(format, PlainCell) != 0)
        return false;
    char cell[160];
    char* at = cell;
    char* const last = cell + sizeof cell;
    const auto put = [&](std::string_view text) {
        const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(last - at));
        std::memcpy(at, text.data(), n);
        at += n;
    };
    put("<c r=\"");
    const char* reference = va_arg(args, const char*);
    put(std::string_view(reference, std::min<std::size_t>(std::strlen(reference), 32)));
    put("\"");
    if (styled) {
        put(" s=\"");
        at = std::to_chars(at, last, va_arg(args, int)).ptr;
        put("\"");
    }
    put("><v>");
    at = std::to_chars(at, last, va_arg(args, double)).ptr;
    put("</v></c>");
    const auto size = static_cast<std::size_t>(at - cell);
    written = fwrite(cell, 1, size, file) == size ? static_cast<int>(size) : -1;
    return true;
}

} // namespace

extern "C" int __fprintf_chk(FILE* file, int flag, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    int written = 0;
    if (!numberCell(file, format, args, written)) {
        va_end(args);
        va_start(args, format);
        written = __vfprintf_chk(file, flag, format, args);
    }
    va_end(args);
    return written;
}

extern "C" int fprintf(FILE* file, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    int written = 0;
    if (!numberCell(file, format, args, written)) {
        va_end(args);
        va_start(args, format);
        written = vfprintf(file, format, args);
    }
    va_end(args);
    return written;
}

extern "C" int snprintf(char* s, std::size_t n, const char* format, ...) noexcept
{
    std::va_list args;
    va_start(args, format);
    const int written = isNumberForm(format) ? shortest(s, n, args) : vsnprintf(s, n, format, args);
    va_end(args);
    return written;
}

extern "C" int __sprintf_chk(char* s, int flag, std::size_t size, const char* format, ...) noexcept
{
    std::va_list args;
    va_start(args, format);
    const int written = isNumberForm(format) ? shortest(s, size, args) : __vsprintf_chk(s, flag, size, format, args);
    va_end(args);
    return written;
}

namespace morvane {
// Called by the XLSX export, so that a program linking it links this file.
void writeNumbersShortest() {}
} // namespace morvane
