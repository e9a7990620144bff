/*
 * Turns item text into owned strings and strict integers, and fits text to a field's width; toInt
 * parses through tryToInt, so both accept the same texts.
 */
#include "Text.h"

#include "StoreError.h"

#include <limits>

namespace morvane {

std::string trim(std::string_view text)
{
    return std::string(trimView(text));
}

std::string itemText(std::string_view raw)
{
    return std::string(itemView(raw));
}

std::string fitWidth(std::string_view text, std::size_t width)
{
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

bool tryToInt(std::string_view text, long long& out)
{
    text = trimView(text);
    if (text.empty())
        return false;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        // Tested before multiplying, so value cannot overflow: after 922337203685477580 a 7 passes
        // and an 8 is refused, which also refuses the lowest long long, sign or not.
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10)
            return false;
        value = value * 10 + (c - '0');
    }
    // Set only on success: a refused text leaves the caller's variable as it was.
    out = negative ? -value : value;
    return true;
}

long long toInt(std::string_view text)
{
    long long value = 0;
    if (!tryToInt(text, value))
        throw StoreError(StoreError::Kind::Number,
                         "«" + std::string(trimView(text)) + "» не является целым числом.");
    return value;
}

} // namespace morvane
