#include "CsvImport.h"

#include "Export.h"
#include "Parts.h"
#include "WholeFile.h"
#include "NewTable.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "TableWriter.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"
#include "XlsxImport.h"
#include "XlsxReader.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::CsvImport {

namespace {

constexpr long long ProgressBytes = 1 << 20;
constexpr int SampleRecords = 50;
constexpr char Candidates[] = {';', ',', '\t', '|'};

// No line of a file that can become a table is longer, by far: a record holds
// at most 1024 bytes of values, 3 bytes in UTF-8 each at most; what is left
// is room for columns not taken, blanks and quotes. A longer line is refused
// at once, so memory stays bounded whatever the file holds.
constexpr std::size_t MaxLineBytes = 4 << 20;
constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string readFailed(const std::string& path)
{
    return "Не удалось прочитать файл «" + path + "».";
}

[[noreturn]] void notRegular(const std::string& path)
{
    throw StoreError(StoreError::Kind::FileOpen, "Не удалось открыть файл «" + path + "»: это не обычный файл.");
}

StoreError lineTooLong(long long line)
{
    return StoreError(StoreError::Kind::Layout, "Строка " + std::to_string(line) +
                                                    ": в ней больше 4 МБ, а запись таблицы не длиннее 1024 знаков!");
}

// The file being imported, read by offset, from several threads at once.
// Only a regular file is read: a named pipe or a device could hand out
// bytes without end or none ever.
class CsvFile {
public:
    explicit CsvFile(const std::string& path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            throw StoreError(StoreError::Kind::FileOpen,
                             "Не удалось открыть файл «" + path + "»: " + systemReason(errno) + ".");
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            notRegular(path);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        size_ = st.st_size;
    }
    ~CsvFile() { ::close(fd_); }
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    long long size() const { return size_; }

