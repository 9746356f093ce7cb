// tarvic-bench filesend: a file through the real "发送文件" of a running window.
//
// Cases: a pty pair (socat) with no pause and with the 1 ms pause per 256 bytes, and a
// TCP client on loopback with no pause. A reader thread drains the peer and checks
// every byte. Printed: throughput, and the longest time a 10 ms timer of the window
// had to wait (how long the window was frozen at worst).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "transmit/FileSend.h"
#include "bench.h"
#include "benchenv.h"
#include "network/NetworkChannels.h"

namespace {

// A fixed-seed xorshift sequence gives the same pseudo-random bytes on every run, so a lost,
// doubled or reordered byte shows up in the byte-exact comparison. The seed must not be zero,
// because zero would stay zero forever.
QByteArray makeData(qint64 size)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// socat links two pseudo-terminals inside a temporary folder: the window opens "dev", and the
// benchmark reads "peer".
struct PtyPeer {
    QTemporaryDir dir;
    pid_t pid = -1;
    int fd = -1;
    QString device() const { return dir.filePath(QStringLiteral("dev")); }
    bool start()
    {
        const QByteArray peer = dir.filePath(QStringLiteral("peer")).toLocal8Bit();
        // raw with echo=0 passes bytes through unchanged and sends nothing back to the writer.
        const QByteArray a = "pty,raw,echo=0,link=" + peer;
        const QByteArray b = "pty,raw,echo=0,link=" + device().toLocal8Bit();
        pid = fork();
        if (pid == 0) {
            execlp("socat", "socat", "-b", "65536", a.constData(), b.constData(), (char*)nullptr);
            // If exec fails, the child exits and the links never appear; start then waits up to 5
            // s (500 × 10 ms), the open fails, and start returns false.
            _exit(127);
        }
        for (int i = 0; i < 500 && !(QFile::exists(device()) && QFile::exists(QString::fromLocal8Bit(peer))); ++i)
            QThread::msleep(10);
        // Non-blocking, because Drain polls before each read and treats EAGAIN as "try again".
        fd = ::open(peer.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        return fd >= 0;
    }
    ~PtyPeer()
    {
        if (fd >= 0)
            ::close(fd);
        // SIGTERM, then waitpid, so the socat child is reaped and not left behind as a zombie.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Reads `size` bytes from fd on its own thread.
class Drain {
public:
    // The thread starts in the constructor. got_ is declared before thread_, so it is already
    // constructed when run begins.
    Drain(int fd, qint64 size) : thread_([this, fd, size] { run(fd, size); }) {}
    // Must be called before destruction, since destroying a joinable std::thread terminates the
    // program.
    QByteArray join()
    {
        thread_.join();
        return got_;
    }

private:
    void run(int fd, qint64 size)
    {
        std::vector<char> buf(1 << 16);
        // The loop ends after size bytes, or earlier on 15 s with no data, on end of file, or on a
        // real error. A short result then shows as a mismatch instead of a hang.
        while (got_.size() < size) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 15000) <= 0)
                return;
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n > 0)
                got_.append(buf.data(), n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                return;
        }
    }
    QByteArray got_;
    std::thread thread_;
};

// Longest wait of a 10 ms timer on the window's thread.
class Gap {
public:
    // The timer fires only when the event loop of this thread runs, so the longest gap between
    // timeouts is the longest time the window went without handling events.
    Gap()
    {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // last_ starts at 0, so the first gap counts from clock start. Example: ticks at 10,
            // 20 and 95 ms make max_ 75 ms.
            max_ = std::max(max_, double(now - last_) / 1e6);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double maxMs() const { return max_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double max_ = 0;
};

void report(const char* name, qint64 size, double seconds, const Gap& gap, bool exact)
{
    // Sizes are in MiB: 10 MiB sent in 2 s prints 10.0 MB and 5.00 MB/s.
    std::printf("filesend %-14s %6.1f MB  %8.2f MB/s  longest timer wait %6.1f ms  %s\n", name,
                double(size) / (1024.0 * 1024.0), double(size) / (1024.0 * 1024.0) / seconds, gap.maxMs(),
                exact ? "byte-exact" : "MISMATCH");
}

int ptyCase(TForm1& form, const char* name, const QString& path, const QByteArray& data, QAction* delay)
{
    PtyPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "filesend: socat pty pair did not start\n");
        return 1;
    }
    form.ChannelMode = ChannelSerial;
    form.ComPort->setPort(peer.device());
    form.ComPort->Open();
    // Triggering the pause action picks the pause between chunks before the send starts.
    delay->trigger();
    form.fileSend->pathEdit->setText(path);
    // Drain starts before sendFile, so the peer is emptied while the window writes. The time runs
    // until the reader holds every byte, not until sendFile returns.
    Drain drain(peer.fd, data.size());
    Gap gap;
    QElapsedTimer clock;
    clock.start();
    form.fileSend->sendFile();
    const QByteArray got = drain.join();
    const double seconds = clock.nsecsElapsed() / 1e9;
    report(name, data.size(), seconds, gap, got == data);
    form.ComPort->Close();
    return got == data ? 0 : 1;
}

int tcpCase(TForm1& form, const QString& path, const QByteArray& data)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is then typed into the window.
    server.listen(QHostAddress::LocalHost, 0);
    form.port->tcpClientItem->trigger();
    form.network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form.network->remotePort->setText(QString::number(server.serverPort()));
    form.network->Connect->click();
    QElapsedTimer wait;
    wait.start();
    // Event processing is needed for the client to connect. The wait ends when both sides see the
    // connection, or after 5 s.
    while (!(form.network->connected() && server.hasPendingConnections()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTcpSocket* side = server.nextPendingConnection();
    if (!side) {
        std::fprintf(stderr, "filesend: TCP client did not connect\n");
        return 1;
    }
    // Detached from the server so that only this code deletes it. The duplicated descriptor lets
    // Drain read the connection on its own thread once the Qt object is gone.
    side->setParent(nullptr);
    // The peer socket is read on its own thread, as a separate program would.
    const int fd = ::dup(int(side->socketDescriptor()));
    side->abort();
    delete side;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    form.fileSend->noPauseItem->trigger();
    form.fileSend->pathEdit->setText(path);
    Drain drain(fd, data.size());
    Gap gap;
    QElapsedTimer clock;
    clock.start();
    form.fileSend->sendFile();
    // The socket hands its buffer to the system as the loop turns.
    while (form.network->ClientSocket->bytesToWrite() > 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QByteArray got = drain.join();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ::close(fd);
    report("tcp no pause", data.size(), seconds, gap, got == data);
    return got == data ? 0 : 1;
}

int benchFileSend(int argc, char** argv)
{
    qint64 megabytes = 10;
    // Any argument other than "--mb N" prints the usage and returns 2.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--mb" && i + 1 < argc) {
            megabytes = QByteArray(argv[++i]).toLongLong();
        } else {
            std::fprintf(stderr, "usage: tarvic-bench filesend [--mb N]\n");
            return 2;
        }
    }
    BenchEnvironment env;
    SilentDialogs& dialogs = env.dialogs;

    const QByteArray big = makeData(megabytes * 1024 * 1024);
    // The paused case gets only the first 1 MiB: at 1 ms per 256 bytes that is 4096 pauses, at
    // least about 4.1 s.
    const QByteArray small = big.left(1024 * 1024);
    const QString bigPath = env.folder.filePath(QStringLiteral("big.bin"));
    const QString smallPath = env.folder.filePath(QStringLiteral("small.bin"));
    for (auto [path, bytes] : {std::pair{bigPath, &big}, std::pair{smallPath, &small}}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(*bytes);
    }

    // Each case's result is ORed in, so every case runs and any failure makes the return 1.
    int rc = 0;
    {
        // The form lives in its own scope, so it is destroyed before env restores the dialogs and
        // folders.
        TForm1 form;
        form.getNEWSTimer->stop();
        form.show();
        // Shown, with pending events handled, so the window is up before any case is timed.
        QCoreApplication::processEvents();
        rc |= ptyCase(form, "pty no pause", bigPath, big, form.fileSend->noPauseItem);
        rc |= ptyCase(form, "pty 1 ms/256", smallPath, small, form.fileSend->pause1Item);
        rc |= tcpCase(form, bigPath, big);
        // Boxes are reported, but they do not change the return code.
        if (!dialogs.shown.isEmpty())
            std::fprintf(stderr, "filesend: boxes shown: %s\n", qPrintable(dialogs.shown.join(QStringLiteral(" | "))));
        form.hide();
    }
    return rc;
}

} // namespace

TARVIC_BENCH("filesend", benchFileSend);
