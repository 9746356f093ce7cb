// The port read by a thread of its own (as the window uses it), on socat pty pairs:
// the same announcements and bytes as without the thread, a bounded buffer that holds
// the device back while nobody reads, the hang-up told after the last bytes, and a
// close in the middle of a flood.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cerrno>
#include <thread>

#include <unistd.h>

#include "ComPortHelpers.h"

namespace {

// Writes `data` to the peer from a thread of its own, as a device does, until done or
// told to stop.
class DeviceWriter {
public:
    DeviceWriter(int fd, const QByteArray& data)
        : thread_([this, fd, data] {
              for (qsizetype at = 0; at < data.size() && !stop_;) {
                  const ssize_t n = ::write(fd, data.constData() + at, size_t(qMin<qsizetype>(65536, data.size() - at)));
                  if (n > 0)
                      at += n;
                  else if (errno == EAGAIN)
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  else if (errno != EINTR)
                      break;
              }
              done_ = true;
          })
    {
    }
    ~DeviceWriter()
    {
        stop_ = true;
        thread_.join();
    }
    bool done() const { return done_; }

private:
    std::atomic<bool> stop_{false}, done_{false};
    std::thread thread_;
};

struct ThreadPort {
    PtyPair pty;
    TComPort port;
    ThreadPort()
    {
        port.setReadsOnThread(true);
        port.setPort(pty.devicePath());
        port.Open();
    }
};

} // namespace

TEST(ComPortThread, AnnouncesWhatArrivedInOrderAndNeverInsideAHandler)
{
    ThreadPort p;
    int depth = 0, maxDepth = 0, calls = 0;
    QByteArray got;
    QObject::connect(&p.port, &TComPort::RxChar, [&](int count) {
        EXPECT_GT(count, 0);
        maxDepth = qMax(maxDepth, ++depth);
        QByteArray chunk;
        p.port.ReadStr(chunk, count);
        got += chunk;
        if (++calls == 1) {
            p.pty.writePeer("more");
            PtyPair::pump(50);  // a handler that processes events sees no second RxChar
        }
        --depth;
    });
    p.pty.writePeer("first");
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 9; }));
    EXPECT_EQ(got, "firstmore");
    QByteArray sent = got;
    for (int n : {1, 7, 4096, 65536, 300, 2}) {
        const QByteArray chunk = pattern(n, unsigned(n));
        p.pty.writePeer(chunk);
        sent += chunk;
    }
    ASSERT_TRUE(waitUntil([&] { return got.size() >= sent.size(); }));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(p.port.InputCount(), 0);
}

TEST(ComPortThread, ReadStrTakesAtMostCountAndInputCountSeesTheRest)
{
    ThreadPort p;
    // The count includes what the driver still holds; the reader has all ten only once it
    // announces them.
    int announced = 0;
    QObject::connect(&p.port, &TComPort::RxChar, [&](int count) { announced = count; });
    p.pty.writePeer("0123456789");
    ASSERT_TRUE(waitUntil([&] { return announced == 10 && p.port.InputCount() == 10; }));
    QByteArray text;
    EXPECT_EQ(p.port.ReadStr(text, 4), 4);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(p.port.InputCount(), 6);
    EXPECT_EQ(p.port.ReadStr(text, 100), 6);
    EXPECT_EQ(text, "456789");
    EXPECT_EQ(p.port.ReadStr(text, 100), 0);
}

// Nobody reads: the thread's buffer fills to its size and the device is held back by
// the line's own buffers; once someone reads, every byte arrives, in order.
TEST(ComPortThread, ABufferNobodyReadsHoldsTheDeviceBackAndLosesNothing)
{
    ThreadPort p;
    bool reading = false;
    QByteArray got;
    QObject::connect(&p.port, &TComPort::RxChar, [&](int count) {
        if (!reading)
            return;
        QByteArray chunk;
        p.port.ReadStr(chunk, count);
        got += chunk;
    });
    const QByteArray sent = pattern(3 * TComPort::kThreadBufferBytes, 3);
    DeviceWriter device(p.pty.peerFd(), sent);
    ASSERT_TRUE(waitUntil([&] { return p.port.InputCount() >= TComPort::kThreadBufferBytes; }, 20000));
    PtyPair::pump(300);
    EXPECT_FALSE(device.done());
    EXPECT_LE(p.port.InputCount(), TComPort::kThreadBufferBytes + 256 * 1024);  // the thread's buffer and the line's
    reading = true;
    ASSERT_TRUE(waitUntil([&] { return got.size() >= sent.size(); }, 30000)) << got.size();
    EXPECT_EQ(got, sent);
}

