#include "display/ByteRender.h"

#include <QTime>

QString bytesToHexText(const QByteArray& bytes)
{
    QString out;
    appendHexText(out, bytes);
    return out;
}

void appendHexText(QString& out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + 3 * bytes.size());
    QChar* p = out.data() + at;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QLatin1Char(hexDigit(b >> 4));
        *p++ = QLatin1Char(hexDigit(b));
        *p++ = QLatin1Char(' ');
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
    out.truncate(p - out.constData());
    return out;
}

QString packetHeader(bool english, const QTime& time)
{
    const QString stamp = QString::asprintf("\r\n[%02d:%02d:%02d.%03d]", time.hour(), time.minute(),
                                            time.second(), time.msec());
    return stamp + (english ? QStringLiteral("IN←◆") : QStringLiteral("收←◆"));
}
