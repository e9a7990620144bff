#include "Export.h"

#include "DatabaseExport.h"
#include "LibraryErrors.h"
#include "Parts.h"
#include "Number.h"
#include "WholeFile.h"
#include "StoreError.h"
#include "Text.h"
#include "TextCodec.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <locale.h>
#include <memory>
#include <thread>
#include <vector>

namespace morvane {
void writeNumbersShortest();
}

namespace morvane::Export {

namespace {

constexpr long long ProgressStep = 4096;
constexpr std::size_t FlushSize = 1 << 20;
// A CSV export of this many listed rows or more is formatted in parallel,
// in pieces of PieceRows rows.
constexpr long long ParallelRows = 1 << 16;
constexpr long long PieceRows = 1 << 12;

bool needsQuotes(std::string_view value, char separator)
{
    for (const char ch : value)
        if (ch == separator || ch == '"' || ch == '\n' || ch == '\r')
            return true;
    return false;
}

void appendQuoted(std::string_view value, std::string& out)
{
    out.push_back('"');
    for (const char ch : value) {
        if (ch == '"')
            out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

// errno is read right after the failed call, before anything else can change it.
std::string xlsxFailure(const std::string& target, lxw_error error, int systemError)
{
    return "Не удалось записать файл «" + target + "»: " + xlsxReason(error, systemError) + ".";
}

// How a CSV file writes the bytes of a cell: their forms in the file's
// encoding outside quotes and inside them (a quote doubled), and which bytes
// make a cell quoted (those whose form holds the separator, a quote or a line
// break). The same rules as appendCsvField on the converted cell, a byte at a time.
struct CsvForms {
    ByteForms plain;
    ByteForms quoted;
    std::array<bool, 256> quotes{};

    CsvForms(const ByteForms& encoding, char separator) : plain(encoding), quoted(encoding)
    {
        for (std::size_t b = 0; b < 256; ++b) {
            const std::string_view form(plain[b].Bytes.data(), plain[b].Size);
            quotes[b] = needsQuotes(form, separator);
            std::string inQuotes;
            appendQuoted(form, inQuotes);
            std::copy(inQuotes.begin() + 1, inQuotes.end() - 1, quoted[b].Bytes.begin());
            quoted[b].Size = static_cast<std::uint8_t>(inQuotes.size() - 2);
        }
    }

    void append(std::string_view cell, TextBuffer& out) const
    {
        // Most cells start with a byte that no formula starts with.
        const bool apostrophe = !cell.empty() && formulaStart[static_cast<unsigned char>(cell[0])] &&
                                csvNeedsApostrophe(cell);
        if (std::none_of(cell.begin(), cell.end(), [&](char ch) { return quotes[static_cast<unsigned char>(ch)]; })) {
            if (apostrophe)
                out.append('\'');
            out.appendForms(cell, plain);
            return;
        }
        out.append('"');
        if (apostrophe)
            out.append('\'');
        out.appendForms(cell, quoted);
        out.append('"');
    }

    static constexpr std::array<bool, 256> formulaStart = [] {
        std::array<bool, 256> starts{};
        for (const char ch : {'=', '+', '-', '@', '\t', '\r', '\''})
            starts[static_cast<unsigned char>(ch)] = true;
        return starts;
    }();
};

ByteForms eachByteAsItIs()
{
    ByteForms forms;
    for (std::size_t b = 0; b < 256; ++b)
        forms[b] = {{static_cast<char>(b)}, 1};
    return forms;
}

bool writeCsv(const GridData& grid, const std::function<void(std::string_view)>& write, const Options& options,
              const Progress& progress)
{
    const bool utf8 = options.Kind == Format::CsvUtf8;
    const char sep = options.ListSeparator;
    const CsvForms forms(utf8 ? utf8Forms() : eachByteAsItIs(), sep);
    const int columns = grid.columnCount();
    const long long rows = listedRows(grid);
    TextBuffer out;
    // The byte order mark tells spreadsheet programs the file is UTF-8.
    if (utf8)
        out.append("\xEF\xBB\xBF");
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            out.append(sep);
        forms.append(grid.header(c), out);
    }
    out.append("\r\n");
    const auto appendRow = [&](const std::vector<std::string_view>& cells, TextBuffer& to) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                to.append(sep);
            forms.append(cells[static_cast<std::size_t>(c)], to);
        }
        to.append("\r\n");
    };
    if (rows >= ParallelRows && grid.listed() && grid.listed()->isHeld()) {
        // The rows are read and formatted in pieces in parallel, each piece
        // into a buffer of its own, and written in order, a window of
        // pieces at a time; the progress is told after each piece. The sort
        // and the filter are done first, so the pieces only read them.
        grid.applyRowView();
        write(out.text());
        const auto pieces = static_cast<std::size_t>((rows + PieceRows - 1) / PieceRows);
        const std::size_t threads = coreThreads();
        const std::size_t window = 2 * threads;
        std::vector<TextBuffer> texts(window);
        bool cancelled = false;
        runInOrder(
            pieces, threads, window,
            [&](std::size_t k, std::size_t slot) {
                TextBuffer& text = texts[slot];
                text.clear();
                const long long first = static_cast<long long>(k) * PieceRows + 1;
                grid.scanRows(static_cast<int>(first), static_cast<int>(std::min(rows, first + PieceRows - 1)),
                              [&](int, const std::vector<std::string_view>& cells) {
                                  appendRow(cells, text);
                                  return true;
                              });
            },
            [&](std::size_t k, std::size_t slot) {
                write(texts[slot].text());
                const long long done = std::min(rows, static_cast<long long>(k + 1) * PieceRows);
                cancelled = progress && !progress(done, rows);
                return !cancelled;
            });
        return !cancelled;
    }
    const bool whole = grid.scanRows(1, static_cast<int>(rows), [&](int r, const std::vector<std::string_view>& cells) {
        appendRow(cells, out);
        if (out.size() >= FlushSize) {
            write(out.text());
            out.clear();
        }
        return !(progress && r % ProgressStep == 0 && !progress(r, rows));
    });
    if (!whole)
        return false;
    write(out.text());
    return true;
}

// libxlsxwriter writes the numbers of a sheet (values, widths, margins) with
// printf, which follows the C library's locale: under a locale with a decimal
// comma, which a program showing forms takes from the user, the sheet would
// hold "125,5" where spreadsheets read only "125.5". The sheet is written
// under the C locale, in this thread alone.
class CLocaleInThisThread {
public:
    CLocaleInThisThread() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)))
    {
        if (c_)
            previous_ = uselocale(c_);
    }
    ~CLocaleInThisThread()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CLocaleInThisThread(const CLocaleInThisThread&) = delete;
    CLocaleInThisThread& operator=(const CLocaleInThisThread&) = delete;

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};

