// File send without a window: the block loop, the estimate and the texts.
#include <QBuffer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "transmit/filesend.h"

using namespace filesend;

namespace {

// Same fill as in the window tests: the added i >> 8 makes every 256-byte block differ.
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + (i >> 8));
    return b;
}

// Runs the loop over `data` and logs every step: "w256" a write, "b34" a block done
// with its progress, "p10" a pause.
struct Trace {
    // log holds one token per step; written holds the bytes of all write calls joined together.
    QStringList log;
    QByteArray written;
    // Stays Done when sendBlocks throws, so threw must be checked as well.
    Outcome outcome = Outcome::Done;
    bool threw = false;
};

// Runs sendBlocks over an in-memory copy of data. size is passed separately, so a test can claim
// more bytes than the buffer holds. stopWhen sees the log so far and returns true to request a
// stop; without it no stop is ever requested.
Trace run(const QByteArray& data, quint64 size, quint32 pauseMs, std::function<bool(const QStringList&)> stopWhen = {})
{
    Trace r;
    // QBuffer needs a non-const array, hence the copy.
    QByteArray copy = data;
    QBuffer file(&copy);
    file.open(QIODevice::ReadOnly);
    Steps s;
    s.write = [&](const QByteArray& b) {
        r.log << QStringLiteral("w%1").arg(b.size());
        r.written += b;
    };
    s.blockSent = [&](quint64 count, int progress) {
        // The count each block reports must equal all bytes written so far.
        EXPECT_EQ(count, quint64(r.written.size()));
        r.log << QStringLiteral("b%1").arg(progress);
    };
    s.stopRequested = [&] { return stopWhen && stopWhen(r.log); };
    s.pause = [&](quint32 ms) { r.log << QStringLiteral("p%1").arg(ms); };
    try {
        r.outcome = sendBlocks(file, size, pauseMs, s);
    } catch (const std::runtime_error&) {
        r.threw = true;
    }
    return r;
}

} // namespace

TEST(FileSendBlocks, FullBlocksArePausedAfterTheLastOneIsNot)
{
    // 512 and 256 end with a pause because their last block is full. 255 writes its one short
    // block with no block report or pause, and pause 0 logs no pause. Progress runs 1, 34, 67 for
    // 1000 and 1, 51 for 512.
    struct Case {
        int size;
        quint32 pause;
        QString log;
    } cases[] = {
        {1000, 10, "w256 b1 p10 w256 b34 p10 w256 b67 p10 w232"},
        {512, 1, "w256 b1 p1 w256 b51 p1"},
        {256, 100, "w256 b1 p100"},
        {255, 50, "w255"},
        {0, 10, ""},
        {600, 0, "w256 b1 w256 b51 w88"},
    };
    for (const Case& c : cases) {
        const QByteArray data = pattern(c.size);
        const Trace r = run(data, quint64(c.size), c.pause);
        EXPECT_EQ(r.log.join(' '), c.log) << c.size;
        EXPECT_EQ(r.written, data) << c.size;
        EXPECT_EQ(r.outcome, Outcome::Done);
    }
}

TEST(FileSendBlocks, StopEndsTheLoopBeforeTheNextWrite)
{
    const QByteArray data = pattern(1000);
    // Seen right after a block (the stop button during the event processing).
    Trace r = run(data, 1000, 10, [](const QStringList& log) { return log.endsWith("b34"); });
    // A stop seen right after the second block report skips the pause that would follow.
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_EQ(r.log.join(' '), "w256 b1 p10 w256 b34");
    // Seen after a pause: the next block stays home.
    r = run(data, 1000, 10, [](const QStringList& log) { return log.count("p10") == 3; });
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_EQ(r.log.join(' '), "w256 b1 p10 w256 b34 p10 w256 b67 p10");
    // Only the three full blocks were written.
    EXPECT_EQ(r.written, data.left(768));
}

TEST(FileSendBlocks, AFileThatShrankIsAReadError)
{
    const QByteArray data = pattern(300);
    // The size claims 600 bytes but only 300 exist. The first block goes out, the second read
    // comes up short, and sendBlocks throws before writing it.
    const Trace r = run(data, 600, 0);
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.log.join(' '), "w256 b1");
}

TEST(FileSendEstimate, SecondsOnTheLinePlusOnePausePerBlock)
{
    // Whole seconds for size × 10 bits at baud, plus size / 256 pauses. For example 1000 at 9600
    // gives 10000 / 9600 = 1, plus 3 × 100 ms = 1.3; 9984 at 115200 gives 0 plus 39 × 1 ms.
    struct Case {
        quint64 size;
        qint64 baud;
        quint32 pause;
        QString shown;
    } cases[] = {
        {11520, 115200, 1, "1.04499995708466"},
        {9984, 115200, 1, "0.0390000008046627"},
        {1000, 9600, 0, "1"},
        {1000, 9600, 100, "1.29999995231628"},
        {0, 9600, 100, "0"},
        {512, 0, 50, "0.100000001490116"},           // no rate: pauses only
        {1000000000, 115200, 0, "86805"},            // 10^10 bits do not wrap at 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(estimateText(estimateSeconds(c.size, c.baud, c.pause)), c.shown) << c.size << " " << c.baud;
}

TEST(FileSendTexts, HeadersPerChannelAndLanguage)
{
    // The size label is Chinese in both languages; the network form (second argument true) drops
    // the baud line.
    EXPECT_EQ(sendHeader(true, false, 11520, 115200, 1),
              QStringLiteral("文件大小: 11520\r\nBaudRate 115200bps\r\nTime require: 1.04499995708466 S\r\nWait...\r\n"));
    EXPECT_EQ(sendHeader(false, false, 11520, 115200, 1),
              QStringLiteral("文件大小: 11520\r\n波特率 115200bps\r\n需要时间:大约 1.04499995708466 秒"
                             "（每发送256字节已经被插入了1ms延时，在发送菜单里设置）\r\n请稍候...\r\n"));
    EXPECT_EQ(sendHeader(true, true, 512, 115200, 10), QStringLiteral("文件大小: 512\r\nTime require: ???mS\r\nWait...\r\n"));
    EXPECT_EQ(sendHeader(false, true, 512, 115200, 10),
              QStringLiteral("文件大小: 512\r\n发送期间为了不会引起接收端溢出,每发送256字节已经被插入了10ms延时(在发送菜单里设置)!\r\n"
                             "请稍候...\r\n"));
    EXPECT_EQ(previewHeader(true, 5000, 4000), QStringLiteral("FileSize:5000bytes. The first 4000 data is:\r\n\r\n"));
    EXPECT_EQ(previewHeader(false, 12, 12), QStringLiteral("文件大小:12字节,下面是预览的前12字节内容:\r\n\r\n"));
    // Each NUL becomes backslash-zero, while CR and LF are left as they are.
    EXPECT_EQ(previewTextBytes(QByteArray("a\0b\r\n\0", 6)), QByteArray("a\\0b\r\n\\0"));
}
