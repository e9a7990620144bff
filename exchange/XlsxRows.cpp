#include "XlsxRows.h"

#include <algorithm>
#include <cstring>

namespace morvane::Xlsx {

// The first place of `needle` in `text` at or after `from`, or npos: glibc's
// memmem skips through a sheet's hundreds of megabytes where a search
// stopping at every "<" would not.
std::size_t findIn(std::string_view text, std::string_view needle, std::size_t from)
{
    if (from > text.size())
        return std::string_view::npos;
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// The start tag of the first <sheetData> in the XML that is there; nullopt
// when it is not (or not yet, when more of the XML is to come). `scan`, where
// the search starts, is moved on past what is known to hold no such tag.
std::optional<RowsOpen> rowsOpen(std::string_view xml, std::size_t& scan)
{
    std::size_t at = scan;
    while ((at = xml.find("sheetData", at)) != std::string_view::npos) {
        std::size_t open = at;
        while (open > 0 && xml[open - 1] != '<' && xml[open - 1] != '/' && xml[open - 1] != ' ' && xml[open - 1] != '>')
            --open;
        if (open > 0 && xml[open - 1] == '<') {
            scan = at;
            const std::size_t close = xml.find('>', at);
            if (close == std::string_view::npos)
                return std::nullopt;
            return RowsOpen{std::string(xml.substr(open, at - open)), close};
        }
        at += 9;
    }
    scan = std::max(scan, xml.size() > 8 ? xml.size() - 8 : 0);
    return std::nullopt;
}

std::optional<RowsSpan> rowsSpan(std::string_view xml)
{
    std::size_t scan = 0;
    const std::optional<RowsOpen> open = rowsOpen(xml, scan);
    if (!open)
        return std::nullopt;
    if (xml[open->close - 1] == '/')
        return RowsSpan{{}, "<" + open->prefix + "row"};
    const std::size_t end = findIn(xml, "</" + open->prefix + "sheetData", open->close);
    if (end == std::string_view::npos)
        return std::nullopt;
    return RowsSpan{xml.substr(open->close + 1, end - open->close - 1), "<" + open->prefix + "row"};
}

// The first start of a row at or after `from`.
std::size_t nextRow(std::string_view text, const std::string& tag, std::size_t from)
{
    while ((from = text.find(tag, from)) != std::string_view::npos) {
        const std::size_t after = from + tag.size();
        if (after < text.size() && afterName(text[after]))
            return from;
        from = after;
    }
    return text.size();
}

} // namespace morvane::Xlsx