    // Appends the bytes from `at` on to `out`, up to `count` of them (fewer at
    // the file's end); returns how many.
    std::size_t read(long long at, std::size_t count, std::string& out) const
    {
        const std::size_t was = out.size();
        out.resize(was + count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(fd_, out.data() + was + got, count - got, at + static_cast<long long>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw StoreError(StoreError::Kind::FileRead, readFailed(path_));
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(was + got);
        return got;
    }

private:
    std::string path_;
    int fd_ = -1;
    long long size_ = 0;
};

// One piece of the file's content: the lines that end in the piece's share
// of about a megabyte of the file. Piece k begins after the first line end at
// or after its share's first byte, less one (piece 0 where the content
// begins), and ends where piece k + 1 begins, so pieces follow each other
// without a gap, each ends at a line's end (or the file's), and a piece
// whose share lies inside one long line holds nothing. A line longer than
// MaxLineBytes is refused: memory stays bounded whatever the file holds.
struct Piece {
    long long From = 0;
    long long To = 0;
    std::string Buffer; // from a byte before From on
    std::size_t Begin = 0; // where From is in Buffer
    long long Lines = 0; // line ends in it
    long long LongLine = 0; // the long line, counted from the piece's first line (1), or 0

    // From to To, or the lines before a long line.
    std::string_view bytes() const { return std::string_view(Buffer).substr(Begin); }
};

class PieceCutter {
public:
    PieceCutter(const CsvFile& file, long long start, std::size_t share)
        : file_(file), start_(start), end_(file.size()), share_(static_cast<long long>(std::clamp<std::size_t>(share, 1, MaxLineBytes)))
    {
    }

    long long start() const { return start_; }

    std::size_t count() const
    {
        return static_cast<std::size_t>((end_ - start_ + share_ - 1) / share_);
    }

    void read(std::size_t k, Piece& piece) const
    {
        std::string& b = piece.Buffer;
        b.clear();
        piece.Begin = 0;
        piece.Lines = 0;
        piece.LongLine = 0;
        const long long share = start_ + static_cast<long long>(k) * share_;
        const long long shareEnd = std::min(end_, share + share_);
        if (k > 0) {
            // The byte before the share, then the share: a line end before
            // the share's last byte begins this piece.
            file_.read(share - 1, static_cast<std::size_t>(shareEnd - share + 1), b);
            const std::size_t newline = b.find('\n');
            if (newline == std::string::npos || newline + 1 >= b.size()) {
                piece.From = piece.To = shareEnd;
                piece.Begin = b.size();
                return;
            }
            piece.Begin = newline + 1;
            piece.From = share - 1 + static_cast<long long>(piece.Begin);
        } else {
            piece.From = share;
            file_.read(share, static_cast<std::size_t>(shareEnd - share), b);
        }
        // Where the last line begins: after the last line end but one at the end.
        std::size_t lineStart = piece.Begin;
        if (b.size() > piece.Begin + 1) {
            const std::size_t newline = b.find_last_of('\n', b.size() - 2);
            lineStart = newline == std::string::npos || newline < piece.Begin ? piece.Begin : newline + 1;
        }
        // On past the share to the end of its last line.
        const bool endsLine = !b.empty() && b.back() == '\n';
        if (!endsLine && shareEnd < end_) {
            long long at = shareEnd;
            for (;;) {
                const std::size_t searched = b.size();
                const std::size_t got = file_.read(at, ExtendStep, b);
                at += static_cast<long long>(got);
                const std::size_t newline = b.find('\n', searched);
                if (newline != std::string::npos) {
                    b.resize(newline + 1);
                    break;
                }
                if (got == 0 || b.size() - lineStart > MaxLineBytes)
                    break;
            }
        }
        piece.To = piece.From + static_cast<long long>(b.size() - piece.Begin);
        piece.Lines = static_cast<long long>(std::count(b.begin() + static_cast<std::ptrdiff_t>(piece.Begin), b.end(), '\n'));
        // Only the last line can run past the share, and so be too long.
        const bool ended = b.size() > piece.Begin && b.back() == '\n';
        const std::size_t lastEnd = b.size() - (ended ? 1 : 0);
        if (lastEnd - lineStart > MaxLineBytes) {
            piece.LongLine = piece.Lines - (ended ? 1 : 0) + 1;
            b.resize(lineStart);
        }
    }

private:
    static constexpr std::size_t ExtendStep = 64 << 10;
    const CsvFile& file_;
    long long start_;
    long long end_;
    long long share_; // of the file each piece reads, at most MaxLineBytes
};

// A fault of the file found while reading it, its line counted from the
// first line handed to the parser, so that a piece read on its own can be
// told it and name the line once it is known where the piece lies.
struct Broken {
    enum class Kind { LongLine, OpenQuote, Unreadable } What = Kind::LongLine;
    long long Line = 0;
    std::string Reason; // libcsv's, for Unreadable

    StoreError error(long long firstLine) const
    {
        const long long line = Line + firstLine - 1;
        switch (What) {
        case Kind::LongLine:
            return lineTooLong(line);
        case Kind::OpenQuote:
            return StoreError(StoreError::Kind::Layout,
                              "Строка " + std::to_string(line) + ": кавычка, открытая в значении, не закрыта до конца файла!");
        case Kind::Unreadable:
            break;
        }
        return StoreError(StoreError::Kind::Layout, "Не удалось прочитать CSV: " + Reason + ".");
    }
};

// Runs `read`, a parser reading with the file's own line numbers, and throws
// a fault it finds as the refusal that names that line.
template <class Read>
void inFileLines(const Read& read)
{
    try {
        read();
    } catch (const Broken& b) {
        throw b.error(1);
    }
}

// The fields of the file's records, each with the line it starts on. One
// parser reads on from where it was, so a record may run on from one piece
// into the next. Faults are thrown as Broken.
class Parser {
public:
    using Row = std::function<void(long long line, std::vector<std::string>& fields, std::size_t count)>;

    explicit Parser(char separator) : separator_(separator)
    {
        if (csv_init(&parser_, 0) != 0)
            throw StoreError(StoreError::Kind::Layout, "Недостаточно памяти для чтения CSV.");
        csv_set_delim(&parser_, static_cast<unsigned char>(separator));
        // Blanks around a value are the value's own; the table trims them.
        csv_set_space_func(&parser_, [](unsigned char) { return 0; });
    }
    ~Parser() { csv_free(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Feeds `bytes` line by line, the first numbered `firstLine`, so every
    // record knows its first line; each record ended goes to `row`.
    void feed(std::string_view bytes, long long firstLine, const Row& row)
    {
        row_ = &row;
        long long line = firstLine - 1;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t end = bytes.find('\n', pos);
            end = end == std::string_view::npos ? bytes.size() : end + 1;
            ++line;
            const std::string_view text = bytes.substr(pos, end - pos);
            pos = end;
            if (plainLine(text, line))
                continue;
            line_ = line;
            if (start_ == 0)
                start_ = line;
            // A quoted value running over lines grows in the parser:
            // its record too is refused once longer than a line may be.
            if (recordBytes_ + text.size() > MaxLineBytes)
                throw Broken{Broken::Kind::LongLine, start_, {}};
            const long long rowsBefore = rows_;
            // The parser grows its value's buffer by this much at a time: as
            // much as the line holds, and at least as much as it holds now,
            // so a long quoted value grows it a few times, not once for every
            // 128 bytes (each a copy of all before).
            csv_set_blk_size(&parser_, std::max(parser_.entry_size, text.size()) + 128);
            if (csv_parse(&parser_, text.data(), text.size(), &Parser::onField, &Parser::onRow, this) != text.size())
                throw Broken{Broken::Kind::Unreadable, 0, csv_strerror(csv_error(&parser_))};
            recordBytes_ = rows_ == rowsBefore ? recordBytes_ + text.size() : 0;
            // An empty line outside a record makes no record.
            if (rows_ == rowsBefore && start_ == line && count_ == 0 && blank(text))
                start_ = 0;
        }
        row_ = nullptr;
    }

    // Whether no record is under way: what follows can be read by a parser of its own.
    bool between() const { return parser_.pstate == 0 && count_ == 0; }

    // Counts the lines fed so far `by` lines on, so a parser that read a
    // piece on its own reads on in the numbers of the whole file.
    void shiftLines(long long by)
    {
        if (start_ != 0)
            start_ += by;
        line_ += by;
    }

    // The end of the file: a record without a line break after it is handed
    // on. A quote left open would make the rest of the file one value: the
    // file is refused instead, naming the line where that record begins: a
    // record begun after a lone carriage return has no first field yet, and
    // began on the last line the parser read. (The parser is inside a quoted
    // value whose closing quote never came: "quoted", in state 2, a field begun.)
    void finish(const Row& row)
    {
        if (parser_.quoted && parser_.pstate == 2)
            throw Broken{Broken::Kind::OpenQuote, start_ != 0 ? start_ : line_, {}};
        row_ = &row;
        csv_fini(&parser_, &Parser::onField, &Parser::onRow, this);
        row_ = nullptr;
    }

private:
    // A line that starts a record and holds no quote and no carriage return
    // but at its end is one record whose fields lie between separators, as the
    // parser would read it; it is split here at far less cost. Every other
    // line goes through the parser. Returns whether the line was taken.
    bool plainLine(std::string_view text, long long line)
    {
        if (start_ != 0 || count_ != 0 || text.find('"') != std::string_view::npos)
            return false;
        if (!text.empty() && text.back() == '\n')
            text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.find('\r') != std::string_view::npos)
            return false;
        // An empty line makes no record.
        if (text.empty())
            return true;
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = text.find(separator_, from);
            const std::string_view field = text.substr(from, at == std::string_view::npos ? text.npos : at - from);
            if (count_ == fields_.size())
                fields_.emplace_back();
            fields_[count_++].assign(field);
            if (at == std::string_view::npos)
                break;
            from = at + 1;
        }
        start_ = line;
        onRow(0, this);
        return true;
    }

    static bool blank(std::string_view text)
    {
        return text.find_first_not_of("\r\n") == std::string_view::npos;
    }

    static void onField(void* data, std::size_t size, void* self)
    {
        auto* p = static_cast<Parser*>(self);
        // A record that begins after a lone carriage return begins on this line.
        if (p->start_ == 0)
            p->start_ = p->line_;
        if (p->count_ == p->fields_.size())
            p->fields_.emplace_back();
        p->fields_[p->count_++].assign(static_cast<const char*>(data), size);
    }

    static void onRow(int, void* self)
    {
        auto* p = static_cast<Parser*>(self);
        ++p->rows_;
        (*p->row_)(p->start_, p->fields_, p->count_);
        p->count_ = 0;
        p->start_ = 0;
    }

    char separator_;
    const Row* row_ = nullptr;
    csv_parser parser_{};
    std::vector<std::string> fields_;
    std::size_t count_ = 0;
    long long start_ = 0; // the line the record being read began on
    long long line_ = 0;  // the line being fed to the parser
    long long rows_ = 0;
    std::size_t recordBytes_ = 0; // of the record under way, fed so far
};

// The separator that divides the first records into the same number of
// fields most often; quotes are respected.
char detectSeparator(const std::string& bytes)
{
    std::vector<std::array<int, std::size(Candidates)>> counts;
    std::array<int, std::size(Candidates)> current{};
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size() && counts.size() < SampleRecords; ++i) {
        const char ch = bytes[i];
        if (ch == '"') {
            quoted = !quoted;
        } else if (!quoted && ch == '\n') {
            counts.push_back(current);
            current = {};
        } else if (!quoted) {
            for (std::size_t k = 0; k < std::size(Candidates); ++k)
                if (ch == Candidates[k])
                    ++current[k];
        }
    }
    if (counts.size() < SampleRecords)
        counts.push_back(current);
    char best = ';';
    std::tuple<int, int> bestScore{0, 0};
    for (std::size_t k = 0; k < std::size(Candidates); ++k) {
        const int first = counts.front()[k];
        if (first == 0)
            continue;
        int agreeing = 0;
        for (const auto& c : counts)
            agreeing += c[k] == first ? 1 : 0;
        const std::tuple<int, int> score{agreeing, first};
        if (score > bestScore) {
            bestScore = score;
            best = Candidates[k];
        }
    }
    return best;
}

// A field's value as the table would take it: Windows-1251, trimmed, without
// an export's apostrophe, each line break and tab a blank. Returns false (and
// the character in `bad`) when it cannot be held; `replaced` tells whether a
// line break or tab was taken as a blank.
bool tableValue(const Source& source, std::string_view field, std::string& out, std::string* bad,
                bool* replaced = nullptr)
{
    const std::string_view text = Export::withoutCsvApostrophe(trimView(field));
    if (source.Kind == Encoding::Cp1251)
        out.assign(text);
    else if (!utf8ToCp1251(text, out, bad))
        return false;
    const bool changed = toTableForm(out);
    if (changed)
        out.resize(trimView(out).size());
    if (replaced)
        *replaced = changed;
    return true;
}

// The first control character a value in table form holds, or 0 for none;
// most values hold no byte below a blank.
unsigned char firstControl(std::string_view value, bool& found)
{
    for (const char ch : value)
        if (static_cast<unsigned char>(ch) < 32) {
            found = true;
            return static_cast<unsigned char>(ch);
        }
    found = false;
    return 0;
}

std::string shown(const Source& source, const std::string& field)
{
    return source.Kind == Encoding::Utf8 ? field : cp1251ToUtf8(field);
}

// What the records of a piece of the file tell examine(), their lines counted
// in the piece's frame; added in order to the Source with addTally.
struct Tally {
    std::vector<Column> Columns; // all but the titles
    std::vector<std::vector<std::string>> Preview;
    long long Records = 0;
    long long ExtraLine = 0;
    long long Replaced = 0;
    std::vector<long long> ReplacedLines;
    std::map<std::uint64_t, long long> BadLineSets;
    std::string value, bad; // room for one value at a time

