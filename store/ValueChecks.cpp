/*
 * Prepares and checks field values before they are written, and words the refusals. toTableForm
 * turns tabs and line breaks into blanks, so that valueRefusal, run on its result, rejects only
 * the other control characters and values that are too long.
 */
#include "ValueChecks.h"

#include "Text.h"

#include <algorithm>

namespace morvane {

namespace {
std::string quoted(std::string_view field)
{
    return "«" + std::string(field) + "»";
}
} // namespace

bool toTableForm(std::string& value)
{
    if (std::none_of(value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }))
        return false;
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // "a\r\nb" becomes "a b", while a CR with no LF after it makes a blank of its own, so
        // "\n\r" gives two.
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue; // CR LF is one line break: its LF makes the blank
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    }
    value = std::move(out);
    return true;
}

std::string controlCharacterName(unsigned char c)
{
    switch (c) {
    case '\t':
        return "табуляция";
    case '\n':
        return "перевод строки";
    case '\r':
        return "возврат каретки";
    case '\0':
        return "нулевой байт";
    default:
        return "код " + std::to_string(c);
    }
}

std::string unencodableRefusal(std::string_view field, std::string_view character)
{
    return "В поле " + quoted(field) + " есть символ «" + std::string(character) +
           "», которого нет в кодировке Windows-1251!";
}

std::string valueRefusal(std::string_view field, std::string_view value, long long size)
{
    // Where char is signed, bytes from 0x80 up are negative; without the cast, Cyrillic letters
    // would count as control characters.
    const auto control =
        std::find_if(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    if (control != value.end())
        return "В значении поля " + quoted(field) + " есть управляющий символ (" +
               controlCharacterName(static_cast<unsigned char>(*control)) + "), которого не может быть в таблице!";
    // The length is taken after trimView and in bytes, which equals characters in Windows-1251.
    if (static_cast<long long>(trimView(value).size()) > size)
        return "Значение поля " + quoted(field) + " длиннее " + std::to_string(size) + " знаков!";
    return {};
}

} // namespace morvane
