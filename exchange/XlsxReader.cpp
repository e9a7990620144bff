#include "XlsxReader.h"

#include "XlsxArchive.h"
#include "XlsxFormats.h"
#include "XlsxRows.h"

#include "Parts.h"
#include "Number.h"
#include "StoreError.h"
#include "FileStream.h"
#include "Text.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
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


// How much of the inflated sheet's memory a worker has the system give at once.
constexpr std::size_t PopulateBytes = 4 << 20;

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
    // The shared strings are inflated and parsed on a worker while the
    // styles are read and the sheet inflates; the sheet's stretches are
    // parsed once the strings are there. Its refusals come first, as when
    // it was read first.
    std::mutex mutex;
    std::condition_variable more; // the strings are there, a stretch more is cut, or no more will be
    const std::string stringsPart =
        relations.sharedStrings.empty() ? "xl/sharedStrings.xml" : memberName(relations.sharedStrings);
    std::optional<Archive::Member> stringsMember;
    if (zip.has(stringsPart))
        stringsMember = zip.fetch(stringsPart);
    bool stringsDone = !stringsMember;
    std::exception_ptr stringsError;
    const auto readStrings = [&](std::size_t) {
        std::vector<std::string> got;
        std::exception_ptr error;
        try {
            SharedStringsHandler strings;
            parse(path, stringsPart, zip.inflated(*stringsMember), strings);
            got = std::move(strings.strings);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            book.strings = std::move(got);
            stringsError = error;
            stringsDone = true;
        }
        more.notify_all();
    };
    WorkerBatch stringsBatch(stringsMember ? 1 : 0, readStrings);
    // The strings' refusal before any other, once they are read.
    const auto stringsFirst = [&] {
        stringsBatch.finish();
        if (stringsError)
            std::rethrow_exception(stringsError);
    };
    Archive::Member sheetMember;
    try {
        const std::string stylesPart = relations.styles.empty() ? "xl/styles.xml" : memberName(relations.styles);
        if (zip.has(stylesPart)) {
            StylesHandler styles;
            parse(path, stylesPart, zip.read(stylesPart), styles);
            for (const int id : styles.formatOfStyle) {
                const auto own = styles.codes.find(id);
                book.styles.push_back(formatOf(own != styles.codes.end() ? std::string_view(own->second) : builtinFormat(id)));
            }
        }
        sheetMember = zip.fetch(sheetPart);
    } catch (...) {
        stringsFirst();
        throw;
    }
    if (progress && !progress(1, 3))
        return false;

    // The sheet is inflated here while the workers parse its stretches as
    // they are cut; the stretches are kept in a deque, so a worker's hold on
    // one stays good while more are added.
    struct Stretch {
        std::string_view text;
        bool streamed = false; // cut while the XML came, so looked through for the rows' end
        bool holdsEnd = false;
        bool unnumbered = false;
        RowPiece piece;
        std::exception_ptr error;
    };
    Bytes xml;
    RowCutter cutter;
    std::deque<Stretch> stretches;
    std::size_t taken = 0;        // the stretches handed to a worker
    bool closed = false;          // no more are cut
    const auto parseStretch = [&](Stretch& st, long long lastRow) {
        st.piece = RowPiece();
        SheetHandler handler{book, st.piece, path};
        handler.lastRow = lastRow;
        parse(path, sheetPart, st.text, handler, "<sheetData>", "</sheetData>");
        return std::pair{handler.unnumbered, handler.lastRow};
    };
    const auto work = [&](std::size_t) {
        std::unique_lock lock(mutex);
        for (;;) {
            more.wait(lock, [&] { return (stringsDone && taken < stretches.size()) || closed; });
            // The strings refused, the sheet is not parsed.
            if (stringsError)
                taken = stretches.size();
            if (taken == stretches.size())
                return;
            Stretch& st = stretches[taken++];
            lock.unlock();
            // A stretch holding the end of <sheetData> never parses (what
            // follows that end tag is no part of the stretch's element), so it is
            // looked for only in a stretch that failed.
            try {
                st.unnumbered = parseStretch(st, 0).first;
            } catch (...) {
                st.holdsEnd = st.streamed && cutter.holdsEnd(st.text);
                if (!st.holdsEnd)
                    st.error = std::current_exception();
            }
            lock.lock();
        }
    };
    {
        // Writing fresh memory, the inflate would take a fault for each page
        // (more than half its time); a few workers have the pages given
        // ahead of it, a stretch at a time in order (queued before the
        // parse, so that workers take them first).
        xml = Bytes(sheetMember.size);
        std::atomic<std::size_t> nextPages = 0;
        const auto populate = [&](std::size_t) {
            for (;;) {
                const std::size_t from = nextPages.fetch_add(PopulateBytes);
                if (from >= xml.size())
                    return;
                xml.populate(from, PopulateBytes);
            }
        };
        WorkerBatch populating(sheetMember.deflated ? std::min<std::size_t>(coreThreads() - 1, 3) : 0, populate);
        WorkerBatch workers(std::max<std::size_t>(coreThreads(), 2) - 1, work);
        // However the inflate ends, the workers are told that no more stretches
        // come (and, when it failed, that those left are not wanted) before
        // they are waited for.
        struct Closer {
            std::mutex& mutex;
            std::condition_variable& more;
            bool& closed;
            std::size_t& taken;
            const std::deque<Stretch>& stretches;
            bool inflated = false;
            ~Closer()
            {
                {
                    const std::lock_guard lock(mutex);
                    closed = true;
                    if (!inflated)
                        taken = stretches.size();
                }
                more.notify_all();
            }
        } closer{mutex, more, closed, taken, stretches};
        try {
            zip.inflate(sheetMember, xml, [&](std::size_t ready) {
                std::vector<std::string_view> cut;
                cutter.grown(std::string_view(xml.data(), ready), cut);
                if (cut.empty())
                    return;
                {
                    const std::lock_guard lock(mutex);
                    for (const std::string_view c : cut) {
                        Stretch& st = stretches.emplace_back();
                        st.text = c;
                        st.streamed = true;
                    }
                }
                more.notify_all();
            });
        } catch (...) {
            stringsFirst();
            throw;
        }
        // The strings are read before the workers are waited for, since
        // they wait for them.
        stringsFirst();
        closer.inflated = true;
    }
    if (progress && !progress(2, 3))
        return false;
    // The rest of the rows, cut now that their end is known, parsed on all cores.
    bool again = std::any_of(stretches.begin(), stretches.end(), [](const Stretch& st) { return st.holdsEnd; });
    std::vector<std::string_view> rest;
    if (!cutter.finish(xml.view(), rest, again))
        throw notWorkbook(path, "в листе «" + sheet->name + "» нет данных (sheetData)");
    if (again) {
        stretches.clear();
        taken = 0;
    }
    for (const std::string_view r : rest)
        stretches.emplace_back().text = r;
    runParts(std::min(stretches.size() - taken, coreThreads()), work);
    for (const Stretch& st : stretches)
        if (st.error)
            std::rethrow_exception(st.error);
    // A row without its number follows the row before it, which may lie in
    // the stretch before: such a sheet (no writer known leaves the numbers
    // out past its first rows) is read again in one pass.
    if (std::any_of(stretches.begin() + (stretches.empty() ? 0 : 1), stretches.end(),
                    [](const Stretch& st) { return st.unnumbered; })) {
        long long last = 0;
        for (Stretch& st : stretches)
            last = parseStretch(st, last).second;
    }
    Sheet s;
    s.Name = sheet->name;
    s.Pieces.reserve(stretches.size());
    for (Stretch& st : stretches)
        s.Pieces.push_back(std::move(st.piece));
    if (progress && !progress(3, 3))
        return false;
    out = std::move(s);
    return true;
}

} // namespace morvane::Xlsx
