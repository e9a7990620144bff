#include "Alter.h"

#include "Check.h"
#include "StoreError.h"
#include "Table.h"
#include "Text.h"
#include "WholeFile.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {
constexpr std::size_t BufferSize = 1 << 20;

RecordLayout layoutOf(const Header& h)
{
    std::array<std::string, qtb::MaxFields> inUse;
    std::array<std::string, qtb::MaxFields> sizes;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        inUse[k] = h[k].InUse;
        sizes[k] = h[k].Size;
    }
    return RecordLayout::build(inUse, sizes);
}

// Where each field of a layout starts in its record; -1 for a field not in use.
std::array<int, qtb::MaxFields> fieldStarts(const RecordLayout& layout)
{
    std::array<int, qtb::MaxFields> starts;
    starts.fill(-1);
    int at = 4;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i) {
        starts[static_cast<std::size_t>(layout.Fields[i])] = at;
        at += layout.Widths[i];
    }
    return starts;
}
// Writes full buffers into a stream on a thread of its own, in the order they
// are handed over, so that checking and rewriting the next piece overlaps
// the system's copying of the last one into the file. One buffer is written
// while the caller fills the other.
class WriteBehind {
public:
    WriteBehind(FileStream& out, std::size_t size) : out_(out), pending_(size, ' '), thread_([this] { run(); }) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind()
    {
        {
            const std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Hands over the first `used` bytes of `full` to be written and gives
    // back in it a buffer of the same size to fill next, once the writer is
    // done with the one before. Throws what the writer threw.
    void hand(std::string& full, std::size_t used)
    {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [&] { return !busy_ || error_; });
        if (error_)
            std::rethrow_exception(error_);
        std::swap(pending_, full);
        pendingUsed_ = used;
        busy_ = true;
        lock.unlock();
        changed_.notify_all();
    }

    // Waits until everything handed over is written. Throws what the writer threw.
    void finish()
    {
        std::unique_lock<std::mutex> lock(m_);
        changed_.wait(lock, [&] { return !busy_ || error_; });
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            changed_.wait(lock, [&] { return busy_ || done_; });
            if (!busy_)
                return;
            // The buffer is the writer's alone while it is busy.
            lock.unlock();
            std::exception_ptr error;
            try {
                out_.write(std::string_view(pending_.data(), pendingUsed_));
                // The disk starts on what is written while the rest is made,
                // so the flush at the end waits for little.
                if (out_.position() - writtenBack_ >= WritebackPiece) {
                    out_.startWriteback(writtenBack_, out_.position() - writtenBack_);
                    writtenBack_ = out_.position();
                }
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            error_ = error;
            changed_.notify_all();
            if (error_)
                return;
        }
    }

    static constexpr std::int64_t WritebackPiece = 8 << 20;
    FileStream& out_;
    std::string pending_;
    std::size_t pendingUsed_ = 0;
    std::int64_t writtenBack_ = 0; // the bytes before are on their way to disk
    bool busy_ = false;
    bool done_ = false;
    std::exception_ptr error_;
    std::mutex m_;
    std::condition_variable changed_;
    std::thread thread_;
};
} // namespace

struct Alteration::State {
    Table table;
    std::string name;
    Header header;
    RecordLayout from;
    RecordLayout to;
    CheckReport report;
    std::optional<Cut> cut;
    long long records = 0;
    // The file the table is (links followed).
    std::string target;
    // The rewritten table, written while the table was checked, until it
    // is committed.
    std::optional<Replacement> replacement;
    // The rewritten table once committed: held in place of the earlier file.
    std::optional<FileStream> written;
};

Alteration::Alteration(std::unique_ptr<State> state) : s_(std::move(state)) {}
Alteration::Alteration(Alteration&&) noexcept = default;
Alteration& Alteration::operator=(Alteration&&) noexcept = default;
Alteration::~Alteration() = default;

const std::string& Alteration::path() const
{
    return s_->target;
}

