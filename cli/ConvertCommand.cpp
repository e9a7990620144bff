// qtb convert: a table of six fields into a new table of eight.
#include "Cli.h"
#include "SixToEight.h"

#include <filesystem>

namespace morvane::cli {

// Registers the command. Its handler settles the target name, opens the old table for reading and
// lets both checks pass before convertSixField is called, so a refusal comes before the conversion
// starts. The new path is the command's output.
void defineConvert(Definitions& d)
{
    d.add("convert", "convert СТАРАЯ [НОВАЯ]",
          "преобразует таблицу из 6 полей в таблицу из 8 полей (по умолчанию рядом, с «8» в имени)", 1, 2,
          [](const std::vector<std::string>& words, Out& out) {
              const std::string& from = words[0];
              std::string to;
              if (words.size() > 1) {
                  to = words[1];
              } else {
                  // Paths are native (UTF-8) bytes here.
                  const std::filesystem::path p(from);
                  // The parent directory is put back because newName gets the bare file name: for
                  // a/b.qtb it sees b.qtb, and its result is placed in a.
                  to = (p.parent_path() / SixToEight::newName(p.filename().string())).string();
              }
              Table source = Table::open(from, Table::Access::Read);
              if (!source.isSixField())
                  refuse("Эта структура имеет больше 6-ти полей или не QTB формат!");
              if (FileStream::nameTaken(to))
                  refuse("Файл " + to + " уже существует!");
              Table::convertSixField(source, to);
              out.line(to);
              return Done;
          });
}

} // namespace morvane::cli
