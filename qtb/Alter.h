#pragma once

#include "FileStream.h"
#include "QtbFormat.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// A change of a table's structure: the same eight field places with new
// titles, sizes and in-use flags. Every record keeps its place, its number,
// its deleted mark and the values of the fields that stay in use (cut to no
// width: a value that no longer fits refuses the change); a field newly in
// use starts empty in every record, a field no longer in use loses its values.
//
// It is done in two steps so that several tables (a parent and the child
// tables keyed on it) change all or none: `prepare` holds the table and
// checks every record against the new header without writing; `commit`
// writes. Until it is committed, an alteration changes nothing.
class Alteration {
public:
    // Holds the table at `path` (a link is followed: the table changes where
    // it lies and the link stays) and checks it against `header`. Throws
    // StoreError: the table is held by another program (FileOpen), it is
    // damaged (Damaged: only a sound table is rewritten), the header's layout
    // is beyond the format (Layout). A value that does not fit its new width
    // is no failure but a result: see firstCut.
    static Alteration prepare(const std::string& path, const Header& header);

    // The first record (in file order, deleted ones too) holding a value
    // longer than its field's new size: the change would cut it, so it must
    // not be committed.
    struct Cut {
        long long number = 0; // the record's number
        int field = 0;        // the field's place, 0..7
        int width = 0;        // the field's new size
    };
    const std::optional<Cut>& firstCut() const;

    Alteration(Alteration&&) noexcept;
    Alteration& operator=(Alteration&&) noexcept;
    ~Alteration();

    const std::string& path() const;
    // The live and deleted records the table holds.
    long long records() const;

    // The table rewritten beside, made durable and taking the table's name,
    // the earlier file itself kept under `backup` (replacing an earlier file
    // of that name; see replaceKeepingEarlier): stopped at any point, the
    // table is as before or as after, and the backup never a second name of
    // it. The earlier file stays held until the alteration is destroyed.
    void commit(const std::string& backup);

    // Puts the table back as it was before a commit, from the earlier file
    // still held (used when a later table of the same change fails); the
    // backup stays.
    void undoCommit(const std::string& backup);

private:
    struct State;
    explicit Alteration(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

// The child tables in `folder` (other than `except`) whose key field 1 is
// the field titled `title` of size `size` (both compared trimmed): the
// tables whose key would follow a change of that field. Files that cannot be
// read or are no QTB tables are passed over.
std::vector<std::string> childTablesKeyedOn(const std::string& folder, const std::string& except,
                                            const std::string& title, const std::string& size);

} // namespace morvane