bool writeXlsx(const GridData& grid, FileStream& file, const std::string& target, const Progress& progress)
{
    // Numbers go into the sheet in their shortest form (exchange/ShortestNumbers.cpp).
    writeNumbersShortest();
    const CLocaleInThisThread numbers;
    // The library prints its errors, naming its own files; the user gets ours.
    const XlsxMessagesHeld quiet;
    lxw_workbook_options wbOptions{};
    // Rows go straight to the file as they are written, so memory does not grow with the table.
    wbOptions.constant_memory = LXW_TRUE;
    wbOptions.use_zip64 = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(file.path().c_str(), &wbOptions));
    if (!wb) {
        const int error = errno;
        throw StoreError(StoreError::Kind::FileCreate, "Не удалось создать файл «" + target + "»: " +
                                                           xlsxReason(LXW_ERROR_CREATING_XLSX_FILE, error) + ".");
    }
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82\x31"); // "Лист1"
    lxw_format* bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    // One number format per count of decimals, so "125,50" shows as 125,50,
    // and grouped in thousands for a value written so ("1 250,00").
    std::array<lxw_format*, 32> numberFormats{};
    auto numberFormat = [&](int decimals, bool grouped) {
        lxw_format*& f = numberFormats[static_cast<std::size_t>(decimals + (grouped ? 16 : 0))];
        if (!f) {
            f = workbook_add_format(wb.get());
            std::string pattern = grouped ? "#,##0" : "0";
            if (decimals > 0)
                pattern += "." + std::string(static_cast<std::size_t>(decimals), '0');
            format_set_num_format(f, pattern.c_str());
        }
        return f;
    };

    const int columns = grid.columnCount();
    const long long rows = listedRows(grid);
    std::string text;
    // In constant memory the library writes each finished row into a
    // temporary file of its own and never looks whether that write went
    // through: a full disk there gave a sheet without its last rows and no
    // error. Such a failed write leaves errno saying so, and nothing else the
    // library does sets it to that.
    errno = 0;
    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR || writeFailed(errno))
            throw StoreError(StoreError::Kind::FileWrite, xlsxFailure(target, e, errno));
    };
    for (int c = 0; c < columns; ++c) {
        check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                   std::max(grid.columnChars(c), 8.43), nullptr));
        text.clear();
        appendUtf8(grid.header(c), text);
        check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text.c_str(), bold));
    }
    const bool whole = grid.scanRows(1, static_cast<int>(rows), [&](int r, const std::vector<std::string_view>& cells) {
        const auto row = static_cast<lxw_row_t>(r);
        for (int c = 0; c < columns; ++c) {
            const std::string_view value = cells[static_cast<std::size_t>(c)];
            if (value.empty())
                continue;
            const auto col = static_cast<lxw_col_t>(c);
            const Cell cell = xlsxCell(value);
            if (cell.IsNumber) {
                check(worksheet_write_number(sheet, row, col, cell.Value, numberFormat(cell.Decimals, cell.Grouped)));
            } else {
                text.clear();
                appendUtf8(value, text);
                check(worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
            }
        }
        return !(progress && r % ProgressStep == 0 && !progress(r, rows));
    });
    if (!whole)
        return false;
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR || writeFailed(errno))
        throw StoreError(StoreError::Kind::FileWrite, xlsxFailure(target, closed, errno));
    return true;
}

} // namespace

