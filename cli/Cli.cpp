/*
 * Carries out the steps the commands share: refusing, buffering output, opening a table and
 * turning command-line words into field values. refuse() and usage() throw a Stop, so the code
 * after a failed check does not run. A value goes from UTF-8 to Windows-1251, then to table form,
 * and is checked before it is stored under its field's index. Results gather in Out until a flush,
 * while notices and questions go straight to standard error.
 */
#include "Cli.h"

#include "Cp1251Text.h"
#include "Text.h"
#include "ValueChecks.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace morvane::cli {

void refuse(const std::string& message)
{
    throw Stop{Refused, message};
}

void usage(const std::string& message)
{
    throw Stop{Usage, message};
}

void Out::line(std::string_view text)
{
    buffer_.append(text);
    buffer_.append('\n');
    maybeFlush();
}

void Out::write(std::string_view text)
{
    // What was buffered earlier must go first to keep the order; the text itself is then written
    // without a copy into the buffer.
    flush();
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
}

void Out::flush()
{
    if (buffer_.size() != 0)
        std::fwrite(buffer_.text().data(), 1, buffer_.size(), stdout);
    buffer_.clear();
    // Needed even when the buffer is empty, since write() may have left bytes in stdio's own
    // buffer.
    std::fflush(stdout);
}

std::string encode(const std::string& utf8, const std::string& what)
{
    std::string out, bad;
    if (!toCp1251(utf8, out, &bad))
        refuse(unencodableRefusal(what, bad));
    return out;
}

long long numberArg(const std::string& text)
{
    long long n = 0;
    // Numbers start at 1, so "0", "-3" and "abc" are all usage errors.
    if (!tryToInt(text, n) || n < 1)
        usage("Номер записи «" + text + "» не является целым числом больше нуля.");
    return n;
}

void refuseDamage(const std::optional<std::string>& damage)
{
    if (damage)
        refuse(*damage);
}

Loaded::Loaded(const std::string& path, Table::Access access)
{
    // A write cut short that the opening rolled back is said, and the command goes on.
    ops.setNotice([](const std::string& m) { std::cerr << "qtb: " << m << "\n"; });
    // On failure the text thrown is the one the ops callback stored in refusal.
    if (!ops.loadMainHeader(path, access))
        refuse(refusal);
}

std::vector<std::string> Loaded::titles() const
{
    std::vector<std::string> out;
    for (int k : layout().Fields)
        out.push_back(trim(ws.MainTable.Titles[k]));
    return out;
}

std::string Loaded::fieldName(int k) const
{
    const std::string t = toUtf8(trim(ws.MainTable.Titles[k]));
    // Numbers shown to the user start at 1: an untitled field with index 2 is called "3".
    return t.empty() ? std::to_string(k + 1) : t;
}

QtbFile::Values valuesFrom(Loaded& t, const std::vector<std::string>& given)
{
    const RecordLayout layout = t.layout();
    if (given.size() != layout.Fields.size())
        refuse("В таблице полей: " + std::to_string(layout.Fields.size()) + ", а значений дано: " +
               std::to_string(given.size()) + ".");
    QtbFile::Values values;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // i counts the given words and the layout's entries, k is the field's index in the table;
        // widths go by i, stored values by k.
        const int k = layout.Fields[i];
        const std::string name = t.fieldName(k);
        std::string bytes = encode(given[i], name);
        // A line break or tab becomes a blank, as the editor and the import take them.
        toTableForm(bytes);
        if (const std::string r = valueRefusal(name, bytes, layout.Widths[i]); !r.empty())
            refuse(r);
        values[k] = std::move(bytes);
    }
    return values;
}

void refuseEmptyKey(Loaded& t, const QtbFile::Values& values)
{
    // Applies only when the first field carries the key marker; a key of blanks counts as empty.
    if (t.table().descriptor(0).Marker == qtb::KeyMarker && trimView(values[0]).empty())
        refuse("Не задан ключ (поле «" + t.fieldName(0) + "»): такая запись не видна ни под одной записью главной таблицы!");
}

bool confirm(const std::string& question)
{
    // Returns before reading, so piped input is not consumed as an answer.
    if (!::isatty(STDIN_FILENO))
        return false;
    std::cerr << question << " (да/нет) " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    answer = trim(answer);
    // Any other reply, including "Y" or an empty line, counts as no.
    return answer == "да" || answer == "Да" || answer == "д" || answer == "y" || answer == "yes";
}

} // namespace morvane::cli
