// Opening, closing, bytes both ways and the error rules of the serial port, on
// socat pty pairs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ComPortHelpers.h"

// ---- rates ---------------------------------------------------------------------------

struct RateCase {
    // The argument for setBaudRate. The cases use position 0 to select the custom rate, and other
    // positions to select fixed rates such as 13 for 115200.
    int position;
    // The custom rate to set. 0 means the case uses a table position, and 9600 is set instead as a
    // custom rate that is never applied.
    int custom;
    // The rate that must be reported both by the component and by the terminal settings read back
    // from its handle.
    int expectedBps;
};

class ComPortRate : public ::testing::TestWithParam<RateCase> {};

// One pty pair per case, so no state is carried over from one rate to the next.
TEST_P(ComPortRate, OpensAtTheRateAndCarriesBytesBothWays)
{
    const RateCase c = GetParam();
    PtyPair pty;
    TComPort port;
    Reader reader(port);
    port.setPort(pty.devicePath());
    port.setCustomBaudRate(c.custom > 0 ? c.custom : 9600);
    // Both settings are made before Open, so the rate read back afterwards comes from the open
    // itself.
    port.setBaudRate(c.position);
    ASSERT_NO_THROW(port.Open());
    ASSERT_TRUE(port.Connected());
    // The component's own figure and the rate in the terminal settings must both match, so a rate
    // that was stored but never applied fails.
    EXPECT_EQ(port.effectiveBaudRate(), c.expectedBps);
    EXPECT_EQ(ttySettings(port).baud, c.expectedBps);

    // The rate doubles as the pattern seed, so each case sends different bytes. The outgoing data
    // uses the seed plus one, so it differs from what was received.
    const QByteArray in = pattern(3000, c.expectedBps);
    pty.writePeer(in);
    ASSERT_TRUE(reader.waitFor(in.size()));
    EXPECT_EQ(reader.data, in);

    const QByteArray out = pattern(3000, c.expectedBps + 1);
    // WriteStr returns the number of bytes it wrote, and all 3000 must be taken in one call.
    EXPECT_EQ(port.WriteStr(out), out.size());
    EXPECT_EQ(pty.readPeer(out.size(), 5000), out);
}

// Positions 13, 23, 1 and 25 come from the table. Position 0 with 250000, 110, 50000000 and 12345
// shows that any integer rate is passed through. 110 is tested both ways: at position 1 and as a
// custom rate.
INSTANTIATE_TEST_SUITE_P(Rates, ComPortRate,
                         ::testing::Values(RateCase{13, 0, 115200}, RateCase{0, 250000, 250000},
                                           RateCase{23, 0, 1000000}, RateCase{1, 0, 110},
                                           RateCase{0, 110, 110}, RateCase{0, 50000000, 50000000},
                                           RateCase{0, 12345, 12345}, RateCase{25, 0, 2000000}));

TEST(ComPortRate, ChangingTheRateWhileOpenAppliesAtOnce)
{
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    port.Open();
    // Position 17 gives 460800, applied at once to the open port.
    port.setBaudRate(17);
    EXPECT_EQ(ttySettings(port).baud, 460800);
    port.setCustomBaudRate(333333); // not in use at position 17
    EXPECT_EQ(ttySettings(port).baud, 460800);
    // Selecting position 0 now applies the custom rate that was stored while it was not in use.
    port.setBaudRate(0);
    EXPECT_EQ(ttySettings(port).baud, 333333);
    EXPECT_TRUE(port.Connected());
}

// ---- open failures ---------------------------------------------------------------

