#include "TableOperations.h"

#include "RecordPlaces.h"
#include "StoreError.h"
#include "Text.h"

#include <algorithm>
#include <optional>

namespace morvane {

const char* const NotQtbMessage = "Это не QTB формат!";

namespace {
// The record number column: 70 pixels at 8 a character.
constexpr double NumberColumnChars = 70 / 8.0;

// Lists the places a walk in parts found after the grid's rows, says the
// damage it met, and returns how many rows were listed.
template <class Extra>
long long listWalked(GridData& grid, QtbFile::WalkedPlaces<Extra>& walked, const TableOperations::Message& message)
{
    const auto listed = static_cast<long long>(walked.places.size());
    grid.addPlaces(std::move(walked.places));
    if (walked.damage)
        message(*walked.damage);
    return listed;
}
} // namespace

int columnChars(const std::string& title, const std::string& size)
{
    long long s = 0;
    tryToInt(size, s);
    const long long t = static_cast<long long>(trimView(title).size());
    return static_cast<int>(std::max(s, t));
}

std::string fileNamePart(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Table& TableOperations::openStream(Workspace::Slot s, const std::string& path, Table::Access access)
{
    Table& table = ws_.openStream(s, path, access);
    if (const std::string notice = table.takeNotice(); !notice.empty())
        (notice_ ? notice_ : message_)(notice);
    return table;
}

TableReach tableReach(const std::string& path)
{
    if (FileStream::isHeld(path))
        return TableReach::HeldElsewhere;
    return FileStream::mayWrite(path) ? TableReach::Writable : TableReach::ReadOnly;
}

bool TableOperations::loadHeader(Workspace::Slot s, const std::string& path, Table::Access access)
{
    TableSlot& slot = ws_.slot(s);
    slot.Path = path;
    Table& table = openStream(s, slot.Path, access);
    if (!table.isQtb()) {
        message_(NotQtbMessage);
        return false;
    }

    // Read into a copy and take it only once the layout is known to be usable,
    // so a refused header leaves the slot as it was.
    TableSlot::Texts inUse, titles, sizes;
    for (int k = 0; k < ws_.MaxFields; ++k) {
        const FieldDescriptor d = table.descriptor(k);
        if (d.Marker != qtb::OrdinaryMarker && d.Marker != qtb::KeyMarker) {
            // An unknown marker ends the header: the fields after it are not in use.
            for (int j = k; j < ws_.MaxFields; ++j)
                inUse[j].assign(1, '0');
            break;
        }
        inUse[k] = d.InUse;
        titles[k] = d.Title;
        sizes[k] = d.Size;
    }
    // Field 1 is always in use: a header without it (a table cut before its
    // first in-use flag) describes no table.
    if (inUse[0] != "1")
        throw StoreError(StoreError::Kind::Layout,
                         "Таблицу «" + slot.Path + "» нельзя открыть. В её заголовке поле 1 не используется: файл повреждён.");
    const RecordLayout layout = [&] {
        try {
            return RecordLayout::build(inUse, sizes);
        } catch (const StoreError& e) {
            // The reason alone does not say which file it is about.
            throw StoreError(e.kind(), "Таблицу «" + slot.Path + "» нельзя открыть. " + e.what());
        }
    }();
    // Records read through a header that does not describe them would list as garbage.
    if (!QtbFile::firstRecordFits(table.stream(), layout))
        throw StoreError(StoreError::Kind::Damaged,
                         "Таблицу «" + slot.Path + "» нельзя открыть. Её заголовок не описывает её записи: " +
                             (QtbFile::recordsLieAsSixField(table.stream())
                                  ? "это таблица старой структуры из 6 полей, её надо сначала преобразовать."
                                  : "файл повреждён."));

    slot.InUse = inUse;
    slot.Sizes = sizes;
    for (int k = 0; k < ws_.MaxFields; ++k)
        slot.Titles[k] = titles[k];
    slot.FieldsInUse = static_cast<int>(layout.Fields.size());
    slot.RecordLength = layout.RecordLength;

    if (s == Workspace::Slot::Main) {
        setColumns(view_.Grid1, slot);
        view_.MainListed = {};
        ++view_.MainHeaderRevision;
    } else {
        setColumns(view_.Grid2, slot);
        ++view_.LinkedHeaderRevision;
    }
    return true;
}

void TableOperations::setColumns(GridData& grid, const TableSlot& slot)
{
    grid.setColumnCount(slot.FieldsInUse + 1);
    // A table loaded anew is shown in its listing order, unfiltered.
    grid.clearRowView();
    int c = 0;
    for (int k = 0; k < ws_.MaxFields; ++k) {
        if (slot.InUse[k] != "1")
            continue;
        grid.setColumnChars(c, columnChars(slot.Titles[k], slot.Sizes[k]));
        grid.setHeader(c, trim(slot.Titles[k]));
        ++c;
    }
    const int last = grid.columnCount() - 1;
    grid.setHeader(last, std::string(qtb::RecordNumberTitle));
    grid.setColumnChars(last, NumberColumnChars);
}

bool TableOperations::attachLinkedTable(const std::string& linkedFileBox, Table::Access access)
{
    const std::string path = trim(linkedFileBox);
    // The main table's path is held in full once it is opened, so its bare
    // name is what a linked file of the same name is compared with.
    if (fileNamePart(trim(ws_.MainTable.Path)) == fileNamePart(path)) {
        message_("Нельзя! Файл с таким именем уже выбран в качестве главного.");
        return false;
    }
    Table& table = openStream(Workspace::Slot::Linked, path, access);
    if (!table.isQtb()) {
        message_(NotQtbMessage);
        return false;
    }
    TableSlot& linked = ws_.LinkedTable;
    for (int k = 0; k < ws_.MaxFields; ++k) {
        const FieldDescriptor d = table.descriptor(k);
        linked.InUse[k] = d.InUse;
        linked.Titles[k] = d.Title;
        linked.Sizes[k] = d.Size;
        if (d.Marker.size() >= 3 && d.Marker[2] == 'K') {
            ws_.LinkKeyTitle = d.Title;
            ws_.LinkKeySize = d.Size;
        }
    }
    return true;
}

bool TableOperations::linkHolds() const
{
    const std::string key = trim(ws_.LinkKeyTitle);
    if (key.empty())
        return false;
    const std::string keySize = trim(ws_.LinkKeySize);
    for (int k = 0; k < ws_.MaxFields; ++k)
        if (trim(ws_.MainTable.Titles[k]) == key && trim(ws_.MainTable.Sizes[k]) == keySize)
            return true;
    return false;
}

ParentList TableOperations::TableStruct(const std::string& parentPath, GridData& list)
{
    const std::string path = trim(parentPath);
    if (path.empty()) {
        message_("Родительский файл не выбран!");
        return ParentList::NotNamed;
    }
    ws_.closeMain();
    ws_.closeLinked();
    Table& table = openStream(Workspace::Slot::Main, path, Table::Access::Read);
    if (!table.isQtb()) {
        message_(NotQtbMessage);
        return ParentList::NotQtb;
    }
    list.setColumnCount(3); // the field, its size and the link mark, titled by the form
    int r = 1;
    for (int k = 0; k < ws_.MaxFields; ++k) {
        const FieldDescriptor d = table.descriptor(k);
        if (d.InUse != "1")
            continue;
        list.setRowCount(std::max(list.rowCount(), r + 1));
        list.setCell(r, 0, d.Title);
        list.setCell(r, 1, d.Size);
        ++r;
        list.setRowCount(r);
    }
    return ParentList::Listed;
}

void TableOperations::listAll()
{
    GridData& grid = view_.Grid1;
    grid.reset();
    view_.MainListed = {MainListing::Kind::All, {}, {}};
    ws_.ListedCount = 0;
    Table& table = openStream(Workspace::Slot::Main, ws_.MainTable.Path, Table::Access::Read);
    if (table.isEmpty())
        return;
    const RecordLayout layout = ws_.MainTable.layout();
    // The grid keeps where each record starts and reads its cells when shown.
    grid.listFrom(ws_.MainTable.listing(layout));
    // Only the record tags are looked at, a chunk of the file at a time, and
    // each run of live records between two deleted ones is listed in one go.
    auto walked = QtbFile::walkInParts(table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces& places, auto&) {
        QtbFile::placeLiveSlots(walker, layout, places);
    });
    ws_.ListedCount += listWalked(grid, walked, message_);
}

void TableOperations::listFound(std::string column, std::string value, DataViewData::SearchMode mode)
{
    ws_.SearchColumn = std::move(column);
    ws_.SearchValue = std::move(value);
    GridData& grid = view_.Grid1;
    TableSlot& main = ws_.MainTable;
    grid.reset();
    view_.MainListed = {MainListing::Kind::Found, ws_.SearchColumn, ws_.SearchValue};
    Table& table = openStream(Workspace::Slot::Main, main.Path, Table::Access::Read);
    ws_.ListedCount = 0;
    if (!table.isEmpty()) {
        const RecordLayout layout = main.layout();
        const std::size_t fields = layout.Fields.size();
        const bool equals = mode == DataViewData::SearchMode::Equals;
        const std::string& column = ws_.SearchColumn;
        const std::string& wanted = ws_.SearchValue;
        const std::string linkTitle = trim(ws_.LinkKeyTitle);
        auto matches = [&](std::string_view v) {
            return equals ? v == wanted : v.find(wanted) != std::string_view::npos;
        };

        // Only the fields titled like the search column decide a match.
        std::vector<std::size_t> tested;
        std::vector<char> isLink(fields, 0);
        for (std::size_t i = 0; i < fields; ++i) {
            const std::string title = trim(main.Titles[layout.Fields[i]]);
            if (title == column)
                tested.push_back(i);
            isLink[i] = !linkTitle.empty() && title == linkTitle;
        }
        const bool byNumber = column == qtb::RecordNumberTitle;

        grid.listFrom(main.listing(layout));
        // Each chunk of the file is tested slot by slot on its stored bytes:
        // "равно" without decoding, "содержит" decoding only the fields that
        // hold the wanted text's last byte.
        const QtbFile::SlotItems items(layout);
        // Each part keeps the link key of its last record that set one.
        using LinkValue = std::optional<std::string>;
        auto walked = QtbFile::walkInParts<LinkValue>(table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces& places,
                                                                          LinkValue& linkValue) {
            std::string decoded;
            QtbFile::forEachLiveSlot(walker, layout, [&](const char* slot, std::uint64_t ordinal) {
                bool match = false;
                for (std::size_t i : tested) {
                    const std::string_view stored = items.field(slot, i);
                    if (equals) {
                        // A match is the wanted value itself.
                        if (QtbFile::fieldDecodesTo(stored, wanted)) {
                            match = true;
                            if (isLink[i])
                                linkValue = wanted;
                        }
                    } else if (QtbFile::fieldContains(stored, wanted, decoded)) {
                        match = true;
                        if (isLink[i])
                            linkValue = decoded;
                    }
                }
                if (byNumber && matches(items.number(slot)))
                    match = true;
                if (match)
                    places.push(ordinal);
            });
        });
        // The link key of the last part that found one.
        for (const LinkValue& found : walked.extras)
            if (found)
                ws_.LinkValue = *found;
        ws_.ListedCount += listWalked(grid, walked, message_);
    }
}

