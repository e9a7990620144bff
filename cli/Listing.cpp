/*
 * Writes table records as tab-separated, CSV or JSON text. The constructor chooses the format,
 * builds the tables of byte forms and writes the heading, so it must come before any record;
 * finish() comes last and closes the JSON. Records go through row(), or through storedRow(), which
 * decodes stored bytes in place and turns to cell() or row() for what it cannot leave as it is.
 * The const writers only read the format, tables and keys, while the count of rows, kept apart
 * from them, decides the first comma and the closing text.
 */
#include "Listing.h"

#include "QtbFile.h"
#include "QtbFormat.h"
#include "ValueTransposition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace morvane::cli {

// Titles are taken in order, and a made-up key counts as taken too: "A", "A", "A (2)" become "A",
// "A (2)", "A (2) (2)".
std::vector<std::string> jsonKeys(const std::vector<std::string>& titles)
{
    const std::string number(qtb::RecordNumberTitle);
    // The number's key is reserved before any title is seen, so a field of that title gets the
    // suffix and the number keeps its plain key.
    std::set<std::string> taken{number};
    std::vector<std::string> keys;
    for (const std::string& title : titles) {
        std::string key = title;
        for (int n = 2; taken.count(key) != 0; ++n)
            key = title + " (" + std::to_string(n) + ")";
        taken.insert(key);
        keys.push_back(key);
    }
    // The result is one longer than the titles; row() and storedRow() rely on the number's key
    // being the last.
    keys.push_back(number);
    return keys;
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        // Where char is signed, bytes of Cyrillic letters are negative and would pass for control
        // characters in the comparison below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += std::string("\\u00") + hex[u >> 4] + hex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

Listing::Listing(Out& out, const std::string& format, const std::vector<std::string>& titles) : out_(out)
{
    if (format == "tsv")
        format_ = Format::Tsv;
    else if (format == "csv")
        format_ = Format::Csv;
    else if (format == "json")
        format_ = Format::Json;
    else
        usage("Неизвестный формат «" + format + "»: допустимы tsv, csv и json.");
    // Each byte stands for itself here, since the number's bytes are not converted to UTF-8;
    // formsFor still adds the format's escapes.
    ByteForms asIs;
    for (int c = 0; c < 256; ++c)
        asIs[static_cast<std::size_t>(c)] = {{static_cast<char>(c)}, 1};
    text_ = formsFor(format_, utf8Forms());
    number_ = formsFor(format_, asIs);

    TextBuffer& b = out_.buffer();
    if (format_ == Format::Json) {
        const std::vector<std::string> keys = jsonKeys(titles);
        b.append("{\"fields\": [");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i)
                b.append(", ");
            // Each key is written twice: here as an element of the field list, and below into a
            // ready prefix, so that no record has to escape its keys again.
            cell(b, keys[i], text_);
            TextBuffer key;
            key.append(i ? ", " : "{");
            cell(key, keys[i], text_);
            key.append(": ");
            keys_.emplace_back(key.text());
            // The sum lets row() and storedRow() reserve room for all prefixes without going over
            // them.
            keyBytes_ += keys_.back().size();
        }
        b.append("], \"records\": [");
        return;
    }
    // A separator follows every title, the last one too, because the record number's column comes
    // after them.
    for (const std::string& title : titles) {
        cell(b, title, text_);
        b.append(separator());
    }
    cell(b, qtb::RecordNumberTitle, text_);
    b.append('\n');
}

void Listing::row(TextBuffer& b, bool more, const std::vector<std::string_view>& values, std::string_view number) const
{
    // Room for the whole record at once: the form of each byte, each cell's
    // quotes and what comes between the cells.
    std::size_t need = keyBytes_ + formsRoom(number.size()) + 2 * values.size() + 8;
    for (const std::string_view value : values)
        need += formsRoom(value.size()) + 2;
    // The pointer is used unchecked from here on, so the sum must cover the worst case. Of the 8
    // spare bytes JSON needs 7: four for the comma, line break and indent, two for the number's
    // quotes, one for the closing brace.
    char* to = b.room(need);
    const auto put = [&](std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    };
    if (format_ == Format::Json) {
        put(more ? ",\n  " : "\n  ");
        for (std::size_t i = 0; i < values.size(); ++i) {
            put(keys_[i]);
            to = cell(to, values[i], text_);
        }
        put(keys_.back());
        to = cell(to, number, number_);
        *to++ = '}';
    } else {
        const char between = separator();
        for (const std::string_view value : values) {
            to = cell(to, value, text_);
            *to++ = between;
        }
        to = cell(to, number, number_);
        *to++ = '\n';
    }
    // The buffer learns only here how much of the reserved room was filled.
    b.wrote(to);
}

namespace {

// Whether every byte of `text` is one that a table of forms that
// keepsPlainAscii writes as itself, and none is `also`, told eight bytes at a
// time: the bytes after `text` up to the next eight are read too (and not
// counted), so they must be there to read.
bool plainAscii(std::string_view text, char also)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const std::uint64_t alsoWord = Ones * static_cast<unsigned char>(also);
    const auto plain = [&](std::uint64_t word) {
        // A byte equal to `also` becomes 0 after the XOR, and subtracting 1 then sets its high
        // bit, which the mask finds: for a quote, 0x22 ^ 0x22 = 0.
        const std::uint64_t other = word ^ alsoWord;
        return plainAsciiWord(word) && ((other - Ones) & ~other & Highs) == 0;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (!plain(word))
            return false;
    }
    // Without this return the shift below would be by 64 bits, which is undefined for a 64-bit
    // word.
    if (i == text.size())
        return true;
    // The last bytes, the ones after them read as letters (little-endian).
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // With 3 bytes left the shift is 8 * 5 = 40, which keeps the low three bytes, the first three
    // in memory.
    const std::uint64_t kept = ~std::uint64_t(0) >> (8 * (8 - (text.size() - i)));
    return plain((word & kept) | (Ones * 'A' & ~kept));
}

} // namespace

