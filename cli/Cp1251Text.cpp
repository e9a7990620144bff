#include "Cp1251Text.h"

#include "TextCodec.h"

namespace morvane::cli {

void appendUtf8(std::string_view cp1251, std::string& out)
{
    morvane::appendUtf8(cp1251, out);
}

std::string toUtf8(std::string_view cp1251)
{
    return cp1251ToUtf8(cp1251);
}

bool toCp1251(std::string_view utf8, std::string& out, std::string* bad)
{
    std::string result;
    std::string refused;
    if (!utf8ToCp1251(utf8, result, &refused)) {
        // A character Windows-1251 has no byte for is named as it is; a byte
        // that is not UTF-8 cannot be printed, so it is named by its code.
        if (bad) {
            if (isUtf8(refused)) {
                *bad = refused;
            } else {
                static constexpr char Hex[] = "0123456789ABCDEF";
                const auto b = static_cast<unsigned char>(refused[0]);
                *bad = std::string("\\x") + Hex[b >> 4] + Hex[b & 0xF];
            }
        }
        return false;
    }
    out = std::move(result);
    return true;
}

} // namespace morvane::cli