TEST(ComPortOpen, BadPathsRaiseWithTheSystemErrorAndStayClosed)
{
    // A temporary directory holds a regular file, so the plain-file and directory cases have real
    // paths to fail on.
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // A missing path and an empty path both give ENOENT. A regular file gives ENOTTY and a
    // directory gives EISDIR.
    const struct {
        QString path;
        int err;
    } cases[] = {
        {dir.filePath("missing"), ENOENT},
        {QString(), ENOENT},
        {plain.fileName(), ENOTTY},
        {dir.path(), EISDIR},
        // Test programs admit pseudo-terminals only: any other character device is
        // refused before it is opened (this is what keeps real UARTs out of reach).
        {QStringLiteral("/dev/null"), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TComPort port;
        // The log is attached before the failed open: a failed open must emit no event at all, not
        // even AfterClose.
        EventLog log(port);
        port.setPort(c.path);
        try {
            port.Open();
            FAIL() << "Open() did not raise";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.code(), c.err) << e.what();
        }
        EXPECT_FALSE(port.Connected());
        EXPECT_TRUE(log.events.isEmpty());
        // A handle of -1 shows that no descriptor is left behind by the failed open.
        EXPECT_EQ(port.handle(), -1);
    }
}

TEST(ComPortOpen, SecondOpenOfTheSameDeviceIsBusyUntilTheFirstCloses)
{
    PtyPair pty;
    // Held in a unique_ptr so it can be destroyed in the middle of the test, to check what
    // destruction does to the device.
    auto first = std::make_unique<TComPort>();
    first->setPort(pty.devicePath());
    first->Open();

    // Through the link and through the real device name alike.
    const QString names[] = {pty.devicePath(), QFileInfo(pty.devicePath()).symLinkTarget()};
    for (const QString& name : names) {
        TComPort second;
        second.setPort(name);
        try {
            second.Open();
            FAIL() << "second open of " << name.toStdString() << " succeeded";
        } catch (const EComPort& e) {
            // EBUSY is expected under either name, so the lock follows the device and not the name
            // that was used.
            EXPECT_EQ(e.code(), EBUSY) << e.what();
        }
        EXPECT_FALSE(second.Connected());
    }
    EXPECT_TRUE(first->Connected());

    // Destroying the component closes the port (quietly) and frees the device.
    EventLog log(*first);
    // The log is attached just before destruction, so the check sees only what destruction emits,
    // which must be nothing.
    first.reset();
    EXPECT_TRUE(log.events.isEmpty());

    TComPort third;
    Reader reader(third);
    third.setPort(pty.devicePath());
    // A new component opens the device and receives data on it, showing that destroying the first
    // one released it.
    ASSERT_NO_THROW(third.Open());
    pty.writePeer("after");
    ASSERT_TRUE(reader.waitFor(5));
    EXPECT_EQ(reader.data, "after");

    // Close frees the device as well: the fourth component opens it while the third still exists.
    third.Close();
    TComPort fourth;
    fourth.setPort(pty.devicePath());
    EXPECT_NO_THROW(fourth.Open());
}

