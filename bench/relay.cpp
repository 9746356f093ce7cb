// tarvic-bench relay: how fast the real program drains a flooding device, next to a raw
// reader on the same line.
//
// A socat pty pair stands for the device. For each display mode, a plain reader (read()
// into a 64 KiB buffer, nothing else) drains a flood of device-like text first; then the
// real tarvic binary is started as a user starts it (offscreen, a fresh portable folder
// whose tarvic51.ini names the port and opens it at start-up) and gets the same flood.
// The flood is written as fast as the line takes it, so both figures are what the
// reader keeps up with. The program reports its longest event-loop waits through its
// TARVIC_GAP_PROBE file; its peak resident memory comes from /proc.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "bench.h"
#include "pattern.h"
#include "socatpair.h"

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The plain reader: MB/s it drains, or 0 when the flood did not get through.
double baseline(const SocatPair& pair, const QByteArray& pattern, qint64 total)
{
    const int dev = ::open(pair.device().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
    const int peer = ::open(pair.peer().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (dev < 0 || peer < 0) {
        std::fprintf(stderr, "relay: cannot open the pty pair: %s\n", std::strerror(errno));
        return 0;
    }
    std::atomic<qint64> received{0};
    const double t0 = monotonicMs();
    std::thread reader([&] {
        QByteArray buffer(65536, Qt::Uninitialized);
        while (received < total) {
            const ssize_t n = ::read(dev, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received += n;
        }
    });
    const bool written = writePattern(peer, pattern, total);
    reader.join();
    const double ms = monotonicMs() - t0;
    ::close(peer);
    ::close(dev);
    if (!written || received < total)
        return 0;
    return double(total) / (1024.0 * 1024.0) / (ms / 1e3);
}

struct Mode {
    const char* name;
    bool hex;
    bool stamps;
};

// One entry line of tarvic51.ini.
QByteArray entry(int key, const QByteArray& value)
{
    return "N" + QByteArray::number(key) + "=," + value + "\r\n";
}

// The device path the pty link resolves to, as /proc/<pid>/fd shows it.
QString resolved(const QString& link) { return QFileInfo(link).canonicalFilePath(); }

bool holdsOpen(qint64 pid, const QString& device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
            return true;
    return false;
}

double peakResidentMB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Longest event-loop wait the program reported for periods that overlap [from, to].
double longestGap(const QString& probeFile, double from, double to)
{
    QFile f(probeFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double longest = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> v = line.split(' ');
        if (v.size() != 2)
            continue;
        const double at = v[0].toDouble();
        if (at > from && at < to + 400) {
            longest = std::max(longest, v[1].toDouble());
            if (qEnvironmentVariableIsSet("TARVIC_BENCH_VERBOSE"))
                std::fprintf(stderr, "  gap at +%.0f ms: %.1f ms\n", at - from, v[1].toDouble());
        }
    }
    return longest;
}

struct ProgramRun {
    double mbps = 0;
    double gapMs = -1;
    double rssMB = 0;
};

bool runProgram(const SocatPair& pair, const QByteArray& pattern, qint64 total, const Mode& mode, ProgramRun& out)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("tarvic"));
    if (!QFile::copy(QStringLiteral(TARVIC_BINARY), program)) {
        std::fprintf(stderr, "relay: cannot copy %s\n", TARVIC_BINARY);
        return false;
    }
    QFile ini(folder.filePath(QStringLiteral("tarvic51.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(";tarvic\r\n");
    ini.write(entry(1059, mode.hex ? "Y" : "N"));
    ini.write(entry(1063, "Y"));
    ini.write(entry(1064, mode.stamps ? "Y" : "N"));
    ini.write(entry(1080, pair.device().toLocal8Bit()));
    ini.write(entry(1081, "115200"));
    ini.write(";end");
    ini.close();

    const QString probe = folder.filePath(QStringLiteral("gaps"));
    QProcess tarvic;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TARVIC_GAP_PROBE"), probe);
    tarvic.setProcessEnvironment(env);
    tarvic.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tarvic.setStandardOutputFile(QProcess::nullDevice());
    tarvic.start(program, {});
    if (!tarvic.waitForStarted(10000)) {
        std::fprintf(stderr, "relay: tarvic did not start\n");
        return false;
    }
    const qint64 pid = tarvic.processId();
    auto stop = [&] {
        ::kill(pid_t(pid), SIGTERM);
        if (!tarvic.waitForFinished(20000)) {
            tarvic.kill();
            tarvic.waitForFinished(5000);
        }
    };

    const QString device = resolved(pair.device());
    QElapsedTimer waited;
    waited.start();
    while (!holdsOpen(pid, device)) {
        if (waited.elapsed() > 20000 || tarvic.state() != QProcess::Running) {
            std::fprintf(stderr, "relay: tarvic did not open %s at start-up\n", qPrintable(pair.device()));
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    // What start-up does a moment later (the port list's first rebuild) is over.
    QThread::msleep(2000);

    // Our own handles on both ends only look at the queues: nothing is read through them.
    const int watch = ::open(pair.device().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const int peer = ::open(pair.peer().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (watch < 0 || peer < 0) {
        std::fprintf(stderr, "relay: cannot open the pty pair: %s\n", std::strerror(errno));
        stop();
        return false;
    }
    const double t0 = monotonicMs();
    const bool written = writePattern(peer, pattern, total);
    // Drained: nothing waits in either queue, twice in a row.
    int quiet = 0;
    double lastBusy = monotonicMs();
    while (written && quiet < 2) {
        int outq = 0, inq = 0;
        ::ioctl(peer, TIOCOUTQ, &outq);
        ::ioctl(watch, FIONREAD, &inq);
        if (outq == 0 && inq == 0) {
            ++quiet;
        } else {
            quiet = 0;
            lastBusy = monotonicMs();
        }
        if (monotonicMs() - lastBusy > 60000)
            break;
        QThread::usleep(2000);
    }
    const double t1 = lastBusy;
    ::close(peer);
    ::close(watch);
    // The probe writes every 200 ms: let it report the end of the flood.
    QThread::msleep(500);
    out.rssMB = peakResidentMB(pid);
    out.gapMs = longestGap(probe, t0, t1);
    out.mbps = double(total) / (1024.0 * 1024.0) / ((t1 - t0) / 1e3);
    const bool alive = tarvic.state() == QProcess::Running;
    stop();
    if (!written || !alive || quiet < 2) {
        std::fprintf(stderr, "relay: the flood did not get through (%s)\n",
                     !alive ? "tarvic ended" : "line stalled");
        return false;
    }
    return true;
}

int benchRelay(int argc, char** argv)
{
    qint64 megabytes = 64;
    QByteArray only;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--mb" && i + 1 < argc)
            megabytes = QByteArray(argv[++i]).toLongLong();
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: tarvic-bench relay [--mb N] [--only text|hex|hex-ts]\n");
            return 2;
        }
    }
    const qint64 total = std::max<qint64>(1, megabytes) * 1024 * 1024;
    const QByteArray pattern = makePattern(1 << 20);
    const Mode modes[] = {{"text", false, false}, {"hex", true, false}, {"hex-ts", true, true}};
    int rc = 0;
    for (const Mode& mode : modes) {
        if (!only.isEmpty() && only != mode.name)
            continue;
        SocatPair pair;
        if (!pair.start()) {
            std::fprintf(stderr, "relay: socat pty pair did not start\n");
            return 1;
        }
        const double raw = baseline(pair, pattern, total);
        ProgramRun run;
        if (raw <= 0 || !runProgram(pair, pattern, total, mode, run)) {
            rc = 1;
            continue;
        }
        std::printf("relay mode=%s MBps=%.1f baseline_MBps=%.1f ratio=%.2f max_gap_ms=%.1f rss_MB=%.1f\n", mode.name,
                    run.mbps, raw, run.mbps / raw, run.gapMs, run.rssMB);
        std::fflush(stdout);
    }
    return rc;
}

} // namespace

TARVIC_BENCH("relay", benchRelay);