// The bytes that came before a hang-up are delivered first; then the port closes and
// tells its owner, once.
TEST(ComPortThread, HangUpIsToldAfterTheLastBytes)
{
    ThreadPort p;
    EventLog log(p.port);
    Reader reader(p.port);
    // No event runs in between: the thread has the bytes and the hang-up together.
    p.pty.writePeer("last words");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.pty.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(reader.data.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !p.port.Connected(); }));
    EXPECT_EQ(reader.data, "last words");
    EXPECT_EQ(log.events, QStringList({"AfterClose", "DeviceLost"}));
}

// Closing while the device floods ends the thread at once; the port opens again.
TEST(ComPortThread, CloseInTheMiddleOfAFloodAndOpenAgain)
{
    ThreadPort p;
    Reader reader(p.port);
    const QByteArray sent = pattern(8 * 1024 * 1024, 9);
    DeviceWriter device(p.pty.peerFd(), sent);
    ASSERT_TRUE(reader.waitFor(512 * 1024));
    p.port.Close();
    EXPECT_FALSE(p.port.Connected());
    PtyPair::pump(50);
    const qsizetype before = reader.data.size();
    PtyPair::pump(100);
    EXPECT_EQ(reader.data.size(), before);  // nothing is announced after the close
    EXPECT_EQ(reader.data, sent.left(before));
    ASSERT_NO_THROW(p.port.Open());
    EXPECT_TRUE(p.port.Connected());
}

// A caller that takes the bytes itself between two answers (a programmer run) gets them
// without RxChar, in order; what comes after is announced as usual (the announcement was
// not swallowed with the bytes); and a hang-up met by such a caller is still told.
TEST(ComPortThread, TakenOutsideTheEventLoopTheNextBytesAreStillAnnounced)
{
    ThreadPort p;
    EventLog log(p.port);
    Reader reader(p.port);
    QByteArray taken;
    auto takeUntil = [&](qsizetype size) {
        for (int i = 0; i < 200 && taken.size() < size; ++i)
            if (p.port.waitReceived(20))
                taken += p.port.takeReceived();
    };
    for (const QByteArray answer : {QByteArray("\x79"), QByteArray("\x79"), QByteArray("\x1f\x79")}) {
        p.pty.writePeer(answer);
        takeUntil(taken.size() + answer.size());
    }
    EXPECT_EQ(taken, QByteArray("\x79\x79\x1f\x79"));
    PtyPair::pump(50);
    EXPECT_TRUE(reader.data.isEmpty()) << "taken bytes were announced too";

    p.pty.writePeer("after");
    EXPECT_TRUE(waitUntil([&] { return reader.data.size() >= 5; }));
    EXPECT_EQ(reader.data, "after");

    p.pty.kill();
    bool woke = false;
    for (int i = 0; i < 100 && !woke; ++i)
        woke = p.port.waitReceived(20);
    EXPECT_TRUE(woke);
    EXPECT_TRUE(p.port.takeReceived().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !p.port.Connected(); })) << "the hang-up was lost";
    EXPECT_EQ(log.events, QStringList({"AfterClose", "DeviceLost"}));
}

// The reading thread switched off and on while the port is open (a programmer run): the
// bytes the thread holds at the switch are announced first and in order, nothing is lost
// or doubled, and after the switch back the thread announces again.
TEST(ComPortThread, SwitchedOffAndOnWhileOpenKeepsEveryByteInOrder)
{
    ThreadPort p;
    Reader reader(p.port);
    const QByteArray first = pattern(3000, 7), second = pattern(2000, 8), third = pattern(4000, 9);
    p.pty.writePeer(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the thread holds them, unannounced
    ASSERT_TRUE(p.port.switchReading(false));
    EXPECT_FALSE(p.port.readsOnThread());
    p.pty.writePeer(second);
    ASSERT_TRUE(reader.waitFor(int(first.size() + second.size())));
    EXPECT_EQ(reader.data, first + second);

    ASSERT_TRUE(p.port.switchReading(true));
    EXPECT_TRUE(p.port.readsOnThread());
    p.pty.writePeer(third);
    ASSERT_TRUE(reader.waitFor(int(first.size() + second.size() + third.size())));
    EXPECT_EQ(reader.data, first + second + third);

    // Off again, then the device goes: the hang-up is still told.
    ASSERT_TRUE(p.port.switchReading(false));
    p.pty.kill();
    EXPECT_TRUE(waitUntil([&] { return !p.port.Connected(); }));
}
