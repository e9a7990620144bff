/*
 * Turns a cell's number and its format code into the text to show. formatOf() strips the code down
 * to its first section and sorts it into a Shape by the characters left, and shown() uses that
 * Shape to choose between fixed(), dateOf() and the general form. Dates go through day counts from
 * 1970, so both workbook epochs share one calendar conversion. Cells that carry a date as text go
 * through isoDate() instead, which uses the same dateText() and timeText(). Nothing here keeps
 * state between calls.
 */
#include "XlsxFormats.h"

#include "Number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace morvane::Xlsx {

// ---- numbers and dates as a Russian spreadsheet shows them



namespace {

// The first section of a format code with its quoted texts, escaped
// characters and bracketed colours and conditions left out.
std::string plainSection(std::string_view code)
{
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break;
        // A quoted text is jumped over whole, so a semicolon or a letter d inside it neither ends
        // the section nor looks like a date. Without a closing quote the rest of the code is
        // dropped.
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Each of these three marks takes the character after it along: in "0_-" both the
            // underscore and the minus are left out.
            ++i;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            const std::string_view inside = code.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
            // An elapsed time ([h], [mm]) counts; colours and conditions do not.
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' || inside[0] == 'M' ||
                                    inside[0] == 's' || inside[0] == 'S'))
                out += inside;
            i = end == std::string_view::npos ? code.size() : end;
        } else {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    return out;
}

} // namespace

NumberFormat formatOf(std::string_view code)
{
    NumberFormat f;
    const std::string plain = plainSection(code);
    // A code with nothing left, such as ";;;", is shown in general too.
    if (plain.empty() || plain == "general")
        return f;
    if (plain.find('@') != std::string::npos) {
        f.Kind = Shape::Text;
        return f;
    }
    const bool year = plain.find('y') != std::string::npos;
    const bool day = plain.find('d') != std::string::npos;
    const bool hour = plain.find('h') != std::string::npos;
    const bool second = plain.find('s') != std::string::npos;
    const bool month = plain.find('m') != std::string::npos;
    if (year || day || hour || second || month) {
        // An m alone cannot tell months from minutes, so the other letters decide. "mmm-yy" has a
        // year and is a Date; "mm:ss" has seconds and no day or year, so it is a Time; "dd.mm.yyyy
        // h:mm" is a DateTime with Seconds false.
        const bool date = year || day || (month && !hour && !second);
        const bool time = hour || second;
        f.Kind = date && time ? Shape::DateTime : date ? Shape::Date : Shape::Time;
        f.Seconds = second;
        return f;
    }
    if (plain.find('e') != std::string::npos || plain.find('/') != std::string::npos)
        return f; // scientific and fractions are shown in general
    // Worked on "#,##0.00": the whole part is "#,##0", whose comma sets Grouped, and the two zeros
    // after the point make Decimals 2. Without a point, the whole part is all of the code.
    const std::size_t point = plain.find('.');
    const std::string_view whole = std::string_view(plain).substr(0, point);
    f.Grouped = whole.find(',') != std::string_view::npos;
    if (point != std::string::npos)
        for (std::size_t i = point + 1; i < plain.size() && (plain[i] == '0' || plain[i] == '#' || plain[i] == '?'); ++i)
            ++f.Decimals;
    f.Kind = plain.find('%') != std::string::npos ? Shape::Percent : Shape::Fixed;
    return f;
}

// The format codes a workbook may use by number alone.
std::string_view builtinFormat(int id)
{
    // The views returned point at string literals, so they stay valid. The order of day, month and
    // year in these codes does not matter to formatOf(), which only looks for the letters.
    switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 14: return "dd.mm.yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "dd.mm.yyyy h:mm";
    case 37: case 38: return "#,##0";
    case 39: case 40: return "#,##0.00";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 49: return "@";
    default: return "General";
    }
}

namespace {

// Expects the decimal comma already in place, as it counts threes leftwards from it. Going from
// right to left keeps the positions still to be visited valid: "-1234567,89" becomes "-1234
// 567,89", then "-1 234 567,89". The sign is not counted as a digit, so "-123" gets no space.
void group(std::string& digits)
{
    const std::size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
    std::size_t end = digits.find(',');
    if (end == std::string::npos)
        end = digits.size();
    for (std::size_t at = end; at > sign + 3; at -= 3)
        digits.insert(at - 3, 1, ' ');
}

std::string fixed(double value, int decimals, bool grouped)
{
    // The largest double has 309 digits before the point, so with sign and point there is room for
    // 89 decimals. A format asking for more than fits falls back to the general form.
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                         decimals);
    if (ec != std::errc())
        return formatGeneral(value, ',');
    std::string out(buffer.data(), end);
    std::replace(out.begin(), out.end(), '.', ',');
    // "-0" and "-0,00" are shown without the sign.
    if (out[0] == '-' && out.find_first_not_of("-0,") == std::string::npos)
        out.erase(0, 1);
    if (grouped)
        group(out);
    return out;
}

