// Saves cut short at every step. The file stream stops after its k-th step
// that changes a file, for every k of every save, keeping every write before
// it (as a killed process would; a write that crosses a page also torn
// there, as a kill tears it); its journal of those steps then gives every
// state a power cut there may leave (writes since a file's last flush lost,
// each sector of them on its own; names since their folder's last flush
// lost). In each, the table must read as it was before the save or as it is
// after it, and take each next save (an append, an edit, a delete, a recall,
// a pack) exactly as an uninterrupted table does; the writes into records go
// through the rollback journal beside the table, alone or many as one. And
// real processes killed at random while they save.
#include "CsvImport.h"
#include "DataViewData.h"
#include "Export.h"
#include "Journal.h"
#include "FileStream.h"
#include "Pack.h"
#include "TableAlteration.h"
#include "QtbFile.h"
#include "Repair.h"
#include "StoreError.h"
#include "Table.h"
#include "TableBytes.h"
#include "TableBuilder.h"
#include "TableOperations.h"
#include "TableFile.h"
#include "TempDir.h"
#include "Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvane;
namespace fs = std::filesystem;

namespace {

// Linux ends a killed process's write at a page.
constexpr std::int64_t Page = 4096;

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

std::string text(const std::optional<Rows>& rows)
{
    if (!rows)
        return "no file";
    std::string out;
    for (const Row& r : *rows) {
        out += (r.live ? "[" : "[deleted ") + r.number;
        for (const std::string& v : r.values)
            out += " " + v;
        out += "]";
    }
    return out;
}

// Where two files' bytes first differ, for a failure message.
std::string difference(const std::string& a, const std::string& b)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return std::to_string(a.size()) + " bytes against " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
}

// A folder in memory where the machine offers one, else on disk: for files
// whose durability the test does not look at, which are then fast to flush.
// Its name holds the process's number, apart from the folders of other
// programs that share the machine's memory folder.
class MemoryDir {
public:
    MemoryDir()
    {
        std::string folder = "/dev/shm/morvane-crash-" + std::to_string(::getpid()) + "-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(folder.data()))
            path_ = folder;
        else
            path_ = disk_.emplace().path().string();
    }
    ~MemoryDir()
    {
        if (!disk_) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    MemoryDir(const MemoryDir&) = delete;
    MemoryDir& operator=(const MemoryDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::optional<TempDir> disk_;
    std::string path_;
};

// The regular files of a folder (not its links): name -> bytes.
using Files = std::map<std::string, std::string>;

Files filesIn(const fs::path& folder)
{
    Files out;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.is_symlink() && e.is_regular_file())
            out[e.path().filename().string()] = TempDir::read(e.path().string());
    return out;
}

// What a power cut may leave of one folder, built from its files before a
// save (all of them durable) and the journal of the steps the save took. A
// file holds what it held at its last flush, and any of the writes and cuts
// made since then, in their order: the system may write them out in any
// order, or not at all, and of a write that grew the file the new length may
// have reached the disk without its bytes (zero bytes there). A name made or
// moved since the folder's last flush may be lost likewise: any of those
// changes of the folder, in their order.
class PowerCut {
public:
    explicit PowerCut(const fs::path& folder) : folder_(folder.string())
    {
        for (const auto& [name, bytes] : filesIn(folder)) {
            struct stat st {};
            ::stat((folder / name).c_str(), &st);
            inode_[st.st_ino] = files_.size();
            names_[name] = files_.size();
            files_.push_back({bytes, {}});
        }
    }

