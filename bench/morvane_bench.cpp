// Times what a user waits for on generated tables of up to ten million
// records, each figure next to its reference taken right before it in the
// same run: one buffered read of the file the operation reads (for a few, the
// floor: one pass decoding every record). An operation that saves a new file
// is held against the least a save must do: one read of its source and a
// file of the size it wrote brought to disk, taken right after it (the XLSX
// and SQLite exports: the floor and the library writing the decoded cells).
// The first run after opening is
// what the user waits for and is judged on its own; the later runs are judged
// beside it, each against the reference taken right before it. At ten million
// records each full pass is also timed cold: the file dropped from the page
// cache before the reference and again before the operation.
//
//   morvane_bench [SIZE|WORD ...] [--no-cold] [--big] [--table PATH]
// SIZE (1e6, 1e7) and WORD (a part of a group's name, as --help lists them)
// pick the groups to run; none runs every group. --big runs the groups that
// take one table on one of 99,999,999 records (size 1e8, about 7.5 GB),
// written once and kept like the others ($MORVANE_BENCH_BIG_RECORDS makes it
// smaller, to try the run); --table PATH runs the real window's and qtb's
// groups on the user's own table, with the values they look for taken from
// the table itself. Prints every target with its
// figures, ratio, limit and verdict, then the same as markdown table rows, and
// exits 1 when a target does not hold.
#include "BenchTables.h"
#include "References.h"

#include "CsvImport.h"
#include "DataViewCommands.h"
#include "DataViewData.h"
#include "Export.h"
#include "FindReplace.h"
#include "QtbFile.h"
#include "RecordCommands.h"
#include "SixToEight.h"
#include "TableAlteration.h"
#include "Text.h"
#include "TextCodec.h"
#include "Number.h"
#include "GridData.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

using namespace morvane;
using bench::secondsOf;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- figures

// One run of an operation and the reference taken right before it.
struct Pair {
    double op;
    double ref;
};
// Runs of each operation by name, the first first.
std::map<std::string, std::vector<Pair>> pairs;
// Figures that are no pair: memory in KiB, screens in ms, medians in seconds.
std::map<std::string, double> values;
// Cold pairs whose file stayed partly in the page cache after the drop.
std::set<std::string> notCold;

struct Target {
    std::string what;
    std::string measure; // a name in `pairs`, or in `values` when `over` is empty and `bound` set
    double limit;
    std::string over; // a value in `values` to divide by (a ratio of two values)
    bool bound = false; // the value itself must stay at or below `limit`
    std::string unit;   // of a bound
};
std::vector<Target> targets;

void pairTarget(std::string what, std::string measure, double limit)
{
    targets.push_back({std::move(what), std::move(measure), limit, {}, false, {}});
}
void boundTarget(std::string what, std::string measure, double limit, std::string unit)
{
    targets.push_back({std::move(what), std::move(measure), limit, {}, true, std::move(unit)});
}
void ratioTarget(std::string what, std::string measure, std::string over, double limit)
{
    targets.push_back({std::move(what), std::move(measure), limit, std::move(over), false, {}});
}

// ---------------------------------------------------------------- selection

std::vector<std::string> sizesAsked, wordsAsked;
bool coldRuns = true;

// Whether the group `name` of tables of `size` records ("" for the groups
// of no one size: they run only when no size is asked) is to run. The big
// table (1e8) and the user's own ("table") run only when asked for.
bool selected(const std::string& name, const std::string& size)
{
    if ((size == "1e8" || size == "table") &&
        std::find(sizesAsked.begin(), sizesAsked.end(), size) == sizesAsked.end())
        return false;
    if (!sizesAsked.empty() && std::find(sizesAsked.begin(), sizesAsked.end(), size) == sizesAsked.end())
        return false;
    if (wordsAsked.empty())
        return true;
    const std::string full = name + "/" + size;
    return std::any_of(wordsAsked.begin(), wordsAsked.end(),
                       [&](const std::string& w) { return full.find(w) != std::string::npos; });
}

// ---------------------------------------------------------------- tables

struct Fixture {
    std::string dir;
    std::string main1k, main1m, main10m, child1m, child10m, sparse5g, mutable1k, mutable1m, six10, six100;
    // The big table and the records it holds; the user's own table (--table).
    std::string mainBig, user;
    long long bigRecords = 99'999'999;
    std::map<std::string, std::string> csv; // by size label, made on first use
};
// Filled by main() before anything is registered. Several benchmark bodies read it when they run,
// so the paths must stay unchanged until the last one has finished.
Fixture F;

// Where every file the run writes goes, each under a name of its own: it is
// emptied before the run and removed after it, so that no file is deleted or
// written over between the runs timed (deleting a big file can hold up the
// next flush to disk for a while).
// The folder is out-PID, so that two runs sharing the tables' folder do not
// remove each other's files.
std::string outputDir() { return F.dir + "/out-" + std::to_string(::getpid()); }
std::string output(const std::string& name) { return outputDir() + "/" + name; }

// Removes the output folders of runs that were stopped (out-PID of a process
// gone, and the out/ of the runs before the folders had a process's number).
void removeStoppedRunsOutput()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(F.dir, ec)) {
        const std::string name = entry.path().filename().string();
        bool stopped = name == "out";
        if (name.rfind("out-", 0) == 0) {
            const long pid = std::atol(name.c_str() + 4);
            stopped = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        }
        if (stopped && entry.is_directory(ec))
            fs::remove_all(entry.path(), ec);
    }
}

std::string mainTable(const std::string& size)
{
    return size == "1e6" ? F.main1m : size == "1e8" ? F.mainBig : size == "table" ? F.user : F.main10m;
}
std::string childTable(const std::string& size) { return size == "1e6" ? F.child1m : F.child10m; }
// The records of a generated table; -1 for the user's, whose records are not known beforehand.
long long recordsOf(const std::string& size)
{
    return size == "1e6" ? 1'000'000 : size == "1e8" ? F.bigRecords : size == "table" ? -1 : 10'000'000;
}
// Every fiftieth record of a generated table is deleted; -1 for the user's table.
int liveRecords(const std::string& size)
{
    return size == "table" ? -1 : static_cast<int>(recordsOf(size) - recordsOf(size) / 50);
}
// About how many records a table holds, from its size and its record length.
long long recordsAbout(const std::string& size)
{
    if (size != "table")
        return recordsOf(size);
    const RecordLayout layout = bench::headerLayout(F.user);
    std::error_code ec;
    const auto bytes = static_cast<long long>(fs::file_size(F.user, ec));
    return layout.RecordLength > 0 ? bytes / layout.RecordLength : 0;
}
// The size as the targets name it: the user's table by its file name.
std::string sizeText(const std::string& size)
{
    return size == "table" ? "«" + fs::path(F.user).filename().string() + "»" : size;
}

// The table at `path`, written by `write` unless one of `bytes` bytes is
// there already (the big ones take a while to write).
void ensureTable(const std::string& path, std::uintmax_t bytes, const std::function<void()>& write)
{
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) == bytes)
        return;
    std::fprintf(stderr, "writing %s\n", path.c_str());
    write();
    ::sync();
}

std::uintmax_t tableBytes(long long records, int recordLength) { return 307 + records * recordLength + 3; }

void ensureMain(const std::string& size)
{
    if (size == "table")
        return; // the user's own, there already
    const long long n = recordsOf(size);
    ensureTable(mainTable(size), tableBytes(n, 75), [&] { bench::writeMainTable(mainTable(size), n); });
}

void ensureChild(const std::string& size)
{
    const long long n = recordsOf(size);
    ensureTable(childTable(size), tableBytes(n, 55), [&] { bench::writeChildTable(childTable(size), n, 10000); });
}

// ---------------------------------------------------------------- the store's operations

