#include "XlsxReader.h"

#include "XlsxFormats.h"

#include "Parts.h"
#include "Number.h"
#include "StoreError.h"
#include "FileStream.h"
#include "Text.h"

#include <expat.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::Xlsx {

namespace {

// ---- the packed rows

void putCount(std::string& out, std::size_t n)
{
    while (n >= 0x80) {
        out.push_back(static_cast<char>(0x80 | (n & 0x7F)));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

std::size_t getCount(const std::string& in, std::size_t& at)
{
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(in[at++]);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n;
    }
}

} // namespace

void RowPiece::add(long long row, const std::vector<std::string>& cells, std::size_t count)
{
    putCount(bytes_, static_cast<std::size_t>(row));
    putCount(bytes_, count);
    for (std::size_t i = 0; i < count; ++i) {
        putCount(bytes_, cells[i].size());
        bytes_ += cells[i];
    }
    ++rows_;
}

void RowPiece::each(const std::function<void(long long, std::vector<std::string>&, std::size_t)>& visit) const
{
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (at < bytes_.size()) {
        const auto row = static_cast<long long>(getCount(bytes_, at));
        const std::size_t count = getCount(bytes_, at);
        if (cells.size() < count)
            cells.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t size = getCount(bytes_, at);
            cells[i].assign(bytes_, at, size);
            at += size;
        }
        visit(row, cells, count);
    }
}

namespace {

// ---- the archive

StoreError notWorkbook(const std::string& path, const std::string& why)
{
    return StoreError(StoreError::Kind::Layout, "Файл «" + path + "» — не книга XLSX: " + why + ".");
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DecompressorCloser {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

class Archive {
public:
    explicit Archive(const std::string& path) : path_(path)
    {
        // Opened by descriptor, so a file that is no regular file is refused before libzip reads it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw StoreError(StoreError::Kind::FileOpen,
                             "Не удалось открыть файл «" + path + "»: " + systemReason(errno) + ".");
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw StoreError(StoreError::Kind::FileOpen, "Не удалось открыть файл «" + path + "»: это не обычный файл.");
        }
        fileSize_ = static_cast<zip_uint64_t>(st.st_size);
        int error = 0;
        zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &error);
        if (!z) {
            ::close(fd);
            throw notWorkbook(path, "архив ZIP повреждён");
        }
        zip_.reset(z);
    }

    bool has(const std::string& name) const { return zip_name_locate(zip_.get(), name.c_str(), 0) >= 0; }

    // The whole of a member, inflated; its checksum checked.
    std::string read(const std::string& name) const
    {
        const zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
        if (index < 0)
            throw notWorkbook(path_, "в архиве нет «" + name + "»");
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD))
            throw unreadable(name);
        // Deflate makes at most 1032 bytes of 2 (Mark Adler's bound): a
        // member claiming more is damaged, and no memory is taken for it.
        // The deflated bytes lie in the file, so they are no more than it holds.
        if (!(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > fileSize_ ||
            st.size > (st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size / 2 * 1032 + 1032))
            throw unreadable(name);
        std::string out;
        out.resize(static_cast<std::size_t>(st.size));
        if (st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC)) {
            // libdeflate inflates a member held whole several times as fast
            // as a stream is inflated; libzip hands over its deflated bytes.
            std::string packed = readRaw(index, static_cast<std::size_t>(st.comp_size), ZIP_FL_COMPRESSED);
            const std::unique_ptr<libdeflate_decompressor, DecompressorCloser> d(libdeflate_alloc_decompressor());
            std::size_t got = 0;
            if (!d || libdeflate_deflate_decompress(d.get(), packed.data(), packed.size(), out.data(), out.size(),
                                                    &got) != LIBDEFLATE_SUCCESS ||
                got != out.size() || libdeflate_crc32(0, out.data(), out.size()) != st.crc)
                throw unreadable(name);
            return out;
        }
        return readRaw(index, out.size(), 0);
    }

private:
    StoreError unreadable(const std::string& name) const
    {
        return notWorkbook(path_, "часть «" + name + "» не читается");
    }

    std::string readRaw(zip_int64_t index, std::size_t size, zip_flags_t flags) const
    {
        const std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), flags));
        if (!f)
            throw unreadable(zip_get_name(zip_.get(), static_cast<zip_uint64_t>(index), 0));
        std::string out(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const zip_int64_t n = zip_fread(f.get(), out.data() + got, size - got);
            if (n <= 0)
                throw unreadable(zip_get_name(zip_.get(), static_cast<zip_uint64_t>(index), 0));
            got += static_cast<std::size_t>(n);
        }
        return out;
    }

    std::string path_;
    zip_uint64_t fileSize_ = 0;
    std::unique_ptr<zip_t, ZipCloser> zip_;
};