    void replay(const std::vector<FileStream::JournalEntry>& journal)
    {
        using Kind = FileStream::JournalEntry::Kind;
        for (const FileStream::JournalEntry& e : journal) {
            switch (e.kind) {
            case Kind::Create: {
                const std::string name = nameOf(e.path);
                const auto known = inode_.find(e.file);
                const std::map<std::string, std::size_t> names = namesNow();
                if (const auto now = names.find(name);
                    known != inode_.end() && now != names.end() && now->second == known->second) {
                    files_[known->second].pending.push_back({0, {}, true}); // an existing file emptied
                } else {
                    inode_[e.file] = files_.size();
                    files_.push_back({});
                    pendingNames_.push_back({name, files_.size() - 1, {}});
                }
                break;
            }
            case Kind::Write: {
                // A power cut tears a write at the disk's sectors: each
                // sector of it may reach the disk or not.
                File& f = fileOf(e);
                for (std::int64_t at = e.at; at < e.at + static_cast<std::int64_t>(e.bytes.size());) {
                    const std::int64_t end =
                        std::min((at / Sector + 1) * Sector, e.at + static_cast<std::int64_t>(e.bytes.size()));
                    f.pending.push_back({at, e.bytes.substr(static_cast<std::size_t>(at - e.at),
                                                            static_cast<std::size_t>(end - at)),
                                         false});
                    at = end;
                }
                break;
            }
            case Kind::Cut:
                fileOf(e).pending.push_back({e.at, {}, true});
                break;
            case Kind::Flush: {
                File& f = fileOf(e);
                for (const Change& c : f.pending)
                    apply(c, f.durable);
                f.pending.clear();
                break;
            }
            case Kind::Rename:
                pendingNames_.push_back({nameOf(e.to), inode_.at(e.file), nameOf(e.path)});
                break;
            case Kind::Exchange:
                pendingNames_.push_back({nameOf(e.to), inode_.at(e.file), nameOf(e.path), true});
                break;
            case Kind::Remove:
                pendingNames_.push_back({{}, inode_.at(e.file), nameOf(e.path)});
                break;
            case Kind::FlushFolder:
                EXPECT_EQ(e.path, folder_) << "a folder flushed that the save does not write in";
                names_ = namesNow();
                pendingNames_.clear();
                break;
            }
        }
    }

    // Every state a power cut may leave, each once; the first is the one
    // where everything reached the disk.
    std::vector<Files> states() const
    {
        std::vector<Files> out;
        std::set<Files> seen;
        for (const std::vector<std::size_t>& kept : choices(pendingNames_.size())) {
            std::map<std::string, std::size_t> names = names_;
            for (std::size_t i : kept)
                rename(pendingNames_[i], names);
            // Only the files that have a name are seen.
            std::vector<std::size_t> shown;
            for (const auto& [name, file] : names)
                if (std::find(shown.begin(), shown.end(), file) == shown.end())
                    shown.push_back(file);
            std::map<std::size_t, std::string> bytes;
            std::function<void(std::size_t)> each = [&](std::size_t i) {
                if (i == shown.size()) {
                    Files state;
                    for (const auto& [name, file] : names)
                        state[name] = bytes.at(file);
                    if (seen.insert(state).second)
                        out.push_back(std::move(state));
                    return;
                }
                const File& f = files_[shown[i]];
                for (const std::vector<std::size_t>& written : choices(f.pending.size())) {
                    // Of a write that grew the file, the new length alone may
                    // have reached the disk, its bytes not: zero bytes there.
                    const std::size_t grownOnly = written.size() <= 6 ? std::size_t(1) << written.size() : 1;
                    for (std::size_t mask = 0; mask < grownOnly; ++mask) {
                        std::string b = f.durable;
                        for (std::size_t c = 0; c < written.size(); ++c)
                            apply(f.pending[written[c]], b, mask & (std::size_t(1) << c));
                        bytes[shown[i]] = std::move(b);
                        each(i + 1);
                    }
                }
            };
            each(0);
        }
        return out;
    }

private:
    struct Change {
        std::int64_t at;
        std::string bytes;
        bool cut;
    };
    struct File {
        std::string durable;
        std::vector<Change> pending; // since the last flush
    };
    static constexpr std::int64_t Sector = 512;
    // A name given to a file: a new one, or moved from `from`; or (no
    // name) `from` removed; or (`exchange`) the file at `from` and the one
    // at `name` swapping their names in one step.
    struct Naming {
        std::string name;
        std::size_t file;
        std::string from;
        bool exchange = false;
    };

    std::string nameOf(const std::string& path) const
    {
        const fs::path p(path);
        EXPECT_EQ(p.parent_path().string(), folder_) << path << " is outside the save's folder";
        return p.filename().string();
    }
    File& fileOf(const FileStream::JournalEntry& e) { return files_[inode_.at(e.file)]; }