// A Workspace with one main table loaded, as after "Открыть".
struct Session {
    Workspace ws;
    DataViewData view;
    // Declared after `ws` and `view`, which it is built from. Messages that would be a dialog in
    // the program go to stderr.
    TableOperations ops{ws, view, [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); }};

    explicit Session(const std::string& mainPath, Table::Access access = Table::Access::ReadWrite)
    {
        ops.loadMainHeader(mainPath, access);
    }
};

double readSeconds(const std::string& path)
{
    return secondsOf([&] { bench::bufferedRead(path); });
}

// `runs` runs of `op`, each after one buffered read of `refPath` (and
// `prepare`, untimed, before that read); with `cold` the file is dropped from
// the page cache before the read and again before the operation, and the
// pairs are kept under NAME/cold. `reference`, when given, times the
// reference instead of that read. With `written`, for an operation that
// saves a whole new file (`written()` names it once the run is over), the
// least it must do is read its source once and bring a file of that size to
// disk: the reference is taken right after each run, when the size is known,
// as one read of `refPath` and a new file of as many bytes written and flushed.
void measure(const std::string& name, const std::string& refPath, int runs, const std::function<void()>& op,
             const std::function<void()>& prepare = {}, bool cold = false,
             const std::function<double()>& reference = {}, const std::function<std::string()>& written = {})
{
    const std::string key = cold ? name + "/cold" : name;
    // Warm means in the page cache: one read first, untimed, brings back what
    // other programs may have pushed out since the file was last read.
    if (!cold)
        bench::bufferedRead(refPath);
    const std::string scratch = output("flushed-copy");
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto drop = [&] {
            if (cold && bench::dropFromCache(refPath) > 0.05)
                notCold.insert(key);
        };
        drop();
        double ref = 0;
        if (!written) {
            ref = reference ? reference() : readSeconds(refPath);
            drop();
        }
        const double seconds = secondsOf(op);
        if (written) {
            const auto bytes = static_cast<std::int64_t>(fs::file_size(written()));
            drop();
            ref = readSeconds(refPath) + secondsOf([&] { bench::flushedWrite(scratch, bytes); });
            fs::remove(scratch);
        }
        pairs[key].push_back({seconds, ref});
        std::fprintf(stderr, "  %-40s %10.1f ms  (%s %.1f ms)\n", key.c_str(), seconds * 1e3,
                     written ? "read and flushed write" : "reference", ref * 1e3);
    }
}

// Whether the full passes over tables of `size` are timed cold too: at ten
// million records and more, and on the user's table.
bool coldAt(const std::string& size) { return coldRuns && size != "1e6"; }

// `run(false)`, then at ten million records and more `run(true)`: warm, then cold.
void warmThenCold(const std::string& size, const std::function<void(bool cold)>& run)
{
    run(false);
    if (coldAt(size))
        run(true);
}

// As `measure`, warm with `runs` runs, then cold once at ten million records.
void measureWarmCold(const std::string& name, const std::string& size, const std::string& refPath, int runs,
                     const std::function<void()>& op, const std::function<void()>& prepare = {},
                     const std::function<double()>& reference = {})
{
    warmThenCold(size, [&](bool cold) { measure(name, refPath, cold ? 1 : runs, op, prepare, cold, reference); });
}

// The limit for a warm pair and, at ten million records, the same for its cold one.
void warmColdTarget(const std::string& what, const std::string& name, const std::string& size, double limit)
{
    pairTarget(what, name, limit);
    if (coldAt(size))
        pairTarget(what + ", cold", name + "/cold", limit);
}

// Keeps the pairs of `key` only when the operation found what it had to:
// a fast run that lists the wrong rows is no figure.
void expectRows(const std::string& key, long long got, long long want)
{
    if (got == want || want < 0)
        return;
    std::fprintf(stderr, "%s listed %lld rows, not %lld: not counted\n", key.c_str(), got, want);
    pairs.erase(key);
}

// The live records n of a generated main table of `size` records that `matches`.
long long liveMatching(const std::string& size, const std::function<bool(long long)>& matches)
{
    long long count = 0;
    for (long long n = 1; n <= recordsOf(size); ++n)
        count += n % 50 != 0 && matches(n);
    return count;
}

const std::string Code = "\xCA\xEE\xE4";                                             // "Код"
const std::string Name = "\xCD\xE0\xE8\xEC\xE5\xED\xEE\xE2\xE0\xED\xE8\xE5"; // "Наименование"

void listingGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const std::string name = "listAll/" + size;
    const auto run = [&](bool cold) {
        Session s(table);
        measure(name, table, cold ? 1 : 3, [&] { s.ops.listAll(); }, {}, cold);
        expectRows(cold ? name + "/cold" : name, static_cast<long long>(s.view.Grid1.listedCount()), liveRecords(size));
    };
    warmThenCold(size, run);
    warmColdTarget("\"Показать все\" " + size + ", the listing alone: vs one read", name, size, 2.0);
}

// What the data view does once it noticed another program's append (it
// follows the holder): a second copy views a copy of the table, every record
// listed and the cursor on the middle row, another program appends a record,
// and the view lists again keeping its place; against one read of the table.
void followGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = output("followed" + size + ".qtb");
    fs::copy_file(mainTable(size), table, fs::copy_options::overwrite_existing);
    const std::string name = "follow/append/" + size;
    Session s(table, Table::Access::View);
    s.ops.listAll();
    s.view.Grid1.setCurrentRow(static_cast<int>(s.view.Grid1.listedCount() / 2));
    Table writer = Table::open(table);
    const RecordLayout layout = bench::headerLayout(table);
    long long appended = 0;
    measure(
        name, table, 3, [&] { relistPlace(s.ws, s.view, s.ops, placeShown(s.ws, s.view)); },
        [&] {
            (void)writer.append(layout, {"Item appended", std::to_string(recordsOf(size) + appended + 1), "by another"});
            ++appended;
        });
    expectRows(name, static_cast<long long>(s.view.Grid1.listedCount()), liveRecords(size) + appended);
    pairTarget("relisting " + size + " after another program's append, every record listed: vs one read", name, 2.0);
}

// Every full pass: 4 x one read at a million records, 2 x at ten million
// (a pass of a few milliseconds weighs its fixed costs more).
double passLimit(const std::string& size) { return recordsAbout(size) < 5'000'000 ? 4.0 : 2.0; }

void searchGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const double containsLimit = passLimit(size);
    const struct {
        const char* label;
        std::string column;
        const char* value;
        DataViewData::SearchMode mode;
        double limit;
        bool cold;
        long long found; // the live records it finds
    } searches[] = {
        {"equals/field", Code, "777", DataViewData::SearchMode::Equals, 2.0, true, 1},
        // A name is "Item " and the number n × 7919 mod 100003 of its record n.
        {"contains/field", Name, "Item 1", DataViewData::SearchMode::Contains, containsLimit, true,
         liveMatching(size, [](long long n) { return std::to_string(n * 7919 % 100003)[0] == '1'; })},
        {"equals/number", std::string(qtb::RecordNumberTitle), "777", DataViewData::SearchMode::Equals, 2.0, false, 1},
        {"contains/number", std::string(qtb::RecordNumberTitle), "77", DataViewData::SearchMode::Contains, containsLimit,
         false,
         liveMatching(size, [](long long n) { return std::to_string(n).find("77") != std::string::npos; })},
    };
    for (const auto& q : searches) {
        const std::string name = std::string("search/") + q.label + "/" + size;
        const auto run = [&](bool cold) {
            Session s(table);
            measure(name, table, cold ? 1 : 3, [&] { s.ops.listFound(q.column, q.value, q.mode); }, {}, cold);
            expectRows(cold ? name + "/cold" : name, static_cast<long long>(s.view.Grid1.listedCount()), q.found);
        };
        run(false);
        const bool cold = q.cold && coldAt(size);
        if (cold)
            run(true);
        const std::string what = std::string("search ") + size + ", " +
                                 (q.mode == DataViewData::SearchMode::Equals ? "\"равно\"" : "\"содержит\"") +
                                 (std::strstr(q.label, "number") ? ", record number" : ", field") + ": vs one read";
        pairTarget(what, name, q.limit);
        if (cold)
            pairTarget(what + ", cold", name + "/cold", q.limit);
    }
}

