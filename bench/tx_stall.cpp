// tarvic-bench tx-stall: a long timed send to a TCP peer on 127.0.0.1 that never reads.
//
// The window sends a 256 KiB send box every millisecond for --seconds N (default 10).
// Printed once a second and at the end: the bytes offered by the ticks, the bytes the
// socket took (counted as sent), the bytes waiting in the socket for the peer, the
// resident memory of the process, and the longest time a 10 ms timer of the window
// had to wait. Without a bound the waiting bytes (and memory) grow with every tick.
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/TForm1.h"
#include "transmit/SendPanel.h"
#include "bench.h"
#include "benchenv.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"

namespace {

int txStall(int argc, char** argv)
{
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[++i]));

    // A loopback listener that never accepts: the system makes the connection and
    // nobody ever reads from it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    BenchEnvironment env;
    TForm1 form;
    form.getNEWSTimer->stop();
    form.port->tcpClientItem->trigger();
    form.network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form.network->remotePort->setText(QString::number(ntohs(a.sin_port)));
    form.network->Connect->click();
    QElapsedTimer wait;
    wait.start();
    while (!form.network->connected() && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!form.network->connected()) {
        std::fprintf(stderr, "tx-stall: no connection\n");
        return 1;
    }
    form.receive->timeStampsBox->setChecked(false);
    const QString text(256 * 1024, QLatin1Char('t'));
    form.sendPanel->sendBox->setPlainText(text);
    form.sendPanel->intervalEdit->setText(QStringLiteral("1"));

    qint64 ticks = 0;
    QObject::connect(form.sendPanel->timedSendTimer, &QTimer::timeout, [&] { ++ticks; });
    double maxGap = 0;
    QElapsedTimer gapClock;
    QTimer gapTimer;
    gapTimer.setInterval(10);
    QObject::connect(&gapTimer, &QTimer::timeout, [&] { maxGap = std::max(maxGap, double(gapClock.restart())); });
    const double startRss = residentMB();
    double maxRss = startRss;
    auto report = [&](const char* what, double elapsed) {
        maxRss = std::max(maxRss, residentMB());
        std::printf("tx-stall %s t_s=%.0f offered_MB=%.1f taken_MB=%.1f waiting_MB=%.1f rss_MB=%.1f "
                    "max_rss_MB=%.1f start_rss_MB=%.1f max_event_gap_ms=%.1f\n",
                    what, elapsed, double(ticks) * text.size() / 1048576.0, form.sentByteCount / 1048576.0,
                    form.network->ClientSocket->bytesToWrite() / 1048576.0, residentMB(), maxRss, startRss, maxGap);
        std::fflush(stdout);
    };
    QTimer each;
    each.setInterval(1000);
    QElapsedTimer clock;
    QObject::connect(&each, &QTimer::timeout, [&] { report("at", clock.elapsed() / 1000.0); });
    gapClock.start();
    gapTimer.start();
    clock.start();
    each.start();
    form.sendPanel->timedSendBox->setChecked(true);
    while (clock.elapsed() < seconds * 1000LL) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        maxRss = std::max(maxRss, residentMB());
    }
    form.sendPanel->timedSendBox->setChecked(false);
    report("end", clock.elapsed() / 1000.0);
    std::printf("tx-stall told_once=%s\n",
                form.receive->receiveBox->toPlainText().count(QStringLiteral("The peer is not reading")) == 1
                        || form.receive->receiveBox->toPlainText().count(QString::fromUtf8("对方没有接收数据")) == 1
                    ? "yes"
                    : "no");
    ::close(listener);
    return 0;
}

} // namespace

TARVIC_BENCH("tx-stall", txStall);
