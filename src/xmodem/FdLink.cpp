/*
 * Provides a byte link over a non-blocking descriptor. readSome drains whatever the descriptor
 * holds into buffer_, and take, available, waitFor and discardInput work on that buffer. write
 * loops until everything is sent, polling for room and reading incoming bytes while the descriptor
 * is full. Both directions pass each byte through faultAt at its running position (written_ or
 * read_), so a fault hits the same byte however the data is chunked. failed_ is sticky: after one
 * failure every later write fails.
 */
#include "xmodem/FdLink.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace xmodem {

// own decides whether the destructor closes fd.
FdLink::FdLink(int fd, bool own) : fd_(fd), own_(own) {}

FdLink::~FdLink()
{
    if (own_ && fd_ >= 0)
        ::close(fd_);
}

int FdLink::openRaw(const std::string& path)
{
    // readSome and write depend on O_NONBLOCK; O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    // On a descriptor that is not a terminal, tcgetattr fails and the fd is returned untouched.
    // Otherwise cfmakeraw sets 8 bits, no parity and no echo, and CLOCAL with CREAD ignores modem
    // lines and enables receiving.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

void FdLink::injectFault(Fault fault, Direction direction, std::uint64_t index, std::uint64_t every)
{
    fault_ = fault;
    faultDir_ = direction;
    faultAt_ = index;
    faultEvery_ = every;
    // Clearing faultDone_ lets a new fault be armed after one has fired. Positions keep counting
    // from the link's start, so a once-only fault at an index already passed never fires.
    faultDone_ = false;
}

bool FdLink::faultAt(Direction direction, std::uint64_t position)
{
    if (fault_ == Fault::None || faultDir_ != direction || position < faultAt_)
        return false;
    // Index 10 with every 4 hits 10, 14, 18 and on; with every 0, only position 10 is hit, once.
    const bool hit = faultEvery_ ? (position - faultAt_) % faultEvery_ == 0 : !faultDone_ && position == faultAt_;
    if (hit)
        faultDone_ = true;
    return hit;
}

isp::LinkStatus FdLink::write(const std::uint8_t* data, std::size_t size)
{
    if (failed_)
        return isp::LinkStatus::Failed;
    std::vector<std::uint8_t> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Positions count every byte handed in, dropped ones included, so written_ grows by size
        // either way.
        if (!faultAt(Direction::Out, written_ + i)) {
            out.push_back(data[i]);
            continue;
        }
        faultByte_ = data[i];
        if (fault_ == Fault::Corrupt)
            out.push_back(std::uint8_t(data[i] ^ 0xFF));
    }
    written_ += size;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        // A full output buffer gets up to 100 ms to make room before the write is tried again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            // Bytes arriving meanwhile are kept, so the other end never blocks on us.
            if (!readSome()) {
                failed_ = true;
                return isp::LinkStatus::Failed;
            }
            continue;
        }
        failed_ = true;
        return isp::LinkStatus::Failed;
    }
    return isp::LinkStatus::Ok;
}

std::uint8_t FdLink::take()
{
    if (buffer_.empty())
        return 0;
    const std::uint8_t b = buffer_.front();
    buffer_.pop_front();
    return b;
}

void FdLink::discardInput()
{
    // Reads first, so bytes already waiting in the descriptor are dropped too, not only those
    // buffered.
    readSome();
    buffer_.clear();
}

bool FdLink::readSome()
{
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (!faultAt(Direction::In, read_++)) {
                    buffer_.push_back(chunk[i]);
                    continue;
                }
                faultByte_ = chunk[i];
                if (fault_ == Fault::Corrupt)
                    buffer_.push_back(std::uint8_t(chunk[i] ^ 0xFF));
            }
            continue;
        }
        // EAGAIN means the descriptor is drained for now, which counts as success.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        // n == 0 or EIO: the other side has gone; keep what is buffered.
        return false;
    }
}

isp::LinkStatus FdLink::waitFor(std::size_t n, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A pty whose other side is closed reports EIO until it opens again: the wait
        // goes on (with short sleeps) until its time limit.
        readSome();
        if (buffer_.size() >= n)
            return isp::LinkStatus::Ok;
        if (stop_)
            return isp::LinkStatus::Stopped;
        int left = -1;
        // A negative timeout waits until data arrives or a stop comes; a timeout of 0 reads once
        // and returns TimedOut. The 100 ms poll slices are what let stop_ be seen.
        if (timeoutMs >= 0) {
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start).count();
            if (passed >= timeoutMs)
                return isp::LinkStatus::TimedOut;
            left = int(timeoutMs - passed);
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, left < 0 ? 100 : std::min(left, 100));
        // A hangup makes poll return at once, so a short sleep keeps the loop from spinning.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left < 0 ? 10 : left, 10)));
    }
}

void FdLink::pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t FdLink::nowMs() const
{
    // Cut to 32 bits, this wraps about every 49.7 days; differences taken in unsigned arithmetic
    // stay correct across the wrap.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace xmodem