TEST(ComPortOpen, OpenReportsTheThreeLinesOnceAfterAfterOpen)
{
    PtyPair pty;
    TComPort port;
    EventLog log(port);
    port.setPort(pty.devicePath());
    port.Open();
    port.Open(); // already open: nothing
    // A pty has no modem lines: they read as off.
    EXPECT_EQ(log.events, QStringList({"AfterOpen", "CTS=0", "DSR=0", "RLSD=0"}));

    // The second Close on an already closed port must emit nothing, so AfterClose is counted
    // exactly once.
    port.Close();
    port.Close();
    EXPECT_EQ(log.count("AfterClose"), 1);
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortOpen, DataWaitingBeforeTheOpenIsDiscarded)
{
    PtyPair pty;
    TComPort port;
    Reader reader(port);
    port.setPort(pty.devicePath());
    port.Open();
    // The stale bytes are written while no component has the port open.
    port.Close();
    pty.writePeer("stale");
    {
        // Wait until the bytes sit in the device's input queue.
        const int fd = ::open(QFile::encodeName(pty.devicePath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        int waiting = 0;
        // 'stale' is 5 bytes. Waiting until the input queue holds exactly those five makes sure
        // they arrived before the reopen; otherwise they could come in after it and be taken as
        // new data.
        EXPECT_TRUE(waitUntil([&] { return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 5; }));
        ::close(fd);
    }
    port.Open();
    pty.writePeer("fresh");
    ASSERT_TRUE(reader.waitFor(5));
    // Extra time for events, so that stale bytes announced late would still show up in the
    // comparison.
    PtyPair::pump(50);
    EXPECT_EQ(reader.data, "fresh");
}

// ---- received data -----------------------------------------------------------------

TEST(ComPortReceive, RxCharAnnouncesOnlyWaitingBytesAndLosesNothing)
{
    PtyPair pty;
    TComPort port;
    Reader reader(port);
    port.setPort(pty.devicePath());
    port.Open();

    QByteArray sent;
    // Chunk sizes range from 1 byte to 65536. A short pump between writes lets some announcements
    // happen between chunks and others cover several chunks at once.
    const int sizes[] = {1, 7, 4096, 1, 65536, 300, 12000, 2};
    unsigned seed = 7;
    for (int n : sizes) {
        const QByteArray chunk = pattern(n, seed++);
        pty.writePeer(chunk);
        sent += chunk;
        PtyPair::pump(2);
    }
    ASSERT_TRUE(reader.waitFor(sent.size()));
    EXPECT_EQ(reader.data, sent);
    // Every announcement must carry a positive count, so RxChar is never emitted with nothing
    // waiting.
    for (int c : reader.counts)
        EXPECT_GT(c, 0);

    // Nothing waiting: nothing read, no announcement.
    QByteArray text = "x";
    EXPECT_EQ(port.InputCount(), 0);
    // The buffer starts as "x", so the test also sees that ReadStr empties it when it returns 0.
    EXPECT_EQ(port.ReadStr(text, 100), 0);
    EXPECT_TRUE(text.isEmpty());
    // A count of zero or a negative count reads nothing and returns 0.
    EXPECT_EQ(port.ReadStr(text, 0), 0);
    EXPECT_EQ(port.ReadStr(text, -5), 0);
}

TEST(ComPortReceive, ReadStrReturnsAtMostCountAndKeepsTheRest)
{
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    port.Open();
    pty.writePeer("0123456789");
    // Waiting for all 10 bytes first makes the partial read deterministic.
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 10; }));
    QByteArray text;
    // The 6 bytes that were not read stay queued, and the next read takes them whole.
    EXPECT_EQ(port.ReadStr(text, 4), 4);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(port.InputCount(), 6);
    EXPECT_EQ(port.ReadStr(text, 100), 6);
    EXPECT_EQ(text, "456789");
}

TEST(ComPortReceive, HandlerThatWaitsGetsNoNestedAnnouncement)
{
    // A handler that processes events (as the long operations do) must not see a
    // second RxChar inside the first one.
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    port.Open();
    int depth = 0, maxDepth = 0, calls = 0;
    QByteArray got;
    // The handler tracks its nesting depth. On the first call only, it sends more data and pumps
    // events for a while; the new bytes must come in a later RxChar, not a nested one.
    QObject::connect(&port, &TComPort::RxChar, [&](int count) {
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        ++calls;
        QByteArray chunk;
        port.ReadStr(chunk, count);
        got += chunk;
        if (calls == 1) {
            pty.writePeer("more");
            PtyPair::pump(50);
        }
        --depth;
    });
    pty.writePeer("first");
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 9; }));
    EXPECT_EQ(got, "firstmore");
    // A depth of 1 shows that no announcement ran inside another.
    EXPECT_EQ(maxDepth, 1);
}

