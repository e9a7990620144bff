// qtb recall: a deleted record made live again.
#include "Cli.h"

namespace morvane::cli {

void defineRecall(Definitions& d)
{
    d.add("recall", "recall ТАБЛИЦА НОМЕР", "восстанавливает удалённую запись", 2, 2,
          [](const std::vector<std::string>& words, Out&) {
              // Arguments arrive as text: the first names the table, the second goes through
              // numberArg() to become the record number.
              Loaded t(words[0]);
              const long long n = numberArg(words[1]);
              const std::optional<Table::Record> r = t.table().find(t.layout(), n);
              if (!r)
                  refuse("В таблице нет записи № " + std::to_string(n) + "!");
              // find() also returns deleted records, so live separates the two cases. Reading r
              // here relies on refuse() not returning.
              if (r->live)
                  refuse("Запись № " + std::to_string(n) + " не удалена!");
              t.table().markLive(t.layout(), n);
              return Done;
          });
}

} // namespace morvane::cli
