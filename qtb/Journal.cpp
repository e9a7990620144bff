/*
 * Makes a write of several byte ranges into a table file take effect whole or be undone, by first
 * saving the old and new bytes of those ranges in a journal beside the table. commit flushes the
 * journal, writes and flushes the table, then zeroes the journal's magic to mark it spent. After
 * an interruption recover decodes the journal, judges the table against it through standing and
 * writes the old bytes back, while overlay shows them to a reader and leaves the file alone.
 * recover has to run before the first commit, because creating the journal empties one left under
 * that name. underWay_ is the shared sign that the table may hold part of a write.
 */
#include "Journal.h"

#include "QtbFormat.h"
#include "StoreError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <zlib.h>

namespace morvane {

namespace {

constexpr std::string_view Magic = "QTBJRNL1";
// A journal of one of the two tables a write into both takes as one.
constexpr std::string_view PairMagic = "QTBJRNP1";
constexpr std::size_t PairIdSize = 16;
// The length is given because a string_view built from the literal alone would end at its first
// zero byte and be empty.
constexpr std::string_view Spent("\0\0\0\0\0\0\0\0", 8);
// Magic, length, table size, header checksum, range count.
constexpr std::size_t HeadSize = 8 + 8 + 8 + 4 + 4;
// Offset and byte count; the old bytes and then the new ones follow, both of that count.
constexpr std::size_t RangeHead = 8 + 4;

std::uint32_t crcOf(std::string_view bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32_z(::crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Lowest byte first, whatever the machine's own order: 0x0102 in 4 bytes goes out as 02 01 00 00.
void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reverses put. It checks no bounds, so the caller must know that `bytes` bytes exist at `at`. The
// cast to unsigned char keeps a byte of 0x80 or more from spreading its sign bit over the higher
// ones.
std::uint64_t get(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
    return value;
}

std::string readAll(const FileStream& file)
{
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    // The file may yield less than its size promised; the string shrinks to what came, so decode
    // does not take the zero filling for content.
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return bytes;
}

const char* const Damaged = "повреждён";
const char* const Foreign = "записан не для этой таблицы (или таблицу с тех пор изменили)";

} // namespace

StoreError stuckError(const std::string& tablePath)
{
    return StoreError(StoreError::Kind::FileWrite,
                      "Сохранение в таблицу «" + tablePath +
                          "» и в связанную с ней таблицу не удалось и не было отменено. Запись не сохранена; "
                          "откройте таблицу заново: она будет возвращена к тому, какой была до него.");
}

std::string TableJournal::pathOf(const std::string& tablePath)
{
    // Beside the file itself: a table opened through a symbolic link and by
    // its own name has one journal.
    std::string path = tablePath;
    struct stat st {};
    if (::lstat(tablePath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // For a link that leads nowhere realpath gives null, and the journal is then named after
        // the link itself. The buffer comes from malloc, hence free.
        if (char* real = ::realpath(tablePath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    constexpr std::string_view Suffix = "-journal";
    constexpr std::size_t NameMax = 255;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - name + Suffix.size() <= NameMax)
        return path + std::string(Suffix);
    // A name too long to take the suffix: its start and a digest of all of it.
    char digest[18];
    std::snprintf(digest, sizeof digest, "~%08x", static_cast<unsigned>(crcOf(std::string_view(path).substr(name))));
    // The 9 is the digest's length, a tilde and eight hex digits. A name of 250 bytes keeps its
    // first 255 - 8 - 9 = 238, and with digest and suffix comes to exactly 255. The digest covers
    // the whole name, so long names with the same start normally still get different journals.
    return path.substr(0, name + NameMax - Suffix.size() - 9) + digest + std::string(Suffix);
}

// The caller must supply ranges that decode will accept: at least one, none empty, in ascending
// order without overlap, inside the table, with `before` and `after` of equal length. Just one
// length is stored for the two, so unequal ones would shift everything behind them.
std::string TableJournal::encode(const Contents& c)
{
    std::string out(c.pair ? PairMagic : Magic);
    put(out, 0, 8); // the length, set below
    put(out, static_cast<std::uint64_t>(c.tableSize), 8);
    put(out, c.headerCrc, 4);
    put(out, c.ranges.size(), 4);
    for (const Range& r : c.ranges) {
        put(out, static_cast<std::uint64_t>(r.offset), 8);
        put(out, r.before.size(), 4);
        out += r.before;
        out += r.after;
    }
    if (c.pair) {
        out.push_back(static_cast<char>(c.pair->role));
        // Has to be exactly PairIdSize bytes, as no length is stored with it.
        out += c.pair->id;
        put(out, c.pair->otherTable.size(), 4);
        out += c.pair->otherTable;
        put(out, c.pair->otherJournal.size(), 4);
        out += c.pair->otherJournal;
    }
    std::string length;
    // The length counts everything before the trailing checksum, its own field included. One range
    // of 100 bytes gives 32 + 12 + 200 = 244, and the file holds 248 bytes. It is filled in before
    // the checksum is taken, so the checksum covers it too.
    put(length, out.size(), 8);
    out.replace(Magic.size(), 8, length);
    put(out, crcOf(out), 4);
    return out;
}

// Checks every length against the bytes left before using it. On Damaged, `out` may be partly
// filled and must not be used.
TableJournal::Parsed TableJournal::decode(std::string_view bytes, Contents& out)
{
    out = {};
    // An empty file counts as spent too: a journal created but not yet written means that the
    // table was not touched. Just the first eight bytes matter, since marking leaves the rest of
    // the old journal in place.
    if (bytes.empty() || (bytes.size() >= 8 && bytes.substr(0, 8) == Spent))
        return Parsed::Spent;
    if (bytes.size() < HeadSize + 4 || (bytes.substr(0, 8) != Magic && bytes.substr(0, 8) != PairMagic))
        return Parsed::Damaged;
    const bool paired = bytes.substr(0, 8) == PairMagic;
    const std::uint64_t length = get(bytes, 8, 8);
    // Bytes past the length and checksum are allowed: commit overwrites the journal from its start
    // without cutting it, so a shorter journal leaves the tail of a longer one behind. The
    // subtraction cannot wrap, as the size was found to be at least HeadSize + 4.
    if (length < HeadSize || length > bytes.size() - 4)
        return Parsed::Damaged;
    const std::string_view body = bytes.substr(0, static_cast<std::size_t>(length));
    if (get(bytes, body.size(), 4) != crcOf(body))
        return Parsed::Damaged;
    const std::uint64_t size = get(body, 16, 8);
    // Larger values would turn negative in the signed tableSize.
    if (size > static_cast<std::uint64_t>(LLONG_MAX))
        return Parsed::Damaged;
    out.tableSize = static_cast<std::int64_t>(size);
    out.headerCrc = static_cast<std::uint32_t>(get(body, 24, 4));
    const std::uint64_t count = get(body, 28, 4);
    std::size_t at = HeadSize;
    std::uint64_t end = 0; // where the last range ends: the next starts there or after
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body.size() - at < RangeHead)
            return Parsed::Damaged;
        const std::uint64_t offset = get(body, at, 8);
        const std::uint64_t n = get(body, at + 8, 4);
        at += RangeHead;
        // The order of the tests matters: `size - offset` is taken once offset is known not to
        // exceed size, or it would wrap. With size 1000, offset 990 and n 20, 10 < 20 rejects the
        // range. Halving the rest makes room for both copies. A range may start exactly where the
        // last one ended.
        if (n == 0 || (body.size() - at) / 2 < n || offset < end || offset > size || size - offset < n)
            return Parsed::Damaged;
        Range& r = out.ranges.emplace_back();
        r.offset = static_cast<std::int64_t>(offset);
        r.before.assign(body.substr(at, n));
        r.after.assign(body.substr(at + n, n));
        at += 2 * n;
        end = offset + n;
    }
    if (paired) {
        if (body.size() - at < 1 + PairIdSize)
            return Parsed::Damaged;
        // Assigned, not emplaced: clang takes the pair, whose members have
        // default values, for not default-constructible inside its class.
        out.pair = Pair{};
        Pair& p = *out.pair;
        const auto role = static_cast<unsigned char>(body[at]);
        if (role != static_cast<unsigned char>(Pair::Role::Primary) &&
            role != static_cast<unsigned char>(Pair::Role::Secondary))
            return Parsed::Damaged;
        p.role = static_cast<Pair::Role>(role);
        p.id.assign(body.substr(at + 1, PairIdSize));
        at += 1 + PairIdSize;
        for (std::string* name : {&p.otherTable, &p.otherJournal}) {
            if (body.size() - at < 4)
                return Parsed::Damaged;
            const std::uint64_t n = get(body, at, 4);
            at += 4;
            if (n == 0 || body.size() - at < n)
                return Parsed::Damaged;
            name->assign(body.substr(at, n));
            at += n;
        }
    }
    // Leftover bytes inside the checksummed body mean that the layout was misread. A journal
    // without ranges is refused here, which standing would otherwise report as After.
    if (at != body.size() || out.ranges.empty())
        return Parsed::Damaged;
    return Parsed::Valid;
}

// What ties a journal to its table: the size and a checksum of the bytes before RecordAreaStart. A
// journaled write must change neither, or the half-written table would no longer be recognised as
// the journal's own.
TableJournal::Contents TableJournal::identity(const FileStream& table)
{
    Contents c;
    c.tableSize = table.size();
    std::string header(static_cast<std::size_t>(std::min<std::int64_t>(c.tableSize, qtb::RecordAreaStart)), '\0');
    header.resize(table.readAt(0, header.data(), header.size()));
    c.headerCrc = crcOf(header);
    return c;
}

// Compares the table's present bytes with both copies in the journal. Any byte that is neither old
// nor new makes the table Foreign, so that a rollback does not overwrite somebody else's change.
TableJournal::Standing TableJournal::standing(const FileStream& table, const Contents& c)
{
    const Contents now = identity(table);
    if (now.tableSize != c.tableSize || now.headerCrc != c.headerCrc)
        return Standing::Foreign;
    bool allBefore = true, allAfter = true;
    std::string bytes;
    for (const Range& r : c.ranges) {
        if (r.offset < 0 || r.offset + static_cast<std::int64_t>(r.before.size()) > now.tableSize)
            return Standing::Foreign;
        bytes.assign(r.before.size(), '\0');
        if (table.readAt(r.offset, bytes.data(), bytes.size()) != bytes.size())
            return Standing::Foreign;
        const bool before = bytes == r.before, after = bytes == r.after;
        allBefore = allBefore && before;
        allAfter = allAfter && after;
        // With before "AAAA" and after "BBBB", a table holding "BBAA" passes the byte check below
        // and ends as Between, while "BBCA" is Foreign.
        if (before || after)
            continue;
        // A write torn anywhere leaves each byte old or new.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != r.before[i] && bytes[i] != r.after[i])
                return Standing::Foreign;
    }
    // After is tested first: where old and new bytes are the same in every range both flags hold,
    // and there is nothing to roll back.
    return allAfter ? Standing::After : allBefore ? Standing::Before : Standing::Between;
}

TableJournal::TableJournal(TableJournal&& other) noexcept
    : path_(std::move(other.path_)), file_(std::move(other.file_)), unflushedMark_(other.unflushedMark_),
      underWay_(other.underWay_), underWayRanges_(std::move(other.underWayRanges_)), pairStuck_(other.pairStuck_)
{
    // A moved-from optional still counts as holding a value, so without the reset the other
    // object's destructor would go on to remove a name through an emptied stream.
    other.file_.reset();
}

TableJournal& TableJournal::operator=(TableJournal&& other) noexcept
{
    if (this != &other) {
        // The journal held so far is given up as in the destructor, while underWay_ still speaks
        // of that journal and not of the new one.
        removeFile();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        other.file_.reset();
        unflushedMark_ = other.unflushedMark_;
        underWay_ = other.underWay_;
        underWayRanges_ = std::move(other.underWayRanges_);
        pairStuck_ = other.pairStuck_;
    }
    return *this;
}

TableJournal::~TableJournal()
{
    removeFile();
}

void TableJournal::removeFile() noexcept
{
    // While a write is under way the name stays, because the journal is then what the next recover
    // needs to restore the table. Errors are swallowed since this runs in destructors; a journal
    // left behind is dealt with by recover.
    if (file_ && !underWay_) {
        try {
            file_->removeName();
        } catch (...) {
        }
    }
    file_.reset();
}

// Call it before changing the table's size. If a power cut lost the unflushed mark after such a
// change, the journal would come back as valid but fail the size check, and would be set aside as
// foreign.
void TableJournal::settle()
{
    if (unflushedMark_ && file_) {
        file_->flush();
        unflushedMark_ = false;
    }
}

std::string TableJournal::setAside(const std::string& tablePath, const char* why)
{
    FileStream journal = FileStream::open(path_, FileStream::Mode::ReadWrite);
    std::string aside = path_ + ".bad";
    // Tries .bad, then .bad-2 up to .bad-999. takeNewName does not replace a file, so a name taken
    // meanwhile, or a full series, ends in an error and not in the loss of an earlier journal.
    for (int i = 2; FileStream::nameTaken(aside) && i < 1000; ++i)
        aside = path_ + ".bad-" + std::to_string(i);
    journal.takeNewName(aside);
    return "Журнал «" + path_ + "» не подходит к таблице «" + tablePath + "»: он " + why +
           ". Журнал отложен под именем «" + aside + "», таблица оставлена как есть.";
}

// Expects the table open for writing. Returns a message for the user, or an empty string when
// there was no journal or nothing had to be undone.
std::string TableJournal::recover(FileStream& table)
{
    if (path_.empty() || !FileStream::nameTaken(path_))
        return {};
    std::string bytes;
    {
        // The block closes the stream before setAside or the code below opens the journal again;
        // the lock taken at open would make that second opening fail.
        FileStream journal = FileStream::open(path_, FileStream::Mode::ReadWrite);
        bytes = readAll(journal);
    }
    Contents c;
    const Parsed parsed = decode(bytes, c);
    if (parsed == Parsed::Damaged)
        return setAside(table.path(), Damaged);
    // A spent journal is treated as After, so the table is left alone and the journal just
    // removed.
    const Standing standing = parsed == Parsed::Valid ? TableJournal::standing(table, c) : Standing::After;
    if (parsed == Parsed::Valid && c.pair)
        return recoverPair(table, c, standing);
    if (standing == Standing::Foreign)
        return setAside(table.path(), Foreign);
    FileStream journal = FileStream::open(path_, FileStream::Mode::ReadWrite);
    if (parsed == Parsed::Valid) {
        if (standing != Standing::After) {
            for (const Range& r : c.ranges) {
                table.seek(r.offset);
                table.write(r.before);
            }
            // The restored bytes must be durable before the journal is marked spent. In the other
            // order a power cut could leave a half-written table with nothing to repair it from.
            table.flush();
        }
        // Spent for good before it goes: were its name to come back after a
        // power cut, it would roll back nothing.
        journal.seek(0);
        journal.write(Spent);
        journal.flush();
    }
    journal.removeName();
    if (standing == Standing::After)
        return {};
    return "Сохранение в таблицу «" + table.path() + "» было прервано: таблица возвращена к тому, какой была до него (по журналу «" +
           path_ + "»).";
}

// The counterpart of recover for a reader that may not write: neither the table nor the journal is
// changed, and a journal that cannot be read becomes a message, not a failure to open.
std::string TableJournal::overlay(FileStream& table)
{
    if (path_.empty() || !FileStream::nameTaken(path_))
        return {};
    std::string bytes;
    try {
        bytes = readAll(FileStream::open(path_, FileStream::Mode::ReadOnly));
    } catch (const StoreError& e) {
        return std::string(e.what()) + " Таблица «" + table.path() + "» показана как есть.";
    }
    Contents c;
    const Parsed parsed = decode(bytes, c);
    if (parsed == Parsed::Spent)
        return {};
    const Standing standing = parsed == Parsed::Valid ? TableJournal::standing(table, c) : Standing::Foreign;
    if (parsed == Parsed::Valid && c.pair)
        return overlayPair(table, c, standing);
    if (standing == Standing::After)
        return {};
    if (standing == Standing::Foreign)
        return "Журнал «" + path_ + "» не подходит к таблице «" + table.path() + "»: он " +
               (parsed == Parsed::Damaged ? Damaged : Foreign) + ". Таблица показана как есть.";
    std::vector<std::pair<std::int64_t, std::string>> earlier;
    // decode has made sure that the ranges are in order and apart, as FileStream::overlay
    // requires.
    for (Range& r : c.ranges)
        earlier.emplace_back(r.offset, std::move(r.before));
    table.overlay(std::move(earlier));
    return "Сохранение в таблицу «" + table.path() + "» было прервано: таблица показана такой, какой была до него (по журналу «" +
           path_ + "»).";
}

// If a write or the flush throws, underWay_ and the ranges stay as they were, so the next commit
// can try again and the destructor keeps the journal. Rewriting ranges already restored does no
// harm.
void TableJournal::putBack(FileStream& table)
{
    for (const Range& r : underWayRanges_) {
        table.seek(r.offset);
        table.write(r.before);
    }
    table.flush();
    underWayRanges_.clear();
    underWay_ = false;
}

// On a StoreError the write did not take effect as a whole. Either the old bytes are in place
// again, or underWay_ stays set and the rollback is left to the next commit or to recover.
void TableJournal::commit(FileStream& table, const std::vector<Range>& ranges)
{
    if (ranges.empty())
        return;
    if (pairStuck_)
        throw stuckError(table.path());
    // A commit that failed and could not put the earlier bytes back: they go
    // back now, before anything else is written.
    if (underWay_)
        putBack(table);
    // Taken before the first byte is written, so it describes the table as a later recover must
    // find it.
    Contents c = identity(table);
    c.ranges = ranges;
    const std::string bytes = encode(c);
    const bool fresh = !file_;
    if (fresh)
        file_.emplace(FileStream::create(path_));
    underWay_ = true;
    try {
        file_->seek(0);
        file_->write(bytes);
        // The journal has to be on disk before the table changes; otherwise a power cut could
        // leave new bytes in the table and no copy of the old ones.
        file_->flush();
        // A new file's name is durable once its folder is flushed; without that its flushed bytes
        // might not be found after a power cut.
        if (fresh)
            file_->flushFolder();
    } catch (const StoreError&) {
        // The table is untouched.
        underWay_ = false;
        throw;
    }
    // The full journal has overwritten any earlier mark and is flushed, so settle has nothing left
    // to do for it.
    unflushedMark_ = false;
    underWayRanges_ = ranges;
    try {
        for (const Range& r : ranges) {
            table.seek(r.offset);
            table.write(r.after);
        }
        table.flush();
    } catch (const StoreError&) {
        // The earlier bytes go back at once. Where that fails too, the table
        // may still hold them all (the write failed before its first byte);
        // otherwise the journal stays, for the next commit or opening.
        try {
            putBack(table);
        } catch (const StoreError&) {
            // putBack can fail although the table was not changed, for example when neither write
            // got a byte out. Reading the ranges back settles it: if they hold the old bytes, no
            // rollback is owed.
            if (standing(table, c) == Standing::Before) {
                underWayRanges_.clear();
                underWay_ = false;
            }
        }
        // Rethrows the first error even when the old bytes are back, since the caller's data was
        // not saved.
        throw;
    }
    // The commit: once the table is flushed, a journal whose ranges all hold
    // the new bytes rolls back nothing, so its mark need not be flushed now
    // (settle flushes it before the table's size may change).
    underWay_ = false;
    underWayRanges_.clear();
    try {
        // Eight zeros over the magic are enough for decode to report Spent; the file stays open
        // for the next commit to overwrite.
        file_->seek(0);
        file_->write(Spent);
        unflushedMark_ = true;
    } catch (const StoreError&) {
        // The table holds the write; the next commit writes the journal anew.
    }
}

} // namespace morvane
