#include "NewTable.h"

#include "QtbFile.h"
#include "StoreError.h"
#include "Text.h"
#include "TextCodec.h"

#include <cstdio>

namespace morvane {

std::string NewTable::nameRefusal(std::string_view nativeName)
{
    if (nativeName.find('/') != std::string_view::npos)
        return "Имя файла задаётся без папки: знак «/» в нём недопустим!";
    if (nativeName.find('\0') != std::string_view::npos)
        return "Имя файла не может содержать нулевой знак!";
    return {};
}

std::string NewTable::existingRefusal(std::string_view shownPath)
{
    return "Файл " + std::string(shownPath) + " уже существует!";
}

std::string NewTable::entryName(Entry entry, int field)
{
    switch (entry) {
    case Entry::Name:
        break;
    case Entry::Title:
        return "Заголовок поля " + std::to_string(field);
    case Entry::Size:
        return "Длина поля " + std::to_string(field);
    }
    return "Имя файла";
}

std::string NewTable::unencodableRefusal(std::string_view entry, std::string_view character)
{
    return std::string(entry) + " содержит знак «" + std::string(character) + "», которого нет в кодировке Windows-1251!";
}

std::string NewTable::fieldsRefusal() const
{
    // A zero byte ends the descriptor for every reader: its size would be lost.
    for (int k = 0; k < qtb::MaxFields; ++k)
        if ((k == 0 || Used[k]) && Titles[k].find('\0') != std::string::npos)
            return "Заголовок поля " + std::to_string(k + 1) + " содержит нулевой байт: такой таблицы не прочитать!";
    if (trimView(Titles[0]).empty())
        return "Заголовок поля 1 не задан!";
    const char* firstSizeMessage = "Длина поля 1 не задана или больше 70!";
    if (trimView(Sizes[0]) == "0")
        return firstSizeMessage;
    // A text that is not a number ends the command as an error, not a
    // refusal; the error names the field, as the header's reader does.
    long long first = 0;
    if (!tryToInt(Sizes[0], first))
        throw StoreError(StoreError::Kind::Number,
                         "Длина поля 1 («" + cp1251ToUtf8(trimView(Sizes[0])) + "») не является целым числом.");
    if (first > MaxFirstSize || first < 1)
        return firstSizeMessage;

    long long sum = first;
    for (int k = 1; k < qtb::MaxFields; ++k) {
        if (!Used[k])
            continue;
        const std::string n = std::to_string(k + 1);
        if (trimView(Titles[k]).empty())
            return "Заголовок поля " + n + " не задан!";
        // Every reader takes the size of a field in use as a byte count, so
        // only a whole number of at least 1 is a size.
        long long size = 0;
        if (!tryToInt(Sizes[k], size) || size < 1)
            return "Длина поля " + n + " не задана!";
        sum += size;
    }
    const long long recordLength = sum + qtb::RecordOverhead;
    if (recordLength > static_cast<long long>(qtb::ScratchSize))
        return "Запись такой таблицы заняла бы " + std::to_string(recordLength) +
               " байт, а допустимо не больше 1024: уменьшите длины полей!";
    return {};
}

Header NewTable::header() const
{
    Header h;
    for (int k = 0; k < qtb::MaxFields; ++k) {
        const bool used = k == 0 || Used[k];
        h[k].Marker = std::string(k == 0 && Key ? qtb::KeyMarker : qtb::OrdinaryMarker);
        h[k].InUse = used ? "1" : "0";
        h[k].Title = Titles[k];
        h[k].Size = Sizes[k];
    }
    return h;
}

void NewTable::create(Workspace& ws, const std::string& path, const Header& header)
{
    ws.closeMain();
    ws.hold(Workspace::Slot::Main, Table::create(path, header));
}

} // namespace morvane
