// Saves cut short at every step: the file stream stops after its k-th step
// that changes a file (as a killed process would), for every k of every save;
// the table must then read as it was before the save or as it is after it,
// and take the next append and edit exactly as an uninterrupted table does.
// And real processes killed at random while they save.
#include "CsvImport.h"
#include "DataViewData.h"
#include "Export.h"
#include "FileStream.h"
#include "Pack.h"
#include "QtbFile.h"
#include "Repair.h"
#include "StoreError.h"
#include "Table.h"
#include "TableBuilder.h"
#include "TableOperations.h"
#include "TableFile.h"
#include "TempDir.h"
#include "Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

RecordLayout layoutOf(Table& t)
{
    std::array<std::string, qtb::MaxFields> inUse, sizes;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        const FieldDescriptor d = t.descriptor(k);
        inUse[k] = d.InUse;
        sizes[k] = d.Size;
    }
    return RecordLayout::build(inUse, sizes);
}

struct Row {
    std::string number;
    bool live = false;
    std::vector<std::string> values;
    bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

// What a reader sees of the table at `path`: every record walked, deleted ones
// too; nothing when there is no file.
std::optional<Rows> listing(const std::string& path)
{
    if (!fs::exists(path))
        return std::nullopt;
    Table t = Table::open(path, Table::Access::Read);
    if (!t.isQtb())
        return Rows{{"not a table", false, {}}};
    const RecordLayout layout = layoutOf(t);
    Rows rows;
    QtbFile::RecordWalker w = t.walk(layout, true);
    while (w.next()) {
        w.decodeAll();
        Row r{w.number(), w.live(), {}};
        for (std::size_t i = 0; i < layout.Fields.size(); ++i)
            r.values.push_back(w.decoded(i));
        rows.push_back(std::move(r));
    }
    if (const auto damage = w.damage())
        rows.push_back({"damage: " + *damage, false, {}});
    return rows;
}

// The next save after the one cut short: an append and an edit of record 1.
void nextSaves(const std::string& path)
{
    Table t = Table::open(path);
    const RecordLayout layout = layoutOf(t);
    t.append(layout, vals({"next", "nn"}));
    ASSERT_TRUE(t.change(layout, 1, vals({"edited", "ee"})));
}

// The bytes `nextSaves` leaves on a table of `bytes`.
std::string afterNextSaves(const std::string& folder, const std::string& bytes)
{
    const std::string scratch = folder + "/scratch.qtb";
    TempDir::write(scratch, bytes);
    nextSaves(scratch);
    std::string out = TempDir::read(scratch);
    fs::remove(scratch);
    return out;
}

std::vector<std::string> partFiles(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part")
            out.push_back(e.path().filename().string());
    return out;
}

const Header TwoFields = makeHeader({{"A", 20}, {"B", 10}});
const std::string WithRecords =
    tablefile::bytes(TwoFields, {{"one", "1"}, {"two", "2"}, {"three", "3"}}, {2});

struct Save {
    const char* name;
    std::map<std::string, std::string> before; // file name -> bytes
    std::string target;                           // the file the save writes
    std::function<void(const TempDir&)> run;
    std::string backup = {};                      // where the save keeps a copy of the target before it
    std::map<std::string, std::string> links = {}; // symbolic link name -> what it points at
};

// The listing of "Показать все" of the table at `table`, exported to `target`.
void exportTable(const std::string& table, const std::string& target)
{
    Workspace ws;
    DataViewData view;
    TableOperations ops(ws, view, [](const std::string& m) { FAIL() << m; });
    ws.MainTable.Path = table;
    ASSERT_TRUE(ops.loadMainHeader());
    ops.listAll();
    Export::Options options;
    options.Kind = Export::Format::CsvUtf8;
    Export::write(view.Grid1, target, options);
}

void importTable(const std::string& csv, const std::string& target)
{
    CsvImport::Source source;
    ASSERT_TRUE(CsvImport::examine(csv, source));
    long long records = 0;
    CsvImport::write(source, CsvImport::propose(source), target, records);
}

std::vector<Save> saves()
{
    const Header other = makeHeader({{"Name", 12}});
    const std::string sixField = [] {
        const std::string eight = tablefile::bytes(makeHeader({{"A", 20}, {"B", 10}}), {{"old", "o"}, {"gone", "g"}}, {2});
        return eight.substr(0, qtb::OldRecordAreaStart) + eight.substr(qtb::RecordAreaStart);
    }();
    auto appendTo = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        t.append(layoutOf(t), vals({"added", "a"}));
    };
    // Record 2 lost its tag.
    const std::string damaged = std::string(WithRecords).replace(qtb::RecordAreaStart + 45, 4, "*XX1");
    const std::string earlierBackup = tablefile::bytes(TwoFields, {{"old", "o"}});
    auto packT = [](const TempDir& d) { pack(d.file("t.qtb")); };
    return {
        {"append to an empty table", {{"t.qtb", tablefile::bytes(TwoFields, {})}}, "t.qtb", appendTo},
        {"append to a table with records", {{"t.qtb", WithRecords}}, "t.qtb", appendTo},
        {"edit", {{"t.qtb", WithRecords}}, "t.qtb",
         [](const TempDir& d) {
             Table t = Table::open(d.file("t.qtb"));
             ASSERT_TRUE(t.change(layoutOf(t), 3, vals({"changed", "c"})));
         }},
        {"delete", {{"t.qtb", WithRecords}}, "t.qtb",
         [](const TempDir& d) {
             Table t = Table::open(d.file("t.qtb"));
             ASSERT_TRUE(t.markDeleted(layoutOf(t), 1));
         }},
        {"new table", {{"other.qtb", WithRecords}}, "t.qtb",
         [other](const TempDir& d) { Table::create(d.file("t.qtb"), other); }},
        {"pack", {{"t.qtb", WithRecords}}, "t.qtb", packT, "t.qtb.bak"},
        {"pack over an earlier backup", {{"t.qtb", WithRecords}, {"t.qtb.bak", earlierBackup}}, "t.qtb", packT,
         "t.qtb.bak"},
        {"pack through a link", {{"real.qtb", WithRecords}}, "real.qtb",
         [](const TempDir& d) { pack(d.file("link.qtb")); }, "real.qtb.bak", {{"link.qtb", "real.qtb"}}},
        {"import", {{"in.csv", "Name;Note\nfirst;1\nsecond;2\n"}}, "t.qtb",
         [](const TempDir& d) { importTable(d.file("in.csv"), d.file("t.qtb")); }},
        {"repair", {{"bad.qtb", damaged}}, "fixed.qtb", [](const TempDir& d) { repair(d.file("bad.qtb"), d.file("fixed.qtb")); }},
        {"repair replacing a table", {{"bad.qtb", damaged}, {"fixed.qtb", earlierBackup}}, "fixed.qtb",
         [](const TempDir& d) { repair(d.file("bad.qtb"), d.file("fixed.qtb"), true); }, "fixed.qtb.bak"},
        {"export", {{"t.qtb", WithRecords}, {"out.csv", "earlier"}}, "out.csv",
         [](const TempDir& d) { exportTable(d.file("t.qtb"), d.file("out.csv")); }},
        {"conversion", {{"old.qtb", sixField}}, "old8.qtb",
         [](const TempDir& d) {
             Table source = Table::open(d.file("old.qtb"));
             Table::convertSixField(source, d.file("old8.qtb"));
         }},
    };
}

} // namespace

