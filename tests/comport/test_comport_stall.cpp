// Writes to a line that does not take the bytes (a receiver that stopped reading): the
// thread keeps handling events, a stop ends the write at once, the time-out still holds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>

#include <unistd.h>

#include "ComPortHelpers.h"

namespace {

// Measures the longest time a 10 ms timer of the thread had to wait. A thread blocked
// by a held write waits for the write time-out (seconds per block, or hours), so the
// tests allow a loaded machine a generous second before they call it frozen.
struct GapMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    int ticks = 0;
    GapMeter()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = qMax(longest, clock.restart());
            ++ticks;
        });
        clock.start();
        timer.start();
    }
};

} // namespace

class StalledLine : public ::testing::Test {
protected:
    PtyPair pty;   // the peer never reads unless the test says so
    TComPort port;

    void SetUp() override
    {
        port.setPort(pty.devicePath());
        port.Open();
    }
    // Everything the peer gets from now on, until nothing more comes for 300 ms.
    QByteArray drainPeer()
    {
        QByteArray all;
        for (;;) {
            const QByteArray got = pty.readPeer(1 << 20, 300);
            if (got.isEmpty())
                return all;
            all += got;
        }
    }
};

TEST_F(StalledLine, StopEndsTheWaitAtOnceAndNothingMoreIsWritten)
{
    const QByteArray data = pattern(4 << 20);
    GapMeter meter;
    QElapsedTimer clock;
    qint64 stoppedAt = -1;
    QTimer::singleShot(400, [&] {
        ASSERT_TRUE(port.writing());
        stoppedAt = clock.elapsed();
        port.cancelWrite();
    });
    clock.start();
    const int written = port.WriteStr(data);
    const qint64 returnedAt = clock.elapsed();

    ASSERT_GE(stoppedAt, 0);
    EXPECT_LT(returnedAt - stoppedAt, 1000) << "the write went on after the stop";
    EXPECT_LT(meter.longest, 1000) << "the thread was blocked while the write waited";
    EXPECT_GT(meter.ticks, 20);
    EXPECT_LT(written, data.size());
    EXPECT_TRUE(port.Connected());
    EXPECT_FALSE(port.writing());

    // The peer gets no more than went out, in order, and nothing after that.
    const QByteArray got = drainPeer();
    EXPECT_LE(got.size(), written);
    EXPECT_EQ(got, data.left(got.size()));
    port.WriteStr("after");   // the port goes on working
    EXPECT_EQ(drainPeer(), QByteArray("after"));
}

TEST_F(StalledLine, CloseEndsTheWaitAndWritesFromHandlersQueueBehind)
{
    const QByteArray data = pattern(4 << 20);
    int nested = -1;
    QTimer::singleShot(200, [&] { nested = port.WriteStr("behind"); });
    QTimer::singleShot(400, [&] { port.Close(); });
    const int written = port.WriteStr(data);
    EXPECT_EQ(nested, 6);          // queued at once, no second wait on the stack
    EXPECT_LT(written, data.size());
    EXPECT_FALSE(port.Connected());
    EXPECT_THROW(port.WriteStr("x"), EComPort);
}

TEST_F(StalledLine, AReadingPeerGetsEveryByteWhileTheThreadStaysFree)
{
    const QByteArray data = pattern(2 << 20);
    QByteArray got;
    // The peer reads slowly, in bursts: the writer has to wait for room many times.
    QTimer reader;
    reader.setInterval(5);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        char buf[16384];
        const ssize_t n = ::read(pty.peerFd(), buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    });
    reader.start();
    GapMeter meter;
    EXPECT_EQ(port.WriteStr(data), data.size());
    reader.stop();
    got += drainPeer();
    EXPECT_EQ(got, data);
    EXPECT_LT(meter.longest, 1000);
}

TEST_F(StalledLine, TheWriteTimeOutStillRaisesAndLeavesThePortOpen)
{
    // Fill the way to the peer first, then a short write can only time out:
    // 100 ms per byte plus 1000 ms, here 1.5 s.
    // (socat relays in bursts: full means no room for a while.)
    const QByteArray fill = pattern(4096);
    for (int quiet = 0, rounds = 0; quiet < 4 && rounds < 100000; ++rounds) {
        if (::write(port.handle(), fill.constData(), size_t(fill.size())) > 0) {
            quiet = 0;
        } else {
            ++quiet;
            ::usleep(50000);
        }
    }
    GapMeter meter;
    QElapsedTimer clock;
    clock.start();
    try {
        port.WriteStr("01234");
        FAIL() << "a write to a held line did not time out";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.code(), ETIMEDOUT) << e.what();
    }
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_LT(meter.longest, 1000);
    EXPECT_TRUE(port.Connected());
}