long long Alteration::records() const
{
    return s_->records;
}

const std::optional<Alteration::Cut>& Alteration::firstCut() const
{
    return s_->cut;
}

Alteration Alteration::prepare(const std::string& name, const Header& header)
{
    // A table reached through a symbolic link changes where the link points,
    // beside the file itself, and the link stays.
    const std::string target = resolveLinks(name);
    auto s = std::make_unique<State>(State{Table::open(target), name, header, {}, {}, {}, {}, 0, target, {}, {}});
    State& st = *s;
    if (header[0].InUse != "1")
        throw StoreError(StoreError::Kind::Layout, "Поле 1 таблицы «" + name + "» должно использоваться всегда.");
    st.to = layoutOf(header);
    FileStream& in = st.table.stream();

    // The layout the records are read with; a header it cannot be built from
    // is a fault the check reports.
    std::optional<RecordLayout> from;
    try {
        from = layoutOf(rawHeader(in));
    } catch (const StoreError&) {
    }
    std::array<int, qtb::MaxFields> starts{};
    starts.fill(-1);
    std::array<int, qtb::MaxFields> oldWidths{};
    std::array<int, qtb::MaxFields> newWidths{};
    if (from) {
        starts = fieldStarts(*from);
        for (std::size_t i = 0; i < from->Fields.size(); ++i)
            oldWidths[static_cast<std::size_t>(from->Fields[i])] = from->Widths[i];
    }
    for (std::size_t i = 0; i < st.to.Fields.size(); ++i)
        newWidths[static_cast<std::size_t>(st.to.Fields[i])] = st.to.Widths[i];

    // Each field of the new layout: where its value lies in an old record
    // (none for a field newly in use), how wide it was there and is now.
    struct Move {
        int from = -1;
        std::size_t oldWidth = 0;
        std::size_t width = 0;
    };
    std::vector<Move> moves;
    for (std::size_t i = 0; i < st.to.Fields.size(); ++i) {
        const int k = st.to.Fields[i];
        moves.push_back({starts[k], static_cast<std::size_t>(oldWidths[k]), static_cast<std::size_t>(st.to.Widths[i])});
    }
    const std::size_t newLength = static_cast<std::size_t>(st.to.RecordLength);
    // The fields whose values a record may hold too long for the new widths.
    std::vector<int> narrowed;
    for (int k = 0; k < qtb::MaxFields; ++k)
        if (starts[k] >= 0 && newWidths[k] > 0 && newWidths[k] < oldWidths[k])
            narrowed.push_back(k);

    // The table is checked and rewritten in one pass: each record is checked
    // against the new widths and, while none would be cut, written anew into
    // the part file; a cut or a fault drops the part file.
    st.replacement.emplace(in);
    st.replacement->write([&](FileStream& out) {
        std::string buffer(qtb::FileTag);
        for (const FieldDescriptor& d : st.header)
            buffer += d.bytes();
        buffer.reserve(BufferSize + newLength + qtb::Placeholder.size());
        std::size_t used = buffer.size();
        buffer.resize(buffer.capacity());
        WriteBehind behind(out, buffer.size());
        st.report = check(in, [&](long long, std::int64_t, std::string_view raw, bool record) {
            if (!record || !from || raw.size() != static_cast<std::size_t>(from->RecordLength))
                return;
            ++st.records;
            if (st.cut)
                return;
            for (const int k : narrowed) {
                const std::string_view value =
                    itemView(raw.substr(static_cast<std::size_t>(starts[k]), static_cast<std::size_t>(oldWidths[k])));
                if (value.size() > static_cast<std::size_t>(newWidths[k])) {
                    long long number = 0;
                    tryToInt(recordNumberText(raw, from->RecordLength), number);
                    st.cut = Cut{number, k, newWidths[k]};
                    return;
                }
            }
            char* o = buffer.data() + used;
            std::memcpy(o, raw.data(), 4);
            o += 4;
            for (const Move& m : moves) {
                std::size_t taken = 0;
                if (m.from >= 0) {
                    // A value holding a zero byte is a fault that drops the
                    // rewritten table: only the blanks around it go here.
                    const std::string_view value = trimView(raw.substr(static_cast<std::size_t>(m.from), m.oldWidth));
                    taken = value.size();
                    std::memcpy(o, value.data(), taken);
                }
                std::memset(o + taken, ' ', m.width - taken);
                o += m.width;
            }
            std::memcpy(o, raw.data() + raw.size() - 11, 11);
            used += newLength;
            if (used >= BufferSize) {
                behind.hand(buffer, used);
                used = 0;
            }
        });
        behind.finish();
        if (st.cut || !st.report.sound())
            return;
        // A sound table is whole slots from 307 to its end (after which an
        // append cut short may have left a tail, which is left out).
        const std::string_view last = st.records == 0 ? qtb::Placeholder : qtb::EndTag;
        std::memcpy(buffer.data() + used, last.data(), last.size());
        out.write(std::string_view(buffer.data(), used + last.size()));
    });
    if (st.cut)
        st.replacement->drop();
    if (!st.report.sound()) {
        st.replacement->drop();
        const Fault& f = st.report.faults.front();
        throw StoreError(StoreError::Kind::Damaged, "Таблица «" + name + "» повреждена (смещение " +
                                                        std::to_string(f.offset) + ": " + f.text +
                                                        "). Менять структуру можно только исправной таблицы: "
                                                        "сначала восстановите её.");
    }
    st.from = st.report.layout;
    return Alteration(std::move(s));
}

