// qtb info: the fields of a table, its record length and how many records it holds.
#include "Cli.h"
#include "Cp1251Text.h"
#include "Listing.h"
#include "Text.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

namespace {

struct Field {
    // Counted from 1, so the JSON branch can tell the first field by it and put no comma before
    // that one.
    int number = 0;
    std::string title; // UTF-8
    std::string size;  // as the header says it
    bool used = false;
    bool key = false;
};

// A number when the text is one, else the text as a JSON string.
std::string jsonNumber(const std::string& text)
{
    // The digits are printed anew from the parsed number, so a leading zero, which JSON forbids in
    // a number, cannot get through.
    long long n = 0;
    return tryToInt(text, n) ? std::to_string(n) : jsonString(text);
}

int info(const std::string& path, const std::string& format, Out& out)
{
    Loaded t(path, Table::Access::Read);
    std::vector<Field> fields;
    // The fields end at the first descriptor whose marker is neither the ordinary nor the key one,
    // or at MaxFields when no such descriptor comes.
    for (int k = 0; k < qtb::MaxFields; ++k) {
        const FieldDescriptor d = t.table().descriptor(k);
        if (d.Marker != qtb::OrdinaryMarker && d.Marker != qtb::KeyMarker)
            break;
        // InUse is indexed from 0 like the descriptors, while the shown number is one more:
        // descriptor 0 is field 1.
        fields.push_back({k + 1, toUtf8(trim(d.Title)), toUtf8(trim(d.Size)), t.slot().InUse[k] == "1",
                          d.Marker == qtb::KeyMarker});
    }
    long long live = 0, deleted = 0;
    std::string last;
    std::optional<std::string> damage;
    // An empty table is not walked: both counts stay 0 and the last number is told as 0 below.
    if (!t.table().isEmpty()) {
        QtbFile::RecordWalker w = t.table().walk(t.layout(), true);
        while (w.next()) {
            // Each record met adds to just one of the two counts, and the last number is taken
            // from live and deleted records alike.
            ++(w.live() ? live : deleted);
            last = w.number();
        }
        damage = w.damage();
    }
    last = last.empty() ? std::string("0") : toUtf8(last);
    const long long length = t.slot().RecordLength;

    if (format == "json") {
        std::string json = "{\"file\": " + jsonString(path) + ", \"fields\": [";
        for (const Field& f : fields)
            json += std::string(f.number > 1 ? ",\n  " : "\n  ") + "{\"number\": " + std::to_string(f.number) +
                    ", \"title\": " + jsonString(f.title) + ", \"size\": " + jsonNumber(f.size) +
                    ", \"used\": " + (f.used ? "true" : "false") + ", \"key\": " + (f.key ? "true" : "false") + "}";
        // The line break before the bracket is left out when there are no fields, which gives a
        // plain [].
        json += std::string(fields.empty() ? "" : "\n") + "], \"recordLength\": " + std::to_string(length) +
                ", \"live\": " + std::to_string(live) + ", \"deleted\": " + std::to_string(deleted) +
                ", \"lastNumber\": " + jsonNumber(last) + "}";
        out.line(json);
    } else {
        out.line("Файл: " + path);
        for (const Field& f : fields)
            out.line("Поле " + std::to_string(f.number) + ": «" + f.title + "», размер " + f.size + ", " +
                     (f.used ? "используется" : "не используется") + (f.key ? ", ключ" : ""));
        out.line("Длина записи: " + std::to_string(length));
        out.line("Записей действующих: " + std::to_string(live));
        out.line("Записей удалённых: " + std::to_string(deleted));
        out.line("Последний номер: " + last);
    }
    // Damage is told only after the report is written, so the fields and the records counted
    // before the walk stopped are still shown.
    refuseDamage(damage);
    return Done;
}

} // namespace

void defineInfo(Definitions& d)
{
    // The parser writes the option here after this function has returned, and the handler reads it
    // later; the handler's shared pointer keeps the string alive.
    auto format = std::make_shared<std::string>("text");
    Command& c = d.add("info", "info ТАБЛИЦА [-f text|json]",
                       "поля таблицы, длина записи, число действующих и удалённых записей, последний номер", 1, 1,
                       [format](const std::vector<std::string>& words, Out& out) { return info(words[0], *format, out); });
    d.addChoice(*c.app, "-f,--format", *format, reportFormats(), "text (по умолчанию) или json");
}

} // namespace morvane::cli
