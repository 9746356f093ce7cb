// tarvic-bench rx: received bytes through the real receive path into the real window.
//
// In-window cases: chunks are handed to ReceiveView::displayCOMdata one per posted event, in
// bursts of about 4 KiB (what a port has gathered meanwhile); the next burst is posted
// when the previous one has run, so timers, layout and painting of the window
// interleave as they do with a port. A 10 ms timer on the window's thread records
// the longest time it had to wait (how long the window was frozen).
// The pty case streams through a socat pty pair into the serial component of a running
// window.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "bench.h"
#include "benchenv.h"
#include "display/RxMemo.h"
#include "rx_tcp.h"
#include "pattern.h"
#include "socatpair.h"
#include "search/ReceiveSearch.h"

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts paints of the receive window (reported with TARVIC_BENCH_VERBOSE set).
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Samples how long the window's thread made a 10 ms timer wait, and memory use.
class Watch {
public:
    Watch()
    {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        maxGapMs_ = 0;
        maxGapCpuMs_ = 0;
        lastCpu_ = 0;
        maxRss_ = residentMB();
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    double maxGapMs() const { return maxGapMs_; }
    // Thread CPU time spent within the longest-working gap: tells work from waiting for a CPU.
    double maxGapCpuMs() const { return maxGapCpuMs_; }
    double maxRssMB() const { return maxRss_; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        maxGapMs_ = std::max(maxGapMs_, double(now - last_) / 1e6);
        last_ = now;
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        const double cpu = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
        if (lastCpu_ > 0)
            maxGapCpuMs_ = std::max(maxGapCpuMs_, cpu - lastCpu_);
        lastCpu_ = cpu;
        if (++ticks_ % 10 == 0)
            maxRss_ = std::max(maxRss_, residentMB());
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    int ticks_ = 0;
    double maxGapMs_ = 0, maxRss_ = 0, maxGapCpuMs_ = 0, lastCpu_ = 0;
};

// Hands the chunks to the window one per event.
class Feeder : public QObject {
public:
    Feeder(TForm1* form, const QByteArray& pattern, int chunk, qint64 total)
        : form_(form), pattern_(pattern), chunk_(chunk), total_(total)
    {
    }
    void run()
    {
        post();
        loop_.exec();
    }

protected:
    void customEvent(QEvent*) override
    {
        const qsizetype at = qsizetype(sent_ % pattern_.size());
        const int n = int(std::min<qint64>({qint64(chunk_), total_ - sent_, qint64(pattern_.size() - at)}));
        form_->receive->displayCOMdata(QByteArray(pattern_.constData() + at, n), n);
        sent_ += n;
        if (--queued_ > 0)
            return;
        if (sent_ < total_)
            post();
        else
            loop_.quit();
    }

private:
    // The chunks of about 4 KiB that "arrived" meanwhile are queued together, one event
    // each; the next burst is queued when the last one has run, so timers, layout and
    // painting get their turn between bursts.
    void post()
    {
        const qint64 left = (total_ - sent_ + chunk_ - 1) / chunk_;
        queued_ = int(std::min<qint64>(std::max(1, 4096 / chunk_), left));
        for (int i = 0; i < queued_; ++i)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    int queued_ = 0;
    TForm1* form_;
    const QByteArray& pattern_;
    int chunk_;
    qint64 total_, sent_ = 0;
    QEventLoop loop_;
};

void prepare(TForm1& form, bool hex, bool stamps)
{
    form.receive->clearWindow();
    form.receive->hexDisplayBox->setChecked(hex);
    form.receive->timeStampsBox->setChecked(stamps);
    form.receive->timeoutEdit->setText(QStringLiteral("20"));
    form.receive->limit5mItem->trigger();
    QCoreApplication::processEvents();
}

// Window fully caught up: rows wrapped and the last frame painted.
void finish(TForm1& form)
{
    form.receive->receiveBox->flushLayout();
    form.receive->receiveBox->viewport()->repaint();
}

// Highlight rules on during the cases (--rules N): 0 prints the lines as before.
int rulesOn = 0;

// Up to three rules of the kinds users set: a plain word found on every line of the
// pattern, and two regular expressions.
void setRules(TForm1& form, int n)
{
    const QList<HighlightRule> all = {
        {QStringLiteral("ok"), false, Qt::darkGreen},
        {QStringLiteral("ADC=\\d+"), true, Qt::blue},
        {QStringLiteral("(?i)err(or)?|温度=\\d+\\.\\d"), true, Qt::red},
    };
    form.search->setRules(all.mid(0, std::clamp(n, 0, int(all.size()))));
}

void printLine(const char* mode, bool stamps, const QString& chunk, double mbps, const Watch& w)
{
    std::printf("rx mode=%s ts=%s chunk=%s MBps=%.2f max_event_gap_ms=%.1f rss_MB=%.1f", mode,
                stamps ? "on" : "off", qPrintable(chunk), mbps, w.maxGapMs(), w.maxRssMB());
    if (rulesOn > 0)
        std::printf(" rules=%d", rulesOn);
    std::printf("\n");
    std::fflush(stdout);
}

void runWindowCase(TForm1& form, const QByteArray& pattern, bool hex, bool stamps, int chunk, qint64 total)
{
    prepare(form, hex, stamps);
    Watch watch;
    Feeder feeder(&form, pattern, chunk, total);
    PaintCounter paints;
    form.receive->receiveBox->viewport()->installEventFilter(&paints);
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    watch.start();
    clock.start();
    feeder.run();
    finish(form);
    const double seconds = clock.nsecsElapsed() / 1e9;
    watch.stop();
    if (qEnvironmentVariableIsSet("TARVIC_BENCH_VERBOSE"))
        std::fprintf(stderr, "  wall %.2f s, cpu %.2f s, %d paints, most work between two timer ticks %.1f ms\n",
                     seconds, cpuSeconds() - cpu0, paints.paints, watch.maxGapCpuMs());
    printLine(hex ? "hex" : "text", stamps, QString::number(chunk), double(total) / (1024.0 * 1024.0) / seconds, watch);
}


int runPtyCase(TForm1& form, const QByteArray& pattern, qint64 total)
{
    SocatPair pair;
    if (!pair.start()) {
        std::fprintf(stderr, "rx: socat pty pair did not start\n");
        return 1;
    }
    prepare(form, false, true);
    form.ComPort->setPort(pair.device());
    try {
        form.ComPort->Open();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rx: cannot open %s: %s\n", qPrintable(pair.device()), e.what());
        return 1;
    }
    const int peer = ::open(pair.peer().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (peer < 0) {
        std::fprintf(stderr, "rx: cannot open the peer: %s\n", std::strerror(errno));
        return 1;
    }

    qint64 received = 0, events = 0;
    QEventLoop loop;
    // What the window took in, chunk by chunk (an announcement may be read together
    // with bytes that came after it).
    auto counter = QObject::connect(form.receive, &ReceiveView::chunkReceived, [&](const QByteArray& chunk) {
        received += chunk.size();
        ++events;
        if (received >= total)
            loop.quit();
    });
    std::atomic<bool> failed{false};
    Watch watch;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    std::thread writer([&] {
        if (!writePattern(peer, pattern, total))
            failed = true;
    });
    QTimer guard;  // a stalled stream ends the case instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { failed = true; loop.quit(); });
    guard.start(120000);
    loop.exec();
    finish(form);
    const double seconds = clock.nsecsElapsed() / 1e9;
    watch.stop();
    writer.join();
    QObject::disconnect(counter);
    form.ComPort->Close();
    ::close(peer);
    if (failed) {
        std::fprintf(stderr, "rx: pty stream stopped after %lld of %lld bytes\n", (long long)received, (long long)total);
        return 1;
    }
    printLine("pty", true, QString::number(events ? received / events : 0), double(received) / (1024.0 * 1024.0) / seconds, watch);
    return 0;
}

int benchRx(int argc, char** argv)
{
    qint64 megabytes = 64;
    QString only;
    int chunkOnly = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--mb" && i + 1 < argc)
            megabytes = QByteArray(argv[++i]).toLongLong();
        else if (arg == "--chunk" && i + 1 < argc)
            chunkOnly = QByteArray(argv[++i]).toInt();
        else if (arg == "--only" && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--rules" && i + 1 < argc)
            rulesOn = std::clamp(QByteArray(argv[++i]).toInt(), 0, 3);
        else {
            std::fprintf(stderr, "usage: tarvic-bench rx [--mb N] [--only text|hex|pty|tcp] [--chunk BYTES] [--rules 0..3]\n");
            return 2;
        }
    }
    const qint64 total = megabytes * 1024 * 1024;

    BenchEnvironment env;
    SilentDialogs& dialogs = env.dialogs;

    int rc = 0;
    {
        TForm1 form;
        form.getNEWSTimer->stop();  // no version check from a benchmark
        form.show();
        QCoreApplication::processEvents();
        const QByteArray pattern = makePattern(1 << 20);
        setRules(form, rulesOn);

        for (bool hex : {false, true}) {
            if (!only.isEmpty() && only != (hex ? u"hex" : u"text"))
                continue;
            const QList<int> chunks = chunkOnly ? QList<int>{chunkOnly} : QList<int>{16, 256, 4096, 16384};
            for (bool stamps : {true, false})
                for (int chunk : chunks)
                    runWindowCase(form, pattern, hex, stamps, chunk, total);
        }
        if (rulesOn > 0) {
            // The cost the rules add to a frame: the full window repainted, once without
            // rules, once with them found again for every row of every frame (nothing kept).
            prepare(form, false, false);
            form.receive->displayCOMdata(pattern.left(256 * 1024), 256 * 1024);
            finish(form);
            RxMemo* memo = form.receive->receiveBox;
            for (int n : {0, rulesOn}) {
                setRules(form, n);
                constexpr int frames = 300;
                QElapsedTimer clock;
                clock.start();
                for (int i = 0; i < frames; ++i) {
                    memo->recolour();
                    memo->viewport()->repaint();
                }
                std::printf("rx paint rows=%d rules=%d us_per_frame=%.1f\n", memo->visibleRowCount(), n,
                            clock.nsecsElapsed() / 1e3 / frames);
            }
            std::fflush(stdout);
        }
        if (only.isEmpty() || only == u"pty")
            rc = runPtyCase(form, pattern, total);
        if (only.isEmpty() || only == u"tcp")
            rc |= runRxTcpCases(form, pattern, total);
        form.hide();
    }
    return rc;
}

} // namespace

TARVIC_BENCH("rx", benchRx);
