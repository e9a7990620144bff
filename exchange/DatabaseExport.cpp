#include "DatabaseExport.h"

#include "ExportRows.h"
#include "LibraryErrors.h"
#include "Number.h"
#include "QtbFile.h"
#include "QtbFormat.h"
#include "StoreError.h"
#include "Text.h"
#include "TextCodec.h"
#include "WholeFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::DatabaseExport {

namespace {

constexpr long long ProgressStep = 4096;
constexpr std::size_t FlushSize = 1 << 20;

// How a database column takes a value it holds as a number: its sign, its
// digits without any grouping, and how many of them are decimals. This is the
// one place the export asks whether a value is a number.
struct Decimal {
    bool Negative = false;
    std::string Digits; // integer digits, then the decimals; at least one
    int Scale = 0;      // decimals among the digits
    int integerDigits() const { return static_cast<int>(Digits.size()) - Scale; }
};

// A number by the one number rule (readNumber), unless a number column would
// show it otherwise than written: a leading zero before other integer digits
// makes a code ("0012"), and "-0" and a value with blanks around it are kept
// as written; "+5" and "1E3" are no numbers.
bool decimalOf(std::string_view text, Decimal& out)
{
    const std::optional<Number> n = readNumber(text);
    if (!n || n->LeadingZero || trimView(text).size() != text.size())
        return false;
    out.Negative = n->Negative;
    out.Scale = n->Scale;
    out.Digits.clear();
    for (const char c : text)
        if (c >= '0' && c <= '9')
            out.Digits.push_back(c);
    if (out.Negative && std::all_of(out.Digits.begin(), out.Digits.end(), [](char c) { return c == '0'; }))
        return false;
    return true;
}

// The number as PostgreSQL and C read it: "-1250.50".
void appendDecimal(const Decimal& d, std::string& out)
{
    if (d.Negative)
        out.push_back('-');
    out.append(d.Digits, 0, static_cast<std::size_t>(d.integerDigits()));
    if (d.Scale > 0) {
        out.push_back('.');
        out.append(d.Digits, static_cast<std::size_t>(d.integerDigits()));
    }
}

bool integerOf(const Decimal& d, long long& out)
{
    if (d.Scale != 0 || d.Digits.size() > 19)
        return false;
    std::string text;
    appendDecimal(d, text);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

double doubleOf(const Decimal& d)
{
    std::string text;
    appendDecimal(d, text);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// A name in double quotes, any quote in it doubled.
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

// UTF-8 text cut to at most `bytes` bytes, at a character's end.
std::string cutUtf8(std::string text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t at = bytes;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    text.resize(at);
    return text;
}

// A name as SQLite compares it: its Latin letters in one case.
std::string nameKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

const char* sqliteType(const ColumnType& t)
{
    return t.Kind == Type::Integer ? "INTEGER" : t.Kind == Type::Real ? "REAL" : "TEXT";
}

std::string pgsqlType(const ColumnType& t)
{
    if (t.Kind == Type::Real)
        return "numeric(" + std::to_string(std::min(t.Precision, 1000)) + ", " + std::to_string(t.Scale) + ")";
    return t.Kind == Type::Integer ? "bigint" : "text";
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

std::vector<ColumnType> columnTypes(const Rows& rows)
{
    // Every column starts as an integer one and falls back as its values ask.
    std::vector<ColumnType> types(rows.Titles.size(), ColumnType{Type::Integer, 0, 0});
    std::vector<int> integerDigits(types.size(), 0);
    std::vector<bool> held(types.size(), false);
    Decimal d;
    rows.Scan([&](const std::vector<std::string_view>& values, std::string_view, bool) {
        bool anyNumeric = false;
        for (std::size_t i = 0; i < types.size(); ++i) {
            ColumnType& t = types[i];
            if (t.Kind == Type::Text || values[i].empty()) {
                anyNumeric = anyNumeric || t.Kind != Type::Text;
                continue;
            }
            held[i] = true;
            long long n = 0;
            if (!decimalOf(values[i], d)) {
                t.Kind = Type::Text;
                continue;
            }
            anyNumeric = true;
            if (t.Kind == Type::Integer && !integerOf(d, n))
                t.Kind = Type::Real;
            integerDigits[i] = std::max(integerDigits[i], d.integerDigits());
            t.Scale = std::max(t.Scale, d.Scale);
        }
        return anyNumeric;
    });
    for (std::size_t i = 0; i < types.size(); ++i) {
        ColumnType& t = types[i];
        if (!held[i])
            t.Kind = Type::Text;
        if (t.Kind == Type::Real)
            t.Precision = std::max(1, integerDigits[i] + t.Scale);
        else
            t.Scale = 0;
    }
    return types;
}

std::vector<std::string> columnNames(const Rows& rows)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    const auto add = [&](const std::string& name) {
        std::string unique = cutUtf8(name, MaxNameBytes);
        for (int k = 2; taken.count(nameKey(unique)); ++k) {
            const std::string suffix = " (" + std::to_string(k) + ")";
            unique = cutUtf8(name, MaxNameBytes - suffix.size()) + suffix;
        }
        taken.insert(nameKey(unique));
        names.push_back(unique);
    };
    add(cp1251ToUtf8(qtb::RecordNumberTitle));
    for (std::size_t i = 0; i < rows.Titles.size(); ++i) {
        const std::string title = cp1251ToUtf8(rows.Titles[i]);
        add(title.empty() ? "Поле " + std::to_string(i + 1) : title);
    }
    if (rows.WithDeleted)
        add("удалена");
    return names;
}

std::string tableName(std::string_view name)
{
    const std::string utf8 = name.empty() ? std::string("table") : isUtf8(name) ? std::string(name) : cp1251ToUtf8(name);
    return cutUtf8(utf8, MaxNameBytes);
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
    Batch(const std::vector<ColumnType>& types, bool withDeleted)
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
            if (values[i].empty()) {
                kinds_[k] = Cell::Null;
            } else if (types_[i].Kind == Type::Integer && decimalOf(values[i], decimal_) &&
                       integerOf(decimal_, integers_[k])) {
                kinds_[k] = Cell::Integer;
            } else if (types_[i].Kind == Type::Real && decimalOf(values[i], decimal_)) {
                reals_[k] = doubleOf(decimal_);
                kinds_[k] = Cell::Real;
            } else {
                kinds_[k] = Cell::Text;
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
            if (kinds_[k] == Cell::Null)
                sqlite3_bind_null(s, at);
            else if (kinds_[k] == Cell::Integer)
                sqlite3_bind_int64(s, at, integers_[k]);
            else if (kinds_[k] == Cell::Real)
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
    enum class Cell : char { Null, Integer, Real, Text };
    const std::vector<ColumnType>& types_;
    Decimal decimal_;
    bool withDeleted_;
    std::size_t columns_;
    int size_ = 0;
    std::vector<long long> numbers_;
    std::vector<long long> integers_;
    std::vector<double> reals_;
    std::vector<std::string> texts_;
    std::vector<Cell> kinds_;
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

namespace {

using Failure = std::function<StoreError(sqlite3*)>;

// Creates the table `name` in the open database and inserts every row, inside
// the transaction the caller began. False when cancelled.
bool fillTable(sqlite3* db, const Rows& rows, const std::string& name, const std::vector<ColumnType>& types,
               const std::vector<std::string>& names, const Progress& progress, const Failure& failed)
{
    const auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw failed(db);
    };
    std::string create = "CREATE TABLE " + quotedName(name) + " (" + quotedName(names[0]) + " INTEGER PRIMARY KEY";
    std::string row = "(?";
    for (std::size_t i = 1; i < names.size(); ++i) {
        create += ", " + quotedName(names[i]) + " " +
                  (i <= types.size() ? sqliteType(types[i - 1]) : "INTEGER");
        row += ", ?";
    }
    row += ")";
    exec(create + ")");
    const auto prepare = [&](int count) {
        std::string insert = "INSERT INTO " + quotedName(name) + " VALUES " + row;
        for (int r = 1; r < count; ++r)
            insert += ", " + row;
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
            throw failed(db);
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
                throw failed(db);
        }
    };
    const auto write = [&](const Batch& batch) {
        int r = 0;
        for (; r + StatementRows <= batch.size(); r += StatementRows) {
            for (int k = 0; k < StatementRows; ++k)
                batch.bind(many.get(), r + k, 1 + k * batch.columns());
            const int stepped = run(many.get());
            if (stepped != SQLITE_DONE)
                throw failed(db);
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
    return whole;
}

// The first row of a query with one text parameter, or nothing.
bool anyRow(sqlite3* db, const char* sql, const std::string& parameter, const Failure& failed)
{
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr) != SQLITE_OK)
        throw failed(db);
    const std::unique_ptr<sqlite3_stmt, StatementCloser> s(prepared);
    sqlite3_bind_text(s.get(), 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_STATIC);
    const int stepped = sqlite3_step(s.get());
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        throw failed(db);
    return stepped == SQLITE_ROW;
}

constexpr const char* TableNamed =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";

// Whether the file at `path` is one SQLite may add a table to: an empty file
// or one starting with SQLite's header.
bool existingDatabase(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size == 0)
        return true;
    static constexpr char Header[] = "SQLite format 3";
    char head[sizeof Header] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, Header, sizeof Header) == 0;
}

void noMemoryCount()
{
    // SQLite's count of its memory takes a lock on every allocation; this
    // program does not read it. Set once, before SQLite starts.
    static const int set = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)set;
}

StoreError sqliteFailure(const std::string& target, sqlite3* db)
{
    return StoreError(StoreError::Kind::FileWrite,
                      "Не удалось записать файл «" + target + "»: " + sqliteReason(db) + ".");
}

} // namespace

