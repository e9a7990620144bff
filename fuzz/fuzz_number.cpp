// Reads arbitrary bytes by the one number rule and through the Windows-1251
// table: a value taken for a number has the value of its digits as the
// standard conversion reads them, its exact form is those digits, and the
// exports' tests follow the rule; every byte comes back through UTF-8.
#include "Export.h"
#include "Number.h"
#include "TextCodec.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The codec: Windows-1251 to UTF-8 and back is the same bytes.
    const std::string utf8 = cp1251ToUtf8(text);
    std::string back;
    if (!isUtf8(utf8) || !utf8ToCp1251(utf8, back) || back != text)
        __builtin_trap();
    // The input as UTF-8: what converts comes back as the same UTF-8.
    std::string bytes;
    if (utf8ToCp1251(text, bytes) && (!isUtf8(text) || cp1251ToUtf8(bytes) != text))
        __builtin_trap();

    const std::optional<Number> n = readNumber(text);
    if (isNumber(text) != n.has_value())
        __builtin_trap();
    // An XLSX number cell is only ever a number by the rule, with its value.
    const Export::Cell cell = Export::xlsxCell(text);
    if (cell.IsNumber && (!n || std::memcmp(&cell.Value, &n->Value, sizeof cell.Value) != 0 || cell.Decimals != n->Scale))
        __builtin_trap();
    if (!n)
        return 0;
    if (!std::isfinite(n->Value) || n->Scale < 0 || n->Digits < n->Scale)
        __builtin_trap();

    // The plain form holds a minus, digits and at most one point, and reads as the same value.
    std::string plain;
    appendPlainNumber(text, plain);
    double expected = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
    if (end != plain.data() + plain.size())
        __builtin_trap();
    if (ec == std::errc::result_out_of_range)
        expected = 0; // too small for a double: read as zero
    else if (ec != std::errc())
        __builtin_trap();
    if (n->Value != expected)
        __builtin_trap();
    if (n->Negative != (plain[0] == '-'))
        __builtin_trap();

    // The exact form is the digits themselves.
    if (n->Exact) {
        std::string digits;
        for (const char c : plain)
            if (c >= '0' && c <= '9')
                digits += c;
        const std::string written = std::to_string(n->Mantissa < 0 ? -n->Mantissa : n->Mantissa);
        const std::size_t first = digits.find_first_not_of('0');
        if (written != (first == std::string::npos ? std::string("0") : digits.substr(first)))
            __builtin_trap();
        NumberSum once;
        once.add(*n);
        if (once.value() != n->Value)
            __builtin_trap();
    }
    return 0;
}
