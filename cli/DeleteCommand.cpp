// qtb delete: a live record marked deleted; it stays in the file.
#include "Cli.h"

namespace morvane::cli {

void defineDelete(Definitions& d)
{
    d.add("delete", "delete ТАБЛИЦА НОМЕР", "помечает запись удалённой", 2, 2,
          [](const std::vector<std::string>& words, Out&) {
              Loaded t(words[0]);
              const long long n = numberArg(words[1]);
              if (!t.table().find(t.layout(), n, Table::Which::Live))
                  refuse("В таблице нет действующей записи № " + std::to_string(n) + "!");
              t.table().markDeleted(t.layout(), n);
              return Done;
          });
}

} // namespace morvane::cli