    void clear(std::size_t columns)
    {
        Columns.assign(columns, Column{});
        Preview.clear();
        Records = ExtraLine = Replaced = 0;
        ReplacedLines.clear();
        BadLineSets.clear();
    }

    void add(const Source& s, long long line, std::vector<std::string>& fields, std::size_t count)
    {
        ++Records;
        // The preview shows the values as the file holds them, their line
        // breaks and tabs as the blanks the table takes.
        if (Preview.size() < PreviewRows) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < count; ++i) {
                row.push_back(shown(s, fields[i]));
                toTableForm(row.back());
            }
            Preview.push_back(std::move(row));
        }
        bool replacedHere = false;
        std::uint64_t badHere = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= Columns.size()) {
                if (ExtraLine == 0 && !trimView(fields[i]).empty())
                    ExtraLine = line;
                continue;
            }
            Column& c = Columns[i];
            bool replaced = false;
            if (!tableValue(s, fields[i], value, &bad, &replaced)) {
                if (c.BadCharLine == 0) {
                    c.BadCharLine = line;
                    c.BadChar = bad;
                }
                if (c.BadLines.size() < BadLinesShown)
                    c.BadLines.push_back(line);
                badHere |= std::uint64_t(1) << std::min<std::size_t>(i, 63);
                continue;
            }
            replacedHere = replacedHere || replaced;
            if (value.size() > c.Longest) {
                c.Longest = value.size();
                c.Growth.emplace_back(line, value.size());
            }
            bool control = false;
            const unsigned char ch = firstControl(value, control);
            if (c.ControlLine == 0 && control) {
                c.ControlLine = line;
                c.Control = ch;
            }
        }
        if (replacedHere) {
            ++Replaced;
            if (ReplacedLines.size() < ReplacedShown)
                ReplacedLines.push_back(line);
        }
        if (badHere != 0)
            ++BadLineSets[badHere];
    }
};