void TableOperations::listLinked()
{
    GridData& grid = view_.Grid2;
    TableSlot& linked = ws_.LinkedTable;
    grid.reset();
    Table& table = openStream(Workspace::Slot::Linked, linked.Path);
    if (!table.isEmpty()) {
        const RecordLayout layout = linked.layout();
        const std::size_t fields = layout.Fields.size();
        std::vector<std::size_t> keys;
        for (std::size_t i = 0; i < fields; ++i)
            if (trim(linked.Titles[layout.Fields[i]]) == ws_.LinkColumn)
                keys.push_back(i);

        grid.listFrom(linked.listing(layout));
        const QtbFile::SlotItems items(layout);
        const std::string& key = ws_.LinkValue;
        auto walked = QtbFile::walkInParts(table, layout, [&](QtbFile::RecordWalker& walker, RowPlaces& places, auto&) {
            QtbFile::forEachLiveSlot(walker, layout, [&](const char* slot, std::uint64_t ordinal) {
                if (std::any_of(keys.begin(), keys.end(),
                                [&](std::size_t i) { return QtbFile::fieldDecodesTo(items.field(slot, i), key); }))
                    places.push(ordinal);
            });
        });
        listWalked(grid, walked, message_);
    }
}

void TableOperations::listLinkedForCurrentRow()
{
    view_.Grid2.reset();
    // With no linked table attached the grid stays empty: a key left from an
    // earlier link must not reopen that table.
    if (!ws_.LinkOn)
        return;
    const GridData& main = view_.Grid1;
    const std::string key = trim(ws_.LinkKeyTitle);
    for (int c = 0; c < main.columnCount(); ++c) {
        if (trim(main.header(c)) == key) {
            ws_.LinkColumn = key;
            ws_.LinkValue = trim(main.cell(main.currentRow(), c));
        }
    }
    if (ws_.LinkValue.empty())
        return;
    ws_.LinkColumn = key;
    listLinked();
}

} // namespace morvane
