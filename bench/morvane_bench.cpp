// Measures listing, search, link sync, record writes and conversion on
// generated tables of up to ten million records, against references run in
// the same process: one buffered read of the file, the floor (one buffered
// pass decoding every cell) and the item-by-item reader (one read system call
// per item). Every target is a ratio of two figures from this one run, or a
// bound on memory or on the time of one screen, so it holds on a noisy machine.
#include "BenchTables.h"
#include "References.h"

#include "CsvImport.h"
#include "DataViewData.h"
#include "Export.h"
#include "QtbFile.h"
#include "SixToEight.h"
#include "TableOperations.h"
#include "Text.h"
#include "Workspace.h"

#include <chrono>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

// Paths of the tables in the working folder. The mutable copies exist for the append, edit and
// delete benchmarks, which change their table; the listing, search and sort benchmarks keep
// reading files that stay as generated.
struct Fixture {
    std::string dir;
    std::string main1k, main100k, main1m, main10m, child1m, sparse5g;
    std::string mutable1k, mutable1m;
    std::string csv1m, imported1m;
};
// Filled by main() before anything is registered. Several benchmark bodies read it when they run,
// so the paths must stay unchanged until the last one has finished.
Fixture F;

// Seconds per iteration of each benchmark, by name.
std::map<std::string, double> results;

// Sits between the benchmark library and the console: it notes the time of each finished benchmark
// in `results`, where printTargets() looks it up, then lets the base class print as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Repeated benchmarks count by their median; the others by their one run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Keeps one figure per benchmark. With repetitions, the mean and the deviation are
            // passed over and the median is taken; without them, the plain run is taken. A run of
            // no iterations is dropped, which also keeps the division below from dividing by zero.
            if (run.iterations <= 0 || (run.run_type != Run::RT_Iteration && !median) || (run.repetitions > 1 && !median))
                continue;
            std::string name = run.run_name.function_name;
            // Cuts off the suffix the library may add for a fixed iteration count, so the key
            // equals the registered name. Without that suffix find() gives npos and the name stays
            // whole.
            name = name.substr(0, name.find("/iterations:"));
            // The accumulated time is in seconds whatever unit the benchmark prints in, so 0.36 s
            // over 3 iterations is stored as 0.12.
            results[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A Workspace with one main table loaded, as after "Открыть".
struct Session {
    Workspace ws;
    DataViewData view;
    // Declared after `ws` and `view`, which it is built from. Messages that would be a dialog in
    // the program go to stderr.
    TableOperations ops{ws, view, [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); }};

    explicit Session(const std::string& mainPath)
    {
        // loadMainHeader() is given no path, so the path has to be in the workspace before the
        // call.
        ws.MainTable.Path = mainPath;
        ops.loadMainHeader();
    }
};

// Opens a session just long enough to read the header. The layout is returned by value and so
// outlives the session.
RecordLayout layoutOf(const std::string& path)
{
    Session s(path);
    return s.ws.MainTable.layout();
}

void registerListing(const std::string& label, const std::string& path, int iterations)
{
    // Read while registering, so the floor is not charged for reading the header. Both lambdas run
    // much later and capture by copy, as the arguments here are gone by then.
    const RecordLayout layout = layoutOf(path);
    benchmark::RegisterBenchmark(("floor/" + label).c_str(), [path, layout](benchmark::State& st) {
        // Kept across the iterations: after the first pass the arena has its full capacity, and
        // later passes do not pay for growing it.
        bench::Arena arena;
        for (auto _ : st)
            bench::floorListing(path, layout, arena);
    })->Iterations(iterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("listAll/" + label).c_str(), [path](benchmark::State& st) {
        // The session is opened before the loop starts the clock, so the listing alone is timed.
        Session s(path);
        for (auto _ : st)
            s.ops.listAll();
        // Row 0 of the grid holds the titles and is not counted. Of 1000 generated records, 20 are
        // deleted and 980 remain to be listed.
        st.counters["rows"] = s.view.Grid1.rowCount() - 1;
    })->Iterations(iterations)->Unit(benchmark::kMillisecond);
}

// The reference for the ten-million-record targets. DoNotOptimize() keeps the compiler from
// dropping the byte count as an unused result.
void registerRead(const std::string& label, const std::string& path)
{
    benchmark::RegisterBenchmark(("read/" + label).c_str(), [path](benchmark::State& st) {
        for (auto _ : st)
            benchmark::DoNotOptimize(bench::bufferedRead(path));
    })->Iterations(3)->Unit(benchmark::kMillisecond);
}

