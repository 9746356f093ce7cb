// The base of the simulated targets: pty, restart on open, line time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "SimTarget.h"

namespace {

// Echoes every byte it receives.
class EchoSim : public ispsim::SimTarget {
public:
    // Stops the target here, while restarts still exists; the base class's teardown only runs
    // after this class's members are gone.
    ~EchoSim() override { stop(); }
    // Bumped by onReset and read by the test's waitUntil conditions, so the test sees each restart
    // of the target.
    std::atomic<int> restarts{0};

protected:
    void onByte(std::uint8_t b) override { send({b}); }
    void onReset() override { ++restarts; }
};

// Raw mode lets bytes pass unchanged, with no line editing or echo by the terminal layer, and
// O_NOCTTY keeps the pty from becoming the controlling terminal.
int openRaw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Polls in 10 ms steps until n bytes arrive or the deadline passes, so it can return fewer than n
// on timeout.
std::string readN(int fd, std::size_t n, int timeoutMs)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            char buf[256];
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0)
                got.append(buf, std::size_t(r));
        }
    }
    return got;
}

} // namespace

TEST(SimTarget, RestartsWhenThePortIsOpenedAndEchoes)
{
    EchoSim sim;
    sim.start();
    EXPECT_EQ(sim.resetCount(), 0);
    const int fd = openRaw(sim.devicePath());
    ASSERT_GE(fd, 0);
    // Opening the port alone counts as the first restart.
    EXPECT_TRUE(sim.waitUntil([&] { return sim.restarts == 1; }, 2000));
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_EQ(readN(fd, 3, 2000), "abc");
    // A reset from the test is the second restart, with the port still open.
    sim.reset();
    EXPECT_TRUE(sim.waitUntil([&] { return sim.restarts == 2; }, 2000));
    ::close(fd);
    // The simulator notices the closed port within a millisecond or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Reopening after the close gives the third restart.
    const int again = openRaw(sim.devicePath());
    EXPECT_TRUE(sim.waitUntil([&] { return sim.restarts == 3; }, 2000));
    ::close(again);
    // Only bytes from the host are recorded, not the echoes sent back.
    EXPECT_EQ(sim.received(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(SimTarget, EmulatesLineTimeBothWays)
{
    EchoSim sim;
    sim.setBaud(9600);  // 1.146 ms per byte
    sim.start();
    const int fd = openRaw(sim.devicePath());
    ASSERT_TRUE(sim.waitUntil([&] { return sim.restarts == 1; }, 2000));
    const std::string data(100, 'x');
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fd, data.data(), data.size()), 100);
    const std::string back = readN(fd, 100, 5000);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    EXPECT_EQ(back, data);
    // 100 bytes in, the last echo one byte later: 101 byte times = 115.7 ms.
    EXPECT_GE(ms, 115.0);
    // The upper bound leaves about 44 ms over the 115.7 ms for scheduling and pty delays.
    EXPECT_LT(ms, 160.0);
}