// Adds what a piece told, its lines `shift` on from its frame, to what the
// pieces before it told.
void addTally(Source& s, const Tally& t, long long shift)
{
    for (std::size_t i = 0; i < t.Columns.size() && i < s.Columns.size(); ++i) {
        Column& to = s.Columns[i];
        const Column& from = t.Columns[i];
        for (const auto& [line, length] : from.Growth)
            if (length > to.Longest) {
                to.Longest = length;
                to.Growth.emplace_back(line + shift, length);
            }
        if (to.BadCharLine == 0 && from.BadCharLine != 0) {
            to.BadCharLine = from.BadCharLine + shift;
            to.BadChar = from.BadChar;
        }
        for (std::size_t k = 0; k < from.BadLines.size() && to.BadLines.size() < BadLinesShown; ++k)
            to.BadLines.push_back(from.BadLines[k] + shift);
        if (to.ControlLine == 0 && from.ControlLine != 0) {
            to.ControlLine = from.ControlLine + shift;
            to.Control = from.Control;
        }
    }
    for (std::size_t i = 0; i < t.Preview.size() && s.Preview.size() < PreviewRows; ++i)
        s.Preview.push_back(t.Preview[i]);
    s.Records += t.Records;
    if (s.ExtraLine == 0 && t.ExtraLine != 0)
        s.ExtraLine = t.ExtraLine + shift;
    s.Replaced += t.Replaced;
    for (std::size_t i = 0; i < t.ReplacedLines.size() && s.ReplacedLines.size() < ReplacedShown; ++i)
        s.ReplacedLines.push_back(t.ReplacedLines[i] + shift);
    for (const auto& [columns, lines] : t.BadLineSets)
        s.BadLineSets[columns] += lines;
}

} // namespace

struct RowTally::Data {
    Tally tally;
};

RowTally::RowTally(const Source& source) : source_(&source), data_(std::make_unique<Data>())
{
    data_->tally.clear(source.Columns.size());
}
RowTally::~RowTally() = default;
RowTally::RowTally(RowTally&&) noexcept = default;
RowTally& RowTally::operator=(RowTally&&) noexcept = default;

void RowTally::add(long long line, std::vector<std::string>& fields, std::size_t count)
{
    data_->tally.add(*source_, line, fields, count);
}

void RowTally::addTo(Source& source) const
{
    addTally(source, data_->tally, 0);
}

bool tableValueOf(const Source& source, std::string_view field, std::string& out)
{
    return tableValue(source, field, out, nullptr);
}

