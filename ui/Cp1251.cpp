/*
 * Converts between table bytes and QString, reporting text that cannot be encoded instead of
 * substituting for it.
 */
#include "Cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace morvane {

namespace {
constexpr const char* Encoding = "windows-1251";
}

QString fromCp1251(std::string_view bytes)
{
    // A single-byte encoding keeps no state between calls, so one decoder serves all.
    static QStringDecoder decoder(Encoding);
    decoder.resetState();
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString shownFileName(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end an error at once, rather than the start of a
    // next piece.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? fromCp1251(bytes) : text;
}

bool toCp1251(const QString& text, std::string& out)
{
    QStringEncoder encoder(Encoding);
    // The conversion runs as the result is stored in the byte array, so hasError() is asked only
    // after it.
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return false;
    out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

QString firstUnencodable(const QString& text)
{
    std::string ignored;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested and returned as one character; the loop then skips its second
        // half.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        if (!toCp1251(ch, ignored))
            return ch;
        i += len - 1;
    }
    return {};
}

} // namespace morvane
