// The write into two tables as one (TableJournal::commitTogether) and what
// the opening of either table does with the journals such a write leaves.
#include "Journal.h"

#include "StoreError.h"

#include <cstdlib>
#include <random>

namespace morvane {

namespace {

constexpr std::string_view Spent("\0\0\0\0\0\0\0\0", 8);

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's own path: absolute, through every link on the way.
std::string realOf(const std::string& path)
{
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    return path;
}

// How a journal names a file of the other table: a bare name when both are
// in one folder (a folder moved or copied whole keeps the pair), else its
// whole path.
std::string nameFor(const std::string& journalReal, const std::string& otherReal)
{
    return folderOf(journalReal) == folderOf(otherReal) ? nameOf(otherReal) : otherReal;
}

// A name a journal at `journal` holds, as a path.
std::string resolve(const std::string& journal, const std::string& name)
{
    if (name.find('/') != std::string::npos || journal.find('/') == std::string::npos)
        return name;
    return folderOf(journal) + "/" + name;
}

std::string randomId()
{
    std::random_device random;
    std::string id;
    while (id.size() < 16) {
        const unsigned v = random();
        for (int i = 0; i < 4; ++i)
            id.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    return id;
}

std::string readJournal(const std::string& path)
{
    const FileStream file = FileStream::open(path, FileStream::Mode::View);
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

const char* const Foreign = "записан не для этой таблицы (или таблицу с тех пор изменили)";

std::string interrupted(const std::string& table, const std::string& other, const std::string& journal,
                        const char* what)
{
    return "Сохранение в таблицы «" + table + "» и «" + other + "» было прервано: таблица «" + table + "» " + what +
           " (по журналу «" + journal + "»).";
}

void writeRanges(FileStream& table, const std::vector<TableJournal::Range>& ranges, bool after)
{
    for (const TableJournal::Range& r : ranges) {
        table.seek(r.offset);
        table.write(after ? r.after : r.before);
    }
    table.flush();
}

} // namespace

bool TableJournal::primaryStands(const Contents& c) const
{
    const std::string primary = resolve(path_, c.pair->otherJournal);
    if (!FileStream::nameTaken(primary))
        return false;
    Contents p;
    // A primary journal that is damaged was cut short as it was written,
    // before either table was; a spent one or one of another write belongs
    // to a later write of that table: this pair's write ended.
    return decode(readJournal(primary), p) == Parsed::Valid && p.pair && p.pair->role == Pair::Role::Primary &&
           p.pair->id == c.pair->id;
}

std::string TableJournal::recoverPair(FileStream& table, const Contents& c, Standing standing)
{
    const std::string other = resolve(path_, c.pair->otherTable);
    std::string told;
    if (c.pair->role == Pair::Role::Secondary) {
        if (!primaryStands(c)) {
            // The write of both tables committed: nothing to roll back.
            FileStream::open(path_, FileStream::Mode::ReadWrite).removeName();
            return {};
        }
    } else {
        // The other table goes back first, while this journal still says the
        // write did not commit: were it removed first, the other's journal
        // would pass for a commit's.
        const std::string otherJournal = resolve(path_, c.pair->otherJournal);
        Contents oc;
        if (FileStream::nameTaken(otherJournal) && FileStream::nameTaken(other) &&
            decode(readJournal(otherJournal), oc) == Parsed::Valid && oc.pair &&
            oc.pair->role == Pair::Role::Secondary && oc.pair->id == c.pair->id) {
            std::optional<FileStream> otherFile;
            try {
                otherFile.emplace(FileStream::open(other, FileStream::Mode::ReadWrite));
            } catch (const StoreError& e) {
                throw StoreError(StoreError::Kind::FileOpen,
                                 "Таблица «" + table.path() + "» не открыта для записи: сохранение в неё и в таблицу «" +
                                     other + "» было прервано, и обе должны вернуться к тому, какими были до него, но «" +
                                     other + "» сейчас нельзя открыть для записи (" + e.what() +
                                     "). Закройте её в других программах и откройте таблицу снова.");
            }
            TableJournal otherJournalFile;
            otherJournalFile.path_ = otherJournal;
            told = otherJournalFile.recover(*otherFile);
            if (!told.empty())
                told += "\n";
        }
    }
    if (standing == Standing::Foreign)
        return told + setAside(table.path(), Foreign);
    FileStream journal = FileStream::open(path_, FileStream::Mode::ReadWrite);
    // Before the commit even a table that holds every new byte goes back:
    // the other one may not hold them.
    if (standing != Standing::Before)
        writeRanges(table, c.ranges, false);
    journal.seek(0);
    journal.write(Spent);
    journal.flush();
    journal.removeName();
    return told + interrupted(table.path(), other, path_, "возвращена к тому, какой была до него");
}

std::string TableJournal::overlayPair(FileStream& table, Contents& c, Standing standing)
{
    const std::string other = resolve(path_, c.pair->otherTable);
    if (c.pair->role == Pair::Role::Secondary) {
        try {
            if (!primaryStands(c))
                return {};
        } catch (const StoreError& e) {
            return std::string(e.what()) + " Таблица «" + table.path() + "» показана как есть.";
        }
    }
    if (standing == Standing::Foreign)
        return "Журнал «" + path_ + "» не подходит к таблице «" + table.path() + "»: он " + Foreign +
               ". Таблица показана как есть.";
    std::vector<std::pair<std::int64_t, std::string>> earlier;
    for (Range& r : c.ranges)
        earlier.emplace_back(r.offset, std::move(r.before));
    table.overlay(std::move(earlier));
    return interrupted(table.path(), other, path_, "показана такой, какой была до него");
}

void TableJournal::writeDurably(const std::string& bytes)
{
    const bool fresh = !file_;
    if (fresh)
        file_.emplace(FileStream::create(path_));
    file_->seek(0);
    file_->write(bytes);
    file_->flush();
    if (fresh)
        file_->flushFolder();
    unflushedMark_ = false;
}

void TableJournal::dropPairFile() noexcept
{
    underWay_ = false;
    underWayRanges_.clear();
    unflushedMark_ = false;
    if (file_) {
        try {
            file_->removeName();
        } catch (...) {
        }
        file_.reset();
    }
}

void TableJournal::commitTogether(TableJournal& primary, FileStream& primaryTable,
                                  const std::vector<Range>& primaryRanges, TableJournal& secondary,
                                  FileStream& secondaryTable, const std::vector<Range>& secondaryRanges)
{
    if (primaryRanges.empty())
        return secondary.commit(secondaryTable, secondaryRanges);
    if (secondaryRanges.empty())
        return primary.commit(primaryTable, primaryRanges);
    if (primary.pairStuck_)
        throw stuckError(primaryTable.path());
    if (secondary.pairStuck_)
        throw stuckError(secondaryTable.path());
    // A commit of either table alone that failed and could not put the
    // earlier bytes back: they go back now.
    if (primary.underWay_)
        primary.putBack(primaryTable);
    if (secondary.underWay_)
        secondary.putBack(secondaryTable);

    const std::string id = randomId();
    const std::string primaryReal = realOf(primaryTable.path()), secondaryReal = realOf(secondaryTable.path());
    const std::string primaryJournal = pathOf(primaryReal), secondaryJournal = pathOf(secondaryReal);
    Contents p = identity(primaryTable), s = identity(secondaryTable);
    p.ranges = primaryRanges;
    s.ranges = secondaryRanges;
    p.pair = Pair{Pair::Role::Primary, id, nameFor(primaryJournal, secondaryReal), nameFor(primaryJournal, secondaryJournal)};
    s.pair = Pair{Pair::Role::Secondary, id, nameFor(secondaryJournal, primaryReal), nameFor(secondaryJournal, primaryJournal)};

    // Both journals, durable, before either table changes. A stop here
    // leaves both tables as they were: a primary journal cut short is
    // damaged and set aside, a secondary one without its primary rolls
    // nothing back. Neither is removed by unwinding: a kill leaves them.
    primary.underWay_ = secondary.underWay_ = true;
    try {
        secondary.writeDurably(encode(s));
        primary.writeDurably(encode(p));
    } catch (const StoreError&) {
        primary.dropPairFile();
        secondary.dropPairFile();
        throw;
    }

    // Both tables.
    primary.underWayRanges_ = primaryRanges;
    secondary.underWayRanges_ = secondaryRanges;
    auto putBothBack = [&] {
        try {
            secondary.putBack(secondaryTable);
            primary.putBack(primaryTable);
        } catch (const StoreError&) {
            // The journals stay, for the next opening to roll both back.
            primary.underWay_ = secondary.underWay_ = true;
            primary.pairStuck_ = secondary.pairStuck_ = true;
            return false;
        }
        // Both as before: the primary journal goes first, as at a commit.
        primary.dropPairFile();
        secondary.dropPairFile();
        return true;
    };
    try {
        writeRanges(secondaryTable, secondaryRanges, true);
        writeRanges(primaryTable, primaryRanges, true);
    } catch (const StoreError&) {
        putBothBack();
        throw;
    }

    // The commit: the primary journal's removal, made durable before the
    // secondary's goes, so that no power cut brings the one back without
    // the other.
    primary.file_->removeName();
    if (FileStream::nameTaken(primary.path_)) {
        putBothBack();
        throw StoreError(StoreError::Kind::FileWrite, "Не удалось удалить журнал «" + primary.path_ +
                                                          "»: сохранение в таблицы «" + primaryTable.path() +
                                                          "» и «" + secondaryTable.path() + "» отменено.");
    }
    primary.file_->flushFolder();
    primary.file_.reset();
    primary.underWay_ = false;
    primary.underWayRanges_.clear();
    secondary.dropPairFile();
}

} // namespace morvane