// The column filters' first run: the filter boxes over a fresh listing,
// narrowed at once (each run starts from the listing unfiltered, untimed).
void columnFilterGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const struct {
        const char* label;
        int column;
        const char* entry;
        long long found;
    } filters[] = {
        {"text", 0, "Item 4242",
         liveMatching(size, [](long long n) { return ("Item " + std::to_string(n * 7919 % 100003)).find("Item 4242") != std::string::npos; })},
        {"range", 1, "1000..2000", liveMatching(size, [](long long n) { return n >= 1000 && n <= 2000; })},
    };
    for (const auto& f : filters) {
        const std::string name = std::string("column-filter/") + f.label + "/" + size;
        const auto run = [&](bool cold) {
            Session s(table);
            s.ops.listAll();
            std::vector<std::string> entries(static_cast<std::size_t>(f.column) + 1);
            entries.back() = f.entry;
            long long shown = -1;
            measure(
                name, table, cold ? 1 : 3,
                [&] {
                    s.view.Grid1.setColumnFilters(entries);
                    shown = static_cast<long long>(s.view.Grid1.shownCount());
                },
                [&] { s.view.Grid1.setColumnFilters({}); }, cold);
            expectRows(cold ? name + "/cold" : name, shown, f.found);
        };
        warmThenCold(size, run);
        warmColdTarget("column filter " + size + ", " + (f.column == 0 ? "\"Item 4242\" in a text column" : "1000..2000 in a number column") +
                           ", first run: vs one read",
                       name, size, passLimit(size));
    }
}

// A click on a main row with the linked child table of `size` records.
void syncGroup(const std::string& size)
{
    ensureChild(size);
    const std::string child = childTable(size);
    const std::string name = "sync/" + size;
    const auto run = [&](bool cold) {
        Session s(F.main1k);
        s.ops.listAll();
        s.view.Grid1.setCurrentRow(5);
        s.ws.LinkKeyTitle.clear();
        s.ops.attachLinkedTable(child);
        s.ws.LinkOn = true;
        s.ops.loadLinkedHeader(child);
        measure(name, child, cold ? 1 : 3, [&] { s.ops.listLinkedForCurrentRow(); }, {}, cold);
        // Main row 5 is record 5, "Код" 5: one child record of every 10,000 has that key.
        expectRows(cold ? name + "/cold" : name, static_cast<long long>(s.view.Grid2.listedCount()), recordsOf(size) / 10000);
    };
    warmThenCold(size, run);
    warmColdTarget("link sync " + size + " child records: vs one read of the child", name, size, 2.0);
}

// The CSV "Экспорт…" writes of every record of the main table of `size`.
const std::string& csvOf(const std::string& size)
{
    auto it = F.csv.find(size);
    if (it != F.csv.end())
        return it->second;
    ensureMain(size);
    const std::string path = output("main" + size + ".csv");
    Session s(mainTable(size));
    s.ops.listAll();
    Export::Options o;
    o.Kind = Export::Format::CsvUtf8;
    o.ListSeparator = ';';
    Export::write(s.view.Grid1, path, o);
    ::sync();
    return F.csv[size] = path;
}

void exportGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const std::string name = "export/csv/" + size;
    int n = 0;
    std::string target;
    const auto run = [&](bool cold) {
        Session s(table);
        s.ops.listAll();
        Export::Options o;
        o.Kind = Export::Format::CsvUtf8;
        o.ListSeparator = ';';
        measure(
            name, table, cold ? 1 : 3, [&] { Export::write(s.view.Grid1, target, o); },
            [&] { target = output("export" + size + "-" + std::to_string(++n) + ".csv"); }, cold, {},
            [&] { return target; });
    };
    warmThenCold(size, run);
    warmColdTarget("export " + size + " listed rows to CSV: vs one read and a flushed write of the CSV", name, size,
                   2.0);
}

int runProcess(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `qtb list` over the main table, its output thrown away, timed from its start to its end.
void cliGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const std::string name = "qtb-list/" + size;
    bool failed = false;
    // The command is a process of its own, timed from its start to its end,
    // so its reference is too: one read by a process that loads nothing but
    // the C library (morvane_bench_read).
    bool readFailed = false;
    const auto readByAProcess = [&] {
        return secondsOf([&] { readFailed |= runProcess({MORVANE_BENCH_READ, table}) != 0; });
    };
    measureWarmCold(
        name, size, table, 3, [&] { failed |= runProcess({MORVANE_BENCH_QTB, "list", table}) != 0; }, {},
        readByAProcess);
    if (failed || readFailed)
        pairs.erase(name);
    warmColdTarget("qtb list " + sizeText(size) + ": vs one read by a process of its own", name, size, passLimit(size));
}

// A text field of `table` and a value in it, as qtb takes them (UTF-8): the
// first field whose value in the middle record listed is no number, and that value.
std::pair<std::string, std::string> textFieldAndValue(const std::string& table)
{
    Session s(table);
    s.ops.listAll();
    const GridData& grid = s.view.Grid1;
    const int middle = std::max(1, static_cast<int>(grid.listedCount() / 2));
    for (int c = 0; c + 1 < grid.columnCount(); ++c) {
        const std::string_view v = trimView(grid.cell(middle, c));
        if (!v.empty() && !readNumber(v))
            return {cp1251ToUtf8(trimView(grid.header(c))), cp1251ToUtf8(v)};
    }
    // No text field: the first field and its value.
    return {cp1251ToUtf8(trimView(grid.header(0))), cp1251ToUtf8(trimView(grid.cell(middle, 0)))};
}

// `qtb find` of the names holding "Item 4242" (in the user's table, the
// middle record's value of a text field), as a process of its own like `qtb list`.
void cliFindGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const auto [field, value] = size == "table" ? textFieldAndValue(table)
                                                : std::pair<std::string, std::string>{"Наименование", "Item 4242"};
    const std::string name = "qtb-find/" + size;
    bool failed = false;
    bool readFailed = false;
    const auto readByAProcess = [&] {
        return secondsOf([&] { readFailed |= runProcess({MORVANE_BENCH_READ, table}) != 0; });
    };
    measureWarmCold(
        name, size, table, 3,
        [&] { failed |= runProcess({MORVANE_BENCH_QTB, "find", table, field, value}) != 0; }, {},
        readByAProcess);
    if (failed || readFailed)
        pairs.erase(name);
    warmColdTarget("qtb find " + sizeText(size) + " (\"содержит\" in a text column): vs one read by a process of its own", name,
                   size, passLimit(size));
}

// The peak memory (KiB) of a process of its own running `args`, its output
// thrown away, as morvane_bench_peak (which starts it) reports the kernel's
// account of it; -1 when it failed.
long peakOfProcess(const std::vector<std::string>& args)
{
    std::string command = std::string("'") + MORVANE_BENCH_PEAK + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    const double kb = bench::numberPrintedBy(command);
    return kb > 0 ? static_cast<long>(kb) : -1;
}

