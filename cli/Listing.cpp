#include "Listing.h"

#include "QtbFormat.h"

#include <algorithm>
#include <set>

namespace morvane::cli {

std::vector<std::string> jsonKeys(const std::vector<std::string>& titles)
{
    const std::string number(qtb::RecordNumberTitle);
    std::set<std::string> taken{number};
    std::vector<std::string> keys;
    for (const std::string& title : titles) {
        std::string key = title;
        for (int n = 2; taken.count(key) != 0; ++n)
            key = title + " (" + std::to_string(n) + ")";
        taken.insert(key);
        keys.push_back(key);
    }
    keys.push_back(number);
    return keys;
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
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
            cell(b, keys[i], text_);
            TextBuffer key;
            key.append(i ? ", " : "{");
            cell(key, keys[i], text_);
            key.append(": ");
            keys_.emplace_back(key.text());
        }
        b.append("], \"records\": [");
        return;
    }
    for (const std::string& title : titles) {
        cell(b, title, text_);
        b.append(separator());
    }
    cell(b, qtb::RecordNumberTitle, text_);
    b.append('\n');
}

void Listing::row(TextBuffer& b, bool more, const std::vector<std::string_view>& values, std::string_view number) const
{
    if (format_ == Format::Json) {
        b.append(more ? ",\n  " : "\n  ");
        for (std::size_t i = 0; i < values.size(); ++i) {
            b.append(keys_[i]);
            cell(b, values[i], text_);
        }
        b.append(keys_.back());
        cell(b, number, number_);
        b.append('}');
    } else {
        for (const std::string_view value : values) {
            cell(b, value, text_);
            b.append(separator());
        }
        cell(b, number, number_);
        b.append('\n');
    }
}

void Listing::finish()
{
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
    f.plainKeepsAscii = keepsPlainAscii(f.plain);
    f.escapedKeepsAscii = keepsPlainAscii(f.escaped);
    return f;
}

void Listing::cell(TextBuffer& b, std::string_view text, const Forms& forms) const
{
    switch (format_) {
    case Format::Tsv:
        append(b, text, forms.escaped, forms.escapedKeepsAscii);
        return;
    case Format::Csv:
        if (std::none_of(text.begin(), text.end(),
                         [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
            append(b, text, forms.plain, forms.plainKeepsAscii);
            return;
        }
        break;
    case Format::Json:
        break;
    }
    b.append('"');
    append(b, text, forms.escaped, forms.escapedKeepsAscii);
    b.append('"');
}

} // namespace morvane::cli
