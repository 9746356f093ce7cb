#pragma once
// The received data of the receive benchmarks.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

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


// Writes `total` bytes of `pattern` (repeated) into `fd` as fast as it takes them;
// false when a write fails.
inline bool writePattern(int fd, const QByteArray& pattern, qint64 total)
{
    qint64 sent = 0;
    while (sent < total) {
        const qsizetype at = qsizetype(sent % pattern.size());
        const qsizetype n = std::min<qint64>(std::min<qint64>(65536, total - sent), pattern.size() - at);
        const ssize_t w = ::write(fd, pattern.constData() + at, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        sent += w;
    }
    return true;
}