// `qtb export` to CSV, SQLite and a psql script and `qtb import` of the CSV,
// each a process of its own: timed against one read of what it reads and a
// flushed write of what it wrote, and its peak memory held to a bound that
// does not grow with the table.
void cliExchangeGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const double limitKb = 64.0 * 1024;
    int n = 0;
    std::string target;
    const struct {
        const char* label;
        const char* suffix;
        const char* what;
        double limit; // of the time against the read and the flushed write; 0: only the memory is held
    } exports[] = {{"csv", ".csv", "to CSV", 2.0}, {"sqlite", ".sqlite", "to SQLite", 0}, {"pgsql", ".sql", "to a psql script", 0}};
    std::string csv;
    for (const auto& e : exports) {
        const std::string name = std::string("qtb-export/") + e.label + "/" + size;
        long peak = 0;
        measure(
            name, table, e.limit > 0 ? 3 : 1,
            [&] {
                const long kb = peakOfProcess({MORVANE_BENCH_QTB, "export", table, target});
                peak = kb < 0 || peak < 0 ? -1 : std::max(peak, kb);
            },
            [&] { target = output("qtb-export" + size + "-" + std::to_string(++n) + e.suffix); }, false, {},
            [&] { return target; });
        if (peak < 0)
            pairs.erase(name);
        if (csv.empty() && std::string(e.label) == "csv")
            csv = target;
        values["memory/" + name] = static_cast<double>(peak);
        if (e.limit > 0)
            pairTarget(std::string("qtb export ") + sizeText(size) + " " + e.what + ": vs one read and a flushed write of the file",
                       name, e.limit);
        boundTarget(std::string("qtb export ") + sizeText(size) + " " + e.what + ": peak memory", "memory/" + name, limitKb,
                    "KiB");
    }
    const std::string name = "qtb-import/csv/" + size;
    long peak = 0;
    measure(
        name, csv, 3,
        [&] {
            const long kb = peakOfProcess({MORVANE_BENCH_QTB, "import", csv, target});
            peak = kb < 0 || peak < 0 ? -1 : std::max(peak, kb);
        },
        [&] { target = output("qtb-imported" + size + "-" + std::to_string(++n) + ".qtb"); }, false, {},
        [&] { return target; });
    if (peak < 0)
        pairs.erase(name);
    values["memory/" + name] = static_cast<double>(peak);
    pairTarget("qtb import of the CSV of " + sizeText(size) + " records: vs one read of the CSV and a flushed write of the table",
               name, 3.0);
    boundTarget("qtb import of the CSV of " + sizeText(size) + " records: peak memory", "memory/" + name, limitKb, "KiB");
}

void importGroup(const std::string& size)
{
    const std::string csv = csvOf(size);
    const std::string name = "import/csv/" + size;
    int n = 0;
    std::string target;
    // The records each run wrote, the fewest of them: every live record of the exported table.
    long long fewest = -1;
    warmThenCold(size, [&](bool cold) {
        measure(
            name, csv, cold ? 1 : 3,
            [&] {
                long long records = 0;
                CsvImport::Source source;
                CsvImport::examine(csv, source);
                CsvImport::write(source, CsvImport::propose(source), target, records);
                fewest = fewest < 0 ? records : std::min(fewest, records);
            },
            [&] { target = output("imported" + size + "-" + std::to_string(++n) + ".qtb"); }, cold, {},
            [&] { return target; });
    });
    if (fewest != liveRecords(size)) {
        std::fprintf(stderr, "%s wrote %lld records, not %d: not counted\n", name.c_str(), fewest, liveRecords(size));
        pairs.erase(name);
        pairs.erase(name + "/cold");
    }
    warmColdTarget("import of the CSV of " + size + " records: vs one read of the CSV and a flushed write of the table",
                   name, size, 3.0);
}

// The import of an XLSX workbook of the million rows the CSV holds (the
// data view's XLSX export of the same listing), against the import of that
// CSV, run right before it: inflating the sheet, which is several times the
// size of the CSV, and parsing its XML are what the CSV does not have to do.
void xlsxImportGroup(const std::string& size)
{
    const std::string csv = csvOf(size);
    const std::string book = output("main" + size + ".xlsx");
    if (!fs::exists(book)) {
        ensureMain(size);
        Session s(mainTable(size));
        s.ops.listAll();
        Export::Options o;
        o.Kind = Export::Format::Xlsx;
        Export::write(s.view.Grid1, book, o);
        ::sync();
    }
    const std::string name = "import/xlsx/" + size;
    int n = 0;
    std::string target;
    long long fewest = -1;
    const auto import = [&](const std::string& from) {
        long long records = 0;
        CsvImport::Source source;
        CsvImport::examine(from, source);
        CsvImport::write(source, CsvImport::propose(source), target, records);
        fs::remove(target);
        return records;
    };
    measure(
        name, book, 3,
        [&] {
            const long long records = import(book);
            fewest = fewest < 0 ? records : std::min(fewest, records);
        },
        [&] { target = output("imported-xlsx" + size + "-" + std::to_string(++n) + ".qtb"); }, false,
        [&] { return secondsOf([&] { import(csv); }); });
    if (fewest != liveRecords(size)) {
        std::fprintf(stderr, "%s wrote %lld records, not %d: not counted\n", name.c_str(), fewest, liveRecords(size));
        pairs.erase(name);
    }
    pairTarget("import of the XLSX of " + size + " records: vs the import of the CSV of the same rows", name, 2.0);
}

// XLSX and SQLite exports of the million listed rows, against what decoding
// every cell and the spreadsheet or database library itself take: the
// floor's decoding, then the library writing the decoded cells into a new
// file flushed to disk. Deflating the sheet and building SQLite's tree are
// most of either, and no writer of the format can leave them out.
void databaseExportGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const RecordLayout layout = bench::headerLayout(table);
    const std::size_t columns = layout.Widths.size() + 1;
    for (const auto& [label, kind, suffix, runs] : {std::tuple{"xlsx", Export::Format::Xlsx, "xlsx", 1},
                                                    std::tuple{"sqlite", Export::Format::Sqlite, "sqlite", 3}}) {
        const std::string name = std::string("export/") + label + "/" + size;
        Session s(table);
        s.ops.listAll();
        Export::Options o;
        o.Kind = kind;
        o.ListSeparator = ';';
        bench::bufferedRead(table);
        for (int i = 0; i < runs; ++i) {
            const std::string floorFile = output(std::string("floor.") + suffix);
            const double floor = secondsOf([&] {
                bench::Arena arena;
                bench::floorListing(table, layout, arena);
                if (kind == Export::Format::Xlsx)
                    bench::xlsxFloor(arena, columns, floorFile);
                else
                    bench::sqliteFloor(arena, columns, floorFile);
            });
            fs::remove(floorFile);
            const std::string target = output("export" + size + "-" + std::to_string(i + 1) + "." + suffix);
            const double seconds = secondsOf([&] { Export::write(s.view.Grid1, target, o); });
            pairs[name].push_back({seconds, floor});
            std::fprintf(stderr, "  %-40s %10.1f ms  (floor and the library %.1f ms)\n", name.c_str(), seconds * 1e3,
                         floor * 1e3);
        }
        std::string upper = label;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        pairTarget("export " + size + " listed rows to " + upper + ": vs the floor and the library writing its cells",
                   name, 1.5);
    }
}

// ---------------------------------------------------------------- record writes and conversion

// The medians over seven repetitions of the time of one of twenty `small`s
// and of one of twenty `big`s, the two taken in turn, so that what else the
// disk does at the time weighs on both alike.
std::pair<double, double> medianWrites(const std::function<void()>& small, const std::function<void()>& big)
{
    const auto twenty = [](const std::function<void()>& op) {
        return secondsOf([&] {
                   for (int i = 0; i < 20; ++i)
                       op();
               }) /
               20;
    };
    std::vector<double> s, b;
    for (int r = 0; r < 7; ++r) {
        s.push_back(twenty(small));
        b.push_back(twenty(big));
    }
    std::sort(s.begin(), s.end());
    std::sort(b.begin(), b.end());
    return {s[3], b[3]};
}