std::optional<Format> formatForName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (extension == "csv")
        return Format::CsvUtf8;
    if (extension == "xlsx")
        return Format::Xlsx;
    if (extension == "sqlite" || extension == "sqlite3" || extension == "db")
        return Format::Sqlite;
    if (extension == "sql")
        return Format::Pgsql;
    return std::nullopt;
}

const char* extensionOf(Format format)
{
    switch (format) {
    case Format::Xlsx:
        return "xlsx";
    case Format::Sqlite:
        return "sqlite";
    case Format::Pgsql:
        return "sql";
    default:
        return "csv";
    }
}

char listSeparatorFor(char decimalSeparator)
{
    return decimalSeparator == ',' ? ';' : ',';
}

std::string tsv(const GridData& grid, int first, int last)
{
    std::string out;
    auto line = [&](auto cellAt) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            if (c > 0)
                out.push_back('\t');
            const std::string_view value = cellAt(c);
            if (needsQuotes(value, '\t'))
                appendQuoted(value, out);
            else
                out.append(value);
        }
        out.push_back('\n');
    };
    line([&](int c) { return std::string_view(grid.header(c)); });
    for (int r = first; r <= last; ++r)
        line([&](int c) { return grid.cell(r, c); });
    return out;
}

void appendCsvField(std::string_view value, char separator, std::string& out)
{
    const std::string cell = (csvNeedsApostrophe(value) ? "'" : "") + std::string(value);
    if (needsQuotes(cell, separator))
        appendQuoted(cell, out);
    else
        out.append(cell);
}

Cell xlsxCell(std::string_view text)
{
    // A number by the one number rule, unless a number cell would show it
    // otherwise than written: a leading zero, a minus before zero or blanks
    // around it would be lost, and a double keeps no more than 15 digits.
    Cell cell;
    const std::optional<Number> n = readNumber(text);
    if (!n || n->LeadingZero || n->Digits > 15 || (n->Negative && n->Value == 0) ||
        trimView(text).size() != text.size())
        return cell;
    cell.IsNumber = true;
    cell.Value = n->Value;
    cell.Decimals = n->Scale;
    cell.Grouped = n->Grouped;
    return cell;
}

bool csvNeedsApostrophe(std::string_view cell)
{
    const std::size_t first = cell.find_first_not_of('\'');
    if (first == std::string_view::npos)
        return false;
    switch (cell[first]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        // An apostrophe before them is doubled, so the import takes the value back whole.
        return first > 0 || !isNumber(cell);
    default:
        return false;
    }
}

std::string_view withoutCsvApostrophe(std::string_view cell)
{
    if (!cell.empty() && cell[0] == '\'' && csvNeedsApostrophe(cell.substr(1)))
        cell.remove_prefix(1);
    return cell;
}

std::string refusal(const GridData& grid, const Options& options)
{
    if (options.Kind == Format::Xlsx && listedRows(grid) + 1 > XlsxMaxRows)
        return "В таблице " + std::to_string(listedRows(grid)) +
               " строк, а лист XLSX вмещает не больше 1048575 строк под заголовками: выберите CSV или сузьте поиск!";
    return {};
}

bool write(const GridData& grid, const std::string& target, const Options& options, const Progress& progress)
{
    if (const std::string refused = refusal(grid, options); !refused.empty())
        throw StoreError(StoreError::Kind::Limit, refused);
    const auto existing = options.ReplaceTable ? DatabaseExport::Existing::Replace : DatabaseExport::Existing::Refuse;
    if (options.Kind == Format::Sqlite)
        return DatabaseExport::writeSqlite(DatabaseExport::gridRows(grid), options.TableName, target, progress,
                                           existing);
    if (options.Kind == Format::Pgsql)
        return DatabaseExport::writePgsqlFile(DatabaseExport::gridRows(grid), options.TableName, target, progress,
                                              existing);
    // Written beside the target and renamed into place: a cancel or an error leaves no half file.
    return writeWholeFileUnlessCancelled(target, [&](FileStream& file) {
        // The library writes its file by name: a pipe gets it from a scratch file.
        return options.Kind == Format::Xlsx
                   ? writeThroughNamedFile(file, [&](FileStream& named) { return writeXlsx(grid, named, target, progress); })
                   : writeCsv(grid, [&file](std::string_view piece) { file.write(piece); }, options, progress);
    });
}

bool writeCsvTo(const GridData& grid, const Options& options, const std::function<void(std::string_view)>& out,
                const Progress& progress)
{
    return writeCsv(grid, out, options, progress);
}

} // namespace morvane::Export
