#include "DatabaseExport.h"

#include "Export.h"
#include "QtbFile.h"
#include "QtbFormat.h"
#include "StoreError.h"
#include "TextCodec.h"
#include "WholeFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

namespace morvane::DatabaseExport {

namespace {

constexpr long long ProgressStep = 4096;
constexpr std::size_t FlushSize = 1 << 20;

// An integer written as its own canonical text: an optional minus and digits
// without a leading zero, "-0" not included, within a 64-bit integer. A code
// such as "0012" is text, so no value changes on the way.
bool integerValue(std::string_view text, long long& out)
{
    if (text.empty() || text.size() > 19)
        return false;
    const bool negative = text[0] == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || negative)))
        return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool realValue(std::string_view text, double& out)
{
    const Export::Cell cell = Export::xlsxCell(text);
    out = cell.Value;
    return cell.IsNumber;
}

std::string quotedName(std::string_view name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

const char* sqliteType(Type t)
{
    return t == Type::Integer ? "INTEGER" : t == Type::Real ? "REAL" : "TEXT";
}

const char* pgsqlType(Type t)
{
    return t == Type::Integer ? "bigint" : t == Type::Real ? "double precision" : "text";
}

long long numberOf(std::string_view text)
{
    return QtbFile::recordNumber(text);
}

StoreError duplicateNumber(std::string_view number)
{
    return StoreError(StoreError::Kind::Damaged,
                      "В таблице две записи № " + std::string(number) +
                          ": номер записи в базе данных должен быть один. Проверьте таблицу (qtb check).");
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

} // namespace

Rows gridRows(const GridData& grid)
{
    Rows rows;
    const int fields = grid.columnCount() - 1;
    for (int c = 0; c < fields; ++c)
        rows.Titles.push_back(grid.header(c));
    rows.Count = Export::listedRows(grid);
    const GridData* g = &grid;
    const long long count = rows.Count;
    rows.Scan = [g, fields, count](const RowVisitor& visit) {
        std::vector<std::string_view> values(static_cast<std::size_t>(fields));
        return g->scanRows(1, static_cast<int>(count), [&](int, const std::vector<std::string_view>& cells) {
            std::copy(cells.begin(), cells.begin() + fields, values.begin());
            return visit(values, cells[static_cast<std::size_t>(fields)], false);
        });
    };
    return rows;
}

std::vector<Type> columnTypes(const Rows& rows)
{
    // Every column starts as an integer one and falls back as its values ask.
    std::vector<Type> types(rows.Titles.size(), Type::Integer);
    if (rows.Count == 0) {
        std::fill(types.begin(), types.end(), Type::Text);
        return types;
    }
    rows.Scan([&](const std::vector<std::string_view>& values, std::string_view, bool) {
        bool anyNumeric = false;
        for (std::size_t i = 0; i < types.size(); ++i) {
            long long n = 0;
            double d = 0;
            if (types[i] == Type::Integer && !integerValue(values[i], n))
                types[i] = Type::Real;
            if (types[i] == Type::Real && !realValue(values[i], d))
                types[i] = Type::Text;
            anyNumeric = anyNumeric || types[i] != Type::Text;
        }
        return anyNumeric;
    });
    return types;
}

std::vector<std::string> columnNames(const Rows& rows)
{
    std::vector<std::string> names{cp1251ToUtf8(qtb::RecordNumberTitle)};
    std::set<std::string> taken{names[0]};
    const auto add = [&](std::string name) {
        std::string unique = name;
        for (int k = 2; taken.count(unique); ++k)
            unique = name + " (" + std::to_string(k) + ")";
        taken.insert(unique);
        names.push_back(unique);
    };
    for (std::size_t i = 0; i < rows.Titles.size(); ++i) {
        const std::string title = cp1251ToUtf8(rows.Titles[i]);
        add(title.empty() ? "Поле " + std::to_string(i + 1) : title);
    }
    if (rows.WithDeleted)
        add("удалена");
    return names;
}

bool writeSqlite(const Rows& rows, const std::string& table, const std::string& target, const Progress& progress)
{
    const std::vector<Type> types = columnTypes(rows);
    const std::vector<std::string> names = columnNames(rows);
    const auto failed = [&](sqlite3* db) {
        return StoreError(StoreError::Kind::FileWrite,
                          "Не удалось записать файл «" + target + "»: " + (db ? sqlite3_errmsg(db) : "SQLite") + ".");
    };
    return writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        // The part file is this stream's, under its own lock: SQLite writes
        // into it without taking locks of its own, and with no journal, as
        // an unfinished file is never renamed into place.
        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(file.path().c_str(), &opened, SQLITE_OPEN_READWRITE, "unix-none");
        std::unique_ptr<sqlite3, SqliteCloser> db(opened);
        if (rc != SQLITE_OK)
            throw failed(db.get());
        const auto exec = [&](const std::string& sql) {
            if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                throw failed(db.get());
        };
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA encoding='UTF-8'; BEGIN");
        std::string create = "CREATE TABLE " + quotedName(table) + " (" + quotedName(names[0]) + " INTEGER PRIMARY KEY";
        std::string insert = "INSERT INTO " + quotedName(table) + " VALUES (?";
        for (std::size_t i = 1; i < names.size(); ++i) {
            create += ", " + quotedName(names[i]) + " " +
                      (i <= types.size() ? sqliteType(types[i - 1]) : sqliteType(Type::Integer));
            insert += ", ?";
        }
        exec(create + ")");
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db.get(), (insert + ")").c_str(), -1, &prepared, nullptr) != SQLITE_OK)
            throw failed(db.get());
        std::unique_ptr<sqlite3_stmt, StatementCloser> statement(prepared);
        sqlite3_stmt* s = statement.get();
        std::string text;
        long long done = 0;
        const bool whole = rows.Scan([&](const std::vector<std::string_view>& values, std::string_view number, bool deleted) {
            sqlite3_bind_int64(s, 1, numberOf(number));
            for (std::size_t i = 0; i < types.size(); ++i) {
                const int at = static_cast<int>(i) + 2;
                long long n = 0;
                double d = 0;
                if (types[i] == Type::Integer && integerValue(values[i], n)) {
                    sqlite3_bind_int64(s, at, n);
                } else if (types[i] == Type::Real && realValue(values[i], d)) {
                    sqlite3_bind_double(s, at, d);
                } else {
                    text.clear();
                    appendUtf8(values[i], text);
                    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                }
            }
            if (rows.WithDeleted)
                sqlite3_bind_int(s, static_cast<int>(types.size()) + 2, deleted ? 1 : 0);
            const int stepped = sqlite3_step(s);
            if (stepped == SQLITE_CONSTRAINT)
                throw duplicateNumber(number);
            if (stepped != SQLITE_DONE)
                throw failed(db.get());
            sqlite3_reset(s);
            ++done;
            return !(progress && done % ProgressStep == 0 && !progress(done, rows.Count));
        });
        if (!whole)
            return false;
        statement.reset();
        exec("COMMIT");
        if (sqlite3_close(db.release()) != SQLITE_OK)
            throw failed(nullptr);
        return true;
    });
}

