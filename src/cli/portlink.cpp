/*
 * Bytes from the port collect in buffer_ and are handed out from head_ by take() until the buffer
 * empties and is reset. waitFor() sleeps in poll() on the port's descriptor and the stop pipe,
 * fills the buffer through readWaiting(), and returns on enough bytes, the deadline, a stop or a
 * failure. Any exception or hang-up from the port sets broken_; from then on writes, reads and
 * line changes fail at once. DTR, RTS and break go to the descriptor helpers first, and a device
 * that refuses them while still connected is only recorded in linesRefused_. setBreak also
 * records, for the whole process, that a break was set.
 */
#include "cli/portlink.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>

#include "serial/TComPort.h"
#include "serial/comport_sys.h"

namespace cli {

namespace {
// Milliseconds of the steady clock, which never goes back, so deadlines are not moved by changes
// to the wall clock.
std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls with a zero timeout: true only when a byte is waiting on fd right now; -1 (no stop pipe)
// is never readable.
bool readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
} // namespace

// Only a reference to the port is kept, so the port must outlive the link.
PortLink::PortLink(TComPort& port, int stopFd) : port_(port), stopFd_(stopFd) {}

isp::LinkStatus PortLink::write(const std::uint8_t* data, std::size_t size)
{
    // Once the port has failed nothing more is sent; an exception from the port's write marks it
    // failed for every later call as well.
    if (broken_)
        return isp::LinkStatus::Failed;
    try {
        port_.Write(reinterpret_cast<const char*>(data), int(size));
    } catch (const std::exception&) {
        broken_ = true;
        return isp::LinkStatus::Failed;
    }
    return isp::LinkStatus::Ok;
}

std::uint8_t PortLink::take()
{
    // An empty buffer gives 0, so a caller checks available() or waitFor() first.
    if (available() == 0)
        return 0;
    const std::uint8_t b = buffer_[head_++];
    // When the last byte is taken the vector is emptied and head_ rewound, so the buffer does not
    // keep growing over a long run: 3 bytes and three takes leave head_ 3 == size 3, and both go
    // back to 0.
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return b;
}

void PortLink::discardInput()
{
    // Bytes already in the driver count as received too.
    readWaiting();
    buffer_.clear();
    head_ = 0;
}

bool PortLink::readWaiting()
{
    if (broken_ || !port_.Connected())
        return false;
    // Reads in 64 KB chunks; a chunk that comes back full may mean more is waiting, so the loop
    // reads again until one comes back shorter.
    constexpr int kChunk = 64 * 1024;
    try {
        QByteArray chunk;
        int got = 0;
        do {
            got = port_.ReadStr(chunk, kChunk);
            buffer_.insert(buffer_.end(), chunk.constData(), chunk.constData() + got);
        } while (got == kChunk);
    } catch (const std::exception&) {
        broken_ = true;
        return false;
    }
    return true;
}

isp::LinkStatus PortLink::waitFor(std::size_t n, int timeoutMs)
{
    // A negative timeout means no limit: the deadline is not used and poll() waits with -1.
    const std::int64_t deadline = timeoutMs >= 0 ? monotonicMs() + timeoutMs : 0;
    for (;;) {
        if (available() >= n)
            return isp::LinkStatus::Ok;
        if (broken_ || !port_.Connected())
            return isp::LinkStatus::Failed;
        int wait = -1;
        if (timeoutMs >= 0) {
            const std::int64_t left = deadline - monotonicMs();
            // Checked before each poll, so a wait woken early (EINTR, a read that added nothing)
            // still ends at the deadline.
            if (left <= 0)
                return isp::LinkStatus::TimedOut;
            wait = int(left);
        }
        // One sleep for both: the next bytes, or the stop pipe.
        pollfd fds[2] = {{port_.handle(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int r = ::poll(fds, stopFd_ >= 0 ? 2 : 1, wait);
        if (r < 0) {
            // A signal interrupted poll(): the loop starts again and the time left is worked out
            // anew.
            if (errno == EINTR)
                continue;
            broken_ = true;
            return isp::LinkStatus::Failed;
        }
        if (r == 0)
            continue;  // the deadline check above ends the wait
        // A stop request wins over bytes that arrived in the same wake-up.
        if (stopFd_ >= 0 && (fds[1].revents & POLLIN))
            return isp::LinkStatus::Stopped;
        if (fds[0].revents & POLLIN) {
            const std::size_t before = available();
            if (!readWaiting())
                return isp::LinkStatus::Failed;
            // New bytes send the loop back to test whether n are there now; a read that added none
            // falls through to the hang-up test.
            if (available() > before)
                continue;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The device has gone (a pulled adapter, the other end of a pty closed).
            broken_ = true;
            return isp::LinkStatus::Failed;
        }
    }
}

void PortLink::pause(int ms)
{
    if (ms <= 0)
        return;
    // 1500 ms gives 1 s and 500,000,000 ns; nanosleep writes the time still left back into ts, so
    // an interrupted sleep resumes for the rest only.
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool PortLink::stopRequested()
{
    return readable(stopFd_);
}

// Runs one of the port's own setters: an exception counts as a failure, and a port that closed
// itself during the call marks the link broken.
template <typename F> isp::LinkStatus PortLink::guarded(F f)
{
    if (broken_)
        return isp::LinkStatus::Failed;
    try {
        f();
    } catch (const std::exception&) {
        return isp::LinkStatus::Failed;
    }
    // A refused line change closes the port by itself.
    if (!port_.Connected()) {
        broken_ = true;
        return isp::LinkStatus::Failed;
    }
    return isp::LinkStatus::Ok;
}

isp::LinkStatus PortLink::setSpeed(int bitsPerSecond)
{
    // Index 0 is the custom-rate slot, so the table is searched from 1; a listed rate is set by
    // its index, any other rate through setCustomBaudRate and slot 0.
    for (int i = 1; i < TComPort::BaudRateCount; ++i)
        if (TComPort::baudRateAt(i) == bitsPerSecond)
            return guarded([&] { port_.setBaudRate(i); });
    return guarded([&] {
        port_.setCustomBaudRate(bitsPerSecond);
        port_.setBaudRate(0);
    });
}

isp::LinkStatus PortLink::setParity(isp::Parity parity)
{
    // Any parity other than Even or Odd becomes None.
    const TComPort::Parity p = parity == isp::Parity::Even  ? TComPort::Parity::Even
                               : parity == isp::Parity::Odd ? TComPort::Parity::Odd
                                                            : TComPort::Parity::None;
    return guarded([&] { port_.setParity(p); });
}

isp::LinkStatus PortLink::setLine(unsigned line, bool on)
{
    if (broken_ || !port_.Connected())
        return isp::LinkStatus::Failed;
    // The descriptor helper is tried first so that a refusal can be told apart from a device that
    // has gone.
    const int err = comport::setModemLine(port_.handle(), comport::ModemLine(line), on);
    if (err == 0)
        return isp::LinkStatus::Ok;
    // A live device without modem lines: nothing changes, which the caller is told.
    if (comport::isUnsupportedError(err) && !comport::hungUp(port_.handle())) {
        linesRefused_ = true;
        return isp::LinkStatus::Ok;
    }
    // Any other failure: the port's own handling (it closes the port).
    return guarded([&] {
        if (line == comport::LineDTR)
            port_.SetDTR(on);
        else
            port_.SetRTS(on);
    });
}

namespace {
// Process-wide: set by a break on any port and never cleared in this file.
bool g_breakSet = false;
}

int setBreak(int fd, bool on)
{
    if (on)
        g_breakSet = true;
    int err = 0;
    // The ioctl is repeated while a signal interrupts it; any other errno is returned to the
    // caller.
    do
        err = ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno;
    while (err == EINTR);
    return err;
}

bool breakWasSet()
{
    return g_breakSet;
}

isp::LinkStatus PortLink::setBreak(bool on)
{
    if (broken_ || !port_.Connected())
        return isp::LinkStatus::Failed;
    const int err = cli::setBreak(port_.handle(), on);
    if (err == 0)
        return isp::LinkStatus::Ok;
    // As in setLine: a refusal from a device that is still there is noted and reported as Ok, not
    // as a failure.
    if (comport::isUnsupportedError(err) && !comport::hungUp(port_.handle())) {
        linesRefused_ = true;
        return isp::LinkStatus::Ok;
    }
    // Any other failure: the port has gone.
    broken_ = true;
    return isp::LinkStatus::Failed;
}

isp::LinkStatus PortLink::setDtr(bool on)
{
    return setLine(comport::LineDTR, on);
}

isp::LinkStatus PortLink::setRts(bool on)
{
    return setLine(comport::LineRTS, on);
}

std::uint32_t PortLink::nowMs() const
{
    // Truncated to 32 bits, so the value wraps after 2^32 ms (about 49.7 days) of steady-clock
    // time.
    return std::uint32_t(monotonicMs());
}

} // namespace cli
