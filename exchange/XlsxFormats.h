#pragma once

// How a number or a date of an XLSX cell is shown, as a Russian spreadsheet
// shows it under the cell's number format. Only the sheet reader includes this.

#include <string>
#include <string_view>

namespace morvane::Xlsx {

enum class Shape { General, Fixed, Percent, Date, DateTime, Time, Text };

struct NumberFormat {
    Shape Kind = Shape::General;
    int Decimals = 0;
    bool Grouped = false;
    bool Seconds = false;
};

// What a number format code shows (read from its first section).
NumberFormat formatOf(std::string_view code);

// The format codes a workbook may use by number alone.
std::string_view builtinFormat(int id);

// A number of a cell as a Russian spreadsheet shows it under `f`, its dates
// counted from 1900 or, with `from1904`, from 1904.
std::string shown(double value, const NumberFormat& f, bool from1904);

// "2024-03-05T10:30:00" (a cell of type "d") as ДД.ММ.ГГГГ, with its time
// when it has one that is not midnight; a text that is no such date as it is.
std::string isoDate(std::string_view text);

} // namespace morvane::Xlsx
