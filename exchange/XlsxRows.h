#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the rows of a sheet's XML are, and their cut into stretches parsed
// apart (on the cores of the machine) as the XML is inflated.
namespace morvane::Xlsx {

// The first place of `needle` in `text` at or after `from`, or npos.
std::size_t findIn(std::string_view text, std::string_view needle, std::size_t from);

// The start tag of <sheetData> ("<sheetData>" or "<x:sheetData>"): the name's
// prefix, and where its ">" is.
struct RowsOpen {
    std::string prefix;
    std::size_t close = 0;
};

// The start tag of the first <sheetData> in the XML that is there; nullopt
// when it is not (or not yet, when more of the XML is to come). `scan`, where
// the search starts, is moved on past what is known to hold no such tag.
std::optional<RowsOpen> rowsOpen(std::string_view xml, std::size_t& scan);

// Where the rows of a sheet's XML are: the text inside <sheetData>, and the
// start tag of a row as the sheet writes it ("<row" or "<x:row").
struct RowsSpan {
    std::string_view inside;
    std::string rowTag;
};
std::optional<RowsSpan> rowsSpan(std::string_view xml);

// Whether a character may follow a tag's name.
inline bool afterName(char c) { return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r'; }

// The first start of a row at or after `from`.
std::size_t nextRow(std::string_view text, const std::string& tag, std::size_t from);

constexpr std::size_t PieceBytes = 2 << 20;

// The rows of a sheet cut into stretches of a few megabytes, each starting
// at a row's start tag (a "<" in a value is always written as "&lt;"), as
// the sheet's XML is inflated: a stretch is cut as soon as the bytes that
// tell where it ends are there, so it is the stretch a cut of the whole XML
// makes, as long as the end of <sheetData> lies past it; holdsEnd() tells
// whether a stretch so cut holds that end tag, and one that does (a sheet
// no known writer makes) has the whole cut again.
class RowCutter {
public:
    // The first `ready` bytes of the XML are there: the stretches they complete.
    void grown(std::string_view ready, std::vector<std::string_view>& cut)
    {
        if (!open_) {
            const std::optional<RowsOpen> open = rowsOpen(ready, scan_);
            if (!open)
                return;
            open_ = true;
            // An empty <sheetData/> is left to the cut of the whole.
            stopped_ = ready[open->close - 1] == '/';
            begin_ = open->close + 1;
            rowTag_ = "<" + open->prefix + "row";
            endTag_ = "</" + open->prefix + "sheetData";
        }
        if (stopped_)
            return;
        const std::string_view rows = ready.substr(begin_);
        if (next_ == std::string_view::npos) {
            next_ = soFar(rows, 0);
            if (next_ == std::string_view::npos)
                return;
            // No end of the rows before the first row.
            stopped_ = findIn(rows.substr(0, next_), endTag_, 0) != std::string_view::npos;
        }
        while (!stopped_ && next_ + PieceBytes < rows.size()) {
            const std::size_t to = soFar(rows, next_ + PieceBytes);
            if (to == std::string_view::npos)
                return;
            cut.push_back(rows.substr(next_, to - next_));
            next_ = to;
        }
    }

    // The whole XML is there: the stretches not yet cut, into `cut`. False
    // when the sheet has no rows' element; `again` is set when the stretches
    // must all be cut anew from the whole (given in `cut` then).
    bool finish(std::string_view xml, std::vector<std::string_view>& cut, bool& again)
    {
        again = again || !open_ || stopped_;
        std::string_view rows;
        std::size_t from = 0;
        if (again) {
            cut.clear();
            const std::optional<RowsSpan> span = rowsSpan(xml);
            if (!span)
                return false;
            rows = span->inside;
            rowTag_ = span->rowTag;
            from = nextRow(rows, rowTag_, 0);
        } else {
            // The end tag lies past the stretches cut (each was looked through for it).
            const std::size_t end = findIn(xml, endTag_, begin_ + (next_ == std::string_view::npos ? 0 : next_));
            if (end == std::string_view::npos)
                return false;
            rows = xml.substr(begin_, end - begin_);
            from = next_ == std::string_view::npos ? nextRow(rows, rowTag_, 0) : next_;
        }
        while (from < rows.size()) {
            const std::size_t to = nextRow(rows, rowTag_, std::min(rows.size(), from + PieceBytes));
            cut.push_back(rows.substr(from, to - from));
            from = to;
        }
        return true;
    }

    // Whether a stretch cut while the XML came holds the end of the rows.
    bool holdsEnd(std::string_view stretch) const { return findIn(stretch, endTag_, 0) != std::string_view::npos; }

private:
    // As nextRow(), or npos when the bytes there do not tell it yet.
    std::size_t soFar(std::string_view rows, std::size_t from) const
    {
        while ((from = rows.find(rowTag_, from)) != std::string_view::npos) {
            const std::size_t after = from + rowTag_.size();
            if (after >= rows.size())
                return std::string_view::npos;
            if (afterName(rows[after]))
                return from;
            from = after;
        }
        return std::string_view::npos;
    }

    bool open_ = false;
    bool stopped_ = false;
    std::size_t scan_ = 0;
    std::size_t begin_ = 0;                       // where the rows begin, past <sheetData>
    std::size_t next_ = std::string_view::npos;   // where the next stretch begins, from begin_
    std::string rowTag_, endTag_;
};

} // namespace morvane::Xlsx
