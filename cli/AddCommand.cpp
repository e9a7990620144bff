// qtb add: a new record, checked as the editor checks it.
#include "Cli.h"

namespace morvane::cli {

void defineAdd(Definitions& d)
{
    d.add("add", "add ТАБЛИЦА ЗНАЧЕНИЕ…", "добавляет запись (значения полей по порядку) и выводит её номер", 1,
          1 + qtb::MaxFields, [](const std::vector<std::string>& words, Out& out) {
              Loaded t(words[0]);
              const QtbFile::Values values = valuesFrom(t, {words.begin() + 1, words.end()});
              refuseEmptyKey(t, values);
              out.line(std::to_string(t.table().append(t.layout(), values)));
              return Done;
          });
}

} // namespace morvane::cli