bool writePgsql(const Rows& rows, const std::string& table, const std::function<void(std::string_view)>& out,
                const Progress& progress)
{
    const std::vector<Type> types = columnTypes(rows);
    const std::vector<std::string> names = columnNames(rows);
    std::string text = "SET client_encoding = 'UTF8';\nBEGIN;\nCREATE TABLE " + quotedName(table) + " (\n    " +
                       quotedName(names[0]) + " bigint PRIMARY KEY";
    std::string columns = quotedName(names[0]);
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += ",\n    " + quotedName(names[i]) + " " +
                (i <= types.size() ? pgsqlType(types[i - 1]) : pgsqlType(Type::Integer));
        columns += ", " + quotedName(names[i]);
    }
    text += "\n);\nCOPY " + quotedName(table) + " (" + columns + ") FROM stdin;\n";

    // COPY's text format: a backslash, a tab and the line breaks escaped.
    ByteForms forms = utf8Forms();
    const auto escape = [&](char c, std::string_view by) {
        ByteForm& f = forms[static_cast<unsigned char>(c)];
        std::copy(by.begin(), by.end(), f.Bytes.begin());
        f.Size = static_cast<std::uint8_t>(by.size());
    };
    escape('\\', "\\\\");
    escape('\t', "\\t");
    escape('\n', "\\n");
    escape('\r', "\\r");
    long long done = 0;
    const bool whole = rows.Scan([&](const std::vector<std::string_view>& values, std::string_view number, bool deleted) {
        text += std::to_string(numberOf(number));
        for (std::size_t i = 0; i < types.size(); ++i) {
            text += '\t';
            if (types[i] == Type::Real) {
                // A decimal comma becomes the point PostgreSQL reads.
                const std::size_t at = text.size();
                text += values[i];
                std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), ',', '.');
            } else if (types[i] == Type::Integer) {
                text += values[i];
            } else {
                appendForms(values[i], forms, text);
            }
        }
        if (rows.WithDeleted)
            text += deleted ? "\t1" : "\t0";
        text += '\n';
        if (text.size() >= FlushSize) {
            out(text);
            text.clear();
        }
        ++done;
        return !(progress && done % ProgressStep == 0 && !progress(done, rows.Count));
    });
    if (!whole)
        return false;
    text += "\\.\nCOMMIT;\n";
    out(text);
    return true;
}

bool writePgsqlFile(const Rows& rows, const std::string& table, const std::string& target, const Progress& progress)
{
    return writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        return writePgsql(rows, table, [&](std::string_view piece) { file.write(piece); }, progress);
    });
}

} // namespace morvane::DatabaseExport
