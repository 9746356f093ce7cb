// The engine against the real lrzsz programs (sx/rx/sb/rb) on a pty pair: lrzsz has its
// standard input and output on the peer side, the engine reads the device side. Both
// directions, files empty, small, odd-sized and of a couple of megabytes, a byte dropped
// or inverted once on the line between the two (the receiver's answers around block 0
// and the last EOT among them), a line that breaks every 1 KB block, and either program
// stopped half-way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LrzszPeer.h"
#include "PtyPair.h"
#include "xmodem/FdLink.h"
#include "xmodem/Modem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using F = xmodem::FdLink::Fault;
using D = xmodem::FdLink::Direction;

Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = std::uint8_t(gen());
    if (!b.empty() && b.back() == 0x1A)
        b.back() = 0x1B;
    return b;
}

Bytes readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {0xEE, 0xEE, 0xEE};  // differs from every expected content
    const QByteArray all = f.readAll();
    return Bytes(all.begin(), all.end());
}

void writeFile(const QString& path, const Bytes& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
}

xmodem::Options testOptions()
{
    xmodem::Options o;
    o.charTimeoutMs = 300;
    o.startIntervalMs = 1000;
    o.ackTimeoutMs = 2000;
    o.blockTimeoutMs = 3000;
    o.startTimeoutMs = 10000;
    return o;
}

class LrzszTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sx")).isEmpty())
            GTEST_SKIP() << "lrzsz is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

struct SendCase {
    const char* what;
    xmodem::Protocol protocol;
    std::vector<std::string> receiver;  // the lrzsz command; it writes "got.bin" (XMODEM) or the sent name
    std::size_t size;
    F fault;
    D direction;
    std::uint64_t at;
    // A byte lost on its way to rb: rb may resynchronise (the file arrives whole) or give
    // up; either way the engine ends with an outcome that says so, never a false "done".
    bool mayFail = false;
    std::uint8_t hit = 0;      // the byte the fault must hit (0: any)
    std::uint64_t every = 0;   // the fault again every so many bytes
};

TEST_F(LrzszTest, EngineSendsLrzszReceives)
{
    const std::vector<SendCase> cases = {
        {"xmodem crc odd", xmodem::Protocol::Xmodem, {"rx", "-c", "-t", "10", "got.bin"}, 1001, F::None, D::Out, 0},
        {"xmodem checksum", xmodem::Protocol::Xmodem, {"rx", "-t", "10", "got.bin"}, 300, F::None, D::Out, 0},
        {"xmodem-1k", xmodem::Protocol::Xmodem1k, {"rx", "-c", "-t", "10", "got.bin"}, 5000, F::None, D::Out, 0},
        {"ymodem small", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 7, F::None, D::Out, 0},
        {"ymodem empty", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 0, F::None, D::Out, 0},
        {"ymodem 2 MB", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 2 * 1024 * 1024 + 333, F::None, D::Out, 0},
        {"ymodem byte corrupted", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Corrupt, D::Out, 3000},
        {"ymodem ack dropped", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Drop, D::In, 4},
        {"xmodem ack corrupted", xmodem::Protocol::Xmodem, {"rx", "-c", "-t", "10", "got.bin"}, 1000, F::Corrupt, D::In, 3},
        {"ymodem byte dropped towards rb", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Drop, D::Out, 3000,
         true},
        // Single faults on rb's answers around block 0 and the end, which rb itself survives
        // as a sender: rb's bytes are 'C', ACK of block 0, 'C', ten ACKs, ACK of the EOT,
        // 'C', ACK of the closing block.
        {"ymodem ACK of block 0 lost", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Drop, D::In, 1, false,
         0x06},
        {"ymodem ACK of block 0 corrupted", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Corrupt, D::In, 1,
         false, 0x06},
        {"ymodem C after block 0 lost", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Drop, D::In, 2, false,
         'C'},
        {"ymodem C after block 0 corrupted", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Corrupt, D::In, 2,
         false, 'C'},
        {"ymodem C after the last EOT lost", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 10000, F::Drop, D::In, 14,
         false, 'C'},
        // A fault every 700 bytes breaks every 1029-byte frame: the rest goes in 128-byte blocks.
        {"ymodem 1K blocks always broken", xmodem::Protocol::Ymodem, {"rb", "-t", "10"}, 4000, F::Corrupt, D::Out,
         1500, false, 0, 700},
        {"xmodem-1k 1K blocks always broken", xmodem::Protocol::Xmodem1k, {"rx", "-c", "-t", "10", "got.bin"}, 3000,
         F::Corrupt, D::Out, 300, false, 0, 700},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        PtyPair pty;
        const Bytes data = randomBytes(c.size, unsigned(c.size) + 11);
        xmodem::FdLink link(xmodem::FdLink::openRaw(QFile::encodeName(pty.devicePath()).toStdString()), true);
        ASSERT_GE(link.fd(), 0);
        link.injectFault(c.fault, c.direction, c.at, c.every);
        LrzszPeer peer(pty, work.path(), c.receiver);
        int retries = 0;
        xmodem::Observer obs;
        obs.retry = [&](xmodem::RetryReason, std::uint32_t, int) { ++retries; };
        const auto started = std::chrono::steady_clock::now();
        const auto result = xmodem::send(link, c.protocol, {{"sent.bin", data, 1700000000}}, obs, testOptions());
        std::printf("%s: %s in %lld ms, %d retries\n", c.what, xmodem::outcomeName(result.outcome),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()),
                    retries);
        if (c.mayFail && result.outcome != xmodem::Outcome::Done) {
            EXPECT_TRUE(result.outcome == xmodem::Outcome::TooManyErrors
                        || result.outcome == xmodem::Outcome::CancelledByPeer)
                << xmodem::outcomeName(result.outcome);
            EXPECT_GE(retries, 1);
            peer.wait(10000);
            continue;
        }
        EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
        const int status = peer.wait(10000);
        const Bytes log = readFile(work.filePath("lrzsz.log"));
        EXPECT_EQ(status, 0) << std::string(log.begin(), log.end());
        if (result.outcome != xmodem::Outcome::Done)
            ADD_FAILURE() << std::string(log.begin(), log.end());
        const bool ymodem = c.protocol == xmodem::Protocol::Ymodem;
        Bytes got = readFile(work.filePath(ymodem ? "sent.bin" : "got.bin"));
        if (!ymodem) {
            // XMODEM carries no size: the receiver keeps the padding.
            ASSERT_GE(got.size(), data.size());
            EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(data.size()), got.end(),
                                    [](std::uint8_t b) { return b == 0x1A; }));
            got.resize(data.size());
        }
        EXPECT_EQ(got.size(), data.size());
        EXPECT_TRUE(got == data);
        if (c.fault != F::None) {
            EXPECT_TRUE(link.faultDone());
            if (c.hit)
                EXPECT_EQ(int(link.faultByte()), int(c.hit));
        }
    }
}

