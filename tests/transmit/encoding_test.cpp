// Send-string encoding: HEX pairing and validation, text escapes, digit helpers.
#include <QStringEncoder>
#include <gtest/gtest.h>

#include "transmit/sendencode.h"

namespace {

// fromHex skips characters that are not hex digits, so the expected bytes in the tables may
// contain spaces.
QByteArray hexBytes(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced));
}

// Encoder for textToBytes that maps each character to its Latin-1 byte.
QByteArray latin1(const QString& s)
{
    return s.toLatin1();
}

} // namespace

// All 256 values go out as two upper-case digits. Each comes back through both the QChar and the
// char overloads, in upper and lower case.
TEST(HexDigits, EveryByteRoundTripsInBothCases)
{
    for (int b = 0; b < 256; ++b) {
        const QString hex = byteToHex(quint8(b));
        ASSERT_EQ(hex, QString::asprintf("%02X", b));
        EXPECT_EQ(hexToByte(hex.at(0), hex.at(1)), b);
        const QString lower = hex.toLower();
        EXPECT_EQ(hexToByte(lower.at(0), lower.at(1)), b);
        const QByteArray bytes = lower.toLatin1();
        EXPECT_EQ(hexToByte(bytes.at(0), bytes.at(1)), b);
    }
    // A character that is no hex digit counts as 0.
    EXPECT_EQ(hexToByte(QChar(u'g'), QChar(u'1')), 0x01);
    EXPECT_EQ(hexToByte('Z', 'Z'), 0x00);
}

// Digits pair up in order, whatever blanks, CR or LF lie between them. A lone last digit is
// dropped, so "AA 5" gives one byte and "F" none, and such text still counts as valid.
TEST(HexText, PairsDigitsAcrossSeparators)
{
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"AA55", "aa55"},
        {"AA 55", "aa55"},
        {"A A 5 5", "aa55"},
        {"aa\r\n55", "aa55"},
        {"  aA\n5\r5  ", "aa55"},
        {"AA 5", "aa"},
        {"1 23 4", "1234"},
        {"12 FF 00 30", "12ff0030"},
        {"F", ""},
        {"", ""},
        {"  \r\n \n", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_TRUE(sendencode::isValidHexText(text)) << c.text;
        EXPECT_EQ(sendencode::hexTextToBytes(text).toHex(), QByteArray(c.bytes)) << c.text;
    }
}

// bad receives the index of the first rejected character: the comma in "AA,55" is at 2, and the x
// in "0x12" at 1. A tab is not a separator.
TEST(HexText, RejectsAnythingButDigitsAndSeparators)
{
    struct Case {
        QString text;
        int bad;
    } cases[] = {
        {QStringLiteral("AA,55"), 2},
        {QStringLiteral("AA\t55"), 2},
        {QStringLiteral("0x12"), 1},
        {QStringLiteral("GG"), 0},
        {QStringLiteral("12 中"), 3},
        {QStringLiteral("12-"), 2},
    };
    for (const auto& c : cases) {
        int bad = -1;
        EXPECT_FALSE(sendencode::isValidHexText(c.text, &bad)) << c.text.toStdString();
        EXPECT_EQ(bad, c.bad) << c.text.toStdString();
    }
}

// "\x" takes exactly the next two characters as digits; with fewer left, it and what follows are
// dropped. An unknown escape or a lone trailing backslash is sent as written.
TEST(TextEscapes, EachEscapeGivesItsByte)
{
    struct Case {
        QString text;
        const char* bytes;
    } cases[] = {
        {QStringLiteral("a\\tb\\x41\\\\"), "610962415c"},
        {QStringLiteral("\\x4"), ""},
        {QStringLiteral("ab\\x"), "6162"},
        {QStringLiteral("\\q"), "5c71"},
        {QStringLiteral("abc\\"), "6162635c"},
        {QStringLiteral("\\0\\\\\\a\\b\\f\\n\\r\\t\\v"), "005c0708 0c0a0d090b"},
        {QStringLiteral("\\x0d\\xA\\x0a"), "0da0783061"},  // "\xA\" takes 'A' and '\' as digits
        {QStringLiteral("\\xzz1"), "0031"},              // non-digits count as 0
        {QStringLiteral("\\\\n"), "5c6e"},               // an escaped backslash does not start another escape
        {QStringLiteral("x\\"), "785c"},
        {QStringLiteral(""), ""},
    };
    for (const auto& c : cases) {
        // The expected bytes go through fromHex and back, so spaced table entries compare as plain
        // hex.
        EXPECT_EQ(sendencode::textToBytes(c.text, latin1).toHex(), hexBytes(c.bytes).toHex())
            << c.text.toStdString();
    }
}

TEST(TextEscapes, MultiByteCharactersStayWholeAroundEscapes)
{
    // 乗 is 81 5C in GBK: its second byte must not be read as a backslash.
    auto gbk = [](const QString& s) {
        QStringEncoder enc("GBK");
        return QByteArray(enc(s));
    };
    auto utf8 = [](const QString& s) { return s.toUtf8(); };
    // In 81 5C 0A D6 D0, "\n" became 0A while the 5C inside 乗 stayed as it was.
    EXPECT_EQ(sendencode::textToBytes(QStringLiteral("乗\\n中"), gbk).toHex(), QByteArray("815c0ad6d0"));
    // In UTF-8 the three-byte characters stay whole on both sides of "\x41".
    EXPECT_EQ(sendencode::textToBytes(QStringLiteral("中\\x41文"), utf8).toHex(), QByteArray("e4b8ad41e69687"));
    // An unknown escape before a wide character keeps both characters.
    EXPECT_EQ(sendencode::textToBytes(QStringLiteral("\\中"), gbk).toHex(), QByteArray("5cd6d0"));
}
