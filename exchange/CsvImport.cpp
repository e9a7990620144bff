#include "CsvImport.h"

#include "CsvReading.h"
#include "CsvTally.h"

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
        PieceCutter(file, start, SeparatorSampleBytes).read(0, first);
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

std::string existingTableRefusal(std::string_view name)
{
    return "Файл " + std::string(name) + " уже есть в папке: задайте другое имя!";
}

std::string unencodableTitleRefusal(std::size_t column, std::string_view character)
{
    return "Заголовок колонки " + std::to_string(column) + " содержит знак «" + std::string(character) +
           "», которого не может быть в таблице!";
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
    const std::vector<int> fieldOf = fieldsOf(plan);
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
                    recordValues(source, fieldOf, fields, count, values, slot.value);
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