bool sqliteHasTable(const std::string& path, const std::string& table)
{
    if (!existingDatabase(path))
        return false;
    noMemoryCount();
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> db(opened);
    const Failure failed = [&](sqlite3* d) {
        return StoreError(StoreError::Kind::FileRead,
                          "Не удалось прочитать файл «" + path + "»: " + sqliteReason(d) + ".");
    };
    if (rc != SQLITE_OK)
        throw failed(db.get());
    return anyRow(db.get(), TableNamed, tableName(table), failed);
}

bool writeSqlite(const Rows& rows, const std::string& table, const std::string& target, const Progress& progress,
                 Existing existing)
{
    noMemoryCount();
    const std::string name = tableName(table);
    const std::vector<ColumnType> types = columnTypes(rows);
    const std::vector<std::string> names = columnNames(rows);
    const Failure failed = [&](sqlite3* db) { return sqliteFailure(target, db); };
    if (existingDatabase(target)) {
        // Into the database the user has: one transaction of SQLite's own,
        // under its journal and its locks, so another program's tables are
        // kept and a cancel, an error or a crash leaves the database as it was.
        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(target.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        std::unique_ptr<sqlite3, SqliteCloser> db(opened);
        if (rc != SQLITE_OK)
            throw failed(db.get());
        sqlite3_busy_timeout(db.get(), 5000);
        const auto exec = [&](const std::string& sql) {
            if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                throw failed(db.get());
        };
        exec("BEGIN IMMEDIATE");
        try {
            if (anyRow(db.get(), TableNamed, name, failed)) {
                if (existing == Existing::Refuse)
                    throw StoreError(StoreError::Kind::FileCreate,
                                     "В базе данных «" + target + "» уже есть таблица «" + name + "».");
                exec("DROP TABLE " + quotedName(name));
            }
            if (!fillTable(db.get(), rows, name, types, names, progress, failed)) {
                exec("ROLLBACK");
                return false;
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    }
    // SQLite writes its file by name: a pipe gets it from a scratch file.
    return writeWholeFileUnlessCancelled(target, [&](FileStream& out) { return writeThroughNamedFile(out, [&](FileStream& file) {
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
        if (!fillTable(db.get(), rows, name, types, names, progress, failed))
            return false;
        exec("COMMIT");
        return true;
    }); });
}

bool writePgsql(const Rows& rows, const std::string& table, const std::function<void(std::string_view)>& out,
                const Progress& progress, Existing existing)
{
    const std::string name = quotedName(tableName(table));
    const std::vector<ColumnType> types = columnTypes(rows);
    const std::vector<std::string> names = columnNames(rows);
    std::string text = "SET client_encoding = 'UTF8';\nBEGIN;\n";
    if (existing == Existing::Replace)
        text += "DROP TABLE IF EXISTS " + name + ";\n";
    text += "CREATE TABLE " + name + " (\n    " + quotedName(names[0]) + " bigint PRIMARY KEY";
    std::string columns = quotedName(names[0]);
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += ",\n    " + quotedName(names[i]) + " " + (i <= types.size() ? pgsqlType(types[i - 1]) : "bigint");
        columns += ", " + quotedName(names[i]);
    }
    text += "\n);\nCOPY " + name + " (" + columns + ") FROM stdin;\n";

    // COPY's text format: a backslash, a tab and the line breaks escaped,
    // \N for NULL.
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
    Decimal decimal;
    const bool whole = rows.Scan([&](const std::vector<std::string_view>& values, std::string_view number, bool deleted) {
        text += std::to_string(numberOf(number));
        for (std::size_t i = 0; i < types.size(); ++i) {
            text += '\t';
            if (values[i].empty())
                text += "\\N";
            else if (types[i].Kind != Type::Text && decimalOf(values[i], decimal))
                appendDecimal(decimal, text);
            else
                appendForms(values[i], forms, text);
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

bool writePgsqlFile(const Rows& rows, const std::string& table, const std::string& target, const Progress& progress,
                    Existing existing)
{
    return writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        return writePgsql(rows, table, [&](std::string_view piece) { file.write(piece); }, progress, existing);
    });
}

} // namespace morvane::DatabaseExport
