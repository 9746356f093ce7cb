/*
 * Runs a socat child joining two raw ptys, linked as "dev" and "peer" in a private temporary
 * folder: a test gives "dev" to the program and plays the far end through a nonblocking descriptor
 * on "peer". The constructor calls start(), which forks socat, polls its log until it relays and
 * both links exist, then opens the peer. kill() closes the peer and ends the child, and restart()
 * runs kill, removes the links and starts again. readPeer and writePeer retry on the nonblocking
 * descriptor, waiting between tries through waitFd, which runs Qt's event loop when an application
 * object exists.
 */
#include "PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// start() gives socat 10 s to get ready; kill() waits 3 s after SIGTERM before sending SIGKILL.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;

void processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits until the descriptor is ready or ms pass. With an application object the
// wait runs Qt's event loop, so the program's side is served without delay.
void waitFd(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    if (!QCoreApplication::instance()) {
        ::poll(&p, 1, ms);
        return;
    }
    // Pending events are served first. If a zero-timeout poll then finds the descriptor ready, no
    // notifier or timer is built.
    processEvents();
    if (::poll(&p, 1, 0) > 0)
        return;
    // The notifier and the single-shot timer only give WaitForMoreEvents something to wake on; the
    // timer bounds the wait to ms.
    QSocketNotifier notifier(qintptr(fd), (events & POLLIN) ? QSocketNotifier::Read : QSocketNotifier::Write);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    // Returns after the first batch of events: the descriptor, the timer, or the program's own.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::runtime_error failure(const QString& what)
{
    return std::runtime_error(("PtyPair: " + what).toStdString());
}

} // namespace

PtyPair::PtyPair()
{
    if (!m_dir.isValid())
        throw failure("cannot create a temporary folder");
    try {
        start();
    } catch (...) {
        stop();
        throw;
    }
}

PtyPair::~PtyPair()
{
    stop();
}

QString PtyPair::devicePath() const
{
    return m_dir.filePath(QStringLiteral("dev"));
}

QString PtyPair::peerPath() const
{
    return m_dir.filePath(QStringLiteral("peer"));
}