// Days from 1970-01-01 to the civil date, and back (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    // Shifts the count to start at 1 March of year 0. With years starting in March the leap day
    // comes last, so month lengths follow one formula. Day 0 gives era 4, year of era 369, day of
    // year 306 and mp 10, which is January; the last line then moves 1969 on to 1970.
    z += 719468;
    // The subtraction makes the division round down for negative days as well, which keeps doe
    // within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2 ? 1 : 0;
}

long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February belong to the year before, as in civilFromDays(), which this undoes.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string twoDigits(long long n)
{
    char b[24];
    std::snprintf(b, sizeof b, "%02lld", n);
    return b;
}

std::string dateText(long long y, unsigned m, unsigned d)
{
    char b[40];
    std::snprintf(b, sizeof b, "%02u.%02u.%04lld", d, m, y);
    return b;
}

std::string timeText(long long seconds, bool withSeconds)
{
    std::string out = twoDigits(seconds / 3600 % 24) + ":" + twoDigits(seconds / 60 % 60);
    if (withSeconds)
        out += ":" + twoDigits(seconds % 60);
    return out;
}

std::string dateOf(double serial, const NumberFormat& f, bool from1904)
{
    // Put as a negation so that NaN, which fails both comparisons, also leaves here before the
    // cast to an integer.
    if (!(serial >= 0 && serial < 2958466)) // 31.12.9999 is the last day a sheet holds
        return formatGeneral(serial, ',');
    auto whole = static_cast<long long>(std::floor(serial));
    auto seconds = static_cast<long long>(std::llround((serial - static_cast<double>(whole)) * 86400.0));
    // A fraction just short of a day can round up to 86400 seconds: 45356.999999 becomes 45357 at
    // 00:00, not midnight of the day before.
    if (seconds >= 86400) {
        ++whole;
        seconds -= 86400;
    }
    std::string date;
    // Day 60 has no real date, so the epoch moves by one day around it: 59 counts from 31.12.1899
    // and gives 28.02.1900, 61 counts from 30.12.1899 and gives 01.03.1900.
    if (!from1904 && whole == 60) {
        date = "29.02.1900"; // the day the 1900 system counts, as spreadsheets show it
    } else {
        // 1900 system: day 1 is 01.01.1900, and day 60 the 29th of February
        // it counts; 1904 system: day 0 is 01.01.1904.
        const long long epoch = from1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, whole < 60 ? 31 : 30);
        long long y = 0;
        unsigned m = 0, d = 0;
        civilFromDays(epoch + whole, y, m, d);
        date = dateText(y, m, d);
    }
    if (f.Kind == Shape::Time)
        return timeText(seconds, f.Seconds);
    if (f.Kind == Shape::DateTime)
        return date + " " + timeText(seconds, f.Seconds);
    return date;
}

} // namespace

std::string shown(double value, const NumberFormat& f, bool from1904)
{
    switch (f.Kind) {
    case Shape::Fixed:
        return fixed(value, f.Decimals, f.Grouped);
    case Shape::Percent:
        // The value is scaled before rounding, so 0.256 with one decimal gives "25,6%".
        return fixed(value * 100, f.Decimals, f.Grouped) + "%";
    case Shape::Date:
    case Shape::DateTime:
    case Shape::Time:
        return dateOf(value, f, from1904);
    default:
        return formatGeneral(value, ',');
    }
}

// "2024-03-05T10:30:00" (a cell of type "d") as ДД.ММ.ГГГГ, with its time
// when it has one that is not midnight.
std::string isoDate(std::string_view text)
{
    unsigned y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    // The view is copied because sscanf needs a terminating zero. The count of fields read tells
    // how much of the text was there: 3 for a date, 5 with minutes, 6 with seconds.
    const int got = std::sscanf(std::string(text).c_str(), "%4u-%2u-%2uT%2u:%2u:%2u", &y, &m, &d, &hh, &mm, &ss);
    if (got < 3)
        return std::string(text);
    std::string out = dateText(y, m, d);
    // Seconds appear only when they are not zero: "2024-03-05T10:30:00" gives "05.03.2024 10:30".
    if (got >= 5 && (hh || mm || ss))
        out += " " + timeText(hh * 3600LL + mm * 60LL + ss, got >= 6 && ss);
    return out;
}

} // namespace morvane::Xlsx
