// qtb export: the listing of «Показать все», exported as the data view
// exports it: CSV (UTF-8 with a byte order mark, or Windows-1251 with
// --cp1251), XLSX, a SQLite database or a psql script, by --format or else by
// the target's extension in any case. A psql script without a target, and any
// format to the target "-", goes to standard output.
#include "Cli.h"
#include "DatabaseExport.h"
#include "Export.h"
#include "StandardStreams.h"
#include "WholeFile.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace morvane::cli {

namespace {

// Turns the command line into one export format and one destination, then sends the table's
// records there. exportTable settles the format and checks the keys before it opens the table.
// Records travel two ways: the grid that listAll fills serves CSV and XLSX and, through gridRows,
// the databases, while allRecords walks the table itself when deleted records are wanted. Options
// is filled by the parser, and its separatorGiven must be set before the handler runs.
struct Options {
    std::string format;
    bool cp1251 = false;
    bool deleted = false;
    bool replace = false;
    std::string separator;
    CLI::Option* separatorGiven = nullptr;
};

// The names offered for --format. Each needs an entry in the map of exportTable, where at() throws
// for a missing one.
const std::vector<std::string>& exportFormats()
{
    static const std::vector<std::string> formats{"csv", "xlsx", "sqlite", "pgsql"};
    return formats;
}

// Every record of the table, deleted ones included, as rows of a database
// export with their "удалена" column.
DatabaseExport::Rows allRecords(Loaded& t)
{
    DatabaseExport::Rows rows;
    rows.Titles = t.titles();
    rows.WithDeleted = true;
    const RecordLayout layout = t.layout();
    // A separate walk counts the records, live and deleted, so Count is set before Scan is first
    // called.
    if (!t.table().isEmpty()) {
        QtbFile::RecordWalker w = t.table().walk(layout, true);
        while (w.next())
            ++rows.Count;
    }
    // Scan walks the table anew at each call. It holds t by reference, so the Loaded must outlive
    // the rows; the layout is copied because the local one ends with this function.
    rows.Scan = [&t, layout](const DatabaseExport::RowVisitor& visit) {
        if (t.table().isEmpty())
            return true;
        std::vector<std::string> cells;
        // Sized by the fields, not by cells: the last decoded cell goes to the visitor as an
        // argument of its own.
        std::vector<std::string_view> values(layout.Fields.size());
        QtbFile::RecordWalker w = t.table().walk(layout, true);
        while (w.next()) {
            QtbFile::decodeRecord(layout, w.record(), cells);
            // The views point into cells, which the next decodeRecord fills again, so a visitor
            // must copy what it keeps past its call.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = cells[i];
            if (!visit(values, cells.back(), !w.live()))
                return false;
        }
        // Checked once the loop has ended, when the records read so far have already gone to the
        // visitor.
        if (const std::optional<std::string> damage = w.damage())
            refuse(*damage);
        return true;
    };
    return rows;
}

// Why a character may not divide CSV fields: a quote or an apostrophe (which
// the export puts before a formula) would be read as part of a value, a line
// break or another control character as the end of a row, and a digit, a sign
// or a point as part of a number next to it.
std::string separatorRefusal(const std::string& separator)
{
    // Counted in bytes: an empty value fails here, and so does a non-ASCII character such as «§»,
    // which takes two bytes in UTF-8.
    if (separator.size() != 1)
        return "Разделитель — один символ, например «;» или «,».";
    const char c = separator.front();
    // Unsigned, so that where char is signed a byte from 0x80 up does not turn negative and count
    // as below 0x20. A tab (9) gets through, a line feed (10) does not.
    const auto code = static_cast<unsigned char>(c);
    if ((code < 0x20 && c != '\t') || code == 0x7F)
        return "Разделитель (код " + std::to_string(code) + ") — перевод строки или управляющий символ: "
               "задайте, например, «;» или «,».";
    if (c == '"' || c == '\'' || (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
        return "Разделитель «" + separator + "» сделал бы CSV неоднозначным: кавычка, апостроф, цифра и знаки "
               "+ - . бывают частью значений; задайте, например, «;» или «,».";
    return {};
}

int exportTable(const std::vector<std::string>& words, const Options& o, Out& out)
{
    const std::string target = words.size() > 1 ? words[1] : std::string();
    const bool toOutput = target.empty() || isStandardStream(target);
    std::optional<Export::Format> format;
    // --format wins over the extension: data.csv with --format xlsx is written as XLSX. Standard
    // output has no extension to go by, so without --format the format stays unset and is refused
    // below.
    if (!o.format.empty()) {
        static const std::map<std::string, Export::Format> formats{{"csv", Export::Format::CsvUtf8},
                                                                   {"xlsx", Export::Format::Xlsx},
                                                                   {"sqlite", Export::Format::Sqlite},
                                                                   {"pgsql", Export::Format::Pgsql}};
        format = formats.at(o.format);
    } else if (!toOutput) {
        format = Export::formatForName(target);
    }
    if (!format)
        usage(isStandardStream(target)
                  ? "На стандартный вывод («-») выгрузка идёт в формате из --format (csv, xlsx, sqlite или pgsql)."
                  : "Файл выгрузки должен оканчиваться на .csv, .xlsx, .sqlite, .db или .sql (или задайте --format).");
    Export::Options options;
    options.Kind = *format;
    // The flag changes CSV alone; with another format it has no effect.
    if (options.Kind == Export::Format::CsvUtf8 && o.cp1251)
        options.Kind = Export::Format::CsvCp1251;
    const bool database = options.Kind == Export::Format::Sqlite || options.Kind == Export::Format::Pgsql;
    if (target.empty() && options.Kind != Export::Format::Pgsql)
        usage("Не задан файл выгрузки: без него выводится только сценарий psql (--format pgsql); "
              "на стандартный вывод выгружает файл «-».");
    if (o.deleted && !database)
        usage("Ключ --deleted — только для выгрузки в базу данных (sqlite, pgsql).");
    if (o.replace && !database)
        usage("Ключ --replace — только для выгрузки в базу данных (sqlite, pgsql).");
    const auto existing = o.replace ? DatabaseExport::Existing::Replace : DatabaseExport::Existing::Refuse;
    // Asked by count and not by an empty string, so that an empty separator given on purpose
    // reaches the check instead of passing for an absent one.
    if (o.separatorGiven->count() != 0) {
        if (const std::string r = separatorRefusal(o.separator); !r.empty())
            usage(r);
        options.ListSeparator = o.separator.front();
    }
    // The file name without directory and extension: data/goods.qtb gives goods.
    options.TableName = std::filesystem::path(words[0]).stem().string();
    Loaded t(words[0], Table::Access::Read);
    DatabaseExport::Rows rows;
    if (database) {
        if (o.deleted) {
            rows = allRecords(t);
        } else {
            t.ops.listAll();
            rows = DatabaseExport::gridRows(t.view.Grid1);
        }
    } else {
        t.ops.listAll();
        // Asked before the export is written, so a listing that the chosen format refuses does not
        // reach the target.
        if (const std::string refused = Export::refusal(t.view.Grid1, options); !refused.empty())
            refuse(refused);
    }
    if (toOutput) {
        // Text held in Out goes first, because the data is written through another object and
        // could otherwise overtake it.
        out.flush();
        StandardOutput to;
        if (options.Kind == Export::Format::Pgsql)
            DatabaseExport::writePgsql(rows, options.TableName, to.sink(), {}, existing);
        else if (options.Kind == Export::Format::CsvUtf8 || options.Kind == Export::Format::CsvCp1251)
            Export::writeCsvTo(t.view.Grid1, options, to.sink());
        else
            to.copyFrom([&](const std::string& file) {
                // SQLite and XLSX are written to a file that copyFrom names, not to the sink. The
                // callback returns false once the output is interrupted, which tells the writer
                // not to go on.
                const auto going = [](long long, long long) { return !StandardOutput::interrupted(); };
                if (database)
                    DatabaseExport::writeSqlite(rows, options.TableName, file, going);
                else
                    Export::write(t.view.Grid1, file, options, going);
            });
        to.finish();
        // Comes after finish, so the exported records are already out when damage makes the
        // command refuse.
        t.refuseDamage();
        return Done;
    }
    if (options.Kind == Export::Format::Sqlite) {
        // The table name decides, not the file: a database without such a table is simply added
        // to. The question is put before writing and skipped with --replace.
        if (!o.replace && DatabaseExport::sqliteHasTable(target, options.TableName))
            refuse("В базе данных «" + target + "» уже есть таблица «" + DatabaseExport::tableName(options.TableName) +
                   "»: чтобы заменить её, задайте --replace.");
        DatabaseExport::writeSqlite(rows, options.TableName, target, {}, existing);
    } else if (options.Kind == Export::Format::Pgsql) {
        DatabaseExport::writePgsqlFile(rows, options.TableName, target, {}, existing);
    }
    else
        Export::write(t.view.Grid1, target, options);
    // Written into standard output itself (/dev/stdout): the count would join the data.
    if (ownDescriptor(target) != STDOUT_FILENO)
        out.line("Выгружено записей: " +
                 std::to_string(database ? rows.Count : Export::listedRows(t.view.Grid1)) + ".");
    t.refuseDamage();
    return Done;
}

} // namespace

void defineExport(Definitions& d)
{
    auto o = std::make_shared<Options>();
    Command& c = d.add(
        "export", "export ТАБЛИЦА [ФАЙЛ.csv|.xlsx|.sqlite|.sql|-] [-f csv|xlsx|sqlite|pgsql] [--cp1251] [-s ;] [-d] [--replace]",
        "выгружает действующие записи с заголовками в CSV (UTF-8, с --cp1251 — Windows-1251), XLSX, базу SQLite или "
        "сценарий psql для PostgreSQL (ФАЙЛ «-» — стандартный вывод; без ФАЙЛА — сценарий psql на стандартный "
        "вывод); с --deleted в базу идут и удалённые записи с колонкой «удалена»; в существующую базу SQLite "
        "таблица добавляется, а таблица с тем же именем заменяется только с --replace",
        1, 2, [o](const std::vector<std::string>& words, Out& out) { return exportTable(words, *o, out); });
    d.addChoice(*c.app, "-f,--format", o->format, exportFormats(),
                "csv, xlsx, sqlite или pgsql (по умолчанию — по окончанию имени ФАЙЛА)");
    c.app->add_flag("--cp1251", o->cp1251, "CSV в Windows-1251, а не в UTF-8");
    // The handler tells a given separator from an absent one through this pointer, so it has to be
    // stored before the command runs.
    o->separatorGiven = Definitions::addValue(*c.app, "-s,--separator", o->separator, "С",
                          "разделитель CSV (по умолчанию «;»); кавычка, перевод строки и знаки чисел не годятся");
    c.app->add_flag("-d,--deleted", o->deleted, "в базу данных и удалённые записи, с колонкой «удалена»");
    c.app->add_flag("--replace", o->replace,
                    "таблицу с тем же именем в базе SQLite заменить (без ключа выгрузка в такую базу — отказ); "
                    "в сценарий psql — DROP TABLE IF EXISTS");
}

} // namespace morvane::cli
