#pragma once

// The CSV file as the import reads it: by offset from several threads, in
// pieces that end at a line's end, its records parsed by libcsv with the
// line each begins on. Only the import's own files include this.

#include "StoreError.h"

#include <csv.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::CsvImport {

inline constexpr long long ProgressBytes = 1 << 20;

// No line of a file that can become a table is longer, by far: a record holds
// at most 1024 bytes of values, 3 bytes in UTF-8 each at most; what is left
// is room for columns not taken, blanks and quotes. A longer line is refused
// at once, so memory stays bounded whatever the file holds.
inline constexpr std::size_t MaxLineBytes = 4 << 20;
inline constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string readFailed(const std::string& path);
[[noreturn]] void notRegular(const std::string& path);
StoreError lineTooLong(long long line);

// The file being imported, read by offset, from several threads at once.
// Only a regular file is read: a named pipe or a device could hand out
// bytes without end or none ever.
class CsvFile {
public:
    explicit CsvFile(const std::string& path);
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    long long size() const { return size_; }

    // Appends the bytes from `at` on to `out`, up to `count` of them (fewer at
    // the file's end); returns how many.
    std::size_t read(long long at, std::size_t count, std::string& out) const;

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

    void read(std::size_t k, Piece& piece) const;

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
    void feed(std::string_view bytes, long long firstLine, const Row& row);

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
    bool plainLine(std::string_view text, long long line);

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
char detectSeparator(const std::string& bytes);

} // namespace morvane::CsvImport
