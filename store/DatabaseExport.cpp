#include "DatabaseExport.h"

#include "Export.h"
#include "QtbFile.h"
#include "QtbFormat.h"
#include "StoreError.h"
#include "TextCodec.h"
#include "WholeFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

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

// A name in double quotes, any quote in it doubled. A file name that is not
// UTF-8 (one copied from Windows) is read as Windows-1251, as the program
// reads such names; an empty one is "table".
std::string quotedName(std::string_view name)
{
    const std::string utf8 = name.empty() ? std::string("table") : isUtf8(name) ? std::string(name) : cp1251ToUtf8(name);
    std::string out = "\"";
    for (const char c : utf8) {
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

namespace {

// Rows go into SQLite many to a statement: a statement's run costs about as
// much as the rows it inserts.
constexpr int StatementRows = 64;
// Rows handed from the reading thread to the writing one at a time.
constexpr int BatchRows = 16 * StatementRows;

// The values of the rows waiting for their statement, each kept where it
// lies until the statement has run (bound without copying).
class Batch {
public:
    Batch(const std::vector<Type>& types, bool withDeleted)
        : types_(types), withDeleted_(withDeleted), columns_(types.size() + (withDeleted ? 2 : 1)),
          numbers_(BatchRows), integers_(BatchRows * types.size()), reals_(BatchRows * types.size()),
          texts_(BatchRows * types.size()), kinds_(BatchRows * types.size()), deleted_(BatchRows),
          numberTexts_(BatchRows)
    {
    }

    int size() const { return size_; }
    int columns() const { return static_cast<int>(columns_); }
    void clear() { size_ = 0; }

    void add(const std::vector<std::string_view>& values, std::string_view number, bool deleted)
    {
        const auto r = static_cast<std::size_t>(size_++);
        numberTexts_[r].assign(number);
        numbers_[r] = numberOf(number);
        deleted_[r] = deleted;
        for (std::size_t i = 0; i < types_.size(); ++i) {
            const std::size_t k = r * types_.size() + i;
            if (types_[i] == Type::Integer && integerValue(values[i], integers_[k])) {
                kinds_[k] = Type::Integer;
            } else if (types_[i] == Type::Real && realValue(values[i], reals_[k])) {
                kinds_[k] = Type::Real;
            } else {
                kinds_[k] = Type::Text;
                texts_[k].clear();
                appendUtf8(values[i], texts_[k]);
            }
        }
    }

    // Binds row r from parameter `first` on.
    void bind(sqlite3_stmt* s, int r, int first) const
    {
        const auto row = static_cast<std::size_t>(r);
        sqlite3_bind_int64(s, first, numbers_[row]);
        for (std::size_t i = 0; i < types_.size(); ++i) {
            const std::size_t k = row * types_.size() + i;
            const int at = first + 1 + static_cast<int>(i);
            if (kinds_[k] == Type::Integer)
                sqlite3_bind_int64(s, at, integers_[k]);
            else if (kinds_[k] == Type::Real)
                sqlite3_bind_double(s, at, reals_[k]);
            else
                sqlite3_bind_text(s, at, texts_[k].data(), static_cast<int>(texts_[k].size()), SQLITE_STATIC);
        }
        if (withDeleted_)
            sqlite3_bind_int(s, first + 1 + static_cast<int>(types_.size()), deleted_[row] ? 1 : 0);
    }

    const std::string& numberText(int r) const { return numberTexts_[static_cast<std::size_t>(r)]; }
    long long number(int r) const { return numbers_[static_cast<std::size_t>(r)]; }

private:
    const std::vector<Type>& types_;
    bool withDeleted_;
    std::size_t columns_;
    int size_ = 0;
    std::vector<long long> numbers_;
    std::vector<long long> integers_;
    std::vector<double> reals_;
    std::vector<std::string> texts_;
    std::vector<Type> kinds_;
    std::vector<char> deleted_;
    std::vector<std::string> numberTexts_;
};

} // namespace

namespace {

// Batches of rows handed from the thread that reads the table to the thread
// that writes them into SQLite: the two run side by side, on two cores. At
// most a few batches are in hand, so memory stays the same for any table.
class Handoff {
public:
    explicit Handoff(std::vector<std::unique_ptr<Batch>> free) : free_(std::move(free)) {}

    // A batch to fill; waits while the writer holds them all.
    Batch* take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        Batch* b = free_.back().release();
        free_.pop_back();
        return b;
    }
    // A batch filled, for the writer; null when the rows are all sent.
    void send(Batch* b)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            full_.emplace_back(b);
        }
        changed_.notify_all();
    }
    // The next batch to write, or null for the end.
    std::unique_ptr<Batch> receive()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        std::unique_ptr<Batch> b = std::move(full_.front());
        full_.pop_front();
        return b;
    }
    // A batch written, to be filled again.
    void giveBack(std::unique_ptr<Batch> b)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            b->clear();
            free_.push_back(std::move(b));
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Batch>> free_;
    std::deque<std::unique_ptr<Batch>> full_;
};

} // namespace

