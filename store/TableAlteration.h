#pragma once

#include "NewTable.h"
#include "QtbFormat.h"

#include <string>
#include <utility>
#include <vector>

namespace morvane {

// A change of an existing table's structure, as the structure dialog or
// `qtb alter` asks for it. Texts are Windows-1251 unless said otherwise;
// refusals are one Russian (UTF-8) sentence, empty when there is none.

// Reads the descriptors of the table at `path` into `header`. Returns the
// refusal for a file that is no QTB table. Throws StoreError (it cannot be
// opened, another program holds it).
std::string readHeader(const std::string& path, Header& header);

// The table's descriptors as the entries of the field rows: each field's
// title and size as stored, in use or not, and whether field 1 is a key.
NewTable entriesOf(const Header& header);

// The changes named by title, in the command line's terms: a field resized,
// retitled, added in the first free place, dropped.
struct AlterRequest {
    std::vector<std::pair<std::string, std::string>> Sizes;  // title, new size
    std::vector<std::pair<std::string, std::string>> Titles; // old title, new title
    std::vector<std::pair<std::string, std::string>> Adds;   // title, size
    std::vector<std::string> Drops;                          // title
};

// Applies `request` to `entries` (made by entriesOf): drops first, then new
// titles, new sizes and the fields added. Returns the refusal.
std::string applyRequest(const AlterRequest& request, NewTable& entries);

// The titles (UTF-8, trimmed) of the fields in use in `header` that `wanted`
// no longer uses: their values go with them, which the user is asked first.
std::vector<std::string> droppedFields(const Header& header, const NewTable& wanted);

// What a change of structure did.
struct AlterOutcome {
    std::string refusal;               // nothing was written when set
    long long records = 0;             // the records of the table itself
    std::string backup;                // where the table's earlier file is kept
    std::vector<std::string> children; // the child tables changed with it
};

// The child tables in the table's folder whose key follows a field of the
// table that `wanted` retitles or resizes (their field 1 carries the field's
// title and size).
std::vector<std::string> childrenFollowing(const std::string& path, const Header& header, const NewTable& wanted);

// Changes the structure of the table at `path` (whose descriptors are
// `header`) to `wanted`, and with `withChildren` the key of every child
// table that follows a retitled or resized field, all or none. The entries
// are checked as a new table's are, then every record of every table: a
// value that a narrowing would cut refuses the whole change, naming the
// record and the field. Each table's earlier file is kept as its pack
// backup (NAME.qtb.bak). Throws StoreError (a table held by another program,
// a damaged one, a failed write; tables already changed are put back).
AlterOutcome alterTable(const std::string& path, const Header& header, const NewTable& wanted, bool withChildren);

// What the dialog says (UTF-8) when the entries are the table's fields as they are.
extern const char* const UnchangedStructure;

} // namespace morvane