struct ReceiveCase {
    const char* what;
    xmodem::Protocol protocol;
    std::vector<std::string> sender;  // sends "file.bin"
    std::size_t size;
    F fault;
    D direction;
    std::uint64_t at;
    bool checksumOnly;
};

class FolderSink : public xmodem::Sink {
public:
    explicit FolderSink(QString dir) : dir_(std::move(dir)) {}
    bool begin(const std::string& name, std::uint64_t) override
    {
        names.push_back(name);
        data.clear();
        return true;
    }
    bool write(const std::uint8_t* d, std::size_t n) override
    {
        data.insert(data.end(), d, d + n);
        return true;
    }
    bool finish(bool ok) override
    {
        if (ok)
            files.push_back(data);
        return true;
    }
    std::vector<std::string> names;
    std::vector<Bytes> files;
    Bytes data;

private:
    QString dir_;
};

TEST_F(LrzszTest, LrzszSendsEngineReceives)
{
    const std::vector<ReceiveCase> cases = {
        {"xmodem crc", xmodem::Protocol::Xmodem, {"sx", "-t", "10", "file.bin"}, 1000, F::None, D::In, 0, false},
        {"xmodem checksum", xmodem::Protocol::Xmodem, {"sx", "-t", "10", "file.bin"}, 129, F::None, D::In, 0, true},
        {"xmodem-1k", xmodem::Protocol::Xmodem, {"sx", "-k", "-t", "10", "file.bin"}, 4000, F::None, D::In, 0, false},
        {"ymodem odd", xmodem::Protocol::Ymodem, {"sb", "-t", "10", "file.bin"}, 12345, F::None, D::In, 0, false},
        {"ymodem 1k 2 MB", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "file.bin"}, 2 * 1024 * 1024 - 5,
         F::None, D::In, 0, false},
        {"ymodem empty", xmodem::Protocol::Ymodem, {"sb", "-t", "10", "file.bin"}, 0, F::None, D::In, 0, false},
        {"ymodem byte corrupted", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "file.bin"}, 10000, F::Corrupt,
         D::In, 4000, false},
        {"ymodem byte dropped", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "file.bin"}, 10000, F::Drop, D::In,
         2500, false},
        {"xmodem ack corrupted", xmodem::Protocol::Xmodem, {"sx", "-t", "10", "file.bin"}, 1000, F::Corrupt, D::Out, 2,
         false},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        PtyPair pty;
        const Bytes data = randomBytes(c.size, unsigned(c.size) + 17);
        writeFile(work.filePath("file.bin"), data);
        xmodem::FdLink link(xmodem::FdLink::openRaw(QFile::encodeName(pty.devicePath()).toStdString()), true);
        ASSERT_GE(link.fd(), 0);
        link.injectFault(c.fault, c.direction, c.at);
        LrzszPeer peer(pty, work.path(), c.sender);
        FolderSink sink(work.path());
        xmodem::Options o = testOptions();
        o.checksumOnly = c.checksumOnly;
        int retries = 0;
        xmodem::Observer obs;
        obs.retry = [&](xmodem::RetryReason, std::uint32_t, int) { ++retries; };
        const auto result = xmodem::receive(link, c.protocol, sink, obs, o);
        EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
        EXPECT_EQ(peer.wait(10000), 0);
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_EQ(sink.files[0].size(), data.size());
        EXPECT_TRUE(sink.files[0] == data);
        if (c.protocol == xmodem::Protocol::Ymodem)
            EXPECT_EQ(sink.names[0], "file.bin");
        if (c.fault != F::None) {
            EXPECT_TRUE(link.faultDone());
            EXPECT_GE(retries, 1);
        }
    }
}

