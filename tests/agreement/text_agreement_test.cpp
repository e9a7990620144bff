// Every crossing between Windows-1251 and Unicode in the program: the store's
// (files, exports, the import), qtb's (its arguments and output) and the
// forms' (QString). They must agree on every byte and on every character.

#include "Cp1251.h"
#include "Cp1251Text.h"
#include "TextCodec.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string>

using namespace morvane;

namespace {

std::string utf8Of(char32_t u)
{
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (u >> 18));
        s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

} // namespace

// Each of the 256 bytes becomes the same character on every path, the one
// Qt's own Windows-1251 codec (an independent reading of the code page)
// gives, and comes back as the same byte on every path.
TEST(TextAgreement, EveryByteRoundTripsAlikeThroughEveryCaller)
{
    QStringDecoder reference("windows-1251");
    ASSERT_TRUE(reference.isValid());
    std::string all;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        all += byte;
        reference.resetState();
        const QString expected = reference.decode(QByteArrayView(byte.data(), 1));
        ASSERT_EQ(expected.size(), 1);

        const std::string storeUtf8 = cp1251ToUtf8(byte);
        EXPECT_EQ(storeUtf8, expected.toStdString());
        EXPECT_EQ(cli::toUtf8(byte), storeUtf8);
        std::string appended = "x";
        cli::appendUtf8(byte, appended);
        EXPECT_EQ(appended, "x" + storeUtf8);
        EXPECT_EQ(fromCp1251(byte), expected);
        EXPECT_EQ(unicodeOfBytes()[static_cast<std::size_t>(b)], expected.at(0).unicode());

        std::string back;
        ASSERT_TRUE(utf8ToCp1251(storeUtf8, back));
        EXPECT_EQ(back, byte);
        back.clear();
        ASSERT_TRUE(cli::toCp1251(storeUtf8, back));
        EXPECT_EQ(back, byte);
        back.clear();
        ASSERT_TRUE(toCp1251(expected, back));
        EXPECT_EQ(back, byte);
        EXPECT_TRUE(firstUnencodable(expected).isEmpty());
        EXPECT_EQ(cp1251Byte(expected.at(0).unicode()), b);
    }
    // A whole text of them at once, as a record holds it.
    const std::string utf8 = cp1251ToUtf8(all);
    EXPECT_EQ(cli::toUtf8(all), utf8);
    EXPECT_EQ(fromCp1251(all).toStdString(), utf8);
    std::string store, line, form;
    EXPECT_TRUE(utf8ToCp1251(utf8, store));
    EXPECT_TRUE(cli::toCp1251(utf8, line));
    EXPECT_TRUE(toCp1251(QString::fromStdString(utf8), form));
    EXPECT_EQ(store, all);
    EXPECT_EQ(line, all);
    EXPECT_EQ(form, all);
}

// Every character of the Basic Multilingual Plane is taken by all three
// paths or refused by all three, and exactly the 256 characters of the
// bytes are taken.
TEST(TextAgreement, EveryCharacterIsTakenOrRefusedAlike)
{
    int taken = 0;
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const std::string utf8 = utf8Of(u);
        std::string store, line = "kept", form = "kept", bad;
        const bool byStore = utf8ToCp1251(utf8, store);
        const bool byLine = cli::toCp1251(utf8, line, &bad);
        const QString text(QChar(static_cast<char16_t>(u)));
        const bool byForm = toCp1251(text, form);
        ASSERT_EQ(byLine, byStore) << std::hex << static_cast<unsigned>(u);
        ASSERT_EQ(byForm, byStore) << std::hex << static_cast<unsigned>(u);
        ASSERT_EQ(firstUnencodable(text).isEmpty(), byStore) << std::hex << static_cast<unsigned>(u);
        if (byStore) {
            ++taken;
            ASSERT_EQ(store.size(), 1u);
            EXPECT_EQ(line, store);
            EXPECT_EQ(form, store);
            EXPECT_EQ(unicodeOfBytes()[static_cast<unsigned char>(store[0])], u);
        } else {
            // Refused, never replaced: the caller's text stays, the character is named.
            EXPECT_EQ(line, "kept");
            EXPECT_EQ(form, "kept");
            EXPECT_EQ(bad, utf8);
            EXPECT_EQ(cp1251Byte(u), -1);
        }
    }
    EXPECT_EQ(taken, 256);
}