TEST(CrashTest, EverySaveStoppedAtEveryStepLeavesTheTableBeforeOrAfter)
{
    for (const Save& save : saves()) {
        SCOPED_TRACE(save.name);
        TempDir dir;
        const std::string target = dir.file(save.target);
        const bool table = save.target.ends_with(".qtb");
        // The files before the save; part files left by a stopped save stay with `keepParts`.
        auto prepare = [&](bool keepParts = false) {
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (!keepParts || e.path().extension() != ".part")
                    fs::remove(e.path());
            for (const auto& [name, bytes] : save.before)
                TempDir::write(dir.file(name), bytes);
            for (const auto& [name, to] : save.links)
                fs::create_symlink(to, dir.file(name));
        };
        // What a reader sees of the target: a table's records, another file's bytes.
        auto state = [&]() -> std::optional<Rows> {
            if (table || !fs::exists(target))
                return listing(target);
            return Rows{{TempDir::read(target), false, {}}};
        };
        const auto targetBefore = save.before.find(save.target);
        const auto backupBefore = save.before.find(save.backup);
        // Nothing but the target and its backup changes, and links stay links to the same file.
        auto othersUnchanged = [&] {
            for (const auto& [name, bytes] : save.before) {
                if (name != save.target && name != save.backup) {
                    EXPECT_EQ(TempDir::read(dir.file(name)), bytes) << name << " was only to be read";
                }
            }
            for (const auto& [name, to] : save.links) {
                EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name;
                EXPECT_EQ(fs::read_symlink(dir.file(name)), to) << name;
            }
            for (const auto& e : fs::directory_iterator(dir.path())) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name == save.target || name == save.backup || save.before.count(name) ||
                            save.links.count(name) || e.path().extension() == ".part")
                    << name << " was made by the save";
            }
        };
        // The backup is the earlier one or a true copy of the target before the save.
        auto backupSound = [&] {
            if (save.backup.empty())
                return;
            const std::string backup = dir.file(save.backup);
            if (!fs::exists(backup)) {
                EXPECT_EQ(backupBefore, save.before.end()) << "the earlier backup is gone";
                return;
            }
            EXPECT_FALSE(fs::is_symlink(backup));
            EXPECT_EQ(fs::hard_link_count(backup), 1u) << "a backup is a file of its own";
            const std::string bytes = TempDir::read(backup);
            EXPECT_TRUE((targetBefore != save.before.end() && bytes == targetBefore->second) ||
                        (backupBefore != save.before.end() && bytes == backupBefore->second))
                << "the backup is neither the earlier one nor a copy of the table before the save";
        };

        // The uninterrupted save: how many steps it takes, and the target
        // before and after it, as read and as the next saves leave a table.
        prepare();
        const std::optional<Rows> before = state();
        const std::optional<std::string> beforeNext =
            table && before ? std::optional(afterNextSaves(dir.path(), TempDir::read(target))) : std::nullopt;
        FileStream::stopAfter(-1);
        save.run(dir);
        const long long steps = FileStream::steps();
        ASSERT_GE(steps, 2);
        const std::optional<Rows> after = state();
        ASSERT_TRUE(after);
        ASSERT_NE(before, after);
        othersUnchanged();
        if (!save.backup.empty()) {
            ASSERT_NE(targetBefore, save.before.end());
            EXPECT_EQ(TempDir::read(dir.file(save.backup)), targetBefore->second);
        }
        const std::string afterNext = table ? afterNextSaves(dir.path(), TempDir::read(target)) : std::string();

        bool sawBefore = false, sawAfter = false;
        for (long long k = 0; k < steps; ++k) {
            SCOPED_TRACE("stopped after step " + std::to_string(k) + " of " + std::to_string(steps));
            prepare();
            FileStream::stopAfter(k);
            EXPECT_THROW(save.run(dir), FileStream::Stopped);
            FileStream::stopAfter(-1);
            othersUnchanged();
            backupSound();

            const std::optional<Rows> seen = state();
            if (seen == before) {
                sawBefore = true;
                if (table && before) {
                    nextSaves(target);
                    EXPECT_EQ(TempDir::read(target), *beforeNext);
                }
            } else if (seen == after) {
                sawAfter = true;
                if (table) {
                    nextSaves(target);
                    EXPECT_EQ(TempDir::read(target), afterNext);
                }
            } else {
                ADD_FAILURE() << "the target is neither the one before the save nor the one after it";
            }
            // What a stopped save left in the folder goes at the next run of
            // the same save, which then finishes as an uninterrupted one.
            if (!partFiles(dir.path()).empty()) {
                prepare(true);
                save.run(dir);
                EXPECT_EQ(partFiles(dir.path()), std::vector<std::string>{});
                EXPECT_EQ(state(), after);
            }
        }
        EXPECT_TRUE(sawBefore);
        EXPECT_TRUE(sawAfter);
    }
}