TEST(ComPortReceive, ThroughputThroughAPty)
{
    // Not a timed test: it checks that a large stream arrives complete and in
    // order through the event loop, and prints the rate it reached.
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    // Position 0 with a custom rate of 50000000 sets the port to the highest custom rate used in
    // the rate table.
    port.setBaudRate(0);
    port.setCustomBaudRate(50000000);
    port.Open();
    // The reader is attached after Open; no data has been sent yet, so nothing can be missed.
    Reader reader(port);

    // The device writes from a thread of its own, as real hardware would, while
    // this thread runs the event loop like the window.
    const QByteArray in = pattern(8 * 1024 * 1024, 99);
    auto t0 = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int fd = pty.peerFd();
        for (qsizetype at = 0; at < in.size();) {
            // Writes go in pieces of at most 64 KiB. A partial write just advances the offset.
            const ssize_t n = ::write(fd, in.constData() + at, size_t(qMin<qsizetype>(65536, in.size() - at)));
            if (n > 0) {
                at += n;
            } else if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return;
            }
        }
    });
    const bool complete = reader.waitFor(in.size(), 120000);
    // The sender is joined before the ASSERT. ASSERT returns from the test, and destroying a
    // thread that can still be joined would end the program.
    sender.join();
    ASSERT_TRUE(complete);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // EXPECT_TRUE on the comparison avoids printing 8 MB of data when the bytes differ.
    EXPECT_TRUE(reader.data == in);
    std::cout << "[ figures  ] receive " << in.size() / 1e6 / s << " MB/s in " << reader.counts.size()
              << " RxChar events" << std::endl;

    // The other way: the window writes big blocks while a device reads them.
    const QByteArray out = pattern(4 * 1024 * 1024, 98);
    QByteArray received;
    // While the device thread runs, the main thread reads only this atomic count. The byte buffer
    // itself is compared only after join.
    std::atomic<qsizetype> receivedCount{0};
    std::atomic<bool> stop{false};
    const int fd = pty.peerFd();
    std::thread device([&] {
        char buf[65536];
        // The reader polls for 10 ms at a time, so setting stop ends the loop within about one
        // poll.
        while (!stop && receivedCount < out.size()) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                received.append(buf, n);
                receivedCount = received.size();
            }
        }
    });
    t0 = std::chrono::steady_clock::now();
    // 4 MiB divided by 65536 is exactly 64 blocks, so every WriteStr must take a full block.
    for (qsizetype at = 0; at < out.size(); at += 65536)
        ASSERT_EQ(port.WriteStr(out.mid(at, 65536)), 65536);
    // The device gets up to 60 seconds after the last write to read everything.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (receivedCount < out.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    device.join();
    const double ws = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(received == out);
    std::cout << "[ figures  ] send " << out.size() / 1e6 / ws << " MB/s" << std::endl;
}

// ---- writing and the gone device -------------------------------------------------------

TEST(ComPortWrite, ClosedPortRaisesAndEmptyWriteDoesNothing)
{
    TComPort port;
    // An empty write returns 0 even on a closed port. Only a write with data raises.
    EXPECT_EQ(port.WriteStr(QByteArray()), 0);
    try {
        port.WriteStr("abc");
        FAIL() << "write on a closed port did not raise";
    } catch (const EComPort& e) {
        // EBADF is the error for a closed port, unlike the EIO raised for a device that has gone.
        EXPECT_EQ(e.code(), EBADF);
    }
    EXPECT_THROW(port.InputCount(), EComPort);
    QByteArray text;
    EXPECT_THROW(port.ReadStr(text, 10), EComPort);
    EXPECT_NO_THROW(port.SetDTR(true)); // nothing to change, nothing raised
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortLines, SetDtrAndRtsOnALivePtyAreNoErrors)
{
    PtyPair pty;
    TComPort port;
    EventLog log(port);
    Reader reader(port);
    port.setPort(pty.devicePath());
    port.Open();
    for (bool on : {true, false, true}) {
        EXPECT_NO_THROW(port.SetDTR(on));
        EXPECT_NO_THROW(port.SetRTS(on));
    }
    EXPECT_TRUE(port.Connected());
    // Toggling DTR and RTS on a pty must not be taken as loss of the device: no AfterClose, and
    // data still flows both ways.
    EXPECT_EQ(log.count("AfterClose"), 0);
    pty.writePeer("still here");
    ASSERT_TRUE(reader.waitFor(10));
    EXPECT_EQ(port.WriteStr("ok"), 2);
    EXPECT_EQ(pty.readPeer(2, 3000), "ok");
}

