#include "Cp1251.h"

#include "TextCodec.h"

#include <QStringDecoder>

namespace morvane {

QString fromCp1251(std::string_view bytes)
{
    // Each byte is one UTF-16 unit, taken from the store's one table.
    const std::array<char16_t, 256>& unicode = unicodeOfBytes();
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* to = text.data();
    for (const char b : bytes)
        *to++ = QChar(unicode[static_cast<unsigned char>(b)]);
    return text;
}

std::string searchBytes(const QString& text)
{
    std::string out;
    if (toCp1251(text, out))
        return out;
    out.clear();
    for (const QChar ch : text) {
        std::string one;
        out += toCp1251(QString(ch), one) ? one : std::string(1, '\0');
    }
    return out;
}

QString shownFileName(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end an error at once, rather than the start of a
    // next piece.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? fromCp1251(bytes) : text;
}

namespace {
// The length in UTF-16 units of the first character of `text` at `i` that
// Windows-1251 cannot hold, found from `i` on; -1 when every one fits. A
// surrogate pair is one character (none fits), a lone surrogate one unit.
qsizetype firstUnencodableAt(const QString& text, qsizetype& i)
{
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSurrogate()) // Windows-1251 holds no character beyond the Basic Multilingual Plane
            return c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        if (cp1251Byte(c.unicode()) < 0)
            return 1;
    }
    return -1;
}
} // namespace

bool toCp1251(const QString& text, std::string& out)
{
    // A surrogate is no character of the table, so a character beyond the
    // Basic Multilingual Plane is refused with its first unit.
    std::string bytes(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = cp1251Byte(text.at(i).unicode());
        if (b < 0)
            return false;
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    out = std::move(bytes);
    return true;
}

QString firstUnencodable(const QString& text)
{
    qsizetype at = 0;
    const qsizetype length = firstUnencodableAt(text, at);
    return length < 0 ? QString() : text.mid(at, length);
}

} // namespace morvane
