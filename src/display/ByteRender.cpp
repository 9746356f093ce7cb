/*
 * Renders received bytes as HEX text and as the text form before decoding, and builds the packet
 * header. Both HEX functions share appendHexText, which copies each byte's three characters from a
 * table filled at compile time.
 */
#include "display/ByteRender.h"

#include <QTime>

#include <cstring>

QString bytesToHexText(const QByteArray& bytes)
{
    QString out;
    appendHexText(out, bytes);
    return out;
}

namespace {

// The three characters of every byte value, "41 " for 0x41.
struct HexTable {
    char16_t text[256][3];
    constexpr HexTable() : text{}
    {
        for (unsigned b = 0; b < 256; ++b) {
            text[b][0] = char16_t(hexDigit(b >> 4));
            text[b][1] = char16_t(hexDigit(b));
            text[b][2] = u' ';
        }
    }
};
// constexpr, so the table is filled at compile time with nothing to build at start-up.
constexpr HexTable kHex;

} // namespace

void appendHexText(QString& out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    // Grows the string once, then writes straight into the new tail.
    out.resize(at + 3 * bytes.size());
    char16_t* p = reinterpret_cast<char16_t*>(out.data()) + at;
    for (const char c : bytes) {
        // The unsigned char cast keeps bytes 0x80..0xFF at indexes 128..255 instead of negative
        // ones.
        std::memcpy(p, kHex.text[static_cast<unsigned char>(c)], sizeof kHex.text[0]);
        p += 3;
    }
}

QByteArray displayFormBytes(const QByteArray& bytes)
{
    const char* in = bytes.constData();
    const qsizetype n = bytes.size();
    QByteArray out(2 * n, Qt::Uninitialized);  // at most two characters per byte
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in[i];
        if (c == '\0') {
            *p++ = '\\';
            *p++ = '0';
        } else if (c == '\n') {
            *p++ = '\r';
            *p++ = '\n';
        } else if (c != '\r') {
            *p++ = c;
        }
    }
    // Sized for two characters per byte, then cut to what was written: "A\r\n" reserves 6 and
    // keeps 3.
    out.truncate(p - out.constData());
    return out;
}

QString packetHeader(bool english, const QTime& time)
{
    const QString stamp = QString::asprintf("\r\n[%02d:%02d:%02d.%03d]", time.hour(), time.minute(),
                                            time.second(), time.msec());
    return stamp + (english ? QStringLiteral("IN←◆") : QStringLiteral("收←◆"));
}