class GoneDevice : public ::testing::Test {
protected:
    PtyPair pty;
    TComPort port;
    // Members are built in declaration order, so the log and the reader connect to a port that
    // already exists.
    EventLog log{port};
    Reader reader{port};

    void SetUp() override
    {
        port.setPort(pty.devicePath());
        port.Open();
        pty.writePeer("last words");
        ASSERT_TRUE(reader.waitFor(10));
        // Clearing the log leaves only the events caused by the hang-up.
        log.events.clear();
        pty.kill();   // as when the adapter is pulled; no event has run since
    }
};

TEST_F(GoneDevice, HangUpClosesThePortAtOnceAndTellsTheOwner)
{
    ASSERT_TRUE(waitUntil([&] { return !port.Connected(); }));
    // AfterClose comes before DeviceLost, so when the owner hears of the loss the port already
    // reads as closed.
    EXPECT_EQ(log.events, QStringList({"AfterClose", "DeviceLost"}));
    for (int c : reader.counts)
        EXPECT_GT(c, 0);
    // Closed like any closed port: line changes do nothing, writes raise, the device
    // cannot be opened again while it is gone.
    EXPECT_NO_THROW(port.SetDTR(false));
    EXPECT_THROW(port.WriteStr("hello?"), EComPort);
    // Open raises because the device is gone, and it adds no events to the log.
    EXPECT_THROW(port.Open(), EComPort);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.events, QStringList({"AfterClose", "DeviceLost"}));
}

TEST_F(GoneDevice, WriteBeforeTheHangUpIsSeenClosesThePortAndRaises)
{
    try {
        port.WriteStr("hello?");
        FAIL() << "write on a gone device did not raise";
    } catch (const EComPort& e) {
        // The write meets the hang-up first and raises EIO, and the port is closed by then.
        EXPECT_EQ(e.code(), EIO) << e.what();
    }
    EXPECT_FALSE(port.Connected());
    // AfterClose is counted after pumping events, so a second one delivered late by the hang-up
    // would show.
    PtyPair::pump(100);
    EXPECT_EQ(log.count("AfterClose"), 1);
    // The next write meets a closed port.
    EXPECT_THROW(port.WriteStr("again"), EComPort);
    // The raise on the closed port adds no second AfterClose.
    EXPECT_EQ(log.count("AfterClose"), 1);
}

// ---- changing the port ---------------------------------------------------------------

TEST(ComPortSwitch, SetPortWhileClosedOpensNothingAndWhileOpenSwitches)
{
    PtyPair a, b;
    TComPort port;
    EventLog log(port);
    Reader reader(port);
    // Setting a port while closed only stores the name: nothing opens and no event fires.
    port.setPort(a.devicePath());
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(log.events.isEmpty());

    port.Open();
    port.setPort(a.devicePath()); // same name: nothing
    EXPECT_EQ(log.events, QStringList({"AfterOpen", "CTS=0", "DSR=0", "RLSD=0"}));

    log.events.clear();
    // Switching to a different name while open closes the old device and opens the new one, with
    // the full set of open events.
    port.setPort(b.devicePath());
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(log.events, QStringList({"AfterClose", "AfterOpen", "CTS=0", "DSR=0", "RLSD=0"}));

    b.writePeer("from b");
    ASSERT_TRUE(reader.waitFor(6));
    EXPECT_EQ(reader.data, "from b");
    port.WriteStr("to b");
    EXPECT_EQ(b.readPeer(4, 3000), "to b");

    // The first device is free again.
    TComPort other;
    // Another component opens the first device, showing that the switch released it.
    other.setPort(a.devicePath());
    EXPECT_NO_THROW(other.Open());

    // Switching to a missing device raises and leaves the port closed.
    EXPECT_THROW(port.setPort(a.devicePath() + ".missing"), EComPort);
    // The failed switch leaves the port closed rather than still open on the old device.
    EXPECT_FALSE(port.Connected());
}
