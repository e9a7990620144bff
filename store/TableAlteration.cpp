/*
 * Changes the fields of a table: their titles, their sizes and which are in use. readHeader and
 * entriesOf turn a file into editable entries, applyRequest edits them, and alterTable checks the
 * result and writes it, if asked also to the child tables keyed on a changed field. Refusals come
 * back as Russian text, with an empty string meaning success, while failures while committing are
 * thrown. alterTable prepares every table before it commits the first, so a refusal leaves all
 * files as they were.
 */
#include "TableAlteration.h"

#include "Alter.h"
#include "Pack.h"
#include "QtbFile.h"
#include "StoreError.h"
#include "Table.h"
#include "Text.h"
#include "TextCodec.h"

#include <optional>

namespace morvane {

namespace {
// Stored titles are Windows-1251 and may carry padding; messages are UTF-8.
std::string shown(std::string_view cp1251)
{
    return cp1251ToUtf8(trimView(cp1251));
}

// The place of the field titled `title` among those in use, or -1.
int fieldTitled(const NewTable& entries, std::string_view title)
{
    // Field 1 counts as in use whatever its flag says. Both titles are trimmed, so padding does
    // not hide a match.
    for (int k = 0; k < qtb::MaxFields; ++k)
        if ((k == 0 || entries.Used[k]) && trimView(entries.Titles[k]) == trimView(title))
            return k;
    return -1;
}

std::string noField(std::string_view title)
{
    return "Поля «" + shown(title) + "» в таблице нет!";
}

std::string folderOf(const std::string& path)
{
    // The slash stays with the folder, so a file name can be appended directly; a bare name gives
    // an empty folder.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The header a table gets: the wanted entries, field 1 keeping its marker.
Header headerOf(const NewTable& wanted)
{
    Header h = wanted.header();
    for (int k = 0; k < qtb::MaxFields; ++k)
        if (h[k].InUse == "1")
            h[k].Size = trim(h[k].Size);
    return h;
}

// Whether field k, in use before and after, gets another title or size.
bool retitledOrResized(const Header& header, const NewTable& wanted, int k)
{
    // Trimmed texts are compared, so a difference in padding alone is no change and draws in no
    // child tables.
    return header[k].InUse == "1" && wanted.Used[k] &&
           (trimView(header[k].Title) != trimView(wanted.Titles[k]) ||
            trimView(header[k].Size) != trimView(wanted.Sizes[k]));
}

std::string cutRefusal(const Alteration& a, const Header& header, bool child)
{
    // Call this only when firstCut() has found something, and with the header of the same table:
    // the cut names its field by index.
    const Alteration::Cut& cut = *a.firstCut();
    std::string text = "Запись № " + std::to_string(cut.number) + ": значение поля «" +
                       shown(header[cut.field].Title) + "» длиннее " + std::to_string(cut.width) + " знаков";
    if (child)
        text += " в связанной таблице «" + fileNameOf(a.path()) + "»";
    return text + "!";
}
} // namespace

std::string readHeader(const std::string& path, Header& header)
{
    Table table = Table::open(path, Table::Access::Read);
    if (!table.isQtb())
        return "Это не QTB формат!";
    // This has to come before the loop, which reads descriptors for all MaxFields fields.
    if (table.isSixField())
        return "Это таблица старой структуры из 6 полей: её надо сначала преобразовать («Структура от 6 к 8»).";
    // The header is written only here, so after a refusal the caller's copy is unchanged.
    for (int k = 0; k < qtb::MaxFields; ++k)
        header[k] = table.descriptor(k);
    return {};
}

NewTable entriesOf(const Header& header)
{
    NewTable entries;
    entries.Key = header[0].Marker == qtb::KeyMarker;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        entries.Used[k] = k == 0 || header[k].InUse == "1";
        entries.Titles[k] = trim(header[k].Title);
        entries.Sizes[k] = trim(header[k].Size);
    }
    return entries;
}

std::string applyRequest(const AlterRequest& request, NewTable& entries)
{
    // Every title names a field of the table as it stands, whatever the
    // request renames.
    const NewTable current = entries;
    for (const std::string& title : request.Drops) {
        // Lookups go to the untouched copy, so an exchange of titles works: with A to B and B to
        // A, the second still finds the old B. A later refusal returns with earlier edits already
        // in entries, so the caller should then discard them.
        const int k = fieldTitled(current, title);
        if (k < 0)
            return noField(title);
        if (k == 0)
            return "Поле 1 («" + shown(title) + "») удалить нельзя: оно есть в каждой таблице.";
        entries.Used[k] = false;
    }
    for (const auto& [from, to] : request.Titles) {
        const int k = fieldTitled(current, from);
        if (k < 0)
            return noField(from);
        entries.Titles[k] = to;
    }
    // A field that is renamed and resized in one request is named by its old title here too.
    for (const auto& [title, size] : request.Sizes) {
        const int k = fieldTitled(current, title);
        if (k < 0)
            return noField(title);
        entries.Sizes[k] = size;
    }
    for (const auto& [title, size] : request.Adds) {
        // This one looks in the edited entries: a title given up by a rename above is free to use,
        // and one just added is taken.
        if (fieldTitled(entries, title) >= 0)
            return "Поле «" + shown(title) + "» в таблице уже есть!";
        int free = -1;
        // Takes the lowest unused place; the search starts at 1 because field 1 is in use in every
        // table.
        for (int k = 1; k < qtb::MaxFields && free < 0; ++k)
            if (!entries.Used[k])
                free = k;
        if (free < 0)
            return "Свободных полей нет: в таблице уже 8 полей.";
        entries.Used[free] = true;
        entries.Titles[free] = title;
        entries.Sizes[free] = size;
    }
    return {};
}

std::vector<std::string> droppedFields(const Header& header, const NewTable& wanted)
{
    std::vector<std::string> dropped;
    for (int k = 1; k < qtb::MaxFields; ++k)
        if (header[k].InUse == "1" && !wanted.Used[k])
            dropped.push_back(shown(header[k].Title));
    return dropped;
}

std::vector<std::string> childrenFollowing(const std::string& path, const Header& header, const NewTable& wanted)
{
    std::vector<std::string> children;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        if (!retitledOrResized(header, wanted, k))
            continue;
        // The search goes by the old title and size, which are what the children still carry.
        // alterTable makes the same search, so this list tells beforehand which tables it would
        // change.
        for (std::string& child : childTablesKeyedOn(folderOf(path), path, header[k].Title, header[k].Size))
            children.push_back(std::move(child));
    }
    return children;
}