    static void apply(const Change& c, std::string& bytes, bool grownOnly = false)
    {
        const auto at = static_cast<std::size_t>(c.at);
        if (c.cut) {
            bytes.resize(at, '\0');
            return;
        }
        if (bytes.size() < at + c.bytes.size())
            bytes.resize(at + c.bytes.size(), '\0');
        if (!grownOnly)
            bytes.replace(at, c.bytes.size(), c.bytes);
    }
    static void rename(const Naming& n, std::map<std::string, std::size_t>& names)
    {
        if (n.exchange) {
            // Of a swap whose earlier namings were lost, what each name
            // holds then is swapped.
            const auto a = names.find(n.from), b = names.find(n.name);
            if (a != names.end() && b != names.end())
                std::swap(a->second, b->second);
            return;
        }
        if (!n.name.empty())
            names[n.name] = n.file;
        if (const auto from = names.find(n.from); !n.from.empty() && from != names.end() && from->second == n.file)
            names.erase(from);
    }
    std::map<std::string, std::size_t> namesNow() const
    {
        std::map<std::string, std::size_t> names = names_;
        for (const Naming& n : pendingNames_)
            rename(n, names);
        return names;
    }
    // Which of n changes since a flush reached the disk, in their order:
    // every subset, all of them first.
    static std::vector<std::vector<std::size_t>> choices(std::size_t n)
    {
        EXPECT_LE(n, 10u) << "too many changes between two flushes to try every subset of them";
        n = std::min<std::size_t>(n, 10);
        std::vector<std::vector<std::size_t>> out;
        for (std::size_t lost = 0; lost < (std::size_t(1) << n); ++lost) {
            std::vector<std::size_t> c;
            for (std::size_t i = 0; i < n; ++i)
                if (!(lost & (std::size_t(1) << i)))
                    c.push_back(i);
            out.push_back(std::move(c));
        }
        return out;
    }