namespace {

// One save of the killed writer, announced before it starts ("~") and
// confirmed once it returned ("="): A appends, E edits, D deletes.
struct Announced {
    char what = 0;
    long long number = 0;
    std::string value;
};

// Saves on the table at `path` without end, each announced on `out` before
// it starts and after it returned, until the process is killed.
[[noreturn]] void saveUntilKilled(const std::string& path, int out, unsigned seed)
{
    std::mt19937 random(seed);
    auto say = [&](char mark, char what, long long n, const std::string& v) {
        const std::string line = std::string(1, mark) + what + " " + std::to_string(n) + " " + v + "\n";
        if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(2);
    };
    try {
        Table t = Table::open(path);
        const RecordLayout layout = layoutOf(t);
        long long last = 0;
        for (QtbFile::RecordWalker w = t.walk(layout, true); w.next();)
            last = std::stoll(w.number());
        for (unsigned i = 0;; ++i) {
            const std::string v = "v" + std::to_string(seed) + "-" + std::to_string(i);
            const int what = last == 0 ? 0 : static_cast<int>(random() % 4);
            if (what <= 1) {
                say('~', 'A', last + 1, v);
                last = t.append(layout, vals({v, "x"}));
                say('=', 'A', last, v);
            } else {
                const long long n = static_cast<long long>(random() % last) + 1;
                const char c = what == 2 ? 'E' : 'D';
                say('~', c, n, v);
                if (c == 'E')
                    t.change(layout, n, vals({v, "x"}));
                else
                    t.markDeleted(layout, n);
                say('=', c, n, v);
            }
        }
    } catch (const std::exception& e) {
        say('!', '!', 0, e.what());
        ::_exit(1);
    }
}

struct Expected {
    std::string value;
    bool live = true;
};

} // namespace