// sb stopped half-way (Ctrl+C or kill) sends 10 CAN and 10 backspaces, after or into the
// block it was sending: the engine ends at once with "cancelled by the other end".
// SIGTERM, as a test started in the background has SIGINT ignored, and sb keeps that. A
// socket pair is the line: sb empties its terminal's output queue as it quits, which on
// a pty can drop the cancel before it is read. (rb quits without a word: that is
// silence, ended by the time-outs.)
TEST_F(LrzszTest, SbStoppedHalfWayCancelsAtOnce)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    QTemporaryDir work;
    writeFile(work.filePath("file.bin"), randomBytes(2000000, 9));
    xmodem::FdLink link(fds[0], true);
    // The test keeps the other end open too: the line stays up when sb has gone.
    LrzszPeer peer(fds[1], work.path(), {"sb", "-k", "-t", "10", "file.bin"});
    std::chrono::steady_clock::time_point signalled{};
    xmodem::Observer obs;
    obs.progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 100000 && signalled == std::chrono::steady_clock::time_point{}) {
            peer.signal(SIGTERM);
            signalled = std::chrono::steady_clock::now();
        }
    };
    FolderSink sink(work.path());
    const auto result = xmodem::receive(link, xmodem::Protocol::Ymodem, sink, obs, testOptions());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    std::printf("sb stopped: the engine ended %lld ms after the signal\n", static_cast<long long>(ms));
    EXPECT_EQ(result.outcome, xmodem::Outcome::CancelledByPeer) << xmodem::outcomeName(result.outcome);
    // Within a character time or two, never after the retries' time-outs.
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(sink.files.empty());
    EXPECT_NE(peer.wait(5000), -1);
    ::close(fds[1]);
}

TEST_F(LrzszTest, LrzszCancelsOrNeverAnswers)
{
    // A receiver that is killed half-way (its tty sends nothing more): the engine gives up
    // with too many errors; an lrzsz sender cancelled by our stop ends too.
    {
        PtyPair pty;
        QTemporaryDir work;
        xmodem::FdLink link(xmodem::FdLink::openRaw(QFile::encodeName(pty.devicePath()).toStdString()), true);
        xmodem::Options o = testOptions();
        o.startTimeoutMs = 500;
        const auto result = xmodem::send(link, xmodem::Protocol::Ymodem, {{"x.bin", randomBytes(100, 1), 0}}, {}, o);
        EXPECT_EQ(result.outcome, xmodem::Outcome::NoAnswer);
    }
    {
        PtyPair pty;
        QTemporaryDir work;
        writeFile(work.filePath("file.bin"), randomBytes(200000, 3));
        xmodem::FdLink link(xmodem::FdLink::openRaw(QFile::encodeName(pty.devicePath()).toStdString()), true);
        LrzszPeer peer(pty, work.path(), {"sb", "-t", "10", "file.bin"});
        FolderSink sink(work.path());
        xmodem::Observer obs;
        obs.progress = [&](std::uint64_t done, std::uint64_t) {
            if (done > 20000)
                link.requestStop();
        };
        const auto result = xmodem::receive(link, xmodem::Protocol::Ymodem, sink, obs, testOptions());
        EXPECT_EQ(result.outcome, xmodem::Outcome::Stopped);
        // The cancel sequence ends lrzsz (with an error status).
        const int status = peer.wait(10000);
        EXPECT_NE(status, -1);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(sink.files.empty());
    }
}

} // namespace