    std::string folder_;
    std::vector<File> files_;
    std::map<std::uint64_t, std::size_t> inode_;   // the file each inode now is
    std::map<std::string, std::size_t> names_;     // the folder as last flushed
    std::vector<Naming> pendingNames_;             // its changes since
};

// One of the next saves, on the table at `path`: A appends, E edits record 1,
// D deletes record 1, R recalls record 2, P packs. Whether it wrote.
bool nextSave(char what, const std::string& path)
{
    if (what == 'P')
        return !pack(path).backup.empty();
    Table t = Table::open(path);
    const RecordLayout layout = layoutOf(t);
    switch (what) {
    case 'A':
        t.append(layout, vals({"next", "nn"}));
        return true;
    case 'E':
        return t.change(layout, 1, vals({"edited", "ee"}));
    case 'D':
        return t.markDeleted(layout, 1);
    default:
        return t.markLive(layout, 2);
    }
}

// The bytes of the table at `path` as a reader sees them (through a rollback
// journal beside it, as it says they were).
std::string asRead(const std::string& path)
{
    Table t = Table::open(path, Table::Access::Read);
    return tableBytes(t);
}

// Each of the next saves is tried first on a copy of the table, then an
// append and an edit of record 1.
const std::vector<std::string> NextSaves = {"AE", "EA", "DAE", "RAE", "PAE"};

// What the next saves leave on a table of `bytes` (with the rollback journal
// `journal` beside it, if any), each of NextSaves on a copy of it, save by
// save: the bytes it wrote, or how the table reads where it wrote nothing
// (or refused); for a pack, also whether the backup is a true copy.
using Outcome = std::vector<std::vector<std::string>>;
Outcome afterNextSaves(const MemoryDir& scratch, const std::string& bytes,
                       const std::optional<std::string>& journal = std::nullopt)
{
    const std::string path = scratch.file("scratch.qtb");
    Outcome out;
    for (const std::string& saves : NextSaves) {
        for (const auto& e : fs::directory_iterator(scratch.path()))
            fs::remove(e.path());
        TempDir::write(path, bytes);
        if (journal)
            TempDir::write(TableJournal::pathOf(path), *journal);
        std::vector<std::string>& seen = out.emplace_back();
        for (char what : saves) {
            const std::string earlier = asRead(path);
            try {
                if (nextSave(what, path))
                    seen.push_back("wrote " + TempDir::read(path));
                else
                    seen.push_back("wrote nothing, reads " + text(listing(path)));
                if (what == 'P' && TempDir::read(path + ".bak") != earlier)
                    seen.back() += " and a backup that is no true copy";
            } catch (const StoreError& e) {
                seen.push_back(std::string("refused: ") + e.what());
            }
        }
    }
    for (const auto& e : fs::directory_iterator(scratch.path()))
        fs::remove(e.path());
    return out;
}

// How `got` differs from `wanted`, both from afterNextSaves; empty when not.
std::string unlike(const Outcome& got, const Outcome& wanted)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        for (std::size_t k = 0; k < got[i].size(); ++k)
            if (const std::string &g = got[i][k], &w = wanted[i][k]; g != w) {
                const std::string wrote = "wrote ";
                const bool bytes = g.starts_with(wrote) && w.starts_with(wrote);
                return "of the next saves " + NextSaves[i] + ", " + NextSaves[i][k] + " left other than on it: " +
                       (bytes ? difference(g.substr(wrote.size()), w.substr(wrote.size())) : g + " against " + w);
            }
    return {};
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

// A table of `bytes` after an append to it stopped between its two writes:
// the old end, followed by the tail of the record.
std::string withTail(const std::string& bytes)
{
    MemoryDir d;
    const std::string path = d.file("t.qtb");
    TempDir::write(path, bytes);
    Table t = Table::open(path);
    FileStream::stopAfter(1);
    EXPECT_THROW(t.append(layoutOf(t), vals({"lost", "l"})), FileStream::Stopped);
    FileStream::stopAfter(-1);
    const std::string out = TempDir::read(path);
    EXPECT_GT(out.size(), bytes.size());
    return out;
}

struct Save {
    const char* name;
    Files before;                                 // file name -> bytes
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
    ASSERT_TRUE(ops.loadMainHeader(table));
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

// An XLSX workbook of two rows under two titles, as the export writes one.
std::string workbook()
{
    static const std::string bytes = [] {
        GridData g(2);
        g.setHeader(0, "Name");
        g.setHeader(1, "Note");
        g.reset();
        const std::vector<std::string_view> first{"first", "1"}, second{"second", "2,5"};
        g.setLastRow(first.data(), 2);
        g.addRow();
        g.setLastRow(second.data(), 2);
        TempDir dir;
        Export::Options o;
        o.Kind = Export::Format::Xlsx;
        Export::write(g, dir.file("in.xlsx"), o);
        return TempDir::read(dir.file("in.xlsx"));
    }();
    return bytes;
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
    auto editT = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        ASSERT_TRUE(t.change(layoutOf(t), 3, vals({"changed", "c"})));
    };
    auto deleteT = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        ASSERT_TRUE(t.markDeleted(layoutOf(t), 1));
    };
    auto recallT = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        ASSERT_TRUE(t.markLive(layoutOf(t), 2));
    };
    // Record 2 lost its tag.
    const std::string damaged = std::string(WithRecords).replace(qtb::RecordAreaStart + 45, 4, "*XX1");
    const std::string earlierBackup = tablefile::bytes(TwoFields, {{"old", "o"}});
    const std::string tail = withTail(WithRecords);
    auto packT = [](const TempDir& d) { pack(d.file("t.qtb")); };
    // Widens field 1 and adds a third field.
    auto alterNamed = [](const TempDir& d, const std::string& name) {
        Header h;
        {
            Table t = Table::open(d.file(name), Table::Access::Read);
            for (int k = 0; k < qtb::MaxFields; ++k)
                h[k] = t.descriptor(k);
        }
        NewTable wanted = entriesOf(h);
        wanted.Sizes[0] = "30";
        wanted.Used[2] = true;
        wanted.Titles[2] = "Extra";
        wanted.Sizes[2] = "5";
        ASSERT_EQ(alterTable(d.file(name), h, wanted, false).refusal, "");
    };
    auto alterT = [alterNamed](const TempDir& d) { alterNamed(d, "t.qtb"); };
    // Tables of 45-byte records from byte 307: record 5 crosses the sector
    // edge at 512, record 85 the page edge at 4096.
    const auto records = [](int count) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({"value " + std::to_string(i), std::to_string(i)});
        return tablefile::bytes(TwoFields, rows, {2});
    };
    const std::string six = records(6), ninety = records(90);
    auto editAcrossASector = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        ASSERT_TRUE(t.change(layoutOf(t), 5, vals({"changed", "cc"})));
    };
    auto editAcrossAPage = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        ASSERT_TRUE(t.change(layoutOf(t), 85, vals({"changed across a page", "5"})));
    };
    // A delete of many rows, and an undo of many changes: one write each.
    auto deleteThree = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        const RecordLayout layout = layoutOf(t);
        Table::Batch b(t);
        for (long long n : {1, 5, 85})
            ASSERT_TRUE(b.markDeleted(layout, n));
        b.commit();
    };
    auto undoOfMany = [](const TempDir& d) {
        Table t = Table::open(d.file("t.qtb"));
        const RecordLayout layout = layoutOf(t);
        Table::Batch b(t);
        ASSERT_TRUE(b.change(layout, 85, vals({"earlier", "e"})));
        ASSERT_TRUE(b.markLive(layout, 2));
        ASSERT_TRUE(b.markDeleted(layout, 3));
        ASSERT_TRUE(b.change(layout, 5, vals({"first", "f"})));
        ASSERT_TRUE(b.change(layout, 5, vals({"then this", "t"})));
        b.commit();
    };
    return {
        {"edit across a sector", {{"t.qtb", six}}, "t.qtb", editAcrossASector},
        {"edit across a page", {{"t.qtb", ninety}}, "t.qtb", editAcrossAPage},
        {"delete of three records as one", {{"t.qtb", ninety}}, "t.qtb", deleteThree},
        {"edits, a recall and a delete as one", {{"t.qtb", ninety}}, "t.qtb", undoOfMany},
        {"append to an empty table", {{"t.qtb", tablefile::bytes(TwoFields, {})}}, "t.qtb", appendTo},
        {"append to a table with records", {{"t.qtb", WithRecords}}, "t.qtb", appendTo},
        {"edit", {{"t.qtb", WithRecords}}, "t.qtb", editT},
        {"delete", {{"t.qtb", WithRecords}}, "t.qtb", deleteT},
        {"recall", {{"t.qtb", WithRecords}}, "t.qtb", recallT},
        {"append after an append cut short", {{"t.qtb", tail}}, "t.qtb", appendTo},
        {"edit after an append cut short", {{"t.qtb", tail}}, "t.qtb", editT},
        {"delete after an append cut short", {{"t.qtb", tail}}, "t.qtb", deleteT},
        {"recall after an append cut short", {{"t.qtb", tail}}, "t.qtb", recallT},
        {"new table", {{"other.qtb", WithRecords}}, "t.qtb",
         [other](const TempDir& d) { Table::create(d.file("t.qtb"), other); }},
        {"pack", {{"t.qtb", WithRecords}}, "t.qtb", packT, "t.qtb.bak"},
        {"pack over an earlier backup", {{"t.qtb", WithRecords}, {"t.qtb.bak", earlierBackup}}, "t.qtb", packT,
         "t.qtb.bak"},
        {"pack through a link", {{"real.qtb", WithRecords}}, "real.qtb",
         [](const TempDir& d) { pack(d.file("link.qtb")); }, "real.qtb.bak", {{"link.qtb", "real.qtb"}}},
        {"pack after an append cut short", {{"t.qtb", tail}}, "t.qtb", packT, "t.qtb.bak"},
        {"alter", {{"t.qtb", WithRecords}}, "t.qtb", alterT, "t.qtb.bak"},
        {"alter over an earlier backup", {{"t.qtb", WithRecords}, {"t.qtb.bak", earlierBackup}}, "t.qtb", alterT,
         "t.qtb.bak"},
        {"alter through a link", {{"real.qtb", WithRecords}}, "real.qtb",
         [alterNamed](const TempDir& d) { alterNamed(d, "link.qtb"); }, "real.qtb.bak", {{"link.qtb", "real.qtb"}}},
        {"alter after an append cut short", {{"t.qtb", tail}}, "t.qtb", alterT, "t.qtb.bak"},
        {"alter where names cannot be swapped", {{"t.qtb", WithRecords}, {"t.qtb.bak", earlierBackup}}, "t.qtb",
         [alterT](const TempDir& d) {
             FileStream::refuseExchanges(true);
             struct Again {
                 ~Again() { FileStream::refuseExchanges(false); }
             } again;
             alterT(d);
         },
         "t.qtb.bak"},
        {"import", {{"in.csv", "Name;Note\nfirst;1\nsecond;2\n"}}, "t.qtb",
         [](const TempDir& d) { importTable(d.file("in.csv"), d.file("t.qtb")); }},
        {"import of a workbook", {{"in.xlsx", workbook()}}, "t.qtb",
         [](const TempDir& d) { importTable(d.file("in.xlsx"), d.file("t.qtb")); }},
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

TEST(CrashTest, EverySaveStoppedAtEveryStepOrByAPowerCutLeavesTheTableBeforeOrAfter)
{
    MemoryDir scratch;
    long long stops = 0, powerCuts = 0, torn = 0;
    for (const Save& save : saves()) {
        SCOPED_TRACE(save.name);
        TempDir dir;
        const std::string target = dir.file(save.target);
        const bool table = save.target.ends_with(".qtb");
        // The folder with `files` and the links; part files left by a
        // stopped save stay with `keepParts`.
        auto lay = [&](const Files& files, bool keepParts = false) {
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (!keepParts || e.path().extension() != ".part")
                    fs::remove(e.path());
            for (const auto& [name, bytes] : files)
                TempDir::write(dir.file(name), bytes);
            for (const auto& [name, to] : save.links)
                fs::create_symlink(to, dir.file(name));
        };
        // The files before the save.
        auto prepare = [&](bool keepParts = false) { lay(save.before, keepParts); };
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
                            save.links.count(name) || e.path().extension() == ".part" ||
                            (table && name == save.target + "-journal"))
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
        const Outcome beforeNext = table && before ? afterNextSaves(scratch, TempDir::read(target)) : Outcome();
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
        const Outcome afterNext = table ? afterNextSaves(scratch, TempDir::read(target)) : Outcome();

        // The folder as it is now must hold the target before or after the
        // save, and nothing else changed but part files, which the next run
        // of the same save removes, finishing as an uninterrupted one.
        // After a save that returned, only the target after it.
        bool sawBefore = false, sawAfter = false;
        auto judge = [&](bool returned) {
            othersUnchanged();
            backupSound();
            const std::optional<Rows> seen = state();
            const Outcome* next = nullptr;
            if (returned && seen != after) {
                ADD_FAILURE() << "a save that returned is lost: " << text(seen);
            } else if (seen == before) {
                sawBefore = true;
                next = &beforeNext;
            } else if (seen == after) {
                sawAfter = true;
                next = &afterNext;
            } else {
                ADD_FAILURE() << "the target is neither the one before the save nor the one after it: " << text(seen);
            }
            if (next && table && seen) {
                const std::string journal = TableJournal::pathOf(target);
                const std::string fault =
                    unlike(afterNextSaves(scratch, TempDir::read(target),
                                          fs::exists(journal) ? std::optional(TempDir::read(journal)) : std::nullopt),
                           *next);
                EXPECT_EQ(fault, "") << "the table reads as " << (next == &beforeNext ? "before" : "after")
                                     << " the save, but takes the next saves otherwise";
            }
            if (!partFiles(dir.path()).empty()) {
                prepare(true);
                save.run(dir);
                EXPECT_EQ(partFiles(dir.path()), std::vector<std::string>{});
                EXPECT_EQ(state(), after);
            }
        };

        // Stopped after each step k, and (k == steps) a power cut just after
        // the save returned; a stop at a write that crosses a page also
        // with that write torn there, as a kill tears it. The states a power
        // cut leaves that an earlier stop left already are judged once.
        std::set<Files> judged;
        long long built = 0, saveCuts = 0;
        for (long long k = 0; k <= steps; ++k) {
            for (const std::int64_t tear : {std::int64_t(0), Page}) {
                const bool returned = k == steps;
                if (returned && tear)
                    continue;
                SCOPED_TRACE(returned ? "after the save returned"
                                      : "stopped after step " + std::to_string(k) + " of " + std::to_string(steps) +
                                            (tear ? ", that write torn at a page" : ""));
                prepare();
                PowerCut cut(dir.path());
                FileStream::keepJournal(true);
                if (returned) {
                    save.run(dir);
                } else {
                    FileStream::stopAfter(k, tear);
                    EXPECT_THROW(save.run(dir), FileStream::Stopped);
                    const bool tore = FileStream::tore();
                    FileStream::stopAfter(-1);
                    if (tear && !tore) {
                        FileStream::keepJournal(false);
                        continue;
                    }
                    torn += tore ? 1 : 0;
                }
                cut.replay(FileStream::journal());
                FileStream::keepJournal(false);
                std::vector<Files> cuts = cut.states();
                built += static_cast<long long>(cuts.size()) - 1;
                EXPECT_EQ(cuts.front(), filesIn(dir.path())) << "the journal lacks a step the save took";
                const bool fresh = judged.insert(cuts.front()).second;
                if (!returned || fresh) {
                    SCOPED_TRACE("every write kept");
                    judge(returned);
                }
                stops += returned ? 0 : 1;
                for (std::size_t i = 1; i < cuts.size(); ++i) {
                    if (!judged.insert(cuts[i]).second && !returned)
                        continue;
                    SCOPED_TRACE("a power cut, state " + std::to_string(i) + " of " + std::to_string(cuts.size()));
                    lay(cuts[i]);
                    judge(returned);
                    ++saveCuts;
                }
            }
        }
        EXPECT_TRUE(sawBefore);
        EXPECT_TRUE(sawAfter);
        powerCuts += saveCuts;
        std::printf("%s: %lld steps; %lld states after a power cut, %lld of them new\n", save.name, steps, built,
                    saveCuts);
    }
    std::printf("%lld stops with every write kept (%lld of them inside a write torn at a page), and %lld more states "
                "after a power cut\n",
                stops, torn, powerCuts);
}

