// The STM32 engine without a window: over a plain descriptor link, as a command-line
// flasher would drive it, against the simulated boot loader.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "HexText.h"
#include "Stm32Sim.h"
#include "isp/Stm32Engine.h"

namespace {

using namespace std::chrono;

// Reads the pty itself; waits sleep in poll().
class FdLink : public isp::ByteLink {
public:
    explicit FdLink(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t {};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~FdLink() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int stopAfterBlocks = -1;  // stopRequested() turns true after this many calls

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        if (fd_ < 0)
            return isp::LinkStatus::Failed;
        return ::write(fd_, data, size) == ssize_t(size) ? isp::LinkStatus::Ok : isp::LinkStatus::Failed;
    }
    std::size_t available() const override { return rx_.size() - cursor_; }
    std::uint8_t take() override { return rx_.at(cursor_++); }
    void discardInput() override
    {
        drain(0);
        cursor_ = rx_.size();
    }
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        const auto until = steady_clock::now() + milliseconds(timeoutMs < 0 ? 60000 : timeoutMs);
        while (available() < n) {
            const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0)
                return isp::LinkStatus::TimedOut;
            drain(int(left));
        }
        return isp::LinkStatus::Ok;
    }
    void pause(int ms) override { ::usleep(useconds_t(ms) * 1000); }
    bool stopRequested() override { return stopAfterBlocks >= 0 && stopAfterBlocks-- == 0; }
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
    std::uint32_t nowMs() const override
    {
        return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    void drain(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return;
        std::uint8_t buf[1024];
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r > 0)
            rx_.insert(rx_.end(), buf, buf + r);
    }
    int fd_ = -1;
    std::vector<std::uint8_t> rx_;
    std::size_t cursor_ = 0;
};

// Records the kinds of notes.
struct Notes : isp::RunEvents {
    std::vector<isp::NoteKind> kinds;
    void note(const isp::Note& n) override { kinds.push_back(n.kind); }
    int count(isp::NoteKind k) const { return int(std::count(kinds.begin(), kinds.end(), k)); }
};

class Stm32Engine : public ::testing::Test {
protected:
    ispsim::Stm32Sim sim;
    void SetUp() override { sim.start(); }
    isp::HexImage image(std::size_t n)
    {
        return isp::parseHexImage(ispsim::hexText(ispsim::randomImage(n), 0x08000000), isp::HexFlavour::Stm32).image;
    }
    isp::Stm32Options quick()
    {
        isp::Stm32Options o;
        o.pauseAfterEraseMs = 0;
        o.syncTickLimit = 50;
        o.answerTimeoutMs = 500;
        o.eraseTimeoutMs = 500;
        return o;
    }
};

} // namespace

TEST_F(Stm32Engine, FlashesThroughAPlainLinkWithTheNotesInOrder)
{
    FdLink link(sim.devicePath());
    ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() == 1; }, 2000));
    Notes notes;
    isp::Stm32Options o = quick();
    o.verify = true;
    EXPECT_EQ(isp::Stm32Engine(link, notes, o).run(image(1000)), isp::Outcome::Finished);
    ASSERT_TRUE(sim.waitUntil([&] { return sim.started(); }, 2000));
    auto flash = sim.flash();
    flash.resize(1000);
    EXPECT_EQ(flash, ispsim::randomImage(1000));
    EXPECT_EQ(notes.count(isp::NoteKind::BlockWritten), 4);
    EXPECT_EQ(notes.count(isp::NoteKind::Connected), 2);
    EXPECT_EQ(notes.count(isp::NoteKind::VerifyDone), 1);
    EXPECT_EQ(notes.kinds.back(), isp::NoteKind::StartingProgram);
}

TEST_F(Stm32Engine, TimeLimitsTurnSilenceIntoNoAnswer)
{
    ispsim::Stm32Sim::Config c;
    c.faultStep = ispsim::Stm32Sim::Step::EraseSelector;
    c.faultKind = ispsim::Stm32Sim::FaultKind::Silence;
    sim.configure(c);
    FdLink link(sim.devicePath());
    ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() == 1; }, 2000));
    isp::NoEvents none;
    const auto t0 = steady_clock::now();
    EXPECT_EQ(isp::Stm32Engine(link, none, quick()).run(image(10)), isp::Outcome::NoAnswer);
    EXPECT_LT(steady_clock::now() - t0, seconds(3));
}

TEST_F(Stm32Engine, StopBetweenBlocksAndABrokenLink)
{
    {
        FdLink link(sim.devicePath());
        ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() == 1; }, 2000));
        link.stopAfterBlocks = 2;
        isp::NoEvents none;
        EXPECT_EQ(isp::Stm32Engine(link, none, quick()).run(image(4096)), isp::Outcome::UserAbort);
        EXPECT_EQ(sim.writeAddresses().size(), 3u);
    }
    // A link whose port is gone: the engine reports it and writes nothing more.
    FdLink dead("/nonexistent/port");
    Notes notes;
    EXPECT_EQ(isp::Stm32Engine(dead, notes, quick()).run(image(16)), isp::Outcome::CannotConnect);
    EXPECT_EQ(notes.count(isp::NoteKind::SyncWriteFailed), 1);
}