namespace {

// How many pieces are read at once: every core, and twice as many pieces in hand.
std::size_t pieceThreads(std::size_t pieces)
{
    return pieces > 1 ? coreThreads() : 1;
}

// What a piece was read into in a worker: the piece, its parser, the fault
// its parse found, the number its first line was given then, and what its
// records told.
struct PieceSlot {
    Piece piece;
    std::unique_ptr<Parser> parser;
    std::optional<Broken> broken;
    long long frame = 1;
    Tally tally;
};

// The file's pieces from `first` on, read and examined on all cores, each by
// a parser of its own as though a record began with it, and handed on in
// order. A piece that in truth begins inside a record (a quoted value running
// over its first line end) is read again, in order, by the parser of the
// piece before, so the records are those one parser reading the whole file
// would find. `carried` is the parser of the pieces before `first` when a
// record is under way there, and of the last piece at the end when one still
// is then; `lines` counts the line ends before piece `first`, then before the
// end. onPiece(slot, firstLine, began) takes each piece's tally in order, its
// lines counted from slot.frame for the piece's first line, firstLine; began
// tells whether the piece began between records. It returns false to cancel,
// and so does readInOrder.
bool readInOrder(const PieceCutter& cutter, std::size_t first, const Source& s, std::unique_ptr<Parser>& carried,
                 long long& lines, const std::function<bool(PieceSlot&, long long firstLine, bool began)>& onPiece)
{
    const std::size_t count = cutter.count();
    if (first >= count)
        return true;
    std::vector<PieceSlot> slots(2 * pieceThreads(count - first));
    const auto rowInto = [&s](PieceSlot& slot) {
        return [&s, &slot](long long line, std::vector<std::string>& fields, std::size_t n) {
            slot.tally.add(s, line, fields, n);
        };
    };
    bool going = true;
    runInOrder(
        count - first, slots.size(), slots.size(),
        [&](std::size_t k, std::size_t at) {
            PieceSlot& slot = slots[at];
            cutter.read(first + k, slot.piece);
            slot.tally.clear(s.Columns.size());
            slot.frame = 1;
            slot.broken.reset();
            slot.parser = std::make_unique<Parser>(s.Separator);
            try {
                slot.parser->feed(slot.piece.bytes(), 1, rowInto(slot));
            } catch (const Broken& b) {
                slot.broken = b;
            }
        },
        [&](std::size_t, std::size_t at) {
            PieceSlot& slot = slots[at];
            const long long firstLine = lines + 1;
            const bool began = !carried;
            if (began) {
                if (slot.broken)
                    throw slot.broken->error(firstLine);
                if (!slot.parser->between()) {
                    carried = std::move(slot.parser);
                    carried->shiftLines(firstLine - slot.frame);
                }
            } else {
                slot.tally.clear(s.Columns.size());
                slot.frame = firstLine;
                inFileLines([&] { carried->feed(slot.piece.bytes(), firstLine, rowInto(slot)); });
                if (carried->between())
                    carried.reset();
            }
            if (slot.piece.LongLine != 0)
                throw lineTooLong(lines + slot.piece.LongLine);
            lines += slot.piece.Lines;
            going = onPiece(slot, firstLine, began);
            return going;
        });
    return going;
}


} // namespace

namespace {
// Whether the first bytes of a file can be the start of a CSV file: not a
// table, a picture, an archive, an old binary workbook or a program (known by
// their first bytes), nor bytes of which more than one in four is a control
// character other than a tab, a line break or a form feed, as no text is (a
// stray control character in a value is named by the checks instead).
bool looksLikeText(std::string_view head)
{
    static constexpr std::string_view Binary[] = {
        std::string_view("\x89PNG", 4), "\xFF\xD8\xFF", "%PDF", "GIF8", "\xD0\xCF\x11\xE0", "\x1F\x8B",
        "7z\xBC\xAF", "Rar!", "\x7F" "ELF", "PK\x05\x06", "PK\x07\x08"};
    for (const std::string_view b : Binary)
        if (head.substr(0, b.size()) == b)
            return false;
    if (trimView(head.substr(0, qtb::FileTag.size())) == qtb::FileTag)
        return false;
    const auto controls = std::count_if(head.begin(), head.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f';
    });
    return static_cast<std::size_t>(controls) * 4 <= head.size();
}

// The size and the time of the last change of the file at `path`.
std::pair<long long, long long> stamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw StoreError(StoreError::Kind::FileOpen,
                         "Не удалось открыть файл «" + path + "»: " + systemReason(errno) + ".");
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            throw StoreError(StoreError::Kind::FileOpen,
                             "Не удалось открыть файл «" + path + "»: " + systemReason(EISDIR) + ".");
        notRegular(path);
    }
    return {static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// What was read must be what was examined: a file that changed since could
// hold values the checks never saw.
void unchangedWhileRead(const Source& s, const CsvFile& file)
{
    if (file.size() != s.Size || stamp(s.Path) != std::pair{s.Size, s.ModifiedNs})
        throw StoreError(StoreError::Kind::FileRead,
                         "Файл «" + s.Path + "» изменился во время чтения: откройте его снова.");
}
} // namespace