// The name given here is the key a target must use. The session is opened untimed, and the same
// search is then repeated on it, so each pass scans for the same value.
void registerSearch(const std::string& name, const std::string& column, const std::string& value,
                    DataViewData::SearchMode mode, const std::string& path)
{
    benchmark::RegisterBenchmark(name.c_str(), [column, value, mode, path](benchmark::State& st) {
        Session s(path);
        for (auto _ : st)
            s.ops.listFound(column, value, mode);
        st.counters["rows"] = s.view.Grid1.rowCount() - 1;
    })->Iterations(3)->Unit(benchmark::kMillisecond);
}

// A click on a column title over the listed rows of `path`: the rows sorted
// by column `column`, from the listing's order each time.
void registerSort(const std::string& name, const std::string& path, int column)
{
    benchmark::RegisterBenchmark(name.c_str(), [path, column](benchmark::State& st) {
        Session s(path);
        // The listing that supplies the rows is made before the clock starts; the loop times the
        // sorting.
        s.ops.listAll();
        GridData& grid = s.view.Grid1;
        for (auto _ : st) {
            // Takes the order of the pass before away. Without it, the second pass would ask for
            // an order the grid already has.
            grid.setSort(-1, false);
            grid.setSort(column, false);
            grid.applyRowView();
        }
        st.counters["rows"] = static_cast<double>(grid.shownCount());
    })->Iterations(3)->Unit(benchmark::kMillisecond);
}

// Registers writes at three places of one table, to show whether their cost depends on the place
// or on the table's size. The benchmarks run in the order they are registered and share one file,
// so each finds the changes of those before it.
void registerWrites(const std::string& label, const std::string& path, long long records)
{
    struct Place {
        const char* name;
        // For 1000 records the numbers are 1, 501 and 999. Divided by 50 they leave 1, 1 and 49,
        // never 0, so none of them is a deleted record.
        long long number;
    };
    // Record 50 is deleted in every generated table, so pick live ones.
    const Place places[] = {{"first", 1}, {"middle", records / 2 + 1}, {"last", records - 1}};
    // One append is short enough for chance to disturb it, hence seven repetitions of 20 passes,
    // of which the median counts. The body runs anew for each repetition and opens its own
    // session; in all the table gains 140 records.
    benchmark::RegisterBenchmark(("append/" + label).c_str(), [path](benchmark::State& st) {
        Session s(path);
        const RecordLayout layout = s.ws.MainTable.layout();
        QtbFile::Values v{"New item", "42", "Appended record"};
        for (auto _ : st)
            s.ws.MainTable.table().append(layout, v);
    })->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    for (const Place& p : places) {
        // A copy for the lambdas: `places` is a local array and no longer exists when they run.
        const long long n = p.number;
        benchmark::RegisterBenchmark(("edit/" + std::string(p.name) + "/" + label).c_str(), [path, n](benchmark::State& st) {
            Session s(path);
            const RecordLayout layout = s.ws.MainTable.layout();
            QtbFile::Values v{"Edited item", "43", "Edited record"};
            // change() returns false when it finds no such record. The time would then not be that
            // of an edit, so the benchmark is marked as failed.
            for (auto _ : st)
                if (!s.ws.MainTable.table().change(layout, n, v))
                    st.SkipWithError("record not found");
        })->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        // Registered after the edit of the same place, because from here on record n is marked
        // deleted and would no longer do as a record to edit.
        benchmark::RegisterBenchmark(("delete/" + std::string(p.name) + "/" + label).c_str(), [path, n](benchmark::State& st) {
            Session s(path);
            const RecordLayout layout = s.ws.MainTable.layout();
            for (auto _ : st)
                s.ws.MainTable.table().markDeleted(layout, n);
        })->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    }
}