void Listing::storedRow(TextBuffer& b, bool more, const RecordLayout& layout, std::string_view raw,
                        std::string& scratch) const
{
    const auto length = static_cast<std::size_t>(layout.RecordLength);
    // Short records or slots, and tables that change plain ASCII, cannot use the in-place way and
    // are decoded whole and passed to row().
    if (length < static_cast<std::size_t>(qtb::RecordOverhead) || raw.size() < length || !text_.plainKeepsAscii ||
        !text_.escapedKeepsAscii) {
        std::vector<std::string_view> cells;
        scratch.resize(length);
        QtbFile::decodeRecordViews(layout, raw, scratch.data(), cells);
        // The number is the last cell; it is taken off so that the rest match the fields one to
        // one.
        const std::string_view number = cells.back();
        cells.pop_back();
        row(b, more, cells, number);
        return;
    }
    const std::size_t fields = layout.Widths.size();
    char* to = b.room(keyBytes_ + formsRoom(length) + 4 * (fields + 1) + 8);
    const bool json = format_ == Format::Json;
    // A value that holds none of these is written as it is, in JSON in quotes.
    const char also = format_ == Format::Csv ? ',' : '"';
    const auto put = [&](std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    };
    if (json)
        put(more ? ",\n  " : "\n  ");
    std::size_t at = 4; // after the record tag
    for (std::size_t i = 0; i < fields; ++i) {
        const auto width = static_cast<std::size_t>(layout.Widths[i]);
        if (json)
            put(keys_[i]);
        // In JSON one byte is left free for the opening quote, so a value decoded in place need
        // not be moved.
        char* const start = json ? to + 1 : to;
        const std::string_view value = decodeValueAt(QtbFile::fieldText(raw.substr(at, width)), start);
        at += width;
        // The room of the record follows the value, so plainAscii may read past it.
        if (value.data() == start && plainAscii(value, also)) {
            if (json) {
                *to = '"';
                start[value.size()] = '"';
                to = start + value.size() + 1;
            } else {
                to = start + value.size();
            }
        } else {
            // The value may lie in the very room cell() is about to write, and longer forms would
            // overwrite bytes not yet read.
            scratch.assign(value.data(), value.size());
            to = cell(to, scratch, text_);
        }
        // JSON needs no separator here, as the next key's prefix begins with the comma.
        if (!json)
            *to++ = separator();
    }
    // The number is read from the last 11 bytes of the record, whatever the widths of the fields.
    const std::string_view number = QtbFile::numberText(raw.substr(length - 11, 11));
    if (json)
        put(keys_.back());
    to = cell(to, number, number_);
    *to++ = json ? '}' : '\n';
    b.wrote(to);
}

void Listing::finish()
{
    // The row count must include records reported through wrote(). With none, the bracket closes
    // at once and gives an empty array.
    if (format_ == Format::Json)
        out_.buffer().append(rows_ ? "\n]}\n" : "]}\n");
}

Listing::Forms Listing::formsFor(Format format, const ByteForms& base)
{
    Forms f{base, base};
    const auto escape = [&](int c, std::string_view by) {
        ByteForm& form = f.escaped[static_cast<std::size_t>(c)];
        std::copy(by.begin(), by.end(), form.Bytes.begin());
        form.Size = static_cast<std::uint8_t>(by.size());
    };
    switch (format) {
    case Format::Tsv:
        // A tab, a line break or a backslash inside a value is escaped.
        escape('\t', "\\t");
        escape('\n', "\\n");
        escape('\r', "\\r");
        escape('\\', "\\\\");
        break;
    case Format::Csv:
        // A quote is doubled: a"b is written as "a""b".
        escape('"', "\"\"");
        break;
    case Format::Json:
        for (int c = 0; c < 0x20; ++c) {
            static const char* hex = "0123456789abcdef";
            escape(c, std::string("\\u00") + hex[c >> 4] + hex[c & 0xF]);
        }
        escape('"', "\\\"");
        escape('\\', "\\\\");
        break;
    }
    // Asked only after the escapes are in, since they may change what a table does with ASCII.
    f.plainKeepsAscii = keepsPlainAscii(f.plain);
    f.escapedKeepsAscii = keepsPlainAscii(f.escaped);
    return f;
}

void Listing::cell(TextBuffer& b, std::string_view text, const Forms& forms) const
{
    // The 2 bytes are for the quotes, which the other cell() may add.
    b.wrote(cell(b.room(formsRoom(text.size()) + 2), text, forms));
}

char* Listing::cell(char* to, std::string_view text, const Forms& forms) const
{
    switch (format_) {
    case Format::Tsv:
        return write(to, text, forms.escaped, forms.escapedKeepsAscii);
    case Format::Csv:
        // CSV quotes a cell only when it must: a,b becomes "a,b", while ab stays bare.
        // Tab-separated cells get no quotes and JSON ones always do.
        if (std::none_of(text.begin(), text.end(),
                         [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }))
            return write(to, text, forms.plain, forms.plainKeepsAscii);
        break;
    case Format::Json:
        break;
    }
    *to++ = '"';
    to = write(to, text, forms.escaped, forms.escapedKeepsAscii);
    *to++ = '"';
    return to;
}

} // namespace morvane::cli
