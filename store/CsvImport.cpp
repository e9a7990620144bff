#include "CsvImport.h"

#include "Export.h"
#include "WholeFile.h"
#include "NewTable.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "TableWriter.h"
#include "Text.h"
#include "TextCodec.h"
#include "ValueChecks.h"

#include <csv.h>

#include <algorithm>
#include <array>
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

constexpr std::size_t PieceSize = 1 << 20;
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

// The file's content after any byte order mark, in pieces of about a
// megabyte that each end at a line's end (or the file's): memory stays the
// same whatever the file's size, a piece growing only to hold one long line,
// and a line longer than MaxLineBytes is refused as soon as it is seen. Only
// a regular file is read: a named pipe or a device could hand out bytes
// without end or none ever.
class Pieces {
public:
    Pieces(const std::string& path, bool bom) : path_(path)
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
        if (bom)
            at_ = static_cast<std::int64_t>(Bom.size());
    }
    ~Pieces() { ::close(fd_); }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // The next piece; empty at the end of the file.
    std::string_view next()
    {
        buffer_.erase(0, handed_);
        handed_ = 0;
        std::size_t searched = 0;
        std::size_t lineStart = 0; // where the last line in the buffer begins
        for (;;) {
            // The line that runs on into the bytes read last; a line that
            // lies within them is shorter than they are.
            const std::size_t first = buffer_.find('\n', searched);
            if ((first == std::string::npos ? buffer_.size() : first) - lineStart > MaxLineBytes)
                throw lineTooLong(lines_ + static_cast<long long>(std::count(
                                               buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n')) +
                                  1);
            const std::size_t line = buffer_.find_last_of('\n');
            if (line != std::string::npos && line >= searched) {
                lineStart = line + 1;
                if (buffer_.size() >= PieceSize) {
                    handed_ = line + 1;
                    break;
                }
            }
            searched = buffer_.size();
            if (!readMore()) {
                handed_ = buffer_.size(); // the last piece, whatever it ends with
                break;
            }
        }
        done_ += static_cast<long long>(handed_);
        const std::string_view piece = std::string_view(buffer_).substr(0, handed_);
        lines_ += static_cast<long long>(std::count(piece.begin(), piece.end(), '\n'));
        return piece;
    }
    // Bytes handed out so far.
    long long done() const { return done_; }

private:
    bool readMore()
    {
        // A small file takes a small buffer (and a file grown since it was
        // looked at is still read to its end, a page at a time).
        const std::size_t want = static_cast<std::size_t>(std::clamp<std::int64_t>(size_ - at_, 4096, PieceSize));
        const std::size_t at = buffer_.size();
        buffer_.resize(at + want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd_, buffer_.data() + at + got, want - got, at_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw StoreError(StoreError::Kind::FileRead, readFailed(path_));
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
            at_ += n;
        }
        buffer_.resize(at + got);
        return got > 0;
    }

    std::string path_;
    int fd_ = -1;
    std::int64_t at_ = 0; // where the next read starts
    std::int64_t size_ = 0;
    std::string buffer_;
    std::size_t handed_ = 0;
    long long done_ = 0;
    long long lines_ = 0; // line ends handed out so far
};

// The fields of the file's records, each with the line it starts on.
class Parser {
public:
    using Row = std::function<bool(long long line, std::vector<std::string>& fields, std::size_t count)>;

    Parser(const Source& source, Row row) : source_(source), row_(std::move(row))
    {
        if (csv_init(&parser_, 0) != 0)
            throw StoreError(StoreError::Kind::Layout, "Недостаточно памяти для чтения CSV.");
        csv_set_delim(&parser_, static_cast<unsigned char>(source.Separator));
        // Blanks around a value are the value's own; the table trims them.
        csv_set_space_func(&parser_, [](unsigned char) { return 0; });
    }
    ~Parser() { csv_free(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Feeds the file line by line, so every record knows its first line.
    // Returns false when the row callback or the progress callback stopped.
    bool run(const Progress& progress)
    {
        Pieces pieces(source_.Path, source_.Bom);
        const long long total = source_.Size;
        long long line = 0;
        long long nextReport = ProgressBytes;
        for (std::string_view bytes = pieces.next(); !bytes.empty() && !stopped_; bytes = pieces.next()) {
            std::size_t pos = 0;
            while (pos < bytes.size() && !stopped_) {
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
                    throw lineTooLong(start_);
                const long long rowsBefore = rows_;
                feed(text.data(), text.size());
                recordBytes_ = rows_ == rowsBefore ? recordBytes_ + text.size() : 0;
                // An empty line outside a record makes no record.
                if (rows_ == rowsBefore && start_ == line && count_ == 0 && blank(text))
                    start_ = 0;
            }
            if (progress && pieces.done() >= nextReport) {
                nextReport = pieces.done() + ProgressBytes;
                if (!progress(pieces.done(), total))
                    return false;
            }
        }
        if (stopped_)
            return false;
        // A quote left open at the end of the file would make the rest of
        // the file one value: the file is refused instead, naming the line
        // where that record begins. (The parser is inside a quoted value
        // whose closing quote never came: "quoted", in state 2, a field begun.)
        if (parser_.quoted && parser_.pstate == 2)
            throw StoreError(StoreError::Kind::Layout,
                             "Строка " + std::to_string(start_ != 0 ? start_ : line) +
                                 ": кавычка, открытая в значении, не закрыта до конца файла!");
        csv_fini(&parser_, &Parser::onField, &Parser::onRow, this);
        // What was read must be what was examined: a file that changed
        // since could hold values the checks never saw.
        if (pieces.done() + (source_.Bom ? static_cast<long long>(Bom.size()) : 0) != source_.Size)
            throw StoreError(StoreError::Kind::FileRead,
                             "Файл «" + source_.Path + "» изменился во время чтения: откройте его снова.");
        return !stopped_;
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
        if (text.empty() || stopped_)
            return true;
        const char separator = source_.Separator;
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = text.find(separator, from);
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

    void feed(const char* data, std::size_t size)
    {
        if (csv_parse(&parser_, data, size, &Parser::onField, &Parser::onRow, this) != size && !stopped_)
            throw StoreError(StoreError::Kind::Layout,
                             std::string("Не удалось прочитать CSV: ") + csv_strerror(csv_error(&parser_)) + ".");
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
        if (p->stopped_)
            return;
        ++p->rows_;
        if (!p->row_(p->start_, p->fields_, p->count_))
            p->stopped_ = true;
        p->count_ = 0;
        p->start_ = 0;
    }

    const Source& source_;
    Row row_;
    csv_parser parser_{};
    std::vector<std::string> fields_;
    std::size_t count_ = 0;
    long long start_ = 0; // the line the record being read began on
    long long line_ = 0;  // the line being fed to the parser
    long long rows_ = 0;
    std::size_t recordBytes_ = 0; // of the record under way, fed so far
    bool stopped_ = false;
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
bool tableValue(const Source& source, const std::string& field, std::string& out, std::string* bad,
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

} // namespace

namespace {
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
} // namespace

bool examine(const std::string& path, Source& out, const Progress& progress)
{
    Source s;
    s.Path = path;
    std::tie(s.Size, s.ModifiedNs) = stamp(path);
    {
        Pieces whole(path, false);
        const std::string_view head = whole.next();
        s.Bom = head.substr(0, Bom.size()) == Bom;
    }
    // A file of plain ASCII reads the same either way; one that is not UTF-8
    // is Windows-1251. Pieces end at a line's end, so no character is split.
    bool ascii = true;
    bool utf8 = true;
    std::string first;
    {
        Pieces pieces(path, s.Bom);
        for (std::string_view piece = pieces.next(); !piece.empty() && (ascii || utf8); piece = pieces.next()) {
            if (first.empty())
                first.assign(piece);
            ascii = ascii && std::none_of(piece.begin(), piece.end(), [](char c) { return c & 0x80; });
            utf8 = utf8 && isUtf8(piece);
        }
    }
    s.Kind = s.Bom || (!ascii && utf8) ? Encoding::Utf8 : Encoding::Cp1251;
    s.Separator = detectSeparator(first);
    first = {};

    std::string value, bad;
    bool titles = true;
    Parser parser(s, [&](long long line, std::vector<std::string>& fields, std::size_t count) {
        if (titles) {
            titles = false;
            for (std::size_t i = 0; i < count; ++i) {
                Column c;
                c.Title = shown(s, std::string(Export::withoutCsvApostrophe(trimView(fields[i]))));
                s.Columns.push_back(std::move(c));
            }
            return true;
        }
        ++s.Records;
        // The preview shows the values as the file holds them, their line
        // breaks and tabs as the blanks the table takes.
        if (s.Preview.size() < PreviewRows) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < count; ++i) {
                row.push_back(shown(s, fields[i]));
                toTableForm(row.back());
            }
            s.Preview.push_back(std::move(row));
        }
        bool replacedHere = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (i >= s.Columns.size()) {
                if (s.ExtraLine == 0 && !trimView(fields[i]).empty())
                    s.ExtraLine = line;
                continue;
            }
            Column& c = s.Columns[i];
            bool replaced = false;
            if (!tableValue(s, fields[i], value, &bad, &replaced)) {
                if (c.BadCharLine == 0) {
                    c.BadCharLine = line;
                    c.BadChar = bad;
                }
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
            ++s.Replaced;
            if (s.ReplacedLines.size() < ReplacedShown)
                s.ReplacedLines.push_back(line);
        }
        return true;
    });
    if (!parser.run(progress))
        return false;
    out = std::move(s);
    return true;
}

Plan propose(const Source& source)
{
    Plan plan;
    int taken = 0;
    for (std::size_t i = 0; i < source.Columns.size(); ++i) {
        const Column& c = source.Columns[i];
        Choice choice;
        if (!utf8ToCp1251(c.Title, choice.Title) || choice.Title.empty() || choice.Title.find('\0') != std::string::npos)
            choice.Title = "\xCA\xEE\xEB\xEE\xED\xEA\xE0 " + std::to_string(i + 1); // "Колонка N"
        if (choice.Title.size() > static_cast<std::size_t>(qtb::TitleWidth))
            choice.Title.resize(qtb::TitleWidth);
        choice.Take = choice.Title != qtb::RecordNumberTitle;
        choice.Size = static_cast<int>(std::max<std::size_t>(c.Longest, 1));
        if (choice.Take && taken++ == 0)
            choice.Size = std::min(choice.Size, static_cast<int>(NewTable::MaxFirstSize));
        choice.Size = std::min(choice.Size, static_cast<int>(qtb::ScratchSize));
        plan.push_back(std::move(choice));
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
           source.Columns[bestColumn].Title + "»): " + reason;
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
    if (stamp(source.Path) != std::pair{source.Size, source.ModifiedNs})
        throw StoreError(StoreError::Kind::FileRead,
                         "Файл «" + source.Path + "» изменился после просмотра: откройте его снова.");
    // Field of each column of the file, or -1 for a column not taken.
    std::vector<int> fieldOf;
    int k = 0;
    for (const Choice& c : plan)
        fieldOf.push_back(c.Take ? k++ : -1);

    const bool written = writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        TableWriter writer(file, header(plan));
        QtbFile::Values values;
        std::string value;
        bool titles = true;
        Parser parser(source, [&](long long, std::vector<std::string>& fields, std::size_t count) {
            if (titles) {
                titles = false;
                return true;
            }
            for (auto& v : values)
                v.clear();
            for (std::size_t i = 0; i < count && i < fieldOf.size(); ++i) {
                if (fieldOf[i] < 0)
                    continue;
                // The checks have passed, so every value converts.
                tableValue(source, fields[i], value, nullptr);
                values[static_cast<std::size_t>(fieldOf[i])] = value;
            }
            writer.add(values);
            return true;
        });
        if (!parser.run(progress))
            return false;
        writer.finish();
        return true;
    }, Taking::NewName);
    if (written)
        records = source.Records;
    return written;
}

} // namespace morvane::CsvImport