namespace {

// A write into a main table and its linked table as one: record 2's key in
// the main table and the key of its linked records 5 (across a sector edge)
// and 85 (across a page edge), as a carried key writes them; and an undo of
// both tables, a delete and a recall among the edits.
struct PairWrite {
    const char* name;
    std::function<void(Table::Batch& main, Table::Batch& linked, const RecordLayout& mainLayout,
                       const RecordLayout& linkedLayout)>
        take;
};

std::vector<PairWrite> pairWrites()
{
    return {
        {"key carried",
         [](Table::Batch& m, Table::Batch& l, const RecordLayout& ml, const RecordLayout& ll) {
             ASSERT_TRUE(m.change(ml, 2, vals({"new key", "2"})));
             ASSERT_TRUE(l.change(ll, 5, vals({"new key", "5"})));
             ASSERT_TRUE(l.change(ll, 85, vals({"new key", "85"})));
         }},
        {"undo of both tables",
         [](Table::Batch& m, Table::Batch& l, const RecordLayout& ml, const RecordLayout& ll) {
             ASSERT_TRUE(m.markDeleted(ml, 1));
             ASSERT_TRUE(m.change(ml, 5, vals({"earlier", "e"})));
             ASSERT_TRUE(l.markLive(ll, 2));
             ASSERT_TRUE(l.change(ll, 85, vals({"earlier", "e"})));
         }},
    };
}

// The bytes of a table as an opening with `access` reads them.
std::string asOpened(const std::string& path, Table::Access access)
{
    Table t = Table::open(path, access);
    return tableBytes(t);
}

} // namespace

