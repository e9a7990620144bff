// qtb edit: new values for a live record, checked as the editor checks them.
#include "Cli.h"

namespace morvane::cli {

void defineEdit(Definitions& d)
{
    d.add("edit", "edit ТАБЛИЦА НОМЕР ЗНАЧЕНИЕ…", "заменяет значения действующей записи", 2, 2 + qtb::MaxFields,
          [](const std::vector<std::string>& words, Out&) {
              Loaded t(words[0]);
              const long long n = numberArg(words[1]);
              const QtbFile::Values values = valuesFrom(t, {words.begin() + 2, words.end()});
              refuseEmptyKey(t, values);
              const std::optional<Table::Record> r = t.table().find(t.layout(), n, Table::Which::Live);
              if (!r)
                  refuse("В таблице нет действующей записи № " + std::to_string(n) + "!");
              t.table().change(t.layout(), *r, values);
              return Done;
          });
}

} // namespace morvane::cli
