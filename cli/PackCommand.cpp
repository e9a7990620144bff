// qtb pack: deleted records removed for good, the rest numbered anew.
#include "Cli.h"
#include "Pack.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

void definePack(Definitions& d)
{
    // Shared with the handler, which reads the flag after parsing, when this function has long
    // returned.
    auto yes = std::make_shared<bool>(false);
    Command& c = d.add(
        "pack", "pack ТАБЛИЦА [-y]",
        "удаляет удалённые записи навсегда и нумерует записи заново; прежний файл — ТАБЛИЦА.bak", 1, 1,
        [yes](const std::vector<std::string>& words, Out& out) {
            const std::string& path = words[0];
            // The question is asked only without --yes, and a refusal comes before pack() is
            // called, so the table is left as it was.
            if (!*yes &&
                !confirm("Удалённые записи будут удалены навсегда, а номера записей изменятся (записи будут "
                         "пронумерованы заново от 1). Сжать таблицу «" + path + "»?"))
                refuse("Таблица не сжата: сжатие меняет номера записей, его надо подтвердить (ключ --yes).");
            const PackResult r = pack(path);
            // With nothing removed the report ends here, naming neither new numbers nor a backup.
            if (r.removed == 0) {
                out.line("Удалённых записей нет: таблица не изменена.");
                return Done;
            }
            // The records kept are numbered from 1 without gaps, so their count is also the last
            // number.
            out.line("Удалено записей: " + std::to_string(r.removed) + "; осталось: " + std::to_string(r.kept) +
                     ", номера от 1 до " + std::to_string(r.kept) + ". Прежний файл сохранён как «" + r.backup + "».");
            return Done;
        });
    c.app->add_flag("-y,--yes", *yes, "сжать без вопроса");
}

} // namespace morvane::cli