// ---- XML through expat

// A name without its namespace prefix ("x:row" is "row").
// One pass over the name's bytes: a sheet's names are a few bytes long, and
// this runs for every tag and attribute of millions of cells.
std::string_view localName(const XML_Char* name)
{
    const XML_Char* local = name;
    const XML_Char* at = name;
    for (; *at; ++at)
        if (*at == ':' && local == name)
            local = at + 1;
    return {local, static_cast<std::size_t>(at - local)};
}

// Whether a name is the short constant `word`, its bytes compared inline.
template <std::size_t N>
bool is(std::string_view name, const char (&word)[N])
{
    if (name.size() != N - 1)
        return false;
    for (std::size_t i = 0; i < N - 1; ++i)
        if (name[i] != word[i])
            return false;
    return true;
}

const XML_Char* attribute(const XML_Char** attrs, std::string_view name)
{
    for (std::size_t i = 0; attrs[i]; i += 2)
        if (localName(attrs[i]) == name)
            return attrs[i + 1];
    return nullptr;
}

// Parses a whole document, calling the handler's start(name, attrs),
// end(name) and text(bytes).
template <class Handler>
void parse(const std::string& path, const std::string& part, std::string_view xml, Handler& handler,
           std::string_view before = {}, std::string_view after = {})
{
    struct ParserFree {
        void operator()(XML_Parser p) const { XML_ParserFree(p); }
    };
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate("UTF-8"));
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(
        parser.get(),
        [](void* h, const XML_Char* name, const XML_Char** attrs) {
            static_cast<Handler*>(h)->start(localName(name), attrs);
        },
        [](void* h, const XML_Char* name) { static_cast<Handler*>(h)->end(localName(name)); });
    XML_SetCharacterDataHandler(parser.get(), [](void* h, const XML_Char* s, int len) {
        static_cast<Handler*>(h)->text(std::string_view(s, static_cast<std::size_t>(len)));
    });
    const auto feed = [&](std::string_view bytes, bool last) {
        // Fed in pieces an int can count.
        constexpr std::size_t Most = 1 << 30;
        do {
            const std::size_t n = std::min(bytes.size(), Most);
            if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(n), last && n == bytes.size()) != XML_STATUS_OK)
                throw notWorkbook(path, "часть «" + part + "» — не XML (" +
                                            XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
            bytes.remove_prefix(n);
        } while (!bytes.empty());
    };
    if (!before.empty())
        feed(before, false);
    feed(xml, after.empty());
    if (!after.empty())
        feed(after, true);
}