bool examine(const std::string& path, Source& out, const Progress& progress, std::size_t pieceSize)
{
    if (Xlsx::looksLikeZip(path))
        return XlsxImport::examine(path, {}, out, progress);
    Source s;
    s.Path = path;
    std::tie(s.Size, s.ModifiedNs) = stamp(path);
    const CsvFile file(path);
    {
        std::string head;
        file.read(0, 1 << 16, head);
        s.Bom = head.compare(0, Bom.size(), Bom) == 0;
        if (!looksLikeText(head))
            throw StoreError(StoreError::Kind::Layout,
                             "Файл «" + path + "» — не CSV и не XLSX: импортировать можно только эти два вида файлов.");
    }
    const long long start = s.Bom ? static_cast<long long>(Bom.size()) : 0;
    const PieceCutter cutter(file, start, pieceSize);
    const std::size_t pieces = cutter.count();

    // A file of plain ASCII reads the same either way; one that is not UTF-8
    // is Windows-1251. Pieces end at a line's end, so no character is split.
    std::atomic<bool> ascii = true;
    std::atomic<bool> utf8 = true;
    std::atomic<std::size_t> nextPiece = 0;
    runParts(pieceThreads(pieces), [&](std::size_t) {
        Piece piece;
        for (std::size_t k = nextPiece++; k < pieces && (ascii || utf8); k = nextPiece++) {
            cutter.read(k, piece);
            const std::string_view bytes = piece.bytes();
            if (ascii && std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; }))
                ascii = false;
            if (utf8 && !isUtf8(bytes))
                utf8 = false;
        }
    });
    s.Kind = s.Bom || (!ascii && utf8) ? Encoding::Utf8 : Encoding::Cp1251;
    // The separator is told from the lines of the first megabyte, whatever the pieces.
    {
        Piece first;
        PieceCutter(file, start, DefaultPieceSize).read(0, first);
        s.Separator = detectSeparator(std::string(first.bytes()));
    }

    // The title line, read in order up to the piece where it ends.
    std::unique_ptr<Parser> carried = std::make_unique<Parser>(s.Separator);
    bool titles = true;
    Tally head;
    const Parser::Row headRow = [&](long long line, std::vector<std::string>& fields, std::size_t count) {
        if (!titles) {
            head.add(s, line, fields, count);
            return;
        }
        titles = false;
        for (std::size_t i = 0; i < count; ++i) {
            Column c;
            c.Title = shown(s, std::string(Export::withoutCsvApostrophe(trimView(fields[i]))));
            s.Columns.push_back(std::move(c));
        }
        head.clear(s.Columns.size());
    };
    s.Starts.push_back({cutter.start(), 0, 1});
    long long lines = 0;
    std::size_t k = 0;
    for (Piece piece; k < pieces && titles; ++k) {
        cutter.read(k, piece);
        inFileLines([&] { carried->feed(piece.bytes(), lines + 1, headRow); });
        if (piece.LongLine != 0)
            throw lineTooLong(lines + piece.LongLine);
        lines += piece.Lines;
    }
    if (carried->between())
        carried.reset();
    addTally(s, head, 0);
    long long nextReport = ProgressBytes;
    if (progress && k > 0 && !progress(std::min(s.Size, cutter.start() + static_cast<long long>(k * pieceSize)), s.Size))
        return false;

    // The rest on all cores.
    const bool whole = readInOrder(cutter, k, s, carried, lines, [&](PieceSlot& slot, long long firstLine, bool began) {
        if (began && slot.piece.To > slot.piece.From)
            s.Starts.push_back({slot.piece.From, s.Records, firstLine});
        addTally(s, slot.tally, firstLine - slot.frame);
        if (progress && slot.piece.To >= nextReport) {
            nextReport = slot.piece.To + ProgressBytes;
            return progress(slot.piece.To, s.Size);
        }
        return true;
    });
    if (!whole)
        return false;
    if (carried) {
        Tally last;
        last.clear(s.Columns.size());
        const Parser::Row lastRow = [&](long long line, std::vector<std::string>& fields, std::size_t count) {
            if (titles)
                return headRow(line, fields, count);
            last.add(s, line, fields, count);
        };
        inFileLines([&] { carried->finish(lastRow); });
        addTally(s, last, 0);
    }
    unchangedWhileRead(s, file);
    out = std::move(s);
    return true;
}

