/*
 * Reads a CSV file by offset, cuts it into pieces at line ends and turns their lines into records.
 * PieceCutter::read fills a Piece through CsvFile::read. Parser::feed takes bytes line by line and
 * either splits a line itself or gives it to libcsv; both ways end in onRow, which calls the
 * caller's row function. A Parser keeps an unfinished record between calls, so its bytes must come
 * in file order, while reading a piece changes only the Piece passed in.
 */
#include "CsvReading.h"

#include "FileStream.h"

#include <array>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::CsvImport {

namespace {

constexpr int SampleRecords = 50;
// On equal scores the earlier character wins, so the order here is an order of preference.
constexpr char Candidates[] = {';', ',', '\t', '|'};

} // namespace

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

CsvFile::CsvFile(const std::string& path) : path_(path)
{
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait here and never reach
    // the check below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw StoreError(StoreError::Kind::FileOpen,
                         "Не удалось открыть файл «" + path + "»: " + systemReason(errno) + ".");
    struct stat st {};
    // The open descriptor is checked, not the path, so the file tested is the file read. It is
    // closed by hand because a constructor that throws runs no destructor.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        notRegular(path);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
}

CsvFile::~CsvFile()
{
    ::close(fd_);
}

// pread takes its own offset and leaves the descriptor's alone, which is what lets threads share
// one CsvFile.
std::size_t CsvFile::read(long long at, std::size_t count, std::string& out) const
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

// With start 0 and a share of 10, piece 1 reads bytes 9 to 19; a line end at byte 14 lies at index
// 5, so Begin is 6 and From is 9 + 6 = 15.
void PieceCutter::read(std::size_t k, Piece& piece) const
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
        // A line end in the share's last byte starts the next piece, which finds it at its own
        // index 0.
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
            // Stops at the end of the file or once the line is over the limit, so at most one
            // ExtendStep is read beyond it.
            if (got == 0 || b.size() - lineStart > MaxLineBytes)
                break;
        }
    }
    // Taken before a long line is cut from the buffer, so To still covers that line.
    piece.To = piece.From + static_cast<long long>(b.size() - piece.Begin);
    piece.Lines = static_cast<long long>(std::count(b.begin() + static_cast<std::ptrdiff_t>(piece.Begin), b.end(), '\n'));
    // Only the last line can run past the share, and so be too long.
    const bool ended = b.size() > piece.Begin && b.back() == '\n';
    const std::size_t lastEnd = b.size() - (ended ? 1 : 0);
    if (lastEnd - lineStart > MaxLineBytes) {
        // If the third line is too long, Lines is 3 when it has its line end, giving 3 - 1 + 1,
        // and 2 when it has none, giving 2 - 0 + 1.
        piece.LongLine = piece.Lines - (ended ? 1 : 0) + 1;
        b.resize(lineStart);
    }
}

void Parser::feed(std::string_view bytes, long long firstLine, const Row& row)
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

bool Parser::plainLine(std::string_view text, long long line)
{
    if (start_ != 0 || count_ != 0 || text.find('"') != std::string_view::npos)
        return false;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    // libcsv ends a record at a lone carriage return, so such a line may hold several.
    if (text.find('\r') != std::string_view::npos)
        return false;
    // An empty line makes no record.
    if (text.empty())
        return true;
    // A separator at the end leaves an empty last field: "a;b;" gives three fields, the last from
    // substr at the text's length.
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

char detectSeparator(const std::string& bytes)
{
    std::vector<std::array<int, std::size(Candidates)>> counts;
    std::array<int, std::size(Candidates)> current{};
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size() && counts.size() < SampleRecords; ++i) {
        const char ch = bytes[i];
        // A doubled quote inside a quoted value flips the flag twice and so changes nothing.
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
    // Also keeps counts from being empty, which front() below needs. After a final line break it
    // adds a row of zeros, which agrees with no candidate scored.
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
        // Agreement counts first, then the number in the first record: 10 records agreeing on 1
        // beat 9 agreeing on 3.
        const std::tuple<int, int> score{agreeing, first};
        if (score > bestScore) {
            bestScore = score;
            best = Candidates[k];
        }
    }
    return best;
}

} // namespace morvane::CsvImport
