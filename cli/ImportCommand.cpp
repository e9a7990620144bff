// qtb import: a CSV file (or standard input, "-") becomes a new table, with
// the checks of the import dialog; each column is taken under its title with
// its longest value and a margin as its size unless --sizes gives the sizes of the taken columns.
#include "Cli.h"
#include "CsvImport.h"
#include "XlsxImport.h"
#include "XlsxReader.h"
#include "StandardStreams.h"
#include "StoreError.h"
#include "Text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace morvane::cli {

namespace {

// Makes a new table from a CSV or XLSX source, given as a file or on standard input. importFile
// runs examine, propose, refusal and write in that order and passes one Plan along; takeSizes
// replaces the proposed sizes in it before refusal judges the plan. With standard input, failures
// are caught and their messages go through StandardInput::shown; with a named file they pass on
// unchanged.
void takeSizes(const std::string& sizes, CsvImport::Plan& plan)
{
    std::vector<int> given;
    std::size_t at = 0;
    // With «10,20» (length 5) the pieces start at 0 and 3, and at = 6 ends the loop. The bound
    // includes the length, so a trailing comma yields one more, empty piece instead of being
    // dropped.
    while (at <= sizes.size()) {
        const std::size_t comma = std::min(sizes.find(',', at), sizes.size());
        long long n = 0;
        if (!tryToInt(sizes.substr(at, comma - at), n) || n < 1 || n > 1024)
            usage("Размеры в --sizes — целые числа от 1 до 1024 через запятую.");
        given.push_back(static_cast<int>(n));
        at = comma + 1;
    }
    std::size_t k = 0;
    // Sizes go to the taken columns in order: with 10,20 and the second of three columns skipped,
    // the third gets 20. Surplus or missing sizes are left to the count below.
    for (CsvImport::Choice& c : plan)
        if (c.Take && k < given.size())
            c.Size = given[k++];
    const auto taken =
        static_cast<std::size_t>(std::count_if(plan.begin(), plan.end(), [](const auto& c) { return c.Take; }));
    if (given.size() != taken)
        usage("В --sizes " + std::to_string(given.size()) + " размеров, а полей берётся " + std::to_string(taken) + ".");
}

int importFile(const std::string& from, const std::string& table, const std::optional<std::string>& sizes,
               const std::optional<std::string>& sheet, Out& out)
{
    // Declared outside the try block because the handlers still need it to word their messages.
    std::unique_ptr<StandardInput> input;
    if (isStandardStream(from))
        input = std::make_unique<StandardInput>();
    const std::string path = input ? input->path() : from;
    try {
        CsvImport::Source source;
        if (sheet) {
            if (!Xlsx::looksLikeZip(path))
                usage("Ключ --sheet — только для книги XLSX.");
            XlsxImport::examine(path, *sheet, source);
        } else {
            CsvImport::examine(path, source);
        }
        CsvImport::Plan plan = CsvImport::propose(source);
        if (sizes)
            takeSizes(*sizes, plan);
        if (const std::string refused = CsvImport::refusal(source, plan); !refused.empty())
            refuse(refused);
        if (FileStream::nameTaken(table))
            refuse("Файл «" + table + "» уже существует.");
        long long records = 0;
        CsvImport::write(source, plan, table, records);
        out.line("Создана таблица «" + table + "»; записей: " + std::to_string(records) + ".");
        return Done;
    } catch (const StoreError& e) {
        if (!input)
            throw;
        // What is thrown here leaves the function: the Stop handler beside it does not catch it,
        // so shown is applied once.
        refuse(input->shown(e.what()));
    } catch (const Stop& s) {
        if (!input)
            throw;
        // Thrown anew to change the text while the status stays, so a usage error remains one.
        throw Stop{s.status, input->shown(s.message)};
    }
}

} // namespace

void defineImport(Definitions& d)
{
    auto sizes = std::make_shared<std::string>();
    // A pointer to a pointer, because the handler is built before its option exists: the inner one
    // is filled after d.add returns and read when the command runs.
    auto given = std::make_shared<CLI::Option*>();
    auto sheet = std::make_shared<std::string>();
    auto sheetGiven = std::make_shared<CLI::Option*>();
    Command& c = d.add("import", "import ФАЙЛ.csv|.xlsx|- ТАБЛИЦА [-s N,N,…] [--sheet ЛИСТ]",
                       "создаёт таблицу из CSV (UTF-8 или Windows-1251) или из первого листа книги XLSX (--sheet — "
                       "другого листа); ФАЙЛ «-» — стандартный ввод; размеры полей — "
                       "по самому длинному значению или из --sizes",
                       2, 2, [sizes, given, sheet, sheetGiven](const std::vector<std::string>& words, Out& out) {
                           return importFile(words[0], words[1],
                                             (*given)->count() ? std::optional<std::string>(*sizes) : std::nullopt,
                                             (*sheetGiven)->count() ? std::optional<std::string>(*sheet) : std::nullopt,
                                             out);
                       });
    *given = Definitions::addValue(*c.app, "-s,--sizes", *sizes, "N,N,…",
                                   "размеры берущихся полей по порядку, через запятую");
    *sheetGiven = Definitions::addValue(*c.app, "--sheet", *sheet, "ЛИСТ", "лист книги XLSX (по умолчанию — первый)");
}

} // namespace morvane::cli