void writesGroup(const std::string& size)
{
    ensureMain(size);
    fs::copy_file(F.main1k, F.mutable1k, fs::copy_options::overwrite_existing);
    fs::copy_file(F.main1m, F.mutable1m, fs::copy_options::overwrite_existing);
    ::sync();
    Session small(F.mutable1k), big(F.mutable1m);
    const RecordLayout layout = small.ws.MainTable.layout();
    Table& ts = small.ws.MainTable.table();
    Table& tb = big.ws.MainTable.table();
    const auto keep = [](const std::string& name, std::pair<double, double> medians) {
        values[name + "/1e3"] = medians.first;
        values[name + "/1e6"] = medians.second;
    };
    const QtbFile::Values appended{"New item", "42", "Appended record"}, edited{"Edited item", "43", "Edited record"},
        editedToo{"Edited again", "44", "Edited record again"};
    keep("append", medianWrites([&] { ts.append(layout, appended); }, [&] { tb.append(layout, appended); }));
    // An edit or a delete that leaves the record as it is writes nothing, so
    // each repetition writes the other values (a delete and a recall in turn,
    // the same one-byte write).
    bool flip = false;
    const auto other = [&] { return (flip = !flip) ? edited : editedToo; };
    const auto mark = [&](Table& t, long long n) {
        (flip = !flip) ? t.markDeleted(layout, n) : t.markLive(layout, n);
    };
    // Record 50 is deleted in every generated table, so these are live ones.
    for (const auto& [place, n3, n6] : {std::tuple{"first", 1LL, 1LL}, std::tuple{"middle", 501LL, 500001LL},
                                        std::tuple{"last", 999LL, 999999LL}}) {
        const long long a = n3, b = n6;
        keep(std::string("edit/") + place, medianWrites([&] { (void)ts.change(layout, a, other()); },
                                                        [&] { (void)tb.change(layout, b, other()); }));
        keep(std::string("delete/") + place, medianWrites([&] { mark(ts, a); }, [&] { mark(tb, b); }));
    }
    // The cost of the journal: an edit of the middle record against the same
    // bytes written in place and flushed, as an edit was written before the
    // journal (the journal's write and flush, and its folder's once, more).
    {
        const int fd = ::open(F.mutable1m.c_str(), O_WRONLY | O_CLOEXEC);
        const std::int64_t at = layout.position(500001);
        const std::string first = std::string(qtb::LiveTag) + QtbFile::fieldBytes(layout, edited),
                          second = std::string(qtb::LiveTag) + QtbFile::fieldBytes(layout, editedToo);
        const auto [bare, journaled] = medianWrites(
            [&] {
                const std::string& bytes = (flip = !flip) ? first : second;
                if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size()) ||
                    ::fdatasync(fd) != 0)
                    std::perror("pwrite");
            },
            [&] { (void)tb.change(layout, 500001, other()); });
        ::close(fd);
        values["edit/bare"] = bare;
        values["edit/journaled"] = journaled;
    }
    ratioTarget("append 1e6: vs 1e3 (medians of 7 × 20 in turn, each flushed)", "append/1e6", "append/1e3", 2.0);
    for (const char* op : {"edit", "delete"})
        for (const char* place : {"first", "middle", "last"})
            ratioTarget(std::string(op) + " " + place + " 1e6: vs 1e3 (medians of 7 × 20 in turn, each flushed)",
                        std::string(op) + "/" + place + "/1e6", std::string(op) + "/" + place + "/1e3", 2.0);
    ratioTarget("edit middle 1e6 through its journal: vs its bytes written in place and flushed (medians of 7 × 20)",
                "edit/journaled", "edit/bare", 3.0);
}

// «Заменить все» over 100,000 records of the ten million: "Показать все",
// the column filter «<=102040» on "Код" (every fiftieth record is deleted,
// so 100,000 live ones are shown), then the name's «Thing» replaced by
// «Item» in all of them: the plan over the rows shown, the one journaled
// write and the relisting, as the window runs them. Its reference, right
// before it, writes the same records the way `qtb edit` writes one (the
// record found by its number, its values changed, each a journaled write
// of its own), in this process, «Item» to «Thing», so each run of the two
// leaves the table as it was.
void replaceGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = output("mutable" + size + ".qtb");
    fs::copy_file(mainTable(size), table, fs::copy_options::overwrite_existing);
    ::sync();
    Session s(table);
    RecordCommands records(s.ws, s.view, s.ops, [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); });
    // What the undo entry of each replacement holds.
    std::size_t undoBytes = 0;
    records.setJournal([&](const std::vector<RecordCommands::Change>& c) { undoBytes = RecordCommands::undoBytes(c); });
    showAll(s.ws, s.ops);
    s.view.MainListed = {MainListing::Kind::All, {}, {}};
    std::vector<std::string> filters(4);
    filters[1] = "<=102040";
    s.view.Grid1.setColumnFilters(filters);
    s.view.Grid1.applyRowView();
    const long long shown = static_cast<long long>(s.view.Grid1.shownCount());
    std::vector<long long> numbers;
    for (long long n = 1; n <= 102040; ++n)
        if (n % 50 != 0)
            numbers.push_back(n);
    const std::string name = "replace/" + size;
    const RecordLayout layout = s.ws.MainTable.layout();
    Table& t = s.ws.MainTable.table();
    const auto byEdits = [&] {
        return secondsOf([&] {
            for (long long n : numbers) {
                const std::optional<Table::Record> r = t.find(layout, n, Table::Which::Live);
                if (!r)
                    std::abort();
                QtbFile::Values values = Table::values(layout, *r);
                values[0].replace(0, 4, "Thing");
                t.change(layout, *r, values);
            }
        });
    };
    long long fewest = -1;
    measure(
        name, table, 2,
        [&] {
            const ReplacePlan plan = planReplace(s.ws, s.view, Workspace::Slot::Main, {0, "Thing", "Item", false, true});
            const std::optional<long long> written = records.Replace(plan);
            const long long n = written ? *written : 0;
            fewest = fewest < 0 ? n : std::min(fewest, n);
        },
        {}, false, byEdits);
    if (shown != 100000 || fewest != 100000) {
        std::fprintf(stderr, "%s showed %lld rows and replaced %lld, not 100000: not counted\n", name.c_str(), shown,
                     fewest);
        pairs.erase(name);
    }
    pairTarget("replace in 1e5 listed records of a " + size +
                   " table (plan, one write, relisting): vs writing them by qtb edit's find and change in one process",
               name, 2.0);
    if (fewest > 0) {
        values["memory/replace-undo/" + size] = static_cast<double>(undoBytes) / static_cast<double>(fewest);
        boundTarget("undo entry of a replacement: bytes a record, 40 and the field's width at most",
                    "memory/replace-undo/" + size, 40.0 + layout.Widths[0], "B");
    }
}

