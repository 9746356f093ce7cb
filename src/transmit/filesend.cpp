/*
 * Supports sending a file in fixed-size blocks. It estimates and words the time header, and
 * formats the preview header and preview bytes. sendBlocks() drives the transfer through the
 * caller's Steps callbacks for writing, progress, pausing and stop checks, then writes the
 * leftover bytes without a progress report.
 */
#include "transmit/filesend.h"

#include <QIODevice>
#include <stdexcept>

namespace filesend {

float estimateSeconds(quint64 size, qint64 baud, quint32 pauseMs)
{
    // Whole seconds of the line time, then the pauses: 64-bit, so large files do not
    // wrap around to a small figure.
    const quint64 lineSeconds = baud > 0 ? size * 10 / quint64(baud) : 0;
    // Whole blocks only add pause time. For example, 1000 bytes at 9600 baud is 10000 / 9600 = 1
    // second of line time, by integer division at 10 bits per byte, plus one pause per full block.
    return float(double(lineSeconds) + double(size / kBlockSize) * (pauseMs / 1000.0));
}

QString estimateText(float seconds)
{
    // Up to 15 significant digits, with no trailing zeros, so a whole-second figure prints as an
    // integer.
    return QString::number(double(seconds), 'g', 15);
}

QString sendHeader(bool english, bool network, quint64 size, qint64 baud, quint32 pauseMs)
{
    const QString head = QStringLiteral("文件大小: ") + QString::number(size);
    const QString pause = QString::number(pauseMs);
    // A network channel has no baud rate to estimate from, so it gives only the pause note.
    if (network) {
        return english ? head + QStringLiteral("\r\nTime require: ???mS\r\nWait...\r\n")
                       : head + QStringLiteral("\r\n发送期间为了不会引起接收端溢出,每发送256字节已经被插入了") + pause
                             + QStringLiteral("ms延时(在发送菜单里设置)!\r\n请稍候...\r\n");
    }
    const QString estimate = estimateText(estimateSeconds(size, baud, pauseMs));
    if (english) {
        return head + QStringLiteral("\r\nBaudRate ") + QString::number(baud) + QStringLiteral("bps\r\nTime require: ")
               + estimate + QStringLiteral(" S\r\nWait...\r\n");
    }
    return head + QStringLiteral("\r\n波特率 ") + QString::number(baud) + QStringLiteral("bps\r\n需要时间:大约 ") + estimate
           + QStringLiteral(" 秒（每发送256字节已经被插入了") + pause
           + QStringLiteral("ms延时，在发送菜单里设置）\r\n请稍候...\r\n");
}

QString previewHeader(bool english, quint64 size, qint64 shown)
{
    return english ? QStringLiteral("FileSize:%1bytes. The first %2 data is:\r\n\r\n").arg(size).arg(shown)
                   : QStringLiteral("文件大小:%1字节,下面是预览的前%2字节内容:\r\n\r\n").arg(size).arg(shown);
}

QByteArray previewTextBytes(const QByteArray& bytes)
{
    QByteArray out = bytes;
    // Each NUL byte becomes the two characters backslash and zero, so the preview shows it instead
    // of ending the text there.
    out.replace('\0', QByteArrayView("\\0"));
    return out;
}

namespace {

QByteArray readExactly(QIODevice& file, qint64 n)
{
    QByteArray block(n, Qt::Uninitialized);
    qint64 got = 0;
    while (got < n) {
        const qint64 r = file.read(block.data() + got, n - got);
        // A short or failed read throws out of sendBlocks(); the caller must catch it, since no
        // Outcome is returned.
        if (r <= 0)
            throw std::runtime_error("file read came short");
        got += r;
    }
    return block;
}

} // namespace

Outcome sendBlocks(QIODevice& file, quint64 size, quint32 pauseMs, const Steps& steps)
{
    const quint64 blocks = size / kBlockSize;
    quint64 sent = 0;
    for (quint64 k = 0; k < blocks; ++k) {
        // A stop pressed during the pause must not let one more block out.
        if (steps.stopRequested())
            return Outcome::Aborted;
        steps.write(readExactly(file, kBlockSize));
        sent += kBlockSize;
        // The percentage is reported before each block's pause; with 4 blocks it reads 1, 26, 51,
        // 76 and never 100.
        steps.blockSent(sent, int(k * 100 / blocks + 1));
        if (steps.stopRequested())
            return Outcome::Aborted;
        if (pauseMs > 0)
            steps.pause(pauseMs);
    }
    // The stop flag is checked a final time after the last pause, so a stop pressed then also
    // keeps back the leftover bytes.
    if (steps.stopRequested())
        return Outcome::Aborted;
    const qint64 rest = qint64(size % kBlockSize);
    if (rest > 0)
        steps.write(readExactly(file, rest));
    return Outcome::Done;
}

} // namespace filesend
