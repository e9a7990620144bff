#include "ValueChecks.h"

#include "Kodir.h"
#include "Text.h"

#include <algorithm>

namespace morvane {

namespace {
std::string quoted(std::string_view field)
{
    return "«" + std::string(field) + "»";
}
} // namespace

std::string unencodableRefusal(std::string_view field, std::string_view character)
{
    return "В поле " + quoted(field) + " есть символ «" + std::string(character) +
           "», которого нет в кодировке Windows-1251!";
}

std::string valueRefusal(std::string_view field, std::string_view value, long long size)
{
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
        return "В значении поля " + quoted(field) + " есть управляющий символ (табуляция, перевод строки)!";
    if (static_cast<long long>(trimView(value).size()) > size)
        return "Значение поля " + quoted(field) + " длиннее " + std::to_string(size) + " знаков!";
    if (!transpositionCarries(value))
        return "Значение поля " + quoted(field) + " изменится при записи: уберите пробел перед последним символом!";
    return {};
}

} // namespace morvane