// The cell editor's save of one field of one record, the whole way the data
// view takes it: the record of the grid's row read again and checked, the
// field written through the table's journal and flushed, the grids kept and
// the linked grid relisted (none here). The table of ten million records is
// listed whole, as after "Показать все", and held against one of a thousand.
void cellEditGroup(const std::string& size)
{
    ensureMain(size);
    const std::string small = output("cell1k.qtb"), big = output("cell10m.qtb");
    fs::copy_file(F.main1k, small, fs::copy_options::overwrite_existing);
    fs::copy_file(mainTable(size), big, fs::copy_options::overwrite_existing);
    ::sync();
    Session a(small), b(big);
    const auto message = [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); };
    RecordCommands ra(a.ws, a.view, a.ops, message), rb(b.ws, b.view, b.ops, message);
    a.ops.listAll();
    b.ops.listAll();
    const int rowA = (a.view.Grid1.rowCount() - 1) / 2, rowB = (b.view.Grid1.rowCount() - 1) / 2;
    // Each save writes the other value, so that every one writes.
    const auto edit = [](RecordCommands& rc, DataViewData& view, int row, bool& flip) {
        const std::string shown(view.Grid1.cell(row, 2));
        flip = !flip;
        std::optional<RecordCommands::CellEdit> cell =
            rc.BeginCellEdit(Workspace::Slot::Main, row, 2, shown, flip ? "Edited in its cell" : "Edited again", "");
        if (!cell) {
            std::fprintf(stderr, "cell edit refused\n");
            return;
        }
        rc.SaveCell(*cell, false);
    };
    bool flipA = false, flipB = false;
    const auto [one, many] = medianWrites([&] { edit(ra, a.view, rowA, flipA); }, [&] { edit(rb, b.view, rowB, flipB); });
    // A fast run that wrote nothing, or over a listing cut short, is no
    // figure (the grid reads the cell back from the file after each write).
    const std::string last = flipB ? "Edited in its cell" : "Edited again";
    if (b.view.Grid1.rowCount() - 1 != liveRecords(size) || trim(b.view.Grid1.cell(rowB, 2)) != last) {
        std::fprintf(stderr, "cell edit wrote no field or listed %d rows: not counted\n", b.view.Grid1.rowCount() - 1);
        return;
    }
    values["cell-edit/1e3"] = one;
    values["cell-edit/" + size] = many;
    std::fprintf(stderr, "  cell edit: 1e3 %.2f ms, %s %.2f ms\n", one * 1e3, size.c_str(), many * 1e3);
    ratioTarget("cell edit of one record " + size + " (all listed): vs 1e3 (medians of 7 × 20 in turn, each flushed)",
                "cell-edit/" + size, "cell-edit/1e3", 2.0);
    fs::remove(small);
    fs::remove(big);
}

std::string selfPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// Converts `source` into `target`, as "Взять" does after the conversion dialog.
void convert(const std::string& source, const std::string& target)
{
    Workspace ws;
    ws.openStream(Workspace::Slot::Main, source);
    SixToEight::convertInto(ws, target);
}

// Widens field 1 of the table at `path` by five characters, as "Изменить
// структуру…" does: the table written anew, the earlier file kept as the backup.
void alterWider(const std::string& path)
{
    Header header;
    if (!readHeader(path, header).empty())
        std::abort();
    NewTable wanted = entriesOf(header);
    wanted.Sizes[0] = std::to_string(toInt(header[0].Size) + 5);
    if (!alterTable(path, header, wanted, false).refusal.empty())
        std::abort();
}

// Peak memory (KiB) of a process of its own (this program, started anew, so
// none of this one's memory counts) that converts `source` into `target`,
// as that process reports it; -1 when it failed.
long conversionPeakKb(const std::string& source, const std::string& target)
{
    return static_cast<long>(bench::numberPrintedBy("'" + selfPath() + "' --convert '" + source + "' '" + target + "'"));
}
void conversionGroup(const std::string&)
{
    bench::writeSixFieldTable(F.six10, 10'000'000);
    bench::writeSixFieldTable(F.six100, 100'000'000);
    ::sync();
    bench::bufferedRead(F.six100);
    for (int i = 0; i < 3; ++i) {
        const std::string converted = output("converted8-" + std::to_string(i + 1) + ".qtb");
        const std::string copied = output("copied-" + std::to_string(i + 1) + ".qtb");
        // The conversion brings its new table to disk before it takes its
        // name, so the copy it is compared with is flushed too.
        const double copy = secondsOf([&] {
            fs::copy_file(F.six100, copied, fs::copy_options::overwrite_existing);
            const int fd = ::open(copied.c_str(), O_WRONLY);
            ::fdatasync(fd);
            ::close(fd);
        });
        const double seconds = secondsOf([&] { convert(F.six100, converted); });
        pairs["convert/100MB"].push_back({seconds, copy});
        // The change of structure writes the table anew and brings it to
        // disk, as the conversion does: the same copy is its yardstick.
        pairs["alter/100MB"].push_back({secondsOf([&] { alterWider(converted); }), copy});
        fs::remove(converted + ".bak");
    }
    values["memory/convert/10MB"] = static_cast<double>(conversionPeakKb(F.six10, output("small8.qtb")));
    values["memory/convert/100MB"] = static_cast<double>(conversionPeakKb(F.six100, output("big8.qtb")));
    pairTarget("conversion of 100 MB: vs a file copy flushed to disk", "convert/100MB", 2.0);
    pairTarget("change of structure of 100 MB (field 1 widened, the backup kept): vs a file copy flushed to disk",
               "alter/100MB", 2.0);
    ratioTarget("conversion memory, 100 MB vs 10 MB table", "memory/convert/100MB", "memory/convert/10MB", 1.1);
}

// `qtb alter` of the ten-million-record table (750 MB), as the command-line
// tool runs, field 1 widened by five characters: the table written anew and
// the earlier file kept as the backup. Each run alters a copy of the table of
// its own, and that copy, flushed, is its yardstick, as for the conversion.
void alterGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const std::string name = "alter/qtb/" + size;
    bench::bufferedRead(table);
    bool failed = false;
    for (int i = 0; i < 3; ++i) {
        const std::string copied = output("altered" + size + "-" + std::to_string(i + 1) + ".qtb");
        const double copy = secondsOf([&] {
            fs::copy_file(table, copied, fs::copy_options::overwrite_existing);
            const int fd = ::open(copied.c_str(), O_WRONLY);
            ::fdatasync(fd);
            ::close(fd);
        });
        const double seconds = secondsOf(
            [&] { failed |= runProcess({MORVANE_BENCH_QTB, "alter", copied, "--size", "Наименование=25"}) != 0; });
        // A run that did not write the wider table timed something else.
        failed |= fs::file_size(copied) != tableBytes(recordsOf(size), 80);
        pairs[name].push_back({seconds, copy});
        std::fprintf(stderr, "  %-40s %10.1f ms  (flushed copy %.1f ms)\n", name.c_str(), seconds * 1e3, copy * 1e3);
    }
    if (failed) {
        std::fprintf(stderr, "%s failed: not counted\n", name.c_str());
        pairs.erase(name);
    }
    pairTarget("qtb alter " + size + " (field 1 widened, the backup kept): vs a file copy flushed to disk", name,
               2.0);
}

// ---------------------------------------------------------------- the real window

#ifdef MORVANE_BENCH_GUI
// Runs morvane_bench_gui on `table` and keeps its pairs as gui/NAME/LABEL
// (NAME/LABEL/cold with `cold`) and its values as gui/NAME/LABEL.
void runGui(const std::string& table, const std::string& label, int runs, int sorts, bool cold, bool floor,
            int rows = 0)
{
    std::string command = std::string(MORVANE_BENCH_GUI) + " '" + table + "' " + std::to_string(runs) + " " +
                          std::to_string(sorts) + " --rows " + std::to_string(rows);
    if (cold)
        command += " --cold";
    if (floor)
        command += " --floor '" + selfPath() + "'";
    command += " 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return;
    char kind[16];
    char name[64];
    while (std::fscanf(p, "%15s %63s", kind, name) == 2) {
        const std::string key = "gui/" + std::string(name) + "/" + label + (cold && std::strcmp(kind, "pair") == 0 ? "/cold" : "");
        if (std::strcmp(kind, "pair") == 0) {
            Pair pr{};
            if (std::fscanf(p, "%lf %lf", &pr.op, &pr.ref) != 2)
                break;
            pairs[key].push_back(pr);
            std::fprintf(stderr, "  %-40s %10.1f ms  (reference %.1f ms)\n", key.c_str(), pr.op * 1e3, pr.ref * 1e3);
        } else {
            double v = 0;
            if (std::fscanf(p, "%lf", &v) != 1)
                break;
            values[key + (cold ? "/cold" : "")] = v;
        }
    }
    ::pclose(p);
    if (cold && values["gui/still-cached/" + label + "/cold"] > 0.05)
        for (const char* n : {"show-all", "sort-number", "sort-text", "filter", "column-filter-number",
                              "column-filter-text", "column-filter-regex", "statistics"})
            notCold.insert("gui/" + std::string(n) + "/" + label + "/cold");
}