struct WorkbookHandler {
    struct Entry {
        std::string name, id;
    };
    std::vector<Entry> sheets;
    bool from1904 = false;
    void start(std::string_view name, const XML_Char** attrs)
    {
        if (name == "sheet") {
            const XML_Char* n = attribute(attrs, "name");
            const XML_Char* id = attribute(attrs, "id");
            sheets.push_back({n ? n : "", id ? id : ""});
        } else if (name == "workbookPr") {
            const XML_Char* d = attribute(attrs, "date1904");
            from1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
        }
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

struct RelationsHandler {
    std::map<std::string, std::string> targets; // by id
    std::string sharedStrings, styles;
    void start(std::string_view name, const XML_Char** attrs)
    {
        if (name != "Relationship")
            return;
        const XML_Char* id = attribute(attrs, "Id");
        const XML_Char* target = attribute(attrs, "Target");
        const XML_Char* type = attribute(attrs, "Type");
        if (!id || !target)
            return;
        targets[id] = target;
        const std::string_view t = type ? type : "";
        if (t.size() >= 14 && t.substr(t.size() - 14) == "/sharedStrings")
            sharedStrings = target;
        if (t.size() >= 7 && t.substr(t.size() - 7) == "/styles")
            styles = target;
    }
    void end(std::string_view) {}
    void text(std::string_view) {}
};

// A relationship's target as the member's name: relative to "xl/", or from
// the archive's root when it starts with "/".
std::string memberName(const std::string& target)
{
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string t = target;
    std::string base = "xl";
    while (t.rfind("../", 0) == 0) {
        t.erase(0, 3);
        base.clear();
    }
    return base.empty() ? t : base + "/" + t;
}

struct SharedStringsHandler {
    std::vector<std::string> strings;
    std::string current;
    int inText = 0;
    int phonetic = 0;
    void start(std::string_view name, const XML_Char**)
    {
        if (name == "si")
            current.clear();
        else if (name == "t")
            ++inText;
        else if (name == "rPh")
            ++phonetic;
    }
    void end(std::string_view name)
    {
        if (name == "si")
            strings.push_back(current);
        else if (name == "t")
            --inText;
        else if (name == "rPh")
            --phonetic;
    }
    void text(std::string_view s)
    {
        if (inText > 0 && phonetic == 0)
            current += s;
    }
};

struct StylesHandler {
    std::map<int, std::string> codes; // the workbook's own format codes
    std::vector<int> formatOfStyle;   // cellXfs: each style's format number
    bool inCellXfs = false;
    void start(std::string_view name, const XML_Char** attrs)
    {
        if (name == "numFmt") {
            const XML_Char* id = attribute(attrs, "numFmtId");
            const XML_Char* code = attribute(attrs, "formatCode");
            if (id && code)
                codes[std::atoi(id)] = code;
        } else if (name == "cellXfs") {
            inCellXfs = true;
        } else if (name == "xf" && inCellXfs) {
            const XML_Char* id = attribute(attrs, "numFmtId");
            formatOfStyle.push_back(id ? std::atoi(id) : 0);
        }
    }
    void end(std::string_view name)
    {
        if (name == "cellXfs")
            inCellXfs = false;
    }
    void text(std::string_view) {}
};

// What the cells of a sheet need to be shown.
struct Book {
    std::vector<std::string> strings;
    std::vector<NumberFormat> styles; // by style number
    bool from1904 = false;
};

// The column of a cell reference ("C7" is 2), or -1.
long long columnOf(const XML_Char* ref)
{
    long long col = 0;
    std::size_t i = 0;
    for (; ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        col = col * 26 + (ref[i] - 'A' + 1);
    return i == 0 || col > 16384 ? -1 : col - 1;
}

long long number(const XML_Char* text)
{
    long long n = 0;
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size() ? n : -1;
}

// The rows of a stretch of <sheetData>: each cell's text as it is shown.
struct SheetHandler {
    SheetHandler(const Book& b, RowPiece& p, std::string file) : book(b), piece(p), path(std::move(file)) {}

    const Book& book;
    RowPiece& piece;
    std::string path;
    std::vector<std::string> cells;
    std::size_t count = 0;
    long long row = 0;     // the row under way
    long long lastRow = 0; // the row before it, for a row without its number
    long long column = -1;
    // The cell's type: 's' shared string, 'i' inline string, 'f' a
    // formula's string, 'e' an error, 'b' boolean, 'd' date, 'n' number
    // (and any type not known, read as a number when it is one).
    char type = 'n';
    int style = 0;
    std::string value;
    bool inValue = false;
    int inText = 0;
    int phonetic = 0;
    bool inCell = false;
    bool unnumbered = false; // a row without its number, counted on from the row before

    void start(std::string_view name, const XML_Char** attrs)
    {
        if (is(name, "c")) {
            // The cell's attributes in one pass: its reference, type and style.
            const XML_Char* r = nullptr;
            const XML_Char* t = nullptr;
            const XML_Char* s = nullptr;
            for (std::size_t i = 0; attrs[i]; i += 2) {
                const std::string_view a = localName(attrs[i]);
                if (a.size() != 1)
                    continue;
                if (a[0] == 'r' && !r)
                    r = attrs[i + 1];
                else if (a[0] == 't' && !t)
                    t = attrs[i + 1];
                else if (a[0] == 's' && !s)
                    s = attrs[i + 1];
            }
            const long long at = r ? columnOf(r) : -1;
            column = at >= 0 ? at : column + 1;
            const std::string_view kind = t ? std::string_view(t) : std::string_view("n");
            type = is(kind, "s") ? 's' : is(kind, "inlineStr") ? 'i' : is(kind, "str") ? 'f' : is(kind, "e") ? 'e'
                 : is(kind, "b") ? 'b' : is(kind, "d") ? 'd' : 'n';
            style = s ? static_cast<int>(number(s)) : 0;
            value.clear();
            inCell = true;
        } else if (is(name, "v")) {
            inValue = inValue || inCell;
        } else if (is(name, "t")) {
            if (inCell)
                ++inText;
        } else if (is(name, "row")) {
            const XML_Char* r = attribute(attrs, "r");
            unnumbered = unnumbered || !r;
            row = r ? number(r) : lastRow + 1;
            if (row <= 0)
                row = lastRow + 1;
            count = 0;
            column = -1;
        } else if (is(name, "rPh")) {
            ++phonetic;
        }
    }

    void end(std::string_view name)
    {
        if (is(name, "c")) {
            inCell = false;
            if (column < 0)
                return;
            // The text goes straight into its cell, whose buffer serves row after row.
            const auto at = static_cast<std::size_t>(column);
            if (cells.size() <= at)
                cells.resize(at + 1);
            cellTextInto(cells[at]);
            if (cells[at].empty())
                return;
            for (std::size_t i = count; i < at; ++i)
                cells[i].clear();
            count = std::max(count, at + 1);
        } else if (is(name, "v")) {
            inValue = false;
        } else if (is(name, "t")) {
            --inText;
        } else if (is(name, "row")) {
            while (count > 0 && cells[count - 1].empty())
                --count;
            if (count > 0)
                piece.add(row, cells, count);
            lastRow = row;
        } else if (is(name, "rPh")) {
            --phonetic;
        }
    }

    void text(std::string_view s)
    {
        if ((inValue || inText > 0) && phonetic == 0)
            value += s;
    }

    void cellTextInto(std::string& out)
    {
        switch (type) {
        case 's': {
            const long long k = value.empty() ? -1 : number(value.c_str());
            if (k < 0 || static_cast<std::size_t>(k) >= book.strings.size())
                throw notWorkbook(path, "ячейка в строке " + std::to_string(row) + " ссылается на строку, которой нет");
            out.assign(book.strings[static_cast<std::size_t>(k)]);
            return;
        }
        case 'i':
        case 'f':
        case 'e':
            out.swap(value);
            return;
        case 'b':
            out.assign(value.empty() ? "" : value == "0" ? "ЛОЖЬ" : "ИСТИНА");
            return;
        case 'd':
            out = isoDate(value);
            return;
        default:
            break;
        }
        if (value.empty()) {
            out.clear();
            return;
        }
        double v = 0;
        const std::string_view s = trimView(value);
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size()) {
            out.swap(value);
            return;
        }
        const NumberFormat f = style >= 0 && static_cast<std::size_t>(style) < book.styles.size()
                                   ? book.styles[static_cast<std::size_t>(style)]
                                   : NumberFormat{};
        out = shown(v, f, book.from1904);
    }
};

// Where the rows of a sheet's XML are: the text inside <sheetData>, and the
// start tag of a row as the sheet writes it ("<row" or "<x:row").
struct RowsSpan {
    std::string_view inside;
    std::string rowTag;
};

std::optional<RowsSpan> rowsSpan(std::string_view xml)
{
    std::size_t at = 0;
    while ((at = xml.find("sheetData", at)) != std::string_view::npos) {
        std::size_t open = at;
        while (open > 0 && xml[open - 1] != '<' && xml[open - 1] != '/' && xml[open - 1] != ' ' && xml[open - 1] != '>')
            --open;
        if (open > 0 && xml[open - 1] == '<') {
            const std::string prefix(xml.substr(open, at - open));
            const std::size_t close = xml.find('>', at);
            if (close == std::string_view::npos)
                return std::nullopt;
            if (xml[close - 1] == '/')
                return RowsSpan{{}, "<" + prefix + "row"};
            const std::size_t end = xml.find("</" + prefix + "sheetData", close);
            if (end == std::string_view::npos)
                return std::nullopt;
            return RowsSpan{xml.substr(close + 1, end - close - 1), "<" + prefix + "row"};
        }
        at += 9;
    }
    return std::nullopt;
}

// The first start of a row at or after `from`.
std::size_t nextRow(std::string_view text, const std::string& tag, std::size_t from)
{
    while ((from = text.find(tag, from)) != std::string_view::npos) {
        const std::size_t after = from + tag.size();
        if (after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/' ||
                                    text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
            return from;
        from = after;
    }
    return text.size();
}

constexpr std::size_t PieceBytes = 4 << 20;

} // namespace

bool looksLikeZip(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char head[4] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

std::string shownNumber(double value, std::string_view formatCode, bool from1904)
{
    return shown(value, formatOf(formatCode), from1904);
}

bool read(const std::string& path, const std::string& name, Sheet& out, const Progress& progress)
{
    const Archive zip(path);
    if (!zip.has("xl/workbook.xml"))
        throw notWorkbook(path, "в архиве нет книги (xl/workbook.xml)");
    WorkbookHandler workbook;
    parse(path, "xl/workbook.xml", zip.read("xl/workbook.xml"), workbook);
    if (workbook.sheets.empty())
        throw notWorkbook(path, "в книге нет листов");
    const WorkbookHandler::Entry* sheet = &workbook.sheets.front();
    if (!name.empty()) {
        const auto it = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                     [&](const auto& s) { return s.name == name; });
        if (it == workbook.sheets.end()) {
            std::string names;
            for (const auto& s : workbook.sheets)
                names += (names.empty() ? "«" : ", «") + s.name + "»";
            throw StoreError(StoreError::Kind::Layout,
                             "В книге «" + path + "» нет листа «" + name + "»; листы в ней: " + names + ".");
        }
        sheet = &*it;
    }
    RelationsHandler relations;
    if (zip.has("xl/_rels/workbook.xml.rels"))
        parse(path, "xl/_rels/workbook.xml.rels", zip.read("xl/_rels/workbook.xml.rels"), relations);
    const auto target = relations.targets.find(sheet->id);
    if (target == relations.targets.end())
        throw notWorkbook(path, "лист «" + sheet->name + "» не найден в архиве");
    const std::string sheetPart = memberName(target->second);

    Book book;
    book.from1904 = workbook.from1904;
    const std::string stringsPart =
        relations.sharedStrings.empty() ? "xl/sharedStrings.xml" : memberName(relations.sharedStrings);
    if (zip.has(stringsPart)) {
        SharedStringsHandler strings;
        parse(path, stringsPart, zip.read(stringsPart), strings);
        book.strings = std::move(strings.strings);
    }
    const std::string stylesPart = relations.styles.empty() ? "xl/styles.xml" : memberName(relations.styles);
    if (zip.has(stylesPart)) {
        StylesHandler styles;
        parse(path, stylesPart, zip.read(stylesPart), styles);
        for (const int id : styles.formatOfStyle) {
            const auto own = styles.codes.find(id);
            book.styles.push_back(formatOf(own != styles.codes.end() ? std::string_view(own->second) : builtinFormat(id)));
        }
    }
    if (progress && !progress(1, 3))
        return false;

    const std::string xml = zip.read(sheetPart);
    if (progress && !progress(2, 3))
        return false;
    const std::optional<RowsSpan> span = rowsSpan(xml);
    if (!span)
        throw notWorkbook(path, "в листе «" + sheet->name + "» нет данных (sheetData)");
    // The rows are cut into stretches of a few megabytes, each starting at a
    // row's start tag (a "<" in a value is always written as "&lt;"), and
    // each stretch is parsed on a core of its own.
    std::vector<std::string_view> stretches;
    const std::string_view rows = span->inside;
    for (std::size_t from = nextRow(rows, span->rowTag, 0); from < rows.size();) {
        const std::size_t to = nextRow(rows, span->rowTag, std::min(rows.size(), from + PieceBytes));
        stretches.push_back(rows.substr(from, to - from));
        from = to;
    }
    Sheet s;
    s.Name = sheet->name;
    s.Pieces.resize(stretches.size());
    const auto parseStretch = [&](std::size_t k, long long lastRow) {
        s.Pieces[k] = RowPiece();
        SheetHandler handler{book, s.Pieces[k], path};
        handler.lastRow = lastRow;
        parse(path, sheetPart, stretches[k], handler, "<sheetData>", "</sheetData>");
        return std::pair{handler.unnumbered, handler.lastRow};
    };
    const std::size_t parts = std::min(stretches.size(), coreThreads());
    std::vector<char> unnumbered(stretches.size(), 0);
    runParts(parts, [&](std::size_t part) {
        for (std::size_t k = part; k < stretches.size(); k += parts)
            unnumbered[k] = parseStretch(k, 0).first;
    });
    // A row without its number follows the row before it, which may lie in
    // the stretch before: such a sheet (no writer known leaves the numbers
    // out past its first rows) is read again in one pass.
    if (std::find(unnumbered.begin() + (unnumbered.empty() ? 0 : 1), unnumbered.end(), 1) != unnumbered.end()) {
        long long last = 0;
        for (std::size_t k = 0; k < stretches.size(); ++k)
            last = parseStretch(k, last).second;
    }
    if (progress && !progress(3, 3))
        return false;
    out = std::move(s);
    return true;
}

} // namespace morvane::Xlsx
