#pragma once

#include "Cli.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// Listing output: tab-separated, CSV or JSON rows of UTF-8 values. Titles and
// values come as Windows-1251 and are written as UTF-8; the record number is
// written as its bytes are. Every escape a format makes is of an ASCII byte,
// and no UTF-8 form of a Windows-1251 letter holds one, so each byte is
// converted and escaped in one step through a table of its forms.
//
// In JSON a record is an object keyed by the column titles, the record number
// under «№ записи» last; a title met again (or «№ записи» itself as a field's
// title) is keyed with « (2)», « (3)» after it, so that every key is one column.
class Listing {
public:
    Listing(Out& out, const std::string& format, const std::vector<std::string>& titles);

    // One record: its values and its number text.
    void row(const std::vector<std::string_view>& values, std::string_view number)
    {
        row(out_.buffer(), rows_ != 0, values, number);
        ++rows_;
        out_.maybeFlush();
    }
    // One record into `b`, after `more` records (in JSON a comma comes between
    // two). Safe in several threads at once, one buffer a thread.
    void row(TextBuffer& b, bool more, const std::vector<std::string_view>& values, std::string_view number) const;
    // One record from its stored bytes (a slot of layout.RecordLength bytes):
    // what row() writes for the cells QtbFile::decodeRecordViews gives. Each
    // field's value is decoded straight into `b` and left there when every
    // byte of it is its own form (plain ASCII, as most values are), else
    // copied into `scratch` and written through the forms. Safe in several
    // threads at once, one buffer and one scratch a thread.
    void storedRow(TextBuffer& b, bool more, const RecordLayout& layout, std::string_view raw,
                   std::string& scratch) const;
    // Takes in `count` records written to the output past row().
    void wrote(long long count) { rows_ += count; }
    long long rows() const { return rows_; }
    bool isJson() const { return format_ == Format::Json; }

    void finish();

private:
    enum class Format { Tsv, Csv, Json };

    // The forms of a cell's bytes: `plain` outside quotes (CSV), `escaped`
    // where the format escapes (a tab-separated cell, a quoted CSV cell, a JSON string).
    // Each table that keepsPlainAscii is written through writeFormsKeepingAscii.
    struct Forms {
        ByteForms plain;
        ByteForms escaped;
        bool plainKeepsAscii = false;
        bool escapedKeepsAscii = false;
    };
    static char* write(char* to, std::string_view text, const ByteForms& forms, bool keepsAscii)
    {
        return keepsAscii ? writeFormsKeepingAscii(text, forms, to) : writeForms(text, forms, to);
    }
    static Forms formsFor(Format format, const ByteForms& base);

    char separator() const { return format_ == Format::Csv ? ',' : '\t'; }
    void cell(TextBuffer& b, std::string_view text, const Forms& forms) const;
    // The cell at `to`, which has room for formsRoom(text.size()) + 2 bytes; returns its end.
    char* cell(char* to, std::string_view text, const Forms& forms) const;

    Out& out_;
    Format format_ = Format::Tsv;
    Forms text_;
    Forms number_;
    // In JSON, what comes before each value of a record: `{"KEY": ` for the
    // first, `, "KEY": ` for the others, the number's key last.
    std::vector<std::string> keys_;
    std::size_t keyBytes_ = 0; // the size of all of keys_
    long long rows_ = 0;
};

// The keys of a JSON record for fields titled `titles` (Windows-1251): each
// title, made unique by « (2)», « (3)»; «№ записи», the record number's, last.
std::vector<std::string> jsonKeys(const std::vector<std::string>& titles);

// `text` (UTF-8) as a JSON string, in quotes.
std::string jsonString(std::string_view utf8);

} // namespace morvane::cli
