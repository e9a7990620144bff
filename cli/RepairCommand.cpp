// qtb repair: every readable record of a table into a new table.
#include "Cli.h"
#include "Repair.h"

#include <CLI/CLI.hpp>

namespace morvane::cli {

void defineRepair(Definitions& d)
{
    // The flag is shared because it outlives this function: the parser writes it through the
    // reference given to add_flag below, and the handler's own copy of the pointer keeps it alive
    // until the command runs.
    auto replace = std::make_shared<bool>(false);
    Command& c = d.add(
        "repair", "repair ТАБЛИЦА НОВАЯ [-r]",
        "пишет в НОВАЯ таблицу со всеми читаемыми записями и сообщает, что отброшено; ТАБЛИЦА не меняется; "
        "существующий файл НОВАЯ заменяется только с --replace (прежний — НОВАЯ.bak)",
        2, 2, [replace](const std::vector<std::string>& words, Out& out) {
            const std::string& target = words[1];
            // The name is checked before repair() starts, so without the flag an occupied target
            // ends the command with nothing read or written.
            if (!*replace && FileStream::nameTaken(target))
                refuse("Файл «" + target + "» уже существует: восстановленная таблица пишется в новый файл "
                       "(или заменяет его с ключом --replace, прежний файл сохраняется как «" + target + ".bak»).");
            const RepairReport r = repair(words[0], target, *replace);
            for (const std::string& line : r.lines)
                out.line(line);
            std::string summary = "Записано в «" + target + "»: записей действующих " + std::to_string(r.live) +
                                  ", удалённых " + std::to_string(r.deleted);
            // Fillers and the backup are mentioned only when there are some; a plain repair prints
            // the report's lines and one summary.
            if (r.fillers)
                summary += ", пустых удалённых на месте нечитаемых " + std::to_string(r.fillers);
            out.line(summary + ".");
            if (!r.backup.empty())
                out.line("Прежний файл «" + target + "» сохранён как «" + r.backup + "».");
            return Done;
        });
    // The option can only be added once d.add() has returned the command, which is after the
    // handler was built; both meet in the same bool.
    c.app->add_flag("-r,--replace", *replace, "заменить существующий файл НОВАЯ (прежний сохраняется как НОВАЯ.bak)");
}

} // namespace morvane::cli
