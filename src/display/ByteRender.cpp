#include "display/ByteRender.h"

#include <QTime>

QString bytesToHexText(const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar* p = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0x0F]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}

QByteArray displayFormBytes(const QByteArray& bytes)
{
    qsizetype extra = 0;
    for (char c : bytes)
        if (c == '\0' || c == '\n')
            ++extra;
    QByteArray out;
    out.reserve(bytes.size() + extra);
    for (char c : bytes) {
        switch (c) {
        case '\0': out.append("\\0", 2); break;
        case '\r': break;
        case '\n': out.append("\r\n", 2); break;
        default: out.append(c);
        }
    }
    return out;
}

QString packetHeader(bool english, const QTime& time)
{
    const QString stamp = QString::asprintf("\r\n[%02d:%02d:%02d.%03d]", time.hour(), time.minute(),
                                            time.second(), time.msec());
    return stamp + (english ? QStringLiteral("IN←◆") : QStringLiteral("收←◆"));
}
