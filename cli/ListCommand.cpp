// qtb list: the live (or the deleted) records, as «Показать все» shows them.
#include "Cli.h"
#include "Listing.h"
#include "Parts.h"
#include "RecordPlaces.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace morvane::cli {

// The record area of a listing is cut into pieces of about this many bytes,
// formatted in parallel a window of pieces at a time and written in order:
// small, so that a million records make many times the window's pieces and
// most pieces reuse the memory of one before instead of touching new.
constexpr std::int64_t ListPieceBytes = 128 << 10;

void refuseOutputOtherThanStandard(const std::vector<std::string>& words, std::size_t at, const std::string& command)
{
    if (words.size() > at && !isStandardStream(words[at]))
        usage("Команда " + command + " пишет только на стандартный вывод («-»), а не в «" + words[at] +
              "»: в файл выгружает qtb export.");
}

namespace {

struct Options {
    bool deleted = false;
    std::string format = "tsv";
};

int list(const std::string& path, const Options& o, Out& out)
{
    Loaded t(path, Table::Access::Read);
    Listing listing(out, o.format, t.titles());
    const bool deletedOnly = o.deleted;
    std::optional<std::string> damage;
    if (!t.table().isEmpty()) {
        const RecordLayout layout = t.layout();
        const auto length = static_cast<std::size_t>(layout.RecordLength);
        QtbFile::WalkParts plan = QtbFile::WalkParts::of(t.table(), layout);
        plan.count = static_cast<std::size_t>(
            std::max<std::int64_t>(1, plan.slotCount * layout.RecordLength / ListPieceBytes));
        const std::size_t threads = coreThreads();
        const std::size_t window = 2 * threads;
        // What each slot of the window holds: a piece's output, its records and
        // where its walk met damage, and the buffer its walk reads through;
        // kept from piece to piece, so most pieces touch no new memory.
        struct Piece {
            TextBuffer text;
            long long rows = 0;
            std::optional<std::string> damage;
            std::string read;
        };
        std::vector<Piece> pieces(window);
        const auto make = [&](std::size_t k, std::size_t slot) {
            Piece& piece = pieces[slot];
            piece.text.clear();
            piece.rows = 0;
            QtbFile::RecordWalker walker = plan.walker(t.table(), k, deletedOnly);
            walker.swapBuffer(piece.read);
            std::string scratch;
            QtbFile::forEachLiveSlot(
                walker, layout,
                [&](const char* slot, std::uint64_t) {
                    // In JSON every record but the listing's first comes after a comma;
                    // the first piece's comma is dropped when it is written.
                    listing.storedRow(piece.text, true, layout, std::string_view(slot, length), scratch);
                    ++piece.rows;
                },
                deletedOnly);
            piece.damage = walker.damage();
            walker.swapBuffer(piece.read);
        };
        const auto take = [&](std::size_t, std::size_t slot) {
            Piece& piece = pieces[slot];
            std::string_view text = piece.text.text();
            if (listing.rows() == 0 && piece.rows != 0 && listing.isJson())
                text.remove_prefix(1);
            out.write(text);
            listing.wrote(piece.rows);
            if (piece.damage) {
                damage = std::move(piece.damage);
                return false;
            }
            return true;
        };
        runInOrder(plan.count, threads, window, make, take);
    }
    listing.finish();
    refuseDamage(damage);
    return Done;
}

} // namespace

void defineList(Definitions& d)
{
    auto o = std::make_shared<Options>();
    Command& c = d.add("list", "list ТАБЛИЦА [-] [-d] [-f tsv|csv|json]",
                       "действующие записи (с --deleted — только удалённые), как их показывает «Показать все»; "
                       "вывод — на стандартный вывод («-»)",
                       1, 2, [o](const std::vector<std::string>& words, Out& out) {
                           refuseOutputOtherThanStandard(words, 1, "list");
                           return list(words[0], *o, out);
                       });
    c.app->add_flag("-d,--deleted", o->deleted, "только удалённые записи");
    d.addChoice(*c.app, "-f,--format", o->format, listingFormats(), "tsv (по умолчанию), csv или json");
}

} // namespace morvane::cli