void guiGroup(const std::string& size)
{
    ensureMain(size);
    const std::string table = mainTable(size);
    const long long records = recordsAbout(size);
    const bool big = records >= 5'000'000;
    const bool own = size == "table";
    const std::string shown = sizeText(size);
    // A run whose listing did not show every live record timed something else: its pairs go.
    // So does a run whose sorted grid did not start with the smallest value: the sort pairs go.
    const auto checked = [&](bool cold) {
        const std::string suffix = cold ? "/cold" : "";
        const double rows = values["gui/rows/" + size + suffix];
        const bool listed = own ? rows > 0 : rows == liveRecords(size);
        const bool sorted = values["gui/unsorted/" + size + suffix] == 0;
        if (!listed)
            std::fprintf(stderr, "the window listed %.0f rows of %s\n", rows, shown.c_str());
        if (!sorted)
            std::fprintf(stderr, "the window's grid of %s was painted unsorted after a click on a title\n", shown.c_str());
        for (auto it = pairs.begin(); it != pairs.end();) {
            const std::string& k = it->first;
            const bool ours = k.rfind("gui/", 0) == 0 && k.find("/" + size) != std::string::npos &&
                              (k.size() > 5 && k.compare(k.size() - 5, 5, "/cold") == 0) == cold;
            it = ours && (!listed || (!sorted && k.rfind("gui/sort-", 0) == 0)) ? pairs.erase(it) : std::next(it);
        }
    };
    const int rows = own ? 0 : liveRecords(size);
    runGui(table, size, 3, 2, false, !big, rows);
    checked(false);
    if (big && coldRuns) {
        runGui(table, size, 1, 1, true, false, rows);
        checked(true);
    }
    const auto both = [&](const std::string& what, const std::string& name, double limit) {
        pairTarget(what, name, limit);
        if (big && coldRuns)
            pairTarget(what + ", cold", name + "/cold", limit);
    };
    both("\"Показать все\" " + shown + " through the real window: vs one read", "gui/show-all/" + size, 2.0);
    if (!big) {
        pairTarget("sort " + shown + " listed rows by a text column, real window: vs the floor", "gui/sort-text-floor/" + size, 1.0);
        pairTarget("sort " + shown + " listed rows by a number column, real window: vs the floor", "gui/sort-number-floor/" + size, 1.0);
    }
    // Ten million rows of text may take longer: 5 × one read, not 4 ×; a
    // hundred million 8 ×.
    const double textSort = records < 5'000'000 ? 4.0 : records < 50'000'000 ? 5.0 : 8.0;
    both("sort " + shown + " rows by a text column, real window: vs one read", "gui/sort-text/" + size, textSort);
    both("sort " + shown + " rows by a number column, real window: vs one read", "gui/sort-number/" + size, 3.0);
    const double pass = passLimit(size);
    both("quick filter " + shown + ", last key to rows shown, real window: vs one read", "gui/filter/" + size, pass);
    both("column filter " + shown + ", \">n\" in a number column, last key to rows shown, real window: vs one read",
         "gui/column-filter-number/" + size, pass);
    both("column filter " + shown + ", contains in a text column, last key to rows shown, real window: vs one read",
         "gui/column-filter-text/" + size, pass);
    both("column filter " + shown + ", /regex/ in a text column, last key to rows shown, real window: vs one read",
         "gui/column-filter-regex/" + size, pass);
    both("statistics of a whole selected number column " + shown + ", real window: vs one read",
         "gui/statistics/" + size, pass);
    boundTarget("the window's answer to a key while a sort of " + shown + " rows runs: slowest of 3",
                "gui/answer-key-ms/" + size, 50.0, "ms");
    boundTarget("the window's answer to a click on another title while a sort of " + shown +
                    " rows runs (the sort ended): slowest of 3",
                "gui/answer-click-ms/" + size, 50.0, "ms");
    boundTarget("scrolling " + shown + ", first row to last and back: slowest screen", "gui/screen-ms/" + size, 50.0, "ms");
    boundTarget("scrolling a sorted " + shown + " grid: slowest screen", "gui/sorted-screen-ms/" + size, 50.0, "ms");
    if (size == "1e8") {
        boundTarget("peak memory, whole program, 1e8 listed, sorted, filtered", "gui/peak-kb/1e8", 1024.0 * 1024, "KiB");
    } else if (size == "1e7") {
        boundTarget("peak memory, whole program, 1e7 listed", "gui/listed-peak-kb/1e7", 150.0 * 1024, "KiB");
        boundTarget("peak memory, whole program, 1e7 listed, sorted, filtered", "gui/peak-kb/1e7", 250.0 * 1024, "KiB");
    } else if (size == "1e6") {
        boundTarget("peak memory, whole program, 1e6 listed", "gui/listed-peak-kb/1e6", 60.0 * 1024, "KiB");
    }
}

// A damaged table of 5 GB apparent size: a thousand records, then a hole.
void sparseGroup(const std::string&)
{
    fs::copy_file(F.main1k, F.sparse5g, fs::copy_options::overwrite_existing);
    fs::resize_file(F.sparse5g, 5ull << 30);
    runGui(F.sparse5g, "sparse5g", 1, 0, false, false);
    boundTarget("5 GB sparse damaged file: peak memory, whole program", "gui/listed-peak-kb/sparse5g", 100.0 * 1024, "KiB");
}
#endif

// ---------------------------------------------------------------- the report

struct Row {
    std::string what, limit, first, reference, ratio, later, verdict;
};