// Peak memory (KiB) of a child process that converts `source` into `target`.
long conversionPeakKb(const std::string& source, const std::string& target)
{
    // Peak memory can't be reset within a process, so the conversion gets one of its own and the
    // kernel reports the peak when it ends.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit() on both ways out. It must not return into the
        // registration code, nor flush its copy of the parent's output buffers, which would print
        // their text twice. An exception becomes exit status 1.
        try {
            Workspace ws;
            ws.openStream(Workspace::Slot::Main, source);
            SixToEight::convertInto(ws, target);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB. The value -1 stands for a conversion that failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Registers the two timings for later but measures memory at once, in this call, so the two memory
// figures are in `results` before the benchmarks run.
void registerConversion(const std::string& small, const std::string& big)
{
    benchmark::RegisterBenchmark("convert/100MB", [big](benchmark::State& st) {
        const std::string target = F.dir + "/converted8.qtb";
        // Workspace and source are opened anew in each pass, so opening the old table is part of
        // the conversion's time.
        for (auto _ : st) {
            Workspace ws;
            ws.openStream(Workspace::Slot::Main, big);
            SixToEight::convertInto(ws, target);
        }
        // Lets the library print a throughput: the size of the source table times the number of
        // passes.
        st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(fs::file_size(big)));
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copy/100MB", [big](benchmark::State& st) {
        const std::string target = F.dir + "/copied.qtb";
        // The conversion brings its new table to disk before it takes its
        // name, so the copy it is compared with is flushed too.
        for (auto _ : st) {
            // From the second pass on the target already exists, and copy_file() would throw
            // without the overwrite option.
            fs::copy_file(big, target, fs::copy_options::overwrite_existing);
            const int fd = ::open(target.c_str(), O_WRONLY);
            ::fdatasync(fd);
            ::close(fd);
        }
        st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(fs::file_size(big)));
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    // Memory is not a time: the figures are KiB, kept beside the timings.
    results["memory/convert/10MB"] = static_cast<double>(conversionPeakKb(small, F.dir + "/small8.qtb"));
    // The table is ten times the size of the one above. Its target allows 1.1 times the memory, so
    // a conversion that held the whole table would not meet it.
    results["memory/convert/100MB"] = static_cast<double>(conversionPeakKb(big, F.dir + "/big8.qtb"));
}

// Export of the million rows "Показать все" lists, and the import of their
// CSV into a new table, against listing.
void registerDataIo()
{
    // The first member is both the benchmark's name and the key its targets look up, so the two
    // must be changed together.
    const struct {
        const char* name;
        Export::Format kind;
        const char* suffix;
        int iterations;
    } exports[] = {{"export/csv/1000000", Export::Format::CsvUtf8, "csv", 3},
                   {"export/xlsx/1000000", Export::Format::Xlsx, "xlsx", 1},
                   {"export/sqlite/1000000", Export::Format::Sqlite, "sqlite", 3}};
    for (const auto& e : exports) {
        // Copied out of the array, which is gone when the benchmark runs; the same holds for the
        // target path.
        const Export::Format kind = e.kind;
        const std::string target = F.dir + "/export." + e.suffix;
        benchmark::RegisterBenchmark(e.name, [kind, target](benchmark::State& st) {
            Session s(F.main1m);
            // Export needs listed rows. They are listed before the clock starts, so the figure is
            // that of writing the file.
            s.ops.listAll();
            Export::Options o;
            o.Kind = kind;
            o.ListSeparator = ';';
            for (auto _ : st)
                Export::write(s.view.Grid1, target, o);
            st.counters["rows"] = static_cast<double>(Export::listedRows(s.view.Grid1));
        })->Iterations(e.iterations)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("import/csv/1000000", [](benchmark::State& st) {
        long long records = 0;
        const std::string target = F.dir + "/imported-again.qtb";
        for (auto _ : st) {
            // An import makes a new table: the one of the run before goes first, untimed.
            st.PauseTiming();
            // Does nothing on the first pass if no such file is there: remove() then returns false
            // and does not throw.
            fs::remove(target);
            st.ResumeTiming();
            // A new source for each pass, so examining the CSV and proposing the columns are timed
            // along with the writing. examine() fills the source that the next two calls take.
            CsvImport::Source source;
            CsvImport::examine(F.csv1m, source);
            CsvImport::write(source, CsvImport::propose(source), target, records);
        }
        st.counters["rows"] = static_cast<double>(records);
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    // The reference for the import: listing a table that was made from the same CSV.
    benchmark::RegisterBenchmark("listAll/imported1000000", [](benchmark::State& st) {
        Session s(F.imported1m);
        for (auto _ : st)
            s.ops.listAll();
        st.counters["rows"] = s.view.Grid1.rowCount() - 1;
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    // "Показать все", then the text of every listed cell read through the
    // grid, as copy, export and print read it: a listing that shows every row.
    for (const auto& [name, path] : {std::pair{"cells/1000000", &F.main1m}, std::pair{"cells/imported1000000", &F.imported1m}}) {
        // A plain pointer, as C++17 does not let a lambda capture a structured binding. It points
        // into F, which lives until the program ends, and not at a local string.
        const std::string* table = path;
        benchmark::RegisterBenchmark(name, [table](benchmark::State& st) {
            Session s(*table);
            std::size_t bytes = 0;
            for (auto _ : st) {
                s.ops.listAll();
                // Starts again in each pass, so the sum is that of one listing and not of three.
                bytes = 0;
                // Starts at row 1 to leave out the titles; returning true asks for the next row.
                s.view.Grid1.scanRows(1, s.view.Grid1.rowCount() - 1, [&](int, const std::vector<std::string_view>& cells) {
                    for (const std::string_view c : cells)
                        bytes += c.size();
                    return true;
                });
            }
            // Without a use of the sum, the compiler could drop the reading of the cells that this
            // benchmark is about.
            benchmark::DoNotOptimize(bytes);
            st.counters["rows"] = s.view.Grid1.rowCount() - 1;
        })->Iterations(3)->Unit(benchmark::kMillisecond);
    }
}

// The CSV that the import benchmark reads, as "Экспорт…" writes it, and the
// table one import of it makes.
void writeDataIoFixtures()
{
    // Needs the million-record table on disk. The order matters: the listing feeds the export, the
    // CSV feeds the import, and the benchmarks then find both files ready.
    Session s(F.main1m);
    s.ops.listAll();
    Export::Options o;
    o.Kind = Export::Format::CsvUtf8;
    o.ListSeparator = ';';
    Export::write(s.view.Grid1, F.csv1m, o);
    CsvImport::Source source;
    CsvImport::examine(F.csv1m, source);
    long long records = 0;
    // An import makes a new table: one of an earlier run goes first.
    fs::remove(F.imported1m);
    CsvImport::write(source, CsvImport::propose(source), F.imported1m, records);
}

#ifdef MORVANE_BENCH_GUI
// "Показать все" through the real forms, in a process of its own, so its
// peak memory is the whole program's.
void measureGui(const std::string& table, const std::string& label, int repeats)
{
    // The path is put in quotes for the shell, so a folder name with spaces stays one argument.
    // The program's stderr is thrown away.
    const std::string command =
        std::string(MORVANE_BENCH_GUI) + " '" + table + "' " + std::to_string(repeats) + " 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    // Nothing is stored when the program can't be started, and the targets that use these figures
    // then print "not measured".
    if (!p)
        return;
    char key[64];
    double value = 0;
    // The other program prints one "name value" pair on a line. The width 63 leaves room for the
    // closing zero in `key`, and the loop ends at the end of the output or at the first line of
    // another form.
    while (std::fscanf(p, "%63s %lf", key, &value) == 2) {
        // Names are compared whole, and one not listed below, such as "messages", is read and
        // dropped. Times stay in seconds to be divided by other times; those of one screen are
        // turned into ms, as their limits are bare numbers: 0.012 becomes 12.
        const std::string k = key;
        if (k == "show_all_seconds")
            results["gui/show-all/" + label] = value;
        else if (k == "first_show_all_seconds")
            results["gui/first-show-all/" + label] = value;
        else if (k == "sort_seconds")
            results["gui/sort/" + label] = value;
        else if (k == "sorted_screen_seconds")
            results["gui/sorted-screen/" + label] = value * 1e3;
        else if (k == "filter_seconds")
            results["gui/filter/" + label] = value;
        else if (k == "sorted_peak_rss_kb")
            results["memory/gui-sorted/" + label] = value;
        else if (k == "screen_seconds")
            results["gui/screen/" + label] = value * 1e3; // a bound in ms, not a ratio
        else if (k == "rows")
            results["gui/rows/" + label] = value;
        else if (k == "peak_rss_kb")
            results["memory/gui/" + label] = value;
    }
    ::pclose(p);
}
#endif

// The best of `repeats` runs of `qtb list` over `table`, its output thrown away.
void measureCli(const std::string& table, const std::string& label, int repeats)
{
    // Runs the command through the shell, so starting the shell and the program is part of the
    // measured time.
    const std::string command = std::string(MORVANE_BENCH_QTB) + " list '" + table + "' >/dev/null 2>&1";
    // Negative until a first run has ended; after that the smaller time is kept.
    double best = -1;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // One failed run gives up the whole measurement. No figure is stored, and the targets that
        // use it count as not holding.
        if (std::system(command.c_str()) != 0)
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    results["cli/list/" + label] = best;
}

// One line of the final table. `measured` and `reference` are keys of `results` and must match the
// registered names letter by letter.
struct Target {
    std::string what;
    std::string measured;
    std::string reference; // empty: `limit` bounds the measured figure itself
    double limit;          // measured / reference must stay at or below this
    bool inverse;          // when set: reference / measured must reach at least `limit`
};

// Prints a line for each target and counts those that do not hold. It reads `results`, so the
// benchmarks and the separate measurements must all be finished.
void printTargets(const std::vector<Target>& targets)
{
    std::printf("\n%-66s %12s %12s %9s %8s %s\n", "target", "measured", "reference", "ratio", "limit", "holds");
    int failed = 0;
    for (const Target& t : targets) {
        // find() and not operator[], which would add a missing name with the value 0 and make it
        // look measured.
        const auto m = results.find(t.measured);
        if (m != results.end() && t.reference.empty()) {
            // The lower bound turns away a negative figure, which stands for a failed measurement
            // and would otherwise pass under any limit.
            const bool holds = m->second >= 0 && m->second <= t.limit;
            failed += holds ? 0 : 1;
            // Printed as stored, since these figures are already in the unit of their limit, KiB
            // or ms.
            std::printf("%-66s %12.1f %12s %9s %7s%.0f %s\n", t.what.c_str(), m->second, "-", "-", "<=", t.limit,
                        holds ? "yes" : "NO");
            continue;
        }
        const auto r = results.find(t.reference);
        if (m == results.end() || r == results.end()) {
            std::printf("%-66s %12s %12s %9s %8s %s\n", t.what.c_str(), "-", "-", "-", "-", "not measured");
            // A missing figure counts against the run. So after a run with a benchmark filter, the
            // targets whose benchmarks were left out are among those not holding.
            ++failed;
            continue;
        }
        // With a listing of 0.12 s and a floor of 0.10 s the plain ratio is 1.2, which must not
        // exceed 2.0. Against an item-by-item time of 2.4 s the inverse ratio is 20, which must
        // reach 10.
        const double ratio = t.inverse ? r->second / m->second : m->second / r->second;
        const bool holds = t.inverse ? ratio >= t.limit : ratio <= t.limit;
        failed += holds ? 0 : 1;
        // Tests for the prefix. Memory is printed in KiB as it is, while times are kept in seconds
        // and are multiplied by 1000 to be shown in ms; the ratio is not affected.
        const bool memory = t.measured.rfind("memory/", 0) == 0;
        const double scale = memory ? 1.0 : 1e3;
        std::printf("%-66s %12.3f %12.3f %9.2f %7s%.1f %s\n", t.what.c_str(), m->second * scale, r->second * scale, ratio,
                    t.inverse ? ">=" : "<=", t.limit, holds ? "yes" : "NO");
    }
    std::printf("\ntimes in ms, memory in KiB\n%zu targets, %d not holding\n", targets.size(), failed);
}

} // namespace

// Goes through fixed stages: tables are generated first, then benchmarks are registered, the
// window and the command line are measured in processes of their own, the registered benchmarks
// run, and the targets are judged last. Registering already opens some of the tables, so it can't
// come before they are written.
int main(int argc, char** argv)
{
    // MORVANE_BENCH_DIR names a folder of one's own, so that two runs on one
    // machine do not write over each other's tables.
    const char* dir = std::getenv("MORVANE_BENCH_DIR");
    // A variable that is set but empty counts as not set, and the system's folder for temporary
    // files is used.
    F.dir = dir && *dir ? std::string(dir) : (fs::temp_directory_path() / "morvane-bench").string();
    fs::create_directories(F.dir);
    F.main1k = F.dir + "/main1k.qtb";
    F.main100k = F.dir + "/main100k.qtb";
    F.main1m = F.dir + "/main1m.qtb";
    F.main10m = F.dir + "/main10m.qtb";
    F.sparse5g = F.dir + "/sparse5g.qtb";
    F.child1m = F.dir + "/child1m.qtb";
    F.mutable1k = F.dir + "/mutable1k.qtb";
    F.mutable1m = F.dir + "/mutable1m.qtb";
    std::fprintf(stderr, "generating tables in %s\n", F.dir.c_str());
    bench::writeMainTable(F.main1k, 1000);
    bench::writeMainTable(F.main100k, 100000);
    bench::writeMainTable(F.main1m, 1000000);
    // 750 MB: kept between runs once whole, since writing it takes a while.
    if (!fs::exists(F.main10m) || fs::file_size(F.main10m) != 307 + 10'000'000ull * 75 + 3)
        bench::writeMainTable(F.main10m, 10'000'000);
    // A damaged table of 5 GB apparent size: a thousand records, then a hole.
    fs::copy_file(F.main1k, F.sparse5g, fs::copy_options::overwrite_existing);
    // Growing a file this way adds zero bytes without writing them. The suffix `ull` is needed
    // because 5 shifted by 30 bits does not fit in 32. The copy above first brings a file of an
    // earlier run back to its thousand records.
    fs::resize_file(F.sparse5g, 5ull << 30);
    // A million records over 10000 keys make 100 records for each key.
    bench::writeChildTable(F.child1m, 1000000, 10000);
    const std::string six10 = F.dir + "/six10mb.qtb";
    const std::string six100 = F.dir + "/six100mb.qtb";
    // At 75 bytes a record these are 133333 and 1333333 records.
    bench::writeSixFieldTable(six10, 10'000'000);
    bench::writeSixFieldTable(six100, 100'000'000);
    F.csv1m = F.dir + "/main1m.csv";
    F.imported1m = F.dir + "/imported1m.qtb";
    writeDataIoFixtures();
    // Copied anew in each run, so the edits and deletions of an earlier run do not pile up.
    fs::copy_file(F.main1k, F.mutable1k, fs::copy_options::overwrite_existing);
    fs::copy_file(F.main1m, F.mutable1m, fs::copy_options::overwrite_existing);
    // The generated tables reach the disk now, so no write benchmark pays for flushing them.
    ::sync();

    // The label becomes part of the names, as in "listAll/1000" and "floor/1000", by which the
    // targets find them. Small tables get more iterations, as one pass over them is short.
    registerListing("1000", F.main1k, 50);
    registerListing("100000", F.main100k, 5);
    registerListing("1000000", F.main1m, 3);
    registerRead("1000000", F.main1m);
    registerRead("10000000", F.main10m);
    benchmark::RegisterBenchmark("listAll/10000000", [](benchmark::State& st) {
        Session s(F.main10m);
        for (auto _ : st)
            s.ops.listAll();
        st.counters["rows"] = s.view.Grid1.rowCount() - 1;
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    {
        const RecordLayout layout = layoutOf(F.main1m);
        // A live record takes five reads (tag, three fields, number) and a deleted one takes one.
        // For a million records with 20000 deleted that makes 4,920,000 system calls, hence a
        // single iteration.
        benchmark::RegisterBenchmark("item-by-item/1000000", [layout](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(bench::itemByItemListing(F.main1m, layout));
        })->Iterations(1)->Unit(benchmark::kMillisecond);
    }

    // Columns are asked for by title, and the titles in the tables are Windows-1251 bytes, so
    // these must be the same bytes the generator writes.
    const std::string code = "\xCA\xEE\xE4"; // "Код"
    const std::string name = "\xCD\xE0\xE8\xEC\xE5\xED\xEE\xE2\xE0\xED\xE8\xE5"; // "Наименование"
    const std::string number(qtb::RecordNumberTitle);
    for (const auto& [label, path] : {std::pair{"1000000", F.main1m}, std::pair{"10000000", F.main10m}}) {
        const std::string l = label;
        // "Item 1" occurs in the names of many records. The value 777, in contrast, is carried by
        // record 777 alone, both as its code and as its number; 777 % 50 is 27, so it is live and
        // can be found.
        registerSearch("search/contains/field/" + l, name, "Item 1", DataViewData::SearchMode::Contains, path);
        registerSearch("search/equals/field/" + l, code, "777", DataViewData::SearchMode::Equals, path);
        registerSearch("search/contains/number/" + l, number, "77", DataViewData::SearchMode::Contains, path);
        registerSearch("search/equals/number/" + l, number, "777", DataViewData::SearchMode::Equals, path);
    }

    // Link sync: one click on a main row against the million-record child table.
    benchmark::RegisterBenchmark("floor/child1000000", [](benchmark::State& st) {
        // Loads both headers by hand, since a Session loads the main table only. The linked table
        // is closed again before the loop, as the floor opens the file itself.
        Workspace ws;
        DataViewData view;
        TableOperations ops(ws, view, [](const std::string&) {});
        ws.MainTable.Path = F.main1k;
        ops.loadMainHeader();
        ws.LinkedTable.Path = F.child1m;
        ops.loadLinkedHeader();
        const RecordLayout layout = ws.LinkedTable.layout();
        ws.closeLinked();
        bench::Arena arena;
        for (auto _ : st)
            bench::floorListing(F.child1m, layout, arena);
    })->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("listLinkedForCurrentRow/child1000000", [](benchmark::State& st) {
        Session s(F.main1k);
        s.ops.listAll();
        // Row 5 is record 5, as the first deleted record is number 50. Its code 5 belongs to the
        // 100 child records 5, 10005, 20005 and so on, none of them deleted.
        s.view.Grid1.setCurrentRow(5);
        s.ws.LinkKeyTitle.clear();
        s.ops.attachLinkedTable(F.child1m);
        // The link and the path are set before the linked header is loaded, and all of it before
        // the loop, so that the lookup for one row is what is timed.
        s.ws.LinkOn = true;
        s.ws.LinkedTable.Path = F.child1m;
        s.ops.loadLinkedHeader();
        for (auto _ : st)
            s.ops.listLinkedForCurrentRow();
        st.counters["rows"] = s.view.Grid2.rowCount() - 1;
    })->Iterations(3)->Unit(benchmark::kMillisecond);

    // Columns count from 0: column 0 holds the names, which are scattered over the file, and
    // column 1 the codes, which rise with the record number.
    registerSort("sort/text/1000000", F.main1m, 0);
    registerSort("sort/number/1000000", F.main1m, 1);
    registerSort("sort/text/10000000", F.main10m, 0);

    // The count must match the table, since the middle and last record numbers are worked out from
    // it.
    registerWrites("1000", F.mutable1k, 1000);
    registerWrites("1000000", F.mutable1m, 1000000);
    registerConversion(six10, six100);
    registerDataIo();
#ifdef MORVANE_BENCH_GUI
    // These run here and now, before the registered benchmarks, so the two do not compete for the
    // machine. Three repeats give a first listing and two later ones; the sparse table is listed
    // once.
    measureGui(F.main1m, "1000000", 3);
    measureGui(F.main10m, "10000000", 3);
    measureGui(F.sparse5g, "sparse5g", 1);
#endif
    measureCli(F.main1m, "1000000", 3);

    // Takes the library's own options, such as a filter, out of the arguments.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    // Runs the benchmarks in the order of registration; the collector fills `results` on the way.
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::vector<Target> targets = {
        {"show all 1e6: grid data vs floor", "listAll/1000000", "floor/1000000", 2.0, false},
        {"show all 1e6: times faster than item-by-item", "listAll/1000000", "item-by-item/1000000", 10.0, true},
        {"search 1e6, contains, field: vs floor", "search/contains/field/1000000", "floor/1000000", 2.0, false},
        {"search 1e6, equals, field: vs floor", "search/equals/field/1000000", "floor/1000000", 2.0, false},
        {"search 1e6, contains, record number: vs floor", "search/contains/number/1000000", "floor/1000000", 2.0, false},
        {"search 1e6, equals, record number: vs floor", "search/equals/number/1000000", "floor/1000000", 2.0, false},
        {"search 1e6, contains: times faster than item-by-item", "search/contains/field/1000000", "item-by-item/1000000", 10.0, true},
        {"link sync, 1e6 child records: vs child floor", "listLinkedForCurrentRow/child1000000", "floor/child1000000", 1.0, false},
    };
    // The larger table has a thousand times the records, yet an append may take at most twice as
    // long, so a cost that grew with the table would show.
    for (const char* op : {"append"})
        targets.push_back({std::string(op) + " 1e6: vs 1e3", std::string(op) + "/1000000",
                           std::string(op) + "/1000", 2.0, false});
    // Makes six targets, two operations at three places. The keys are put together in the same way
    // as the names in registerWrites().
    for (const char* op : {"edit", "delete"})
        for (const char* place : {"first", "middle", "last"})
            targets.push_back({std::string(op) + " " + place + " 1e6: vs 1e3",
                               std::string(op) + "/" + place + "/1000000", std::string(op) + "/" + place + "/1000", 2.0,
                               false});
    targets.push_back({"show all 1e6 through the real window: vs floor", "gui/show-all/1000000", "floor/1000000", 3.0, false});
    // No reference is named, so the limit bounds the figure itself: 60 * 1024 is 61440 KiB.
    targets.push_back({"peak memory, whole program, 1e6 listed (KiB)", "memory/gui/1000000", "", 60.0 * 1024, false});
    // The first listing after opening has its own target, apart from the later ones, of which the
    // slowest counts.
    targets.push_back({"first show all 1e7 after opening, real window: vs one read", "gui/first-show-all/10000000",
                       "read/10000000", 2.0, false});
    targets.push_back({"show all 1e7 through the real window (slowest later one): vs one read", "gui/show-all/10000000", "read/10000000", 2.0, false});
    targets.push_back({"sort 1e6 listed rows by a text column: vs floor", "sort/text/1000000", "floor/1000000", 1.0, false});
    targets.push_back({"sort 1e6 listed rows by a number column: vs floor", "sort/number/1000000", "floor/1000000", 1.0, false});
    targets.push_back({"sort 1e7 rows by a text column: vs one read", "sort/text/10000000", "read/10000000", 10.0, false});
    targets.push_back({"sort 1e7 rows by a text column, real window: vs one read", "gui/sort/10000000", "read/10000000", 10.0, false});
    // Taken at the end of the window's run, after scrolling, sorting and filtering, so its limit
    // is above that for the listing alone.
    targets.push_back({"peak memory, whole program, 1e7 sorted and filtered (KiB)", "memory/gui-sorted/10000000", "", 250.0 * 1024, false});
    targets.push_back({"quick filter 1e7, last key to rows shown: vs one read", "gui/filter/10000000", "read/10000000", 2.0, false});
    targets.push_back({"scrolling a sorted 1e7 grid: slowest screen (ms)", "gui/sorted-screen/10000000", "", 50.0, false});
    targets.push_back({"peak memory, whole program, 1e7 listed (KiB)", "memory/gui/10000000", "", 150.0 * 1024, false});
    // The names differ from the million-record searches in the last part only. The reference is
    // one plain read of the file, as no floor is registered for ten million records.
    for (const char* s : {"contains/field", "equals/field", "contains/number", "equals/number"})
        targets.push_back({std::string("search 1e7, ") + s + ": vs one read", std::string("search/") + s + "/10000000",
                           "read/10000000", 2.0, false});
    targets.push_back({"scrolling 1e7, first row to last and back: slowest screen (ms)", "gui/screen/10000000", "", 50.0, false});
    // The limit is 102400 KiB for a file of 5242880 KiB, so a program that loaded the hole into
    // memory would go far beyond it.
    targets.push_back({"5 GB sparse file: peak memory, whole program (KiB)", "memory/gui/sparse5g", "", 100.0 * 1024, false});
    targets.push_back({"conversion 100 MB: vs a file copy flushed to disk", "convert/100MB", "copy/100MB", 2.0, false});
    // Both figures are memory, so this ratio says how memory grows when the table grows tenfold.
    targets.push_back({"conversion memory, 100 MB vs 10 MB table", "memory/convert/100MB", "memory/convert/10MB", 1.1, false});
    targets.push_back({"export 1e6 listed rows to CSV: vs show all", "export/csv/1000000", "listAll/1000000", 2.0, false});
    targets.push_back({"export 1e6 listed rows to XLSX: vs show all", "export/xlsx/1000000", "listAll/1000000", 10.0, false});
    targets.push_back({"import CSV of 1e6 lines: vs listing the table made", "import/csv/1000000",
                       "listAll/imported1000000", 3.0, false});
    // A listing now keeps only where its records start, so "Показать все" no
    // longer decodes what an export or qtb list must. Beside it: the listing
    // with every listed cell read through the grid, and the floor (one pass
    // decoding every cell), the references that decode what they write.
    targets.push_back({"export 1e6 listed rows to CSV: vs show all, every cell read", "export/csv/1000000",
                       "cells/1000000", 2.0, false});
    targets.push_back({"export 1e6 listed rows to XLSX: vs show all, every cell read", "export/xlsx/1000000",
                       "cells/1000000", 10.0, false});
    targets.push_back({"import CSV of 1e6 lines: vs the table made, every cell read", "import/csv/1000000",
                       "cells/imported1000000", 3.0, false});
    // Compared with several references, since the command also starts a process and writes out the
    // text of the cells it lists.
    targets.push_back({"qtb list 1e6: vs show all, every cell read", "cli/list/1000000", "cells/1000000", 2.0, false});
    targets.push_back({"qtb list 1e6: vs show all through the real window", "cli/list/1000000", "gui/show-all/1000000",
                       2.0, false});
    targets.push_back({"qtb list 1e6: vs floor", "cli/list/1000000", "floor/1000000", 2.0, false});
    targets.push_back({"export 1e6 listed rows to CSV: vs floor", "export/csv/1000000", "floor/1000000", 2.0, false});
    targets.push_back({"export 1e6 listed rows to XLSX: vs floor", "export/xlsx/1000000", "floor/1000000", 10.0, false});
    targets.push_back({"import CSV of 1e6 lines: vs floor", "import/csv/1000000", "floor/1000000", 3.0, false});
    targets.push_back({"export 1e6 listed rows to SQLite: vs floor", "export/sqlite/1000000", "floor/1000000", 2.0, false});
    // Comes after the benchmarks, as their figures exist only then. The verdict is in the printed
    // table; the exit status is 0 either way.
    printTargets(targets);
    benchmark::Shutdown();
    return 0;
}
