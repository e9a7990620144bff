#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// A sheet of an XLSX workbook (as a spreadsheet program, libxlsxwriter or
// openpyxl write one) read through libzip, ISA-L and expat: each cell as
// a Russian spreadsheet shows it. A number in its cell's format (99,9; 125,50
// under "0.00"; 1 250,00 under "#,##0.00"; an integer without decimals; a
// percentage), a date as ДД.ММ.ГГГГ (with its time when the format shows
// one), a boolean as ИСТИНА or ЛОЖЬ, a shared, inline or formula string as
// it is, an error as its code; an empty cell as an empty text.
namespace Xlsx {

// Rows of a part of a sheet, their cells packed one after another (UTF-8).
class RowPiece {
public:
    // Row `row` of the sheet (counted from 1) with its first `count` cells.
    void add(long long row, const std::vector<std::string>& cells, std::size_t count);
    // Calls visit(row, cells, count) for each row in order; `cells` holds at
    // least `count` texts.
    void each(const std::function<void(long long row, std::vector<std::string>& cells, std::size_t count)>& visit) const;
    long long rows() const { return rows_; }
    bool empty() const { return rows_ == 0; }

private:
    std::string bytes_;
    long long rows_ = 0;
};

struct Sheet {
    std::string Name;
    // The sheet's rows in order, in parts read on all cores. Rows with no
    // cell that holds a value are left out.
    std::vector<RowPiece> Pieces;
};

// Steps done and steps in all; returning false cancels.
using Progress = std::function<bool(long long done, long long total)>;

// Whether the file begins as a ZIP archive (an XLSX workbook is one).
bool looksLikeZip(const std::string& path);

// Reads the sheet named `name` (the first sheet when empty) of the workbook
// at `path`. Throws StoreError(FileOpen) for a file that cannot be opened,
// StoreError(Layout) for an archive that is no workbook, a sheet not in it
// (naming the sheets there) or a sheet that cannot be read. False when cancelled.
bool read(const std::string& path, const std::string& name, Sheet& out, const Progress& progress = {});

// How a number of a cell is shown under a format code of the file ("0.00",
// "#,##0", "0%", "dd.mm.yyyy", "General"), with the workbook's dates
// counted from 1900 or, with `from1904`, from 1904. Used by read(); told
// apart for its tests.
std::string shownNumber(double value, std::string_view formatCode, bool from1904 = false);

} // namespace Xlsx
} // namespace morvane
