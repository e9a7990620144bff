#pragma once

#include "ImportSource.h"

#include <string>

namespace morvane {

// A sheet of an XLSX workbook turned into a new table as a CSV file is
// (CsvImport): its first row the titles, each further row with a value a
// record, the same preview, sizes, checks and crash-safe write, each value
// as a Russian spreadsheet shows it (XlsxReader). A check names the sheet's
// row as its line. The rows are read once, on all cores, and kept for
// write(), so what is written is what was examined.
namespace XlsxImport {

// Reads the sheet `sheet` (the first one when empty) of the workbook at
// `path` into `out`, its Kind UTF-8 and its File Xlsx. Throws StoreError as
// Xlsx::read does. False when cancelled.
bool examine(const std::string& path, const std::string& sheet, CsvImport::Source& out,
             const CsvImport::Progress& progress = {});

// Writes the table from the rows examine() kept, as CsvImport::write does
// (which calls this for a workbook).
bool write(const CsvImport::Source& source, const CsvImport::Plan& plan, const std::string& target,
           long long& records, const CsvImport::Progress& progress = {});

} // namespace XlsxImport
} // namespace morvane
