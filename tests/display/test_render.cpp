// Renderings of received bytes, the packet header, the text decoder, status colours.
#include <QTime>
#include <gtest/gtest.h>

#include <random>

#include "display/ByteRender.h"
#include "display/RxTextDecoder.h"
#include "display/StatusColours.h"

TEST(ByteRender, HexAndTextForms)
{
    struct Case {
        QByteArray in;
        QString hex;
        QByteArray text;
    };
    const Case cases[] = {
        {QByteArray(), QString(), QByteArray()},
        {QByteArray("A\r\n", 3), "41 0D 0A ", "A\r\n"},
        {QByteArray("\0", 1), "00 ", "\\0"},
        {QByteArray("a\rb", 3), "61 0D 62 ", "ab"},            // lone CR is dropped
        {QByteArray("a\nb", 3), "61 0A 62 ", "a\r\nb"},        // lone LF becomes a line end
        {QByteArray("\n\r\0\xff", 4), "0A 0D 00 FF ", QByteArray("\r\n\\0\xff")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesToHexText(c.in), c.hex) << c.in.toHex().constData();
        EXPECT_EQ(displayFormBytes(c.in), c.text) << c.in.toHex().constData();
    }
}

TEST(ByteRender, PacketHeaderInBothLanguages)
{
    const QTime t(7, 3, 9, 45);
    EXPECT_EQ(packetHeader(false, t), QStringLiteral("\r\n[07:03:09.045]收←◆"));
    EXPECT_EQ(packetHeader(true, t), QStringLiteral("\r\n[07:03:09.045]IN←◆"));
}

TEST(RxTextDecoder, IncompleteTail)
{
    using D = RxTextDecoder;
    struct Case {
        QByteArray bytes;
        int encoding, tail;
    };
    const Case cases[] = {
        {"abc", D::GBK, 0},
        {"a\xD6", D::GBK, 1},
        {"\xD6\xD0", D::GBK, 0},
        {"\xD6\xD0\xD6", D::GBK, 1},
        {"a\xD6\xD0", D::GBK, 0},
        {"\xD6" "a\xD6", D::GBK, 1},       // the walk pairs D6 61, so the last D6 starts a character
        // 0x80 and 0xFF stand alone, and a lead byte before a byte that cannot follow it
        // is a character of its own: the byte at the end starts a new one.
        {"\x80\xD6", D::GBK, 1},
        {"\xFF\xD6", D::GBK, 1},
        {"\xD6\x30\xD6", D::GBK, 1},
        {"\xD6\xFF\xD6", D::GBK, 1},
        {"\x80\x81\x82", D::GBK, 0},
        {"\xE4\xB8\xAD", D::UTF8, 0},
        {"\xE4", D::UTF8, 1},
        {"a\xE4\xB8", D::UTF8, 2},
        {"\xF0\x9F\x98", D::UTF8, 3},
        {"\xF0\x9F\x98\x80", D::UTF8, 0},
        {"\xC3", D::UTF8, 1},
        {"\x80\x80", D::UTF8, 0},          // stray continuation bytes are not held back
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::incompleteTail(c.bytes, c.encoding), c.tail) << c.bytes.toHex().constData() << " enc " << c.encoding;
}

// A character split between chunks at any point appears once, whole.
TEST(RxTextDecoder, SplitCharactersAppearOnce)
{
    struct Case {
        int encoding;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {RxTextDecoder::GBK, "A\xD6\xD0" "B\xB9\xFA", QStringLiteral("A中B国")},
        {RxTextDecoder::UTF8, "A\xE4\xB8\xAD" "B\xF0\x9F\x98\x80" "C\xC3\xA9", QStringLiteral("A中B😀Cé")},
        // The euro sign is one byte; the pair after it must not be read one byte late.
        {RxTextDecoder::GBK, "\x80\xD6\xD0\xB9\xFA", QStringLiteral("€中国")},
        // A lead byte before a line end is a bad character, and the pair after it is whole.
        {RxTextDecoder::GBK, "\xD6\n\xD6\xD0", QStringLiteral("\uFFFD\n中")},
    };
    for (const Case& c : cases) {
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            for (qsizetype cut2 = cut; cut2 <= c.bytes.size(); ++cut2) {
                RxTextDecoder d(c.encoding);
                QString out = d.decodeChunk(c.bytes.left(cut));
                out += d.decodeChunk(c.bytes.mid(cut, cut2 - cut));
                out += d.decodeChunk(c.bytes.mid(cut2));
                EXPECT_EQ(out, c.text) << "cuts " << cut << "," << cut2;
                EXPECT_FALSE(d.hasPending());
            }
        }
    }
}