void PtyPair::start()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        throw failure("socat not found");
    const QString logPath = m_dir.filePath(QStringLiteral("socat.log"));

    // Everything the child needs is prepared before fork(): after it, only
    // async-signal-safe calls.
    const std::string exe = QFile::encodeName(socat).toStdString();
    // socat's stderr goes to socat.log, which the readiness loop below scans for its relay line.
    std::vector<std::string> args = {
        exe, "-d", "-d", "-b", "65536",
        "pty,raw,echo=0,link=" + QFile::encodeName(devicePath()).toStdString(),
        "pty,raw,echo=0,link=" + QFile::encodeName(peerPath()).toStdString(),
    };
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay unchanged until execv; both
    // live until start returns.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Both descriptors are close-on-exec, but dup2 in the child puts copies without that flag on
    // 0, 1 and 2, so socat keeps those.
    const int logFd = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        if (logFd >= 0) ::close(logFd);
        if (nullFd >= 0) ::close(nullFd);
        throw failure("cannot open the log file");
    }
    // The parent's pid is taken before fork. If the parent died before prctl took effect, the
    // death signal would never come, so the child compares getppid and exits with 126.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // socat must not outlive a test program that dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(126);
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(logFd, 2);
        ::close_range(3, ~0U, 0); // no descriptor of the test (ptys, sockets) leaks
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    // The fork result is checked only after both descriptors are closed, so they are closed on
    // this path too.
    if (pid < 0)
        throw failure(QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_pid = pid;

    // Ready when socat says it relays, and both links are there.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int status = 0;
        // If socat has already exited, it is reaped and m_pid is cleared so kill() sends no
        // signal. The log's text goes into the exception.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            QFile log(logPath);
            log.open(QIODevice::ReadOnly);
            throw failure("socat ended at start: " + QString::fromLocal8Bit(log.readAll()));
        }
        QFile log(logPath);
        // Ready needs all three: the relay line in the log and both links on disk. The check
        // repeats every 2 ms.
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("starting data transfer loop")
            && QFileInfo::exists(devicePath()) && QFileInfo::exists(peerPath()))
            break;
        if (clock.elapsed() > kStartTimeoutMs)
            throw failure("socat did not get ready in time");
        ::usleep(2000);
    }

    // The peer is opened nonblocking and not as a controlling terminal. cfmakeraw makes this side
    // raw too, so bytes such as \r or \0 pass unchanged.
    m_peerFd = ::open(QFile::encodeName(peerPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_peerFd < 0)
        throw failure(QStringLiteral("cannot open the peer: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    termios t{};
    if (::tcgetattr(m_peerFd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_peerFd, TCSANOW, &t);
    }
}

// Returns at most expectedBytes, or fewer on timeout or once the pair is gone, and returns an
// empty array if the peer is closed or expectedBytes is not positive. Each read asks only for what
// is still missing, so no later bytes are consumed.
QByteArray PtyPair::readPeer(int expectedBytes, int timeoutMs)
{
    QByteArray out;
    if (m_peerFd < 0 || expectedBytes <= 0)
        return out;
    QElapsedTimer clock;
    clock.start();
    char buf[65536];
    while (out.size() < expectedBytes) {
        processEvents();
        const ssize_t n = ::read(m_peerFd, buf, size_t(qMin<qsizetype>(sizeof buf, expectedBytes - out.size())));
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // the pair has gone
        // Waits in slices of at most 50 ms so the deadline is checked often; a 3000 ms timeout
        // gives about sixty waits.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        waitFd(m_peerFd, POLLIN, int(qMin<qint64>(left, 50)));
    }
    return out;
}

void PtyPair::writePeer(const QByteArray& data, int timeoutMs)
{
    if (m_peerFd < 0)
        throw failure("the pair has been killed");
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_peerFd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw failure(QStringLiteral("write to the peer failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // On timeout the exception reports how many bytes went, for example "3 of 7".
        if (clock.elapsed() >= timeoutMs)
            throw failure(QStringLiteral("write to the peer timed out after %1 of %2 bytes").arg(done).arg(data.size()));
        // The way is full: let the program's side read, then try again.
        waitFd(m_peerFd, POLLOUT, 50);
    }
}

// Discards whatever is readable now. Because the descriptor is nonblocking, the loop ends at the
// first empty read or error, such as EAGAIN.
void PtyPair::drainPeer()
{
    if (m_peerFd < 0)
        return;
    char buf[4096];
    while (::read(m_peerFd, buf, sizeof buf) > 0) {
    }
}

// kill() may be called again: the peer is set to -1 and m_pid to -1, and ECHILD means the child
// was already reaped elsewhere.
void PtyPair::kill()
{
    if (m_peerFd >= 0) {
        ::close(m_peerFd);
        m_peerFd = -1;
    }
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD))
            break;
        // After the stop timeout, SIGKILL is sent and a blocking waitpid reaps the child, repeated
        // only when interrupted by a signal.
        if (clock.elapsed() > kStopTimeoutMs) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        ::usleep(1000);
    }
    m_pid = -1;
}

void PtyPair::restart()
{
    kill();
    // socat removes its links as it ends; a link left by a killed one is replaced.
    QFile::remove(devicePath());
    QFile::remove(peerPath());
    start();
}

void PtyPair::stop()
{
    kill();
}

// Without an application object this just sleeps. Otherwise a precise single-shot timer, re-armed
// with the time left, keeps the wait close to ms.
void PtyPair::pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    if (!QCoreApplication::instance()) {
        ::usleep(useconds_t(ms) * 1000);
        return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    processEvents();
    for (qint64 left = ms - clock.elapsed(); left > 0; left = ms - clock.elapsed()) {
        timer.start(int(left)); // re-armed: a wake-up by another event must not lose the deadline
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
