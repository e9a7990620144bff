// The write of «Заменить все» and its undo: every record of the plan in one
// batch through the table's journal, and an undo entry that keeps of each
// record its number, a digest of its bytes and the one old value; the undo
// of a delete of many rows keeps the same entry without values.
#include "FindReplace.h"
#include "RecordCommands.h"

#include "StoreError.h"
#include "Text.h"
#include "TextCodec.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>

namespace morvane {

namespace {
std::atomic<std::size_t> memoryBound{0};

std::size_t stringBytes(const std::string& s)
{
    // The short strings live in the object itself.
    return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

// What the batch of the write holds for one record: its bytes before and
// after, and the node of its map; with what the undo keeps of it.
std::size_t bytesPerRecord(const RecordLayout& layout, std::size_t value)
{
    const auto length = static_cast<std::size_t>(std::max(layout.RecordLength, 0));
    return 2 * (length + 48) + 96 + value + 32;
}

std::string gigabytes(std::size_t bytes)
{
    const std::size_t tenths = (bytes + (std::size_t(1) << 30) / 20) * 10 / (std::size_t(1) << 30);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}
} // namespace

std::uint64_t RecordCommands::digestOf(std::string_view raw)
{
    return std::hash<std::string_view>{}(raw);
}

std::size_t RecordCommands::FieldRewrite::bytes() const
{
    std::size_t n = sizeof(*this) + Fields.capacity() * sizeof(int) + Numbers.capacity() * sizeof(long long) +
                    Digests.capacity() * sizeof(std::uint64_t) + Masks.capacity() + Olds.bytes();
    for (const auto& [before, after] : Keys)
        n += 64 + stringBytes(before) + stringBytes(after);
    if (Match)
        n += sizeof(ValueReplace);
    return n;
}

std::size_t RecordCommands::undoBytes(const std::vector<Change>& changes)
{
    std::size_t n = changes.capacity() * sizeof(Change);
    for (const Change& c : changes) {
        for (const std::string& t : c.Before)
            n += stringBytes(t);
        for (const std::string& t : c.After)
            n += stringBytes(t);
        n += stringBytes(c.Raw) + stringBytes(c.Path);
        if (c.Rewrite)
            n += c.Rewrite->bytes();
    }
    return n;
}

std::size_t RecordCommands::replaceMemoryBound()
{
    if (const std::size_t set = memoryBound.load())
        return set;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return std::size_t(4) << 30;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 2;
}

void RecordCommands::setReplaceMemoryBound(std::size_t bytes)
{
    memoryBound.store(bytes);
}

std::optional<long long> RecordCommands::Replace(const ReplacePlan& plan, const Progress& progress, bool carryKeys)
{
    if (viewedOnly(plan.Slot))
        return std::nullopt;
    if (!plan.Refusal.empty()) {
        message_(plan.Refusal);
        return std::nullopt;
    }
    if (plan.Cancelled)
        return std::nullopt;
    if (plan.empty() || !plan.Match)
        return 0;
    TableSlot& slot = ws_.slot(plan.Slot);
    const RecordLayout layout = slot.layout();
    Table& table = slot.table();
    const auto total = static_cast<long long>(plan.size());
    const bool carry = carryKeys && !plan.Linked.empty() && ws_.LinkOn && ws_.LinkedTable.File;
    const long long work = total + (carry ? static_cast<long long>(plan.Linked.size()) : 0);

    // The write holds every record it changes until its one commit: one too
    // big for the memory is refused before a record is read.
    std::size_t width = 0;
    for (std::size_t i = 0; i < layout.Fields.size(); ++i)
        if (layout.Fields[i] == plan.Field)
            width = static_cast<std::size_t>(layout.Widths[i]);
    std::size_t needed = static_cast<std::size_t>(total) * bytesPerRecord(layout, width);
    if (carry)
        needed += plan.Linked.size() * bytesPerRecord(ws_.LinkedTable.layout(), 2 * width);
    if (needed > replaceMemoryBound()) {
        message_("Замена " + std::to_string(work) + " записей заняла бы около " + gigabytes(needed) +
                 " ГБ памяти, а можно не больше " + gigabytes(replaceMemoryBound()) +
                 " ГБ: ничего не заменено. Сузьте показанные записи фильтром и заменяйте по частям.");
        return std::nullopt;
    }

    // Where the user is: the undo lists it again, and so does the write.
    const ListingPlace place = placeShown(ws_, view_);
    auto mainRewrite = std::make_shared<FieldRewrite>();
    mainRewrite->Fields = {plan.Field};
    mainRewrite->Match = plan.Match;
    mainRewrite->Numbers.reserve(plan.size());
    mainRewrite->Digests.reserve(plan.size());
    mainRewrite->Olds.reserve(plan.size(), plan.Before.bytes());
    const auto field = static_cast<std::size_t>(plan.Field);
    // One write for all of them at the end: cancelled or refused on the way,
    // the batch goes unwritten, so nothing is.
    Table::Batch batch(table);
    std::string after;
    for (long long i = 0; i < total; ++i) {
        if (progress && i % 256 == 0 && !progress(i, work))
            return std::nullopt;
        const long long n = plan.Numbers[static_cast<std::size_t>(i)];
        const std::optional<Table::Record> found = table.find(layout, n, Table::Which::Live);
        Table::Values values;
        if (found)
            values = Table::values(layout, *found);
        // The value planned is the value written over: a record another
        // program changed or deleted since it was listed stops the whole
        // replacement. The new value is made from the file's, as its redo makes it.
        if (!found || trimView(values[field]) != trimView(plan.Before[static_cast<std::size_t>(i)]) ||
            !plan.Match->replace(values[field], after)) {
            message_("Запись № " + std::to_string(n) + " изменена другой программой: ничего не заменено.");
            return std::nullopt;
        }
        mainRewrite->Numbers.push_back(n);
        mainRewrite->Olds.push(values[field]);
        values[field] = after;
        batch.change(layout, *found, values);
    }
    // The linked records' new keys, read and made before the first byte is written.
    std::optional<Table::Batch> linkedBatch;
    std::shared_ptr<FieldRewrite> linkedRewrite;
    if (carry) {
        TableSlot& linked = ws_.LinkedTable;
        const RecordLayout linkedLayout = linked.layout();
        const std::string keyTitle = trim(ws_.LinkKeyTitle);
        linkedRewrite = std::make_shared<FieldRewrite>();
        for (int f : linkedLayout.Fields)
            if (trim(linked.Titles[static_cast<std::size_t>(f)]) == keyTitle && linkedRewrite->Fields.size() < 8)
                linkedRewrite->Fields.push_back(f);
        for (const ReplacePlan::LinkedKey& k : plan.Linked)
            linkedRewrite->Keys.emplace(k.Before, k.After);
        linkedRewrite->Numbers.reserve(plan.Linked.size());
        linkedRewrite->Masks.reserve(plan.Linked.size());
        linkedBatch.emplace(linked.table());
        long long i = total;
        for (const ReplacePlan::LinkedKey& k : plan.Linked) {
            if (progress && i++ % 256 == 0 && !progress(i, work))
                return std::nullopt;
            const std::optional<Table::Record> found = linked.table().find(linkedLayout, k.Number, Table::Which::Live);
            std::uint8_t mask = 0;
            Table::Values values;
            if (found) {
                values = Table::values(linkedLayout, *found);
                for (std::size_t b = 0; b < linkedRewrite->Fields.size(); ++b) {
                    std::string& value = values[static_cast<std::size_t>(linkedRewrite->Fields[b])];
                    if (trim(value) != k.Before)
                        continue;
                    linkedRewrite->Olds.push(value);
                    value = k.After;
                    mask |= static_cast<std::uint8_t>(1u << b);
                }
            }
            if (!mask) {
                message_("Связанная запись № " + std::to_string(k.Number) +
                         " изменена другой программой: ничего не заменено.");
                return std::nullopt;
            }
            linkedRewrite->Numbers.push_back(k.Number);
            linkedRewrite->Masks.push_back(mask);
            linkedBatch->change(linkedLayout, *found, values);
        }
    }
    ws_.MainTable.EditMode = EditKind::None;
    ws_.LinkedTable.EditMode = EditKind::None;
    // The main table's records and the linked table's, as one write.
    if (linkedBatch)
        Table::Batch::commitTogether(batch, *linkedBatch);
    else
        batch.commit();
    std::vector<Change> done;
    for (auto& [s, rewrite] : {std::pair{plan.Slot, mainRewrite}, std::pair{Workspace::Slot::Linked, linkedRewrite}}) {
        if (!rewrite)
            continue;
        // The bytes written, as the undo finds them.
        rewrite->Digests.clear();
        for (long long n : rewrite->Numbers)
            rewrite->Digests.push_back(digestOf(rawOf(s, n, Table::Which::Live)));
        rewrite->Olds.shrink();
        Change c;
        c.Slot = s;
        c.What = Change::Kind::Rewritten;
        c.Number = rewrite->Numbers.front();
        c.Rewrite = rewrite;
        done.push_back(std::move(c));
    }
    if (progress)
        progress(work, work);
    tell(std::move(done));
    // The main grid lists again what it listed; after a replacement in the
    // linked table it stays, as after a linked save, and the linked grid
    // follows its row.
    if (plan.Slot == Workspace::Slot::Main) {
        relistPlace(ws_, view_, ops_, place);
    } else {
        Relisting after;
        after.SelectLinkedRow = place.LinkedRow;
        relist(ws_, view_, ops_, after);
    }
    return total;
}

bool RecordCommands::rewriteFields(std::vector<Change>& changes, bool undo, const ListingPlace& place)
{
    // Every record is read and checked before a byte is written: one that
    // no longer holds what this program wrote leaves the batches unwritten.
    std::map<Workspace::Slot, Table::Batch> batches;
    std::string value;
    for (const Change& c : changes) {
        TableSlot& slot = ws_.slot(c.Slot);
        if (!c.Rewrite || !slot.File || slot.Path != c.Path || (c.Slot == Workspace::Slot::Linked && !ws_.LinkOn))
            return false;
        const FieldRewrite& w = *c.Rewrite;
        const RecordLayout layout = slot.layout();
        Table& table = slot.table();
        Table::Batch& batch = batches.try_emplace(c.Slot, table).first->second;
        std::size_t old = 0;
        const Table::Which which = w.Marks ? Table::Which::Any : Table::Which::Live;
        for (std::size_t i = 0; i < w.Numbers.size(); ++i) {
            std::optional<Table::Record> found;
            try {
                found = table.find(layout, w.Numbers[i], which);
            } catch (const StoreError&) {
                return false;
            }
            if (!found || i >= w.Digests.size() || digestOf(found->raw) != w.Digests[i])
                return false;
            if (w.Marks) {
                undo ? batch.markLive(layout, w.Numbers[i]) : batch.markDeleted(layout, w.Numbers[i]);
                continue;
            }
            Table::Values values = Table::values(layout, *found);
            const std::uint8_t mask = w.Masks.empty() ? 0xFF : w.Masks[i];
            for (std::size_t b = 0; b < w.Fields.size(); ++b) {
                if (!(mask & (1u << b)))
                    continue;
                std::string& v = values[static_cast<std::size_t>(w.Fields[b])];
                if (undo) {
                    v = w.Olds[old++];
                } else if (w.Match) {
                    if (w.Match->replace(v, value))
                        v = value;
                } else if (const auto key = w.Keys.find(trim(v)); key != w.Keys.end()) {
                    v = key->second;
                }
            }
            batch.change(layout, *found, values);
        }
    }
    ws_.MainTable.EditMode = EditKind::None;
    ws_.LinkedTable.EditMode = EditKind::None;
    // Both tables' records as one write.
    const auto main = batches.find(Workspace::Slot::Main), linked = batches.find(Workspace::Slot::Linked);
    if (main != batches.end() && linked != batches.end())
        Table::Batch::commitTogether(main->second, linked->second);
    else
        for (auto& [slot, batch] : batches)
            batch.commit();
    for (Change& c : changes) {
        // A copy of the entry elsewhere keeps the digests it had.
        if (c.Rewrite.use_count() > 1)
            c.Rewrite = std::make_shared<FieldRewrite>(*c.Rewrite);
        for (std::size_t i = 0; i < c.Rewrite->Numbers.size(); ++i)
            c.Rewrite->Digests[i] = digestOf(rawOf(c.Slot, c.Rewrite->Numbers[i],
                                                   c.Rewrite->Marks ? Table::Which::Any : Table::Which::Live));
    }
    relistRewritten(undo, place);
    return true;
}

} // namespace morvane