Plan propose(const Source& source)
{
    Plan plan;
    std::vector<int> margins;
    int taken = 0;
    for (std::size_t i = 0; i < source.Columns.size(); ++i) {
        const Column& c = source.Columns[i];
        Choice choice;
        if (!utf8ToCp1251(c.Title, choice.Title) || choice.Title.empty() || choice.Title.find('\0') != std::string::npos)
            choice.Title = "\xCA\xEE\xEB\xEE\xED\xEA\xE0 " + std::to_string(i + 1); // "Колонка N"
        if (choice.Title.size() > static_cast<std::size_t>(qtb::TitleWidth))
            choice.Title.resize(qtb::TitleWidth);
        choice.Take = choice.Title != qtb::RecordNumberTitle;
        // Room to grow: the next value a little longer than any so far still fits.
        const int longest = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(c.Longest, 1), qtb::ScratchSize));
        choice.Size = longest + std::max(MinimumMargin, (longest + 3) / 4);
        if (choice.Take && taken++ == 0)
            choice.Size = std::min(choice.Size, static_cast<int>(NewTable::MaxFirstSize));
        choice.Size = std::min(choice.Size, static_cast<int>(qtb::ScratchSize));
        margins.push_back(std::max(0, choice.Size - longest));
        plan.push_back(std::move(choice));
    }
    // A record beyond 1024 bytes cannot be written: the margins give way
    // first, each by its share, so the values themselves still fit.
    long long record = qtb::RecordOverhead;
    long long room = 0;
    int fields = 0;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].Take && fields++ < qtb::MaxFields) {
            record += plan[i].Size;
            room += margins[i];
        }
    const long long over = record - static_cast<long long>(qtb::ScratchSize);
    if (over > 0 && room > 0) {
        const long long keep = std::max<long long>(0, room - over);
        fields = 0;
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (plan[i].Take && fields++ < qtb::MaxFields)
                plan[i].Size -= margins[i] - static_cast<int>(margins[i] * keep / room);
    }
    return plan;
}

namespace {

NewTable newTable(const Plan& plan)
{
    NewTable t;
    int k = 0;
    for (const Choice& c : plan) {
        if (!c.Take || k >= qtb::MaxFields)
            continue;
        t.Used[k] = true;
        t.Titles[k] = c.Title;
        t.Sizes[k] = std::to_string(c.Size);
        ++k;
    }
    // The fields not in use as the structure dialog leaves them.
    for (; k < qtb::MaxFields; ++k) {
        t.Used[k] = false;
        t.Titles[k] = "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA " + std::to_string(k + 1); // "Заголовок N"
        t.Sizes[k] = "20";
    }
    return t;
}

} // namespace

namespace {
// The lines other than `named` holding a character Windows-1251 cannot hold
// in a column taken, as a sentence after a refusal: up to BadLinesShown
// lines in all named, then how many more; empty when there are none.
std::string badLinesBeyond(const Source& source, const Plan& plan, long long named)
{
    std::uint64_t taken = 0;
    std::vector<long long> lines;
    for (std::size_t i = 0; i < plan.size() && i < source.Columns.size(); ++i) {
        if (!plan[i].Take)
            continue;
        taken |= std::uint64_t(1) << std::min<std::size_t>(i, 63);
        lines.insert(lines.end(), source.Columns[i].BadLines.begin(), source.Columns[i].BadLines.end());
    }
    long long all = 0;
    for (const auto& [columns, count] : source.BadLineSets)
        if (columns & taken)
            all += count;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // Each column keeps its first lines, so the first lines of all are among them.
    if (lines.size() > BadLinesShown)
        lines.resize(BadLinesShown);
    // The named line, when it holds such a character, is the first of them.
    const bool first = !lines.empty() && lines.front() == named;
    const std::vector<long long> others(lines.begin() + (first ? 1 : 0), lines.end());
    if (others.empty())
        return {};
    const long long more = all - static_cast<long long>(lines.size());
    std::string out = first ? " Такие знаки есть также в строк" : " Знаки, которых нет в Windows-1251, есть в строк";
    out += others.size() == 1 && more <= 0 ? "е " : "ах ";
    for (std::size_t k = 0; k < others.size(); ++k) {
        if (k > 0)
            out += k + 1 == others.size() && more <= 0 ? " и " : ", ";
        out += std::to_string(others[k]);
    }
    if (more > 0)
        out += " и ещё " + std::to_string(more);
    return out + ".";
}
} // namespace

std::string refusal(const Source& source, const Plan& plan)
{
    if (source.Columns.empty())
        return "В файле нет строки заголовков: он пуст!";
    const auto taken = std::count_if(plan.begin(), plan.end(), [](const Choice& c) { return c.Take; });
    if (taken == 0)
        return "Не выбрано ни одной колонки!";
    if (taken > qtb::MaxFields)
        return "Выбрано колонок: " + std::to_string(taken) + ", а в таблице может быть не больше 8 полей!";
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].Take && plan[i].Title.size() > static_cast<std::size_t>(qtb::TitleWidth))
            return "Заголовок колонки " + std::to_string(i + 1) + " длиннее 30 знаков!";
    if (std::string fields = newTable(plan).fieldsRefusal(); !fields.empty())
        return fields;
    if (source.ExtraLine != 0)
        return "Строка " + std::to_string(source.ExtraLine) + ": в ней больше значений, чем заголовков в строке 1!";

    // The first value that cannot be held: the least line, then the least column.
    long long bestLine = 0;
    std::size_t bestColumn = 0;
    std::string reason;
    auto consider = [&](long long line, std::size_t column, const std::string& why) {
        if (line == 0 || (bestLine != 0 && std::tie(bestLine, bestColumn) <= std::tie(line, column)))
            return;
        bestLine = line;
        bestColumn = column;
        reason = why;
    };
    for (std::size_t i = 0; i < plan.size() && i < source.Columns.size(); ++i) {
        if (!plan[i].Take)
            continue;
        const Column& c = source.Columns[i];
        consider(c.BadCharLine, i, "знак «" + c.BadChar + "» не может храниться в таблице (Windows-1251)!");
        consider(c.ControlLine, i,
                 "управляющий символ (" + controlCharacterName(c.Control) + ") не может храниться в таблице!");
        const auto size = static_cast<std::size_t>(plan[i].Size);
        const auto longer = std::find_if(c.Growth.begin(), c.Growth.end(), [&](const auto& g) { return g.second > size; });
        if (longer != c.Growth.end())
            consider(longer->first, i,
                     "значение длиной " + std::to_string(longer->second) + " знаков длиннее поля (" +
                         std::to_string(size) + ")!");
    }
    if (bestLine == 0)
        return {};
    return "Строка " + std::to_string(bestLine) + ", колонка " + std::to_string(bestColumn + 1) + " («" +
           source.Columns[bestColumn].Title + "»): " + reason + badLinesBeyond(source, plan, bestLine);
}

