// qtb create: an empty table, with the checks of the window «Создание файла».
#include "Cli.h"
#include "NewTable.h"
#include "Text.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

namespace {

// Builds a NewTable from the command line and writes it out as an empty table. Options is filled
// by the parser and read by create, which takes the key field from the parent table first, then
// the --field values, then fillers for the free slots. The counter k carries the next free slot
// through these steps. The checks come before Table::create, so a refused command creates nothing.
struct Options {
    std::vector<std::string> fields;
    std::string parent;
    std::string key;
};

int create(const std::string& path, const Options& o)
{
    const bool withParent = !o.parent.empty();
    if (withParent != !o.key.empty())
        usage("Ключи --parent и --key задаются вместе.");
    if (o.fields.empty() && !withParent)
        usage("Нужно хотя бы одно поле: --field \"Заголовок:размер\".");

    NewTable nt;
    nt.Used.fill(false);
    int k = 0;
    if (withParent) {
        Table p = Table::open(o.parent, Table::Access::Read);
        if (!p.isQtb())
            refuse(NotQtbMessage);
        const std::string wanted = trim(encode(o.key, o.key));
        // The search ends at the first field in use whose trimmed title matches: nt.Key is both
        // the result and the loop's stop. Slot 0 gets the parent's own untrimmed title and its
        // size.
        for (int j = 0; j < qtb::MaxFields && !nt.Key; ++j) {
            const FieldDescriptor d = p.descriptor(j);
            if (d.InUse == "1" && trim(d.Title) == wanted) {
                nt.Key = true;
                nt.Titles[0] = d.Title;
                nt.Sizes[0] = d.Size;
            }
        }
        if (!nt.Key)
            refuse("В родительской таблице нет поля «" + o.key + "»!");
        nt.Used[0] = true;
        k = 1;
    }
    // The key already fills a slot: with a parent k is 1, so seven --field values fit and an
    // eighth is refused.
    if (k + o.fields.size() > static_cast<std::size_t>(qtb::MaxFields))
        refuse("Полей не может быть больше 8!");
    for (const std::string& f : o.fields) {
        // The last colon divides, so a title may itself hold colons: «Цена:опт:10» gives the title
        // «Цена:опт» and the size 10.
        const auto colon = f.rfind(':');
        if (colon == std::string::npos)
            usage("Поле «" + f + "» задаётся как \"Заголовок:размер\".");
        const std::string title = encode(f.substr(0, colon), f.substr(0, colon));
        if (title.size() > static_cast<std::size_t>(qtb::TitleWidth))
            refuse("Заголовок поля " + std::to_string(k + 1) + " длиннее 30 знаков!");
        nt.Titles[k] = title;
        nt.Sizes[k] = f.substr(colon + 1);
        nt.Used[k] = true;
        ++k;
    }
    // Free slots get a title and a size too, while Used stays false: after two fields, slot 2
    // becomes «Заголовок 3».
    for (int j = k; j < qtb::MaxFields; ++j) {
        nt.Titles[j] = encode("Заголовок " + std::to_string(j + 1), "");
        nt.Sizes[j] = "20";
    }
    if (FileStream::nameTaken(path))
        refuse("Файл " + path + " уже существует!");
    if (const std::string r = nt.fieldsRefusal(); !r.empty())
        refuse(r);
    Table::create(path, nt.header());
    return Done;
}

} // namespace

void defineCreate(Definitions& d)
{
    auto o = std::make_shared<Options>();
    Command& c = d.add("create", "create ТАБЛИЦА -F \"Заголовок:размер\"… [-p РОДИТЕЛЬ -k ПОЛЕ]",
                       "создаёт пустую таблицу; с --parent поле 1 — ключ, взятый из поля родительской таблицы", 1, 1,
                       [o](const std::vector<std::string>& words, Out&) { return create(words[0], *o); });
    Definitions::addValues(*c.app, "-F,--field", o->fields, "\"ЗАГОЛОВОК:РАЗМЕР\"",
                           "поле: заголовок и размер (до 8 полей, по порядку)");
    Definitions::addValue(*c.app, "-p,--parent", o->parent, "РОДИТЕЛЬ",
                          "родительская таблица, из поля которой взят ключ (поле 1)");
    Definitions::addValue(*c.app, "-k,--key", o->key, "ПОЛЕ", "поле родительской таблицы, ставшее ключом");
}

} // namespace morvane::cli