AlterOutcome alterTable(const std::string& path, const Header& header, const NewTable& wanted, bool withChildren)
{
    AlterOutcome outcome;
    // The checks below treat field 1 as used regardless, so a request without it has to be stopped
    // first.
    if (!wanted.Used[0]) {
        outcome.refusal = "Поле 1 удалить нельзя: оно есть в каждой таблице.";
        return outcome;
    }
    // A size that is not a number is refused here, not thrown as an error:
    // every size of a field in use is the user's entry.
    for (int k = 0; k < qtb::MaxFields; ++k) {
        long long size = 0;
        if ((k == 0 || wanted.Used[k]) && !tryToInt(wanted.Sizes[k], size)) {
            outcome.refusal = "Длина поля «" + shown(wanted.Titles[k]) + "» не является целым числом!";
            return outcome;
        }
    }
    // Titles are Windows-1251, one byte a character, so size() is the length in characters.
    for (int k = 0; k < qtb::MaxFields; ++k)
        if ((k == 0 || wanted.Used[k]) && wanted.Titles[k].size() > static_cast<std::size_t>(qtb::TitleWidth)) {
            outcome.refusal = "Заголовок поля " + std::to_string(k + 1) + " длиннее " + std::to_string(qtb::TitleWidth) +
                              " знаков!";
            return outcome;
        }
    if (std::string refusal = wanted.fieldsRefusal(); !refusal.empty()) {
        outcome.refusal = std::move(refusal);
        return outcome;
    }
    const Header target = headerOf(wanted);

    // Every table is held and checked before any is written.
    std::vector<Alteration> tables;
    std::vector<Header> headers;
    // The main table goes in first: the outcome below takes its record count and backup from the
    // front and lists the rest as children.
    tables.push_back(Alteration::prepare(path, target));
    headers.push_back(header);
    // One value too long for its new size refuses the whole change, with the record and field
    // named, instead of shortening the value.
    if (tables.back().firstCut()) {
        outcome.refusal = cutRefusal(tables.back(), header, false);
        return outcome;
    }
    if (withChildren) {
        for (int k = 0; k < qtb::MaxFields; ++k) {
            if (!retitledOrResized(header, wanted, k))
                continue;
            for (const std::string& child : childTablesKeyedOn(folderOf(path), path, header[k].Title, header[k].Size)) {
                // The stream lives only within the lambda, so it is gone before prepare takes the
                // same file.
                const Header childHeader = [&] {
                    FileStream stream = FileStream::open(child, FileStream::Mode::ReadOnly);
                    Header h;
                    for (int i = 0; i < qtb::MaxFields; ++i)
                        h[i] = QtbFile::readDescriptor(stream, i);
                    return h;
                }();
                // The child keeps all its own fields; only the title and size of its first field,
                // the key, follow the parent's field k.
                Header childTarget = childHeader;
                childTarget[0].Title = target[k].Title;
                childTarget[0].Size = target[k].Size;
                tables.push_back(Alteration::prepare(child, childTarget));
                headers.push_back(childHeader);
                if (tables.back().firstCut()) {
                    outcome.refusal = cutRefusal(tables.back(), childHeader, true);
                    return outcome;
                }
            }
        }
    }

    // Counts the tables committed so far. If the third of three fails, done is 2, and the loop in
    // the handler undoes tables 1 and 0, newest first; the failing table itself is not among those
    // undone. The error then goes on to the caller.
    std::size_t done = 0;
    try {
        for (; done < tables.size(); ++done)
            tables[done].commit(packBackupPath(tables[done].path()));
    } catch (...) {
        // All or none: the tables changed so far go back to their copies.
        while (done-- > 0)
            tables[done].undoCommit(packBackupPath(tables[done].path()));
        throw;
    }
    outcome.records = tables.front().records();
    outcome.backup = packBackupPath(tables.front().path());
    for (std::size_t i = 1; i < tables.size(); ++i)
        outcome.children.push_back(tables[i].path());
    return outcome;
}

const char* const UnchangedStructure = "Структура не изменена: поля остались прежними.";

} // namespace morvane
