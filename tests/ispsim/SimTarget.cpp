#include "SimTarget.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace ispsim {

namespace {

timespec toTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}

} // namespace

SimTarget::SimTarget()
{
    int slave = -1;
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave, name, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("SimTarget: openpty failed: ") + std::strerror(errno));
    path_ = name;
    // The slave is the program's to open; while nobody holds it the master sees a
    // hang-up, and its end tells the simulator that the port was opened.
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(master_);
        throw std::runtime_error("SimTarget: pipe failed");
    }
}

SimTarget::~SimTarget()
{
    stop();
    if (master_ >= 0)
        ::close(master_);
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

void SimTarget::setPreciseTiming(bool on)
{
    std::lock_guard<std::mutex> g(mutex_);
    precise_ = on;
}

void SimTarget::setBaud(int bitsPerSecond)
{
    std::lock_guard<std::mutex> g(mutex_);
    baud_ = bitsPerSecond > 0 ? bitsPerSecond : 0;
}

int SimTarget::baud() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return baud_;
}

Clock::duration SimTarget::byteTime() const
{
    if (baud_ <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(11LL * 1000000000LL / baud_));
}

void SimTarget::start()
{
    std::lock_guard<std::mutex> g(mutex_);
    if (running_)
        return;
    running_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SimTarget::stop()
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!running_)
            return;
        stopping_ = true;
    }
    const char c = 's';
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
    std::lock_guard<std::mutex> g(mutex_);
    running_ = false;
}

void SimTarget::reset()
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        resetAsked_ = true;
    }
    const char c = 'r';
    (void)!::write(wake_[1], &c, 1);
}

int SimTarget::resetCount() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return resets_;
}

std::vector<std::uint8_t> SimTarget::received() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

std::uint64_t SimTarget::sentCount() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return sent_;
}

void SimTarget::send(const std::uint8_t* data, std::size_t size, std::chrono::microseconds delay)
{
    const Clock::duration t = byteTime();
    Clock::time_point at = std::max(now_ + delay, outLineFree_);
    for (std::size_t i = 0; i < size; ++i) {
        at += t;
        outbound_.push_back({data[i], at});
    }
    outLineFree_ = at;
}

void SimTarget::dropPendingAnswers()
{
    outbound_.clear();
    outLineFree_ = now_;
}

void SimTarget::restart()
{
    inbound_.clear();
    outbound_.clear();
    now_ = Clock::now();
    inLineFree_ = outLineFree_ = now_;
    ++resets_;
    onReset();
}

void SimTarget::readAvailable(Clock::time_point now)
{
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return;
        // The target reacts the moment a byte has arrived; its answers are timed from
        // then. So each byte can be handled now, with the time it will have arrived: one
        // wake-up less per answer, and the answer leaves exactly on time.
        const Clock::duration t = byteTime();
        for (ssize_t i = 0; i < n; ++i) {
            inLineFree_ = std::max(now, inLineFree_) + t;
            now_ = inLineFree_;
            received_.push_back(buf[i]);
            onByte(buf[i]);
        }
    }
}

void SimTarget::deliverDue(Clock::time_point now)
{
    std::uint8_t buf[4096];
    std::size_t n = 0;
    while (!outbound_.empty() && outbound_.front().at <= now && n < sizeof buf) {
        buf[n++] = outbound_.front().byte;
        outbound_.pop_front();
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(master_, buf + done, n - done);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        break;  // full or gone: the rest is lost, as on a line nobody reads
    }
    sent_ += done;
    if (done > 0 && outbound_.empty())
        listenUntil_ = Clock::now() + kSpinAhead;
}

void SimTarget::run()
{
    // Wake-ups on time: the default slack of 50 us would add to every answer.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    bool open = false;
    for (;;) {
        Clock::time_point deadline = Clock::time_point::max();
        bool precise = false;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stopping_)
                return;
            precise = precise_;
            if (resetAsked_) {
                resetAsked_ = false;
                if (open)
                    restart();
            }
            if (open) {
                const Clock::time_point now = Clock::now();
                deliverDue(now);
                while (!inbound_.empty() && inbound_.front().at <= now) {
                    const Timed b = inbound_.front();
                    inbound_.pop_front();
                    now_ = b.at;
                    received_.push_back(b.byte);
                    onByte(b.byte);
                }
                deliverDue(Clock::now());
                if (disconnect_) {
                    ::close(master_);
                    master_ = -1;
                    return;
                }
                if (!inbound_.empty())
                    deadline = std::min(deadline, inbound_.front().at);
                if (!outbound_.empty())
                    deadline = std::min(deadline, outbound_.front().at);
            }
        }

        if (!open) {
            // Nobody holds the port yet (the master sees a hang-up until the program opens
            // the slave side): look again every millisecond. Opening restarts the target.
            pollfd probe{master_, POLLIN, 0};
            ::poll(&probe, 1, 0);
            if ((probe.revents & POLLHUP) && !(probe.revents & POLLIN)) {
                char c[64];
                while (::read(wake_[0], c, sizeof c) > 0) {
                }
                ::usleep(1000);
                continue;
            }
            std::lock_guard<std::mutex> g(mutex_);
            open = true;
            restart();
            continue;
        }

        if (deadline == Clock::time_point::max() && precise && Clock::now() < listenUntil_) {
            // Just answered: the program's next bytes are due any moment. A real target
            // takes them the moment they arrive; a sleeping thread would add its wake-up.
            pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const timespec zero {};
            if (::ppoll(fds, 2, &zero, nullptr) <= 0) {
                ::sched_yield();
                continue;
            }
        }
        if (deadline != Clock::time_point::max() && precise) {
            // The last stretch before an answer is due is waited out awake: a timer
            // wake-up comes tens of microseconds late, every time. Awake, but yielding:
            // the kernel's pty work must not wait for this thread (a real target does not
            // share the program's processors).
            const Clock::time_point wakeAt = deadline - kSpinAhead;
            if (Clock::now() >= wakeAt) {
                while (Clock::now() < deadline)
                    ::sched_yield();
                continue;
            }
            deadline = wakeAt;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        timespec ts {};
        const timespec* timeout = nullptr;
        if (deadline != Clock::time_point::max()) {
            ts = toTimespec(deadline - Clock::now());
            timeout = &ts;
        }
        const int r = ::ppoll(fds, 2, timeout, nullptr);
        if (r < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            char c[64];
            while (::read(wake_[0], c, sizeof c) > 0) {
            }
        }
        if ((fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) {
            // The program closed the port. What it wrote before is on the line and still
            // reaches the target; answers go nowhere.
            std::lock_guard<std::mutex> g(mutex_);
            while (!inbound_.empty()) {
                const Timed b = inbound_.front();
                inbound_.pop_front();
                now_ = b.at;
                received_.push_back(b.byte);
                onByte(b.byte);
            }
            outbound_.clear();
            open = false;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::lock_guard<std::mutex> g(mutex_);
            readAvailable(Clock::now());
        }
    }
}

} // namespace ispsim