// The one-pass way of the receive window gives, chunk after chunk, the same text and holds
// back the same bytes as the general way, whatever the bytes and wherever they are cut.
TEST(RxTextDecoder, OnePassMatchesTheGeneralWay)
{
    const QByteArray pieces[] = {
        "T=01 OK", QByteArray("\0", 1), "\r\n", "\n", "\r",
        "\xE6\xB8\xA9\xE5\xBA\xA6",       // 温度
        "\xE2\x84\x83",                    // ℃
        "\xC3\xA9", "\xF0\x9F\x98\x80",     // é 😀
        "\xEF\xBB\xBF", "\xEF\xBF\xBF",     // a byte order mark, U+FFFF
        "\xC0\xAF", "\xE0\x80\xAF",         // too long forms
        "\xED\xA0\x80", "\xF4\x90\x80\x80", // a surrogate, past U+10FFFF
        "\x80", "\xBF\xBF", "\xFF", "\xF8\x88\x80\x80\x80",
        "\xE6\xB8", "\xE6\n", "\xF0\x9F",    // cut short, or broken by a line end
        "\xD6\xD0\xB9\xFA", "\xD6", "\x80\xD6\xD0", // GBK 中国, a lone lead, the euro sign
    };
    std::mt19937 random(20261213);
    for (const int encoding : {int(RxTextDecoder::UTF8), int(RxTextDecoder::GBK)}) {
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes;
            for (int k = 0; k < 12; ++k)
                bytes += pieces[random() % std::size(pieces)];
            RxTextDecoder onePass(encoding), general(encoding);
            QString fast, slow;
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype n = std::min<qsizetype>(1 + random() % 20, bytes.size() - at);
                const QByteArray chunk = bytes.mid(at, n);
                at += n;
                onePass.appendChunk(fast, chunk);
                slow += general.decodeChunk(displayFormBytes(chunk));
                ASSERT_EQ(fast.toUtf8().toHex(' ').toStdString(), slow.toUtf8().toHex(' ').toStdString())
                    << "encoding " << encoding << " bytes " << bytes.toHex(' ').constData() << " up to " << at;
                ASSERT_EQ(onePass.pendingBytes(), general.pendingBytes());
            }
        }
    }
}

TEST(RxTextDecoder, EncodesTypedText)
{
    RxTextDecoder gbk(RxTextDecoder::GBK), utf8(RxTextDecoder::UTF8);
    EXPECT_EQ(gbk.encode(QStringLiteral("a中")), QByteArray("a\xD6\xD0"));
    EXPECT_EQ(utf8.encode(QStringLiteral("a中")), QByteArray("a\xE4\xB8\xAD"));
    EXPECT_EQ(gbk.decode("\xD6\xD0"), QStringLiteral("中"));
    // A lead byte at the very end was received: it shows, as a bad character.
    EXPECT_EQ(gbk.decode("a\xD6"), QStringLiteral("a\uFFFD"));
}

TEST(StatusColours, Thresholds)
{
    const QColor face;  // invalid: the normal colour
    const std::pair<qint32, QColor> cases[] = {
        {0, face},
        {200000, face},
        {200001, QColor(255, 235, 205)},
        {499999, QColor(255, 235, 205)},
        {500000, face},
        {500001, QColor(255, 218, 185)},
        {999999, QColor(255, 218, 185)},
        {1000000, face},
        {1000001, QColor(255, 160, 122)},
        {1999999, QColor(255, 160, 122)},
        {2000000, face},
        {2000001, QColor(255, 99, 71)},
        {-5, face},
    };
    for (const auto& [count, colour] : cases)
        EXPECT_EQ(receivedCountColour(count), colour) << count;
}
