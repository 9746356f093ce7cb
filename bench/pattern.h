#pragma once
// The received data of the receive benchmarks.
#include <QByteArray>
#include <QString>

// Device-like data: text lines with Chinese characters (UTF-8), now and then a zero
// byte and a bare CR, so chunks split characters and lines anywhere.
inline QByteArray makePattern(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 128);
    int n = 0;
    while (out.size() < size) {
        out += QStringLiteral("T=%1 ADC=%2 温度=%3.%4℃ 状态 OK")
                   .arg(n, 6, 10, QLatin1Char('0'))
                   .arg((n * 37) % 4096, 4, 10, QLatin1Char('0'))
                   .arg(20 + n % 15)
                   .arg(n % 10)
                   .toUtf8();
        if (n % 50 == 0)
            out += '\0';
        out += (n % 7 == 0) ? QByteArray("\r\n") : QByteArray("\n");
        ++n;
    }
    out.truncate(size);
    return out;
}