// What is no character of Windows-1251 at all: one beyond the Basic
// Multilingual Plane, a lone surrogate, bytes that are not UTF-8.
TEST(TextAgreement, TextBeyondTheCodePageIsRefusedByEveryCaller)
{
    const std::string smile = utf8Of(0x1F600);
    std::string out, bad;
    EXPECT_FALSE(utf8ToCp1251("a" + smile, out, &bad));
    EXPECT_EQ(bad, smile);
    EXPECT_FALSE(cli::toCp1251("a" + smile, out, &bad));
    EXPECT_EQ(bad, smile);
    const QString astral = QStringLiteral("a") + QString::fromStdString(smile);
    EXPECT_FALSE(toCp1251(astral, out));
    EXPECT_EQ(firstUnencodable(astral), QString::fromStdString(smile));
    const QString lone = QStringLiteral("b") + QChar(char16_t(0xDC00)) + QStringLiteral("c");
    EXPECT_FALSE(toCp1251(lone, out));
    EXPECT_EQ(firstUnencodable(lone), QString(QChar(char16_t(0xDC00))));

    const struct {
        std::string utf8;
        std::string named; // what qtb names
    } malformed[] = {
        {"ok\xE0\xE1", "\\xE0"},      // Windows-1251 bytes given as UTF-8
        {"\xC0\x80", "\\xC0"},        // an overlong zero
        {"\xED\xA0\x80", "\\xED"},    // a surrogate written as UTF-8
        {"\xD0", "\\xD0"},            // a sequence cut short
        {"\xF4\x90\x80\x80", "\\xF4"}, // beyond Unicode
    };
    for (const auto& m : malformed) {
        SCOPED_TRACE(m.named);
        EXPECT_FALSE(isUtf8(m.utf8));
        EXPECT_FALSE(utf8ToCp1251(m.utf8, out));
        EXPECT_FALSE(cli::toCp1251(m.utf8, out, &bad));
        EXPECT_EQ(bad, m.named);
    }
}

// The listing's copy of plain ASCII eight bytes at a time writes what the
// table of forms writes byte by byte, for a table that keeps plain ASCII as it
// is (UTF-8, and UTF-8 with quotes and backslashes escaped), and such a table
// is told from one that escapes another ASCII byte.
TEST(TextAgreement, PlainAsciiCopiedWholeIsWhatItsFormsWrite)
{
    ByteForms escaped = utf8Forms();
    escaped[static_cast<unsigned char>('"')] = {{'"', '"'}, 2};
    escaped[static_cast<unsigned char>('\\')] = {{'\\', '\\'}, 2};
    escaped[static_cast<unsigned char>('\t')] = {{'\\', 't'}, 2};
    ByteForms markup = utf8Forms();
    markup[static_cast<unsigned char>('<')] = {{'&', 'l', 't', ';'}, 4};
    EXPECT_TRUE(keepsPlainAscii(utf8Forms()));
    EXPECT_TRUE(keepsPlainAscii(escaped));
    EXPECT_FALSE(keepsPlainAscii(markup));

    std::uint32_t seed = 4242;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const ByteForms* forms : {&utf8Forms(), static_cast<const ByteForms*>(&escaped)}) {
        for (int round = 0; round < 5000; ++round) {
            // Runs of Latin text with now and then any byte at all.
            std::string text(next() % 70, ' ');
            for (char& c : text)
                c = next() % 6 == 0 ? static_cast<char>(next() % 256) : static_cast<char>(' ' + next() % 95);
            std::string byByte(formsRoom(text.size()), '\0');
            std::string whole(formsRoom(text.size()), '\0');
            byByte.resize(static_cast<std::size_t>(writeForms(text, *forms, byByte.data()) - byByte.data()));
            whole.resize(static_cast<std::size_t>(writeFormsKeepingAscii(text, *forms, whole.data()) - whole.data()));
            ASSERT_EQ(whole, byByte) << text;
        }
    }
}