bool writeSqlite(const Rows& rows, const std::string& table, const std::string& target, const Progress& progress)
{
    // SQLite's count of its memory takes a lock on every allocation; this
    // program does not read it. Set once, before SQLite starts.
    static const int noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)noMemoryCount;
    const std::vector<Type> types = columnTypes(rows);
    const std::vector<std::string> names = columnNames(rows);
    const auto failed = [&](sqlite3* db) {
        return StoreError(StoreError::Kind::FileWrite,
                          "Не удалось записать файл «" + target + "»: " + (db ? sqlite3_errmsg(db) : "SQLite") + ".");
    };
    return writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        // The part file is this stream's, under its own lock: SQLite writes
        // into it without taking locks of its own, and with no journal, as
        // an unfinished file is never renamed into place. One thread at a
        // time uses the connection.
        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(file.path().c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       "unix-none");
        std::unique_ptr<sqlite3, SqliteCloser> db(opened);
        if (rc != SQLITE_OK)
            throw failed(db.get());
        const auto exec = [&](const std::string& sql) {
            if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                throw failed(db.get());
        };
        // The rows go in in record number order, so the table grows at its
        // end: a small page cache, written out as it fills, is enough. Pages
        // of 64 KiB make fewer page writes and a shallower tree.
        exec("PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA encoding='UTF-8'; BEGIN");
        std::string create = "CREATE TABLE " + quotedName(table) + " (" + quotedName(names[0]) + " INTEGER PRIMARY KEY";
        std::string row = "(?";
        for (std::size_t i = 1; i < names.size(); ++i) {
            create += ", " + quotedName(names[i]) + " " +
                      (i <= types.size() ? sqliteType(types[i - 1]) : sqliteType(Type::Integer));
            row += ", ?";
        }
        row += ")";
        exec(create + ")");
        const auto prepare = [&](int count) {
            std::string insert = "INSERT INTO " + quotedName(table) + " VALUES " + row;
            for (int r = 1; r < count; ++r)
                insert += ", " + row;
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v2(db.get(), insert.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
                throw failed(db.get());
            return std::unique_ptr<sqlite3_stmt, StatementCloser>(prepared);
        };
        const auto many = prepare(StatementRows);
        const auto one = prepare(1);
        const auto run = [&](sqlite3_stmt* s) {
            const int stepped = sqlite3_step(s);
            sqlite3_reset(s);
            return stepped;
        };
        // Rows from..to of a batch one at a time: a record number given twice is named.
        const auto eachAlone = [&](const Batch& batch, int from, int to) {
            for (int r = from; r < to; ++r) {
                batch.bind(one.get(), r, 1);
                const int stepped = run(one.get());
                if (stepped == SQLITE_CONSTRAINT)
                    throw duplicateNumber(batch.numberText(r));
                if (stepped != SQLITE_DONE)
                    throw failed(db.get());
            }
        };
        const auto write = [&](const Batch& batch) {
            int r = 0;
            for (; r + StatementRows <= batch.size(); r += StatementRows) {
                for (int k = 0; k < StatementRows; ++k)
                    batch.bind(many.get(), r + k, 1 + k * batch.columns());
                const int stepped = run(many.get());
                if (stepped != SQLITE_DONE)
                    throw failed(db.get());
            }
            eachAlone(batch, r, batch.size());
        };

        std::vector<std::unique_ptr<Batch>> batches;
        for (int k = 0; k < 3; ++k)
            batches.push_back(std::make_unique<Batch>(types, rows.WithDeleted));
        Handoff handoff(std::move(batches));
        std::exception_ptr writeError;
        std::atomic<bool> writerStopped{false};
        std::thread writer([&] {
            try {
                while (std::unique_ptr<Batch> b = handoff.receive()) {
                    if (!writerStopped)
                        write(*b);
                    handoff.giveBack(std::move(b));
                }
            } catch (...) {
                writeError = std::current_exception();
                writerStopped = true;
                // Drains the rest, so the reader never waits for a batch.
                while (std::unique_ptr<Batch> b = handoff.receive())
                    handoff.giveBack(std::move(b));
            }
        });
        Batch* filling = nullptr;
        long long done = 0;
        bool whole = false;
        try {
            filling = handoff.take();
            // The numbers seen, so a number given twice is named before any
            // statement would fail on it (a table file numbers its records
            // with at most 8 digits; any other number is left to SQLite's check).
            std::vector<bool> seen;
            whole = rows.Scan([&](const std::vector<std::string_view>& values, std::string_view number, bool deleted) {
                filling->add(values, number, deleted);
                const long long n = filling->number(filling->size() - 1);
                if (n >= 0 && n < 100000000) {
                    const auto at = static_cast<std::size_t>(n);
                    if (at >= seen.size())
                        seen.resize(std::max(at + 1, seen.size() * 2));
                    if (seen[at])
                        throw duplicateNumber(number);
                    seen[at] = true;
                }
                if (filling->size() == BatchRows) {
                    handoff.send(filling);
                    filling = handoff.take();
                }
                ++done;
                return !writerStopped && !(progress && done % ProgressStep == 0 && !progress(done, rows.Count));
            });
        } catch (...) {
            if (filling)
                handoff.giveBack(std::unique_ptr<Batch>(filling));
            handoff.send(nullptr);
            writer.join();
            throw;
        }
        if (whole && filling->size() > 0)
            handoff.send(filling);
        else
            handoff.giveBack(std::unique_ptr<Batch>(filling));
        handoff.send(nullptr);
        writer.join();
        if (writeError)
            std::rethrow_exception(writeError);
        if (!whole)
            return false;
        exec("COMMIT");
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