Header header(const Plan& plan)
{
    return newTable(plan).header();
}

bool write(const Source& source, const Plan& plan, const std::string& target, long long& records,
           const Progress& progress)
{
    if (std::string refused = refusal(source, plan); !refused.empty())
        throw StoreError(StoreError::Kind::Layout, refused);
    if (source.File == FileKind::Xlsx)
        return XlsxImport::write(source, plan, target, records, progress);
    if (stamp(source.Path) != std::pair{source.Size, source.ModifiedNs} || source.Starts.empty())
        throw StoreError(StoreError::Kind::FileRead,
                         "Файл «" + source.Path + "» изменился после просмотра: откройте его снова.");
    // Field of each column of the file, or -1 for a column not taken.
    std::vector<int> fieldOf;
    int k = 0;
    for (const Choice& c : plan)
        fieldOf.push_back(c.Take ? k++ : -1);
    const CsvFile file(source.Path);
    const Header head = header(plan);

    const bool written = writeWholeFileUnlessCancelled(target, [&](FileStream& stream) {
        TableWriter writer(stream, head);
        // Each stretch of the file from one start to the next is read,
        // parsed and coded on a core of its own, and the stretches' records
        // are written in order.
        const std::size_t stretches = source.Starts.size();
        const std::size_t threads = pieceThreads(stretches);
        struct Slot {
            std::string bytes, coded, value;
            long long count = 0;
        };
        std::vector<Slot> slots(2 * threads);
        long long done = 0;
        long long nextReport = ProgressBytes;
        bool cancelled = false;
        runInOrder(
            stretches, threads, slots.size(),
            [&](std::size_t i, std::size_t s) {
                Slot& slot = slots[s];
                const long long from = source.Starts[i].Offset;
                const long long to = i + 1 < stretches ? source.Starts[i + 1].Offset : source.Size;
                slot.bytes.clear();
                slot.coded.clear();
                slot.count = 0;
                file.read(from, static_cast<std::size_t>(to - from), slot.bytes);
                RecordCoder coder(writer.layout());
                QtbFile::Values values;
                bool titles = i == 0;
                const Parser::Row row = [&](long long, std::vector<std::string>& fields, std::size_t count) {
                    if (titles) {
                        titles = false;
                        return;
                    }
                    for (auto& v : values)
                        v.clear();
                    for (std::size_t c = 0; c < count && c < fieldOf.size(); ++c) {
                        if (fieldOf[c] < 0)
                            continue;
                        // The checks have passed, so every value converts.
                        tableValue(source, fields[c], slot.value, nullptr);
                        values[static_cast<std::size_t>(fieldOf[c])] = slot.value;
                    }
                    coder.append(values, source.Starts[i].Records + ++slot.count, slot.coded);
                };
                // A fault here means the file changed since it was examined;
                // it is named by the file's line.
                const long long line = source.Starts[i].Line;
                Parser parser(source.Separator);
                inFileLines([&] {
                    parser.feed(slot.bytes, line, row);
                    parser.finish(row);
                });
            },
            [&](std::size_t i, std::size_t s) {
                Slot& slot = slots[s];
                // Each stretch holds the records examined there, or the file changed.
                const long long expected =
                    (i + 1 < stretches ? source.Starts[i + 1].Records : source.Records) - source.Starts[i].Records;
                if (slot.count != expected)
                    throw StoreError(StoreError::Kind::FileRead,
                                     "Файл «" + source.Path + "» изменился во время чтения: откройте его снова.");
                writer.addCoded(slot.coded, slot.count);
                done = i + 1 < stretches ? source.Starts[i + 1].Offset : source.Size;
                if (progress && done >= nextReport) {
                    nextReport = done + ProgressBytes;
                    cancelled = !progress(done, source.Size);
                }
                return !cancelled;
            });
        if (cancelled)
            return false;
        unchangedWhileRead(source, file);
        writer.finish();
        return true;
    }, Taking::NewName);
    if (written)
        records = source.Records;
    return written;
}

} // namespace morvane::CsvImport