void Alteration::commit(const std::string& backup)
{
    State& st = *s_;
    if (st.cut)
        throw StoreError(StoreError::Kind::Layout, "Значение записи № " + std::to_string(st.cut->number) +
                                                       " не помещается в новую длину поля: структура таблицы «" +
                                                       st.name + "» не изменена.");
    // The earlier table itself becomes the backup, once the rewritten one
    // has taken its name.
    st.written = st.replacement->keepEarlierAs(backup);
    st.replacement.reset();
}

void Alteration::undoCommit(const std::string& backup)
{
    State& st = *s_;
    if (!st.written)
        return;
    // The earlier table is still held (under `backup` now): its bytes go
    // back under the table's name, and the backup stays.
    (void)backup;
    FileStream& copy = st.table.stream();
    st.written = writeWholeFile(st.target, [&](FileStream& out) {
        std::string piece(BufferSize, '\0');
        const std::int64_t size = copy.size();
        for (std::int64_t at = 0; at < size;) {
            const std::size_t got = copy.readAt(at, piece.data(), piece.size());
            if (got == 0)
                break;
            out.write(std::string_view(piece.data(), got));
            at += static_cast<std::int64_t>(got);
        }
    }, Taking::Replace, true);
}

std::vector<std::string> childTablesKeyedOn(const std::string& folder, const std::string& except,
                                            const std::string& title, const std::string& size)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return found;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    struct stat skip {};
    const bool skipKnown = ::stat(except.c_str(), &skip) == 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".qtb") == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        // The header is read without a lock: a child held by another program
        // is found too, and the change that needs it is refused when it
        // tries to hold it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        std::string raw(qtb::RecordAreaStart, ' ');
        const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          ::pread(fd, raw.data(), raw.size(), 0) == static_cast<ssize_t>(raw.size());
        ::close(fd);
        if (!read || (skipKnown && st.st_dev == skip.st_dev && st.st_ino == skip.st_ino))
            continue;
        if (itemView(std::string_view(raw).substr(0, 3)) != qtb::FileTag)
            continue;
        const FieldDescriptor key = FieldDescriptor::parse(std::string_view(raw).substr(3, qtb::DescriptorSize));
        if (key.Marker == qtb::KeyMarker && trimView(key.Title) == trimView(title) &&
            trimView(key.Size) == trimView(size))
            found.push_back(path);
    }
    return found;
}

} // namespace morvane
