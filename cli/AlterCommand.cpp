// qtb alter: a table's fields retitled, resized, added and dropped, every
// record kept with its number, its values and its deleted mark.
#include "Cli.h"
#include "TableAlteration.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

namespace {
// Filled by the parser while it reads the command line and read by the command's function
// afterwards.
struct AlterOptions {
    std::vector<std::string> sizes, titles, adds, drops;
    bool yes = false;
    bool noChildren = false;
};

// "A=B" (or "A:B") split at its last separator, each side in Windows-1251.
std::pair<std::string, std::string> pairOf(const std::string& given, char separator, const std::string& option,
                                           const std::string& form)
{
    // The last separator counts, so a title may itself contain one: "A=B=12" gives "A=B" and "12".
    // The right side therefore cannot contain it.
    const auto at = given.rfind(separator);
    // An empty left side is a usage error, but an empty right side passes: "A=" gives "A" and an
    // empty string, left for applyRequest to judge.
    if (at == std::string::npos || at == 0)
        usage("Ключ " + option + " ждёт «" + form + "», а дано «" + given + "».");
    // Splitting before encoding is sound because an ASCII separator never occurs inside a
    // multi-byte UTF-8 character.
    return {encode(given.substr(0, at), "в ключе " + option), encode(given.substr(at + 1), "в ключе " + option)};
}

std::string fileNameOf(const std::string& path)
{
    // With no slash the path is already a bare name and is returned whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

void defineAlter(Definitions& d)
{
    // Shared because the options registered below write into this object and the function run
    // later reads it; the captured pointer keeps it alive after this definition returns.
    auto o = std::make_shared<AlterOptions>();
    Command& c = d.add(
        "alter", "alter ТАБЛИЦА [--size ЗАГОЛОВОК=N]… [--title СТАРЫЙ=НОВЫЙ]… [--add ЗАГОЛОВОК:N]… [--drop ЗАГОЛОВОК]… [-y] [--no-children]",
        "меняет структуру: длины и заголовки полей, новые и удалённые поля; записи сохраняют номера и значения, "
        "прежний файл — ТАБЛИЦА.bak",
        1, 1, [o](const std::vector<std::string>& words, Out& out) {
            const std::string& path = words[0];
            AlterRequest request;
            for (const std::string& s : o->sizes)
                request.Sizes.push_back(pairOf(s, '=', "--size", "ЗАГОЛОВОК=N"));
            for (const std::string& s : o->titles)
                request.Titles.push_back(pairOf(s, '=', "--title", "СТАРЫЙ=НОВЫЙ"));
            for (const std::string& s : o->adds)
                request.Adds.push_back(pairOf(s, ':', "--add", "ЗАГОЛОВОК:N"));
            for (const std::string& s : o->drops)
                request.Drops.push_back(encode(s, "в ключе --drop"));
            // Checked before the table is read, so a command line that asks for nothing ends as a
            // usage error whatever the path is.
            if (request.Sizes.empty() && request.Titles.empty() && request.Adds.empty() && request.Drops.empty())
                usage("Не задано ни одного изменения: укажите --size, --title, --add или --drop.");

            Header header;
            if (const std::string refusal = readHeader(path, header); !refusal.empty())
                refuse(refusal);
            // The wanted structure starts as a copy of the present fields, and the request is
            // applied to that copy. The header stays as read, because the steps below compare the
            // two.
            NewTable wanted = entriesOf(header);
            if (const std::string refusal = applyRequest(request, wanted); !refusal.empty())
                refuse(refusal);
            // Each lost field is asked about separately, and one "no" ends the command before
            // alterTable is called. Without a terminal confirm() answers no, so a script that
            // drops fields needs --yes.
            for (const std::string& title : droppedFields(header, wanted))
                if (!o->yes && !confirm("Поле «" + title + "» и все его значения будут удалены. Продолжить?"))
                    refuse("Структура не изменена: удаление поля «" + title +
                           "» стирает его значения, его надо подтвердить (ключ --yes).");
            bool withChildren = false;
            // With --no-children the linked tables are not even looked for, and withChildren stays
            // false even if --yes is given too; --yes then covers only the dropped fields.
            if (!o->noChildren) {
                const std::vector<std::string> children = childrenFollowing(path, header, wanted);
                std::string names;
                for (const std::string& child : children)
                    names += (names.empty() ? "" : ", ") + fileNameOf(child);
                if (!children.empty()) {
                    withChildren = o->yes || confirm("Ключом по изменённому полю связаны таблицы: " + names +
                                                     ". Изменить поле ключа и в них?");
                    // A "no" stops the whole change instead of altering the parent alone, which
                    // would part its key field from the children's. Leaving them as they are has
                    // to be asked for with --no-children.
                    if (!withChildren)
                        refuse("Структура не изменена: ключом по изменённому полю связаны таблицы " + names +
                               "; измените и их (ключ --yes) или оставьте их как есть (ключ --no-children).");
                }
            }
            // Takes the same header the questions were based on, so what was confirmed is what is
            // applied.
            const AlterOutcome r = alterTable(path, header, wanted, withChildren);
            if (!r.refusal.empty())
                refuse(r.refusal);
            out.line("Структура таблицы «" + path + "» изменена: записей " + std::to_string(r.records) +
                     ". Прежний файл сохранён как «" + r.backup + "».");
            // Names the tables from the outcome, not from the list shown in the question.
            for (const std::string& child : r.children)
                out.line("Изменено поле ключа связанной таблицы «" + child + "».");
            return Done;
        });
    Definitions::addValues(*c.app, "--size", o->sizes, "ЗАГОЛОВОК=N", "новая длина поля");
    Definitions::addValues(*c.app, "--title", o->titles, "СТАРЫЙ=НОВЫЙ", "новый заголовок поля");
    Definitions::addValues(*c.app, "--add", o->adds, "ЗАГОЛОВОК:N", "новое поле на первом свободном месте");
    Definitions::addValues(*c.app, "--drop", o->drops, "ЗАГОЛОВОК", "удалить поле со всеми его значениями");
    c.app->add_flag("-y,--yes", o->yes, "не спрашивать: удалить поля и изменить связанные таблицы");
    c.app->add_flag("--no-children", o->noChildren, "не менять связанные таблицы");
}

} // namespace morvane::cli
