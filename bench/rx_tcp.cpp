// tarvic-bench rx-tcp (also run by `tarvic-bench rx`): received bytes from a real
// loopback TCP peer through the window's TCP client, the socket events and the receive
// display, in text and HEX display with time stamps. The peer is a thread that writes
// as fast as the socket takes it and then closes; the case ends when the window has
// seen the close, which comes after the last byte.
#include "rx_tcp.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "bench.h"
#include "benchenv.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"

namespace {

// Listening socket on 127.0.0.1 with a free port; one thread accepts one client,
// streams `total` bytes of `pattern` and closes.
class LoopbackPeer {
public:
    // The port stays zero from a{}, so bind lets the system choose a free port, and getsockname
    // then reads the chosen one back. On any failed step fd_ may stay open; the destructor closes
    // it.
    bool listen()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        return true;
    }
    quint16 port() const { return port_; }

    // The thread holds pattern by reference, so pattern must outlive this peer; the destructor
    // joins the thread before anything is released.
    void stream(const QByteArray& pattern, qint64 total)
    {
        thread_ = std::thread([this, &pattern, total] {
            pollfd p{fd_, POLLIN, 0};
            // The thread waits up to 10 s for the window to connect; without a client it sends
            // nothing, sent_ stays 0, and runCase reports the stream as incomplete.
            if (::poll(&p, 1, 10000) != 1)
                return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            qint64 sent = 0;
            while (sent < total) {
                const qsizetype at = qsizetype(sent % pattern.size());
                // Each send stops at 64 KiB, at the bytes still owed, and at the end of pattern.
                // With a 1 MiB pattern and sent = 1048000, at = 1048000 and n = 576, so the next
                // send starts again at offset 0.
                const qsizetype n = std::min<qint64>(std::min<qint64>(65536, total - sent), pattern.size() - at);
                // MSG_NOSIGNAL makes a vanished client show up as an error return instead of a
                // SIGPIPE that would end the process.
                const ssize_t w = ::send(c, pattern.constData() + at, size_t(n), MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                sent += w;
            }
            // sent_ is stored before the close that the window sees as disconnected, so runCase
            // can read it once its loop has ended.
            sent_ = sent;
            ::close(c);
        });
    }
    qint64 sent() const { return sent_; }

    ~LoopbackPeer()
    {
        // The thread is joined before fd_ is closed, so it never polls or accepts on a closed
        // descriptor.
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<qint64> sent_{0};
};

int runCase(TForm1& form, const QByteArray& pattern, qint64 total, bool hex)
{
    form.receive->clearWindow();
    form.receive->hexDisplayBox->setChecked(hex);
    form.receive->timeStampsBox->setChecked(true);
    form.receive->timeoutEdit->setText(QStringLiteral("20"));
    form.receive->limit5mItem->trigger();

    LoopbackPeer peer;
    if (!peer.listen()) {
        std::fprintf(stderr, "rx-tcp: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Selecting TCP client mode and then processing events lets the window apply the mode and
    // address before Connect is clicked.
    form.port->tcpClientItem->trigger();
    form.network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form.network->remotePort->setText(QString::number(peer.port()));
    QCoreApplication::processEvents();

    qint64 reads = 0;
    double maxGapMs = 0;
    QElapsedTimer clock, gapClock;
    QEventLoop loop;
    bool stalled = false;
    // These connections are made before Connect, so no readyRead or disconnect is missed. reads
    // later turns into the average chunk per readyRead.
    auto onRead = QObject::connect(form.network->ClientSocket, &QTcpSocket::readyRead, [&] { ++reads; });
    auto onClose = QObject::connect(form.network->ClientSocket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // How long the window's thread kept a 10 ms timer waiting.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // The ticker should fire every 10 ms. A larger gap between ticks is time the window's thread
    // spent busy, for example in the receive display.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        maxGapMs = std::max(maxGapMs, gapClock.nsecsElapsed() / 1e6);
        gapClock.restart();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // If the close never arrives within 120 s, the guard ends the loop and stalled marks the case
    // as failed.
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        stalled = true;
        loop.quit();
    });

    // The peer starts streaming before Connect, so it is already waiting in poll when the client
    // arrives.
    peer.stream(pattern, total);
    clock.start();
    gapClock.start();
    ticker.start(10);
    guard.start(120000);
    form.network->Connect->click();
    loop.exec();
    // The display is laid out and painted before the clock is read, so the time includes finishing
    // the screen.
    form.receive->receiveBox->flushLayout();
    form.receive->receiveBox->viewport()->repaint();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    QObject::disconnect(onRead);
    QObject::disconnect(onClose);
    form.network->disConnect->click();

    // The last bytes shown are the last bytes sent.
    QByteArray expected;
    // Each expected byte is found by its position modulo the pattern size. With total = 64 MiB, a
    // whole number of 1 MiB patterns, the expected tail is the pattern's last 4096 bytes.
    for (qint64 i = total - 4096; i < total; ++i)
        expected += pattern.at(qsizetype(i % pattern.size()));
    const bool intact = form.rx.rxRawHistory.endsWith(expected);
    if (stalled || peer.sent() != total || !intact) {
        std::fprintf(stderr, "rx-tcp: stream incomplete (sent %lld of %lld bytes, tail %s)\n",
                     (long long)peer.sent(), (long long)total, intact ? "intact" : "wrong");
        return 1;
    }
    // The chunk is the average number of bytes per readyRead, and MBps counts MiB per second over
    // the time measured above.
    std::printf("rx mode=tcp display=%s ts=on chunk=%lld MBps=%.2f max_event_gap_ms=%.1f rss_MB=%.1f\n",
                hex ? "hex" : "text", (long long)(reads ? total / reads : 0),
                double(total) / (1024.0 * 1024.0) / seconds, maxGapMs, residentMB());
    std::fflush(stdout);
    return 0;
}

int benchRxTcp(int argc, char** argv)
{
    qint64 megabytes = 64;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // Only --mb N is accepted; any other argument prints the usage and returns 2. A value that
        // is not a number gives 0 megabytes.
        if (arg == "--mb" && i + 1 < argc) {
            megabytes = QByteArray(argv[++i]).toLongLong();
        } else {
            std::fprintf(stderr, "usage: tarvic-bench rx-tcp [--mb N]\n");
            return 2;
        }
    }
    BenchEnvironment env;
    SilentDialogs& dialogs = env.dialogs;
    QByteArray pattern;
    // Lines are built until the pattern reaches 1 MiB, then cut to exactly 1 MiB. The pattern
    // mixes multibyte UTF-8 text with a zero byte after every 50th line, so both displays meet
    // both.
    for (int n = 0; pattern.size() < (1 << 20); ++n)
        pattern += QStringLiteral("T=%1 ADC=%2 温度=%3℃ OK\n").arg(n, 6, 10, QLatin1Char('0')).arg((n * 37) % 4096).arg(20 + n % 15).toUtf8()
                   + (n % 50 == 0 ? QByteArray(1, '\0') : QByteArray());
    pattern.truncate(1 << 20);
    int rc = 0;
    {
        // The inner scope destroys the window before env.
        TForm1 form;
        form.getNEWSTimer->stop();
        form.show();
        QCoreApplication::processEvents();
        rc = runRxTcpCases(form, pattern, megabytes * 1024 * 1024);
        form.hide();
    }
    return rc;
}

}  // namespace

int runRxTcpCases(TForm1& form, const QByteArray& pattern, qint64 total)
{
    int rc = 0;
    // The text case runs first, then the hex case, even after a failure. rc is 1 if either case
    // fails.
    for (bool hex : {false, true})
        rc |= runCase(form, pattern, total, hex);
    return rc;
}

TARVIC_BENCH("rx-tcp", benchRxTcp);