TEST(CrashTest, WritersKilledAtRandomLeaveEveryTableWithEverySavedRecord)
{
    // In memory where the machine offers it: a killed process loses nothing
    // that reached the page cache, and the test stays fast.
    std::optional<TempDir> memory;
    std::string folder = "/dev/shm/morvane-crash-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(folder.data()))
        folder = memory.emplace().path().string();
    struct Remove {
        std::string folder;
        ~Remove() { fs::remove_all(folder); }
    } remove{folder};
    std::vector<std::string> tables;
    std::vector<std::map<long long, Expected>> saved(3);
    for (int i = 0; i < 3; ++i) {
        tables.push_back(folder + "/t" + std::to_string(i) + ".qtb");
        Table::create(tables.back(), TwoFields);
    }
    std::mt19937 random(14);
    long long confirmed = 0;
    int round = 0;
    for (; round < 1000 && confirmed < 1000; ++round) {
        const int which = round % 3;
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            saveUntilKilled(tables[which], pipeFds[1], static_cast<unsigned>(round));
        }
        ::close(pipeFds[1]);
        // Killed after a few saves, at a random moment of the one under way.
        std::string said;
        char buffer[4096];
        const auto wanted = static_cast<long long>(random() % 12);
        ssize_t n = 1;
        while (std::count(said.begin(), said.end(), '=') < wanted &&
               (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << said;

        // The saves confirmed are in the table; the one under way when the
        // process died may be there or not.
        auto& expected = saved[which];
        std::optional<Announced> underWay;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            Announced a;
            std::istringstream fields(line.substr(1));
            fields >> a.what >> a.number >> a.value;
            if (line[0] == '~') {
                underWay = a;
                continue;
            }
            underWay.reset();
            ++confirmed;
            if (a.what == 'A' || a.what == 'E')
                expected[a.number] = {a.value, true};
            else
                expected[a.number].live = false;
        }

        const std::optional<Rows> rows = listing(tables[which]);
        ASSERT_TRUE(rows);
        std::map<long long, Row> listed;
        for (const Row& r : *rows) {
            ASSERT_EQ(r.number.rfind("damage", 0), std::string::npos) << r.number;
            listed[std::stoll(r.number)] = r;
        }
        for (auto& [n, e] : expected) {
            SCOPED_TRACE("record " + std::to_string(n) + " of " + tables[which] + " after round " +
                         std::to_string(round));
            ASSERT_TRUE(listed.count(n));
            const Row& r = listed[n];
            const bool touched = underWay && underWay->number == n;
            if (touched && underWay->what == 'E' && r.values[0] == underWay->value) {
                e = {underWay->value, true};
            } else if (touched && underWay->what == 'D' && !r.live) {
                e.live = false;
            } else {
                EXPECT_EQ(r.values[0], e.value);
                EXPECT_EQ(r.live, e.live);
            }
            listed.erase(n);
        }
        // At most the append under way, whole, beyond what was confirmed.
        if (!listed.empty()) {
            ASSERT_TRUE(underWay && underWay->what == 'A');
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed.begin()->first, underWay->number);
            EXPECT_EQ(listed.begin()->second.values[0], underWay->value);
            expected[underWay->number] = {underWay->value, true};
        }
    }
    // Rounds go on until a thousand saves were confirmed before their kills.
    EXPECT_GE(confirmed, 1000) << "in " << round << " rounds";
}