TEST(CrashTest, AWriteIntoTwoTablesStoppedOrCutLeavesBothBeforeOrBothAfter)
{
    const auto records = [](int count) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({"value " + std::to_string(i), std::to_string(i)});
        return tablefile::bytes(TwoFields, rows, {2});
    };
    const Files before = {{"main.qtb", records(6)}, {"linked.qtb", records(90)}};
    // Each way of opening the two tables next, one after the other: R to
    // read, W to write. Every opening of either table must see the same one
    // of them, and the pair must be both before or both after.
    const std::vector<std::string> openings = {"RmRl", "WmWlRmRl", "WlWmRmRl", "WlRmRlWm", "RlWmRl", "WmRlRm"};
    const MemoryDir dir;
    const std::string mainPath = dir.file("main.qtb"), linkedPath = dir.file("linked.qtb");
    auto lay = [&](const Files& files) {
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove(e.path());
        for (const auto& [name, bytes] : files)
            TempDir::write(dir.file(name), bytes);
    };
    long long judged = 0;
    for (const PairWrite& write : pairWrites()) {
        SCOPED_TRACE(write.name);
        auto run = [&] {
            Table m = Table::open(mainPath), l = Table::open(linkedPath);
            const RecordLayout ml = layoutOf(m), ll = layoutOf(l);
            Table::Batch bm(m), bl(l);
            write.take(bm, bl, ml, ll);
            Table::Batch::commitTogether(bm, bl);
        };
        lay(before);
        FileStream::stopAfter(-1);
        run();
        const long long steps = FileStream::steps();
        const Files after = {{"main.qtb", TempDir::read(mainPath)}, {"linked.qtb", TempDir::read(linkedPath)}};
        ASSERT_EQ(filesIn(dir.path()), after) << "a journal was left after the write";
        ASSERT_NE(after.at("main.qtb"), before.at("main.qtb"));
        ASSERT_NE(after.at("linked.qtb"), before.at("linked.qtb"));

        bool sawBefore = false, sawAfter = false;
        auto judge = [&](const Files& state, bool returned) {
            for (const std::string& order : openings) {
                SCOPED_TRACE("opened " + order);
                lay(state);
                std::map<char, std::set<std::string>> seen;
                for (std::size_t i = 0; i < order.size(); i += 2) {
                    const char table = order[i + 1];
                    const Table::Access access = order[i] == 'W' ? Table::Access::ReadWrite : Table::Access::Read;
                    try {
                        seen[table].insert(asOpened(table == 'm' ? mainPath : linkedPath, access));
                    } catch (const StoreError& e) {
                        ADD_FAILURE() << "an opening refused: " << e.what();
                        return;
                    }
                }
                ASSERT_EQ(seen['m'].size(), 1u) << "two openings of the main table read it otherwise";
                ASSERT_EQ(seen['l'].size(), 1u) << "two openings of the linked table read it otherwise";
                const std::string &m = *seen['m'].begin(), &l = *seen['l'].begin();
                if (m == before.at("main.qtb") && l == before.at("linked.qtb") && !returned) {
                    sawBefore = true;
                } else if (m == after.at("main.qtb") && l == after.at("linked.qtb")) {
                    sawAfter = true;
                } else {
                    ADD_FAILURE() << "the main table is "
                                  << (m == before.at("main.qtb")  ? "as before"
                                      : m == after.at("main.qtb") ? "as after"
                                                                  : "neither before nor after")
                                  << ", the linked table "
                                  << (l == before.at("linked.qtb")  ? "as before"
                                      : l == after.at("linked.qtb") ? "as after"
                                                                    : "neither before nor after");
                }
                // Both opened for writing: no journal is left, and the tables
                // are what they were read as.
                if (order.find('W') != std::string::npos && order.rfind('W') != order.find('W')) {
                    EXPECT_EQ(filesIn(dir.path()), (Files{{"main.qtb", m}, {"linked.qtb", l}}))
                        << "a journal stayed beside a table opened for writing";
                }
                ++judged;
            }
        };

        std::set<Files> done;
        for (long long k = 0; k <= steps; ++k) {
            for (const std::int64_t tear : {std::int64_t(0), Page}) {
                const bool returned = k == steps;
                if (returned && tear)
                    continue;
                SCOPED_TRACE(returned ? "after the write returned"
                                      : "stopped after step " + std::to_string(k) + " of " + std::to_string(steps) +
                                            (tear ? ", that write torn at a page" : ""));
                lay(before);
                PowerCut cut(dir.path());
                FileStream::keepJournal(true);
                if (returned) {
                    run();
                } else {
                    FileStream::stopAfter(k, tear);
                    EXPECT_THROW(run(), FileStream::Stopped);
                    const bool tore = FileStream::tore();
                    FileStream::stopAfter(-1);
                    if (tear && !tore) {
                        FileStream::keepJournal(false);
                        continue;
                    }
                }
                cut.replay(FileStream::journal());
                FileStream::keepJournal(false);
                const std::vector<Files> states = cut.states();
                EXPECT_EQ(states.front(), filesIn(dir.path())) << "the journal lacks a step the write took";
                for (std::size_t i = 0; i < states.size(); ++i) {
                    if (!done.insert(states[i]).second && !(returned && i == 0))
                        continue;
                    SCOPED_TRACE(i == 0 ? std::string("every write kept")
                                        : "a power cut, state " + std::to_string(i) + " of " +
                                              std::to_string(states.size()));
                    judge(states[i], returned && i == 0);
                }
            }
        }
        EXPECT_TRUE(sawBefore);
        EXPECT_TRUE(sawAfter);
        std::printf("%s: %lld steps, %zu states judged\n", write.name, steps, done.size());
    }
    std::printf("%lld openings of both tables judged\n", judged);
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
    } catch (...) {
        // Never back into the test: its copy would remove the folder.
        say('!', '!', 0, "not a std::exception");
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
    const MemoryDir folder;
    std::vector<std::string> tables;
    std::vector<std::map<long long, Expected>> saved(3);
    for (int i = 0; i < 3; ++i) {
        tables.push_back(folder.file("t" + std::to_string(i) + ".qtb"));
        Table::create(tables.back(), TwoFields);
    }
    std::mt19937 random(14);
    long long confirmed = 0, undone = 0;
    // 300 kills, each of a writer that confirmed 0 to 11 saves and more in
    // the moment after (it runs on while the test waits to kill it).
    constexpr int Rounds = 300;
    int round = 0;
    for (; round < Rounds; ++round) {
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
        auto hear = [&] {
            ssize_t n = 0;
            while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) < 0 && errno == EINTR) {
            }
            if (n > 0)
                said.append(buffer, static_cast<std::size_t>(n));
            return n;
        };
        while (std::count(said.begin(), said.end(), '=') < wanted && hear() > 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ssize_t last = 0;
        while ((last = hear()) > 0) {
        }
        ::close(pipeFds[0]);
        ASSERT_EQ(last, 0) << "the writer's announcements were not read to their end";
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
            if (a.what == 'A' || a.what == 'E') {
                expected[a.number] = {a.value, true};
            } else {
                expected[a.number].live = false;
            }
        }
        // A kill inside an edit or a delete leaves the rollback journal of
        // the write under way, which the reader goes by.
        if (!Table::open(tables[which], Table::Access::Read).notice().empty())
            ++undone;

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
                EXPECT_EQ(r.values[0], e.value)
                    << (underWay ? std::string("under way: ") + underWay->what + " " +
                                       std::to_string(underWay->number) + " " + underWay->value
                                 : std::string("nothing under way"));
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
    // The writers got far: a thousand saves at least were confirmed before their kills.
    EXPECT_GE(confirmed, 1000) << "in " << round << " rounds";
    std::printf("%lld saves confirmed in %d rounds; %lld kills left a write under way that its journal undid\n",
                confirmed, round, undone);
}