std::string format(const char* f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Every target as one row; counts the ones that do not hold.
std::vector<Row> judge(int& failed)
{
    std::vector<Row> rows;
    failed = 0;
    for (const Target& t : targets) {
        Row row{t.what, "", "-", "-", "-", "-", "FAIL"};
        bool holds = false;
        if (t.bound) {
            row.limit = "≤ " + format("%.0f", t.limit) + " " + t.unit;
            const auto v = values.find(t.measure);
            if (v != values.end() && v->second >= 0) {
                row.first = format(t.unit == "ms" ? "%.1f " : "%.0f ", v->second) + t.unit;
                holds = v->second <= t.limit;
            }
        } else if (!t.over.empty()) {
            row.limit = "≤ " + format("%.1f", t.limit) + " ×";
            const auto m = values.find(t.measure);
            const auto o = values.find(t.over);
            if (m != values.end() && o != values.end() && m->second > 0 && o->second > 0) {
                const bool memory = t.measure.rfind("memory/", 0) == 0;
                row.first = memory ? format("%.0f KiB", m->second) : format("%.3f ms", m->second * 1e3);
                row.reference = memory ? format("%.0f KiB", o->second) : format("%.3f ms", o->second * 1e3);
                const double ratio = m->second / o->second;
                row.ratio = format("%.2f", ratio);
                holds = ratio <= t.limit;
            }
        } else {
            row.limit = "≤ " + format("%.1f", t.limit) + " ×";
            const auto p = pairs.find(t.measure);
            if (p != pairs.end() && !p->second.empty() && p->second[0].ref > 0) {
                const std::vector<Pair>& runs = p->second;
                row.first = format("%.1f", runs[0].op * 1e3);
                row.reference = format("%.1f", runs[0].ref * 1e3);
                const double ratio = runs[0].op / runs[0].ref;
                row.ratio = format("%.2f", ratio);
                holds = ratio <= t.limit;
                if (runs.size() > 1) {
                    row.later.clear();
                    for (std::size_t i = 1; i < runs.size(); ++i) {
                        const double r = runs[i].op / runs[i].ref;
                        holds = holds && r <= t.limit;
                        row.later += (i > 1 ? ", " : "") + format("%.2f", r);
                    }
                }
            }
            if (notCold.count(t.measure)) {
                row.verdict = "not cold";
                rows.push_back(row);
                ++failed;
                continue;
            }
        }
        row.verdict = holds ? "PASS" : "FAIL";
        failed += holds ? 0 : 1;
        rows.push_back(row);
    }
    return rows;
}

std::string firstLine(const std::string& command)
{
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {};
    char b[256] = {};
    if (!std::fgets(b, sizeof b, p))
        b[0] = 0;
    ::pclose(p);
    std::string s = b;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string machine()
{
    std::string model;
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " processors online, " +
           format("%.0f GiB", static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / (1 << 30)) +
           ", " + firstLine("uname -sr");
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// `text` padded with spaces to `width` characters (of UTF-8 text, not bytes).
std::string padded(const std::string& text, std::size_t width, bool right = false)
{
    std::size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    const std::string pad(chars < width ? width - chars : 0, ' ');
    return right ? pad + text : text + pad;
}

int report(const std::string& started, const std::string& loadBefore)
{
    int failed = 0;
    const std::vector<Row> rows = judge(failed);
    const auto line = [](const Row& r) {
        std::printf("%s %s %s %s %s  %s %s\n", padded(r.what, 84).c_str(), padded(r.limit, 11).c_str(),
                    padded(r.first, 12, true).c_str(), padded(r.reference, 12, true).c_str(),
                    padded(r.ratio, 7, true).c_str(), padded(r.later, 18).c_str(), r.verdict.c_str());
    };
    std::printf("\n");
    line({"target", "limit", "first", "reference", "ratio", "later ratios", "verdict"});
    for (const Row& r : rows)
        line(r);
    std::printf("\ntimes in ms; %zu targets, %d not holding\n", rows.size(), failed);

    std::printf("\nMarkdown for docs/performance.md:\n\n");
    std::printf("Run of %s on %s; load average %s before, %s after.\n\n", started.c_str(), machine().c_str(),
                loadBefore.c_str(), loadAverage().c_str());
    std::printf("| target | limit | first (ms) | reference (ms) | ratio | later ratios | verdict |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.what.c_str(), r.limit.c_str(), r.first.c_str(),
                    r.reference.c_str(), r.ratio.c_str(), r.later.c_str(), r.verdict.c_str());
    std::printf("\n%zu targets, %d not holding.\n", rows.size(), failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The floor of one table, timed in this process alone: the real window's
    // run asks for it so that the floor's memory is not counted as the window's.
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
        const RecordLayout layout = bench::headerLayout(argv[2]);
        bench::Arena arena;
        std::printf("%.6f\n", secondsOf([&] { bench::floorListing(argv[2], layout, arena); }));
        return 0;
    }
    // One conversion, for its peak memory.
    if (argc == 4 && std::strcmp(argv[1], "--convert") == 0) {
        try {
            convert(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("%ld\n", bench::peakRssKb());
        return 0;
    }
    using Group = void (*)(const std::string&);
    const std::vector<std::tuple<const char*, Group, std::vector<std::string>>> groups = {
        {"listing", listingGroup, {"1e6", "1e7", "1e8"}},
        {"search", searchGroup, {"1e6", "1e7", "1e8"}},
        {"sync", syncGroup, {"1e6", "1e7"}},
        {"export-csv", exportGroup, {"1e6", "1e7"}},
        {"column-filter", columnFilterGroup, {"1e6", "1e7", "1e8"}},
        {"qtb-list", cliGroup, {"1e6", "1e7", "1e8", "table"}},
        {"qtb-find", cliFindGroup, {"1e6", "1e7", "1e8", "table"}},
        {"qtb-exchange", cliExchangeGroup, {"1e6", "1e7", "table"}},
        {"import", importGroup, {"1e6", "1e7"}},
        {"import-xlsx", xlsxImportGroup, {"1e6"}},
        {"export-db", databaseExportGroup, {"1e6"}},
        {"writes", writesGroup, {"1e6"}},
        {"replace", replaceGroup, {"1e7"}},
        {"cell-edit", cellEditGroup, {"1e7"}},
        {"convert", conversionGroup, {"1e6"}},
        {"convert-alter", alterGroup, {"1e7"}},
        {"follow", followGroup, {"1e7"}},
#ifdef MORVANE_BENCH_GUI
        {"window", guiGroup, {"1e6", "1e7", "1e8", "table"}},
        {"sparse-window", sparseGroup, {""}},
#endif
    };
    const auto listGroups = [&](std::FILE* to) {
        for (const auto& [name, run, sizes] : groups)
            for (const std::string& size : sizes)
                std::fprintf(to, " %s/%s", name, size.c_str());
        std::fprintf(to, "\n");
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-cold")
            coldRuns = false;
        else if (a == "1e6" || a == "1e7")
            sizesAsked.push_back(a);
        else if (a == "--big")
            sizesAsked.push_back("1e8");
        else if (a == "--table" && i + 1 < argc) {
            std::error_code ec;
            F.user = fs::absolute(argv[++i], ec).string();
            if (ec || !fs::is_regular_file(F.user, ec)) {
                std::fprintf(stderr, "no table at %s\n", argv[i]);
                return 2;
            }
            sizesAsked.push_back("table");
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: %s [1e6|1e7|WORD ...] [--no-cold] [--big] [--table PATH]\nthe groups:", argv[0]);
            listGroups(stdout);
            return 0;
        } else
            wordsAsked.push_back(a);
    }

    const bool any = std::any_of(groups.begin(), groups.end(), [](const auto& g) {
        return std::any_of(std::get<2>(g).begin(), std::get<2>(g).end(),
                           [&](const std::string& size) { return selected(std::get<0>(g), size); });
    });
    if (!any) {
        std::fprintf(stderr, "no group matches; the groups:");
        listGroups(stderr);
        return 2;
    }

    // MORVANE_BENCH_DIR names a folder of one's own, so that two runs on one
    // machine do not write over each other's tables.
    const char* dir = std::getenv("MORVANE_BENCH_DIR");
    F.dir = dir && *dir ? std::string(dir) : (fs::temp_directory_path() / "morvane-bench").string();
    fs::create_directories(F.dir);
    F.main1k = F.dir + "/main1k.qtb";
    F.main1m = F.dir + "/main1m.qtb";
    F.main10m = F.dir + "/main10m.qtb";
    F.child1m = F.dir + "/child1m.qtb";
    F.child10m = F.dir + "/child10m.qtb";
    F.sparse5g = output("sparse5g.qtb");
    F.mutable1k = output("mutable1k.qtb");
    F.mutable1m = output("mutable1m.qtb");
    F.six10 = F.dir + "/six10mb.qtb";
    F.six100 = F.dir + "/six100mb.qtb";
    // The big table, or a smaller one under a name of its own when asked for.
    if (const char* big = std::getenv("MORVANE_BENCH_BIG_RECORDS"); big && std::atoll(big) > 0) {
        F.bigRecords = std::atoll(big);
        F.mainBig = F.dir + "/main" + std::to_string(F.bigRecords) + ".qtb";
    } else {
        F.mainBig = F.dir + "/main100m.qtb";
    }
    std::fprintf(stderr, "tables in %s\n", F.dir.c_str());
    removeStoppedRunsOutput();
    fs::create_directories(outputDir());
    ::sync();
    ensureTable(F.main1k, tableBytes(1000, 75), [] { bench::writeMainTable(F.main1k, 1000); });

    char started[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    const std::string loadBefore = loadAverage();

    for (const auto& [name, run, sizes] : groups)
        for (const std::string& size : sizes)
            if (selected(name, size)) {
                std::fprintf(stderr, "%s/%s\n", name, size.c_str());
                run(size);
            }
    fs::remove_all(outputDir());
    return report(started, loadBefore);
}
