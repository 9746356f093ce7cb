// POSIX side of the serial port: device, queues, reads, writes and modem lines.
// Line settings (termios2) are in comport_termios2.cpp.

#include "serial/comport_sys.h"

#include <QFile>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace comport {
namespace {

qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int ioctlRetry(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

} // namespace

int openDevice(const QString& path, int* out)
{
    *out = -1;
    if (path.isEmpty())
        return ENOENT;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    if (!::isatty(fd)) {
        ::close(fd);
        return ENOTTY;
    }
    // Two locks: TIOCEXCL turns away later opens by ordinary users (not root, not
    // programs that ignore it), flock turns away every cooperating program, the
    // ones running as root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? EBUSY : err;
    }
    ::ioctl(fd, TIOCEXCL);
    *out = fd;
    return 0;
}

void closeDevice(int fd)
{
    if (fd < 0)
        return;
    // The exclusive flag belongs to the tty, not to this descriptor: it would
    // outlive the close while anybody else keeps the device open.
    ::ioctl(fd, TIOCNXCL);
    // Writes wait until their bytes are sent, so what is left here is data nobody
    // waits for; discarding it keeps close() from waiting for a stalled line.
    ::tcflush(fd, TCIOFLUSH);
    ::close(fd);
}

int discardQueues(int fd)
{
    return ::tcflush(fd, TCIOFLUSH) == 0 ? 0 : errno;
}

int inputCount(int fd, int* count)
{
    int n = 0;
    const int err = ioctlRetry(fd, FIONREAD, &n);
    *count = err ? 0 : n;
    return err;
}

int readSome(int fd, char* buf, int len, int* got)
{
    *got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, size_t(len));
        if (n >= 0) {
            *got = int(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return errno;
    }
}

int waitSent(int fd, int timeoutMs)
{
    const qint64 deadline = nowMs() + timeoutMs;
    for (;;) {
        int pending = 0;
        int err = ioctlRetry(fd, TIOCOUTQ, &pending);
        if (err)
            return isUnsupportedError(err) ? 0 : err;
        if (pending == 0) {
            // The queue is empty; where the driver can tell, also wait for the
            // transmitter to shift out its last byte.
            unsigned lsr = 0;
            err = ioctlRetry(fd, TIOCSERGETLSR, &lsr);
            if (err || (lsr & TIOCSER_TEMT))
                return 0;
        }
        if (nowMs() >= deadline)
            return ETIMEDOUT;
        sleepMs(2);
    }
}

int writeAll(int fd, const char* buf, int len, int timeoutMs, int* written)
{
    *written = 0;
    const qint64 deadline = nowMs() + timeoutMs;
    bool hangUpSeen = false;
    while (*written < len) {
        const ssize_t n = ::write(fd, buf + *written, size_t(len - *written));
        if (n > 0) {
            *written += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        if (hangUpSeen)
            return EIO; // hung up, yet no error from write(): do not spin
        // The driver's queue is full (flow control or a slow line): wait for room.
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR)
            return errno;
        if (r > 0 && (p.revents & POLLNVAL))
            return EBADF;
        // POLLHUP/POLLERR: the next write() normally reports the error itself.
        hangUpSeen = r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT);
    }
    const qint64 left = deadline - nowMs();
    return waitSent(fd, int(left > 0 ? left : 0));
}

int writeSome(int fd, const char* buf, int len, int* written)
{
    *written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, buf, size_t(len));
        if (n >= 0) {
            *written = int(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return errno;
    }
}

int outputCount(int fd, int* count)
{
    int n = 0;
    const int err = ioctlRetry(fd, TIOCOUTQ, &n);
    *count = err ? 0 : n;
    return err;
}

int discardOutput(int fd)
{
    return ::tcflush(fd, TCOFLUSH) == 0 ? 0 : errno;
}

int modemLines(int fd, unsigned* lines)
{
    int m = 0;
    const int err = ioctlRetry(fd, TIOCMGET, &m);
    if (err)
        return err;
    unsigned r = 0;
    if (m & TIOCM_DTR) r |= LineDTR;
    if (m & TIOCM_RTS) r |= LineRTS;
    if (m & TIOCM_CTS) r |= LineCTS;
    if (m & TIOCM_DSR) r |= LineDSR;
    if (m & TIOCM_CD) r |= LineRLSD;
    if (m & TIOCM_RI) r |= LineRI;
    *lines = r;
    return 0;
}

int setModemLine(int fd, ModemLine line, bool on)
{
    int bits = 0;
    if (line == LineDTR)
        bits = TIOCM_DTR;
    else if (line == LineRTS)
        bits = TIOCM_RTS;
    else
        return EINVAL;
    return ioctlRetry(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

int lineCounters(int fd, LineCounters* c)
{
    serial_icounter_struct ic{};
    const int err = ioctlRetry(fd, TIOCGICOUNT, &ic);
    if (err)
        return err;
    c->cts = ic.cts;
    c->dsr = ic.dsr;
    c->rng = ic.rng;
    c->dcd = ic.dcd;
    c->frame = ic.frame;
    c->overrun = ic.overrun;
    c->parity = ic.parity;
    c->brk = ic.brk;
    c->bufOverrun = ic.buf_overrun;
    return 0;
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool isGoneError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE;
}

bool isUnsupportedError(int err)
{
    return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP;
}

} // namespace comport
