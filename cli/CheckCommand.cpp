// qtb check: every fault of a table with its byte position; 0 only for a sound table.
#include "Check.h"
#include "Cli.h"
#include "Listing.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

namespace {

// The offset goes out as a bare number, while the text passes through jsonString to be quoted.
std::string faultJson(const Fault& f)
{
    return "{\"offset\": " + std::to_string(f.offset) + ", \"text\": " + jsonString(f.text) + "}";
}

// Both formats come from one report and give the same exit status: Done for a sound table, Refused
// otherwise. The status is returned, not thrown, so the faults are printed as ordinary output.
int checkTable(const std::string& path, const std::string& format, Out& out)
{
    Table t = Table::open(path, Table::Access::Read);
    const CheckReport r = check(t.stream());
    if (format == "json") {
        // The summary stands on the first line and each fault on its own indented line, with the
        // comma placed before every fault but the first.
        std::string json = "{\"file\": " + jsonString(path) + ", \"sound\": " + (r.sound() ? "true" : "false") +
                           ", \"live\": " + std::to_string(r.live) + ", \"deleted\": " + std::to_string(r.deleted) +
                           ", \"faults\": [";
        for (std::size_t i = 0; i < r.faults.size(); ++i)
            json += (i ? ",\n  " : "\n  ") + faultJson(r.faults[i]);
        // The closing bracket moves to a new line only after faults, so an empty list reads "[]".
        // Leftovers are one object or null, so the key is present either way.
        json += std::string(r.faults.empty() ? "" : "\n") +
                "], \"leftovers\": " + (r.leftovers ? faultJson(*r.leftovers) : std::string("null")) + "}";
        out.line(json);
        return r.sound() ? Done : Refused;
    }
    for (const Fault& f : r.faults)
        out.line("смещение " + std::to_string(f.offset) + ": " + f.text);
    // Leftovers are told in the same form as a fault but are not in r.faults, so the count below
    // leaves them out.
    if (r.leftovers)
        out.line("смещение " + std::to_string(r.leftovers->offset) + ": " + r.leftovers->text);
    if (r.sound()) {
        out.line("Таблица исправна: записей действующих " + std::to_string(r.live) + ", удалённых " +
                 std::to_string(r.deleted) + ".");
        return Done;
    }
    out.line("Неисправностей: " + std::to_string(r.faults.size()) + ".");
    return Refused;
}

} // namespace

void defineCheck(Definitions& d)
{
    // "text" stands when -f is not given; the captured pointer keeps the string alive for the
    // option bound to it below.
    auto format = std::make_shared<std::string>("text");
    Command& c = d.add("check", "check ТАБЛИЦА [-f text|json]",
                       "проверяет таблицу и перечисляет неисправности со смещениями; 0 — исправна", 1, 1,
                       [format](const std::vector<std::string>& words, Out& out) {
                           return checkTable(words[0], *format, out);
                       });
    d.addChoice(*c.app, "-f,--format", *format, reportFormats(), "text (по умолчанию) или json");
}

} // namespace morvane::cli
