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
    // The port is opened without blocking and switched to raw mode. If the open fails, fd_ stays
    // -1 and the termios calls simply fail. Every write then reports Failed, which is how the
    // "/nonexistent/port" link behaves below.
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
    // Counts down on each stopRequested() call and answers true once, on the call where it reaches
    // 0. With 2, the first two calls return false and the third returns true. After that it sits
    // at -1 and never asks for a stop again.
    int stopAfterBlocks = -1;  // stopRequested() turns true after this many calls

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        if (fd_ < 0)
            return isp::LinkStatus::Failed;
        return ::write(fd_, data, size) == ssize_t(size) ? isp::LinkStatus::Ok : isp::LinkStatus::Failed;
    }
    // rx_ only grows and cursor_ marks the next unread byte. Bytes read from the pty are kept
    // until the link is destroyed.
    std::size_t available() const override { return rx_.size() - cursor_; }
    // at() throws std::out_of_range if the engine takes a byte when available() is 0.
    std::uint8_t take() override { return rx_.at(cursor_++); }
    // Pulls in whatever the pty has ready at this moment, without waiting, then marks everything
    // read so far as consumed.
    void discardInput() override
    {
        drain(0);
        cursor_ = rx_.size();
    }
    // A negative timeout means waiting up to 60 s. Each pass polls for only the time left, so a
    // late byte cannot push the wait past the deadline. If the bytes do not come in time, the
    // result is TimedOut.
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
    // These line settings do nothing on the pty and always report Ok.
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
    std::uint32_t nowMs() const override
    {
        // The steady clock in milliseconds, cut to 32 bits. It wraps, so only differences between
        // two readings mean anything.
        return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    // Waits up to ms for input, then reads at most 1024 bytes in one read. A larger burst comes in
    // over several calls, and waitFor loops until it has enough.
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
    // Random bytes of length n are written as HEX text at base 0x08000000, then parsed with the
    // STM32 flavour. The resulting image matches ispsim::randomImage(n), which the tests compare
    // against.
    isp::HexImage image(std::size_t n)
    {
        return isp::parseHexImage(ispsim::hexText(ispsim::randomImage(n), 0x08000000), isp::HexFlavour::Stm32).image;
    }
    // Short time limits and no pause after the erase. A failing case then ends in well under a
    // second per wait.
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
    // The simulated part counts one reset once the link opens the port. The engine starts only
    // after that, so its first 0x7F is not lost.
    ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() == 1; }, 2000));
    Notes notes;
    isp::Stm32Options o = quick();
    o.verify = true;
    EXPECT_EQ(isp::Stm32Engine(link, notes, o).run(image(1000)), isp::Outcome::Finished);
    ASSERT_TRUE(sim.waitUntil([&] { return sim.started(); }, 2000));
    auto flash = sim.flash();
    flash.resize(1000);
    EXPECT_EQ(flash, ispsim::randomImage(1000));
    // With the default options, 1000 bytes give four written blocks and two Connected notes.
    // Verify runs once, and starting the program is the last note.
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
    // With the 500 ms limits from quick(), a silent part must give NoAnswer well under 3 s, not
    // hang.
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
        // The stop comes on the third stopRequested() call, and by then three write addresses have
        // reached the part. The 4096-byte image would have needed more.
        EXPECT_EQ(sim.writeAddresses().size(), 3u);
    }
    // A link whose port is gone: the engine reports it and writes nothing more.
    FdLink dead("/nonexistent/port");
    Notes notes;
    // The dead link fails its first write. The engine reports it once as a failed sync write and
    // gives up with CannotConnect.
    EXPECT_EQ(isp::Stm32Engine(dead, notes, quick()).run(image(16)), isp::Outcome::CannotConnect);
    EXPECT_EQ(notes.count(isp::NoteKind::SyncWriteFailed), 1);
}

// The window's whole run (the engine's run()) and a slow or late synchronisation: at
// 300 bps the pace of 0x7F allows for the 73 ms round trip; an answer later than the
// pace leaves extra 0x7F on the line, which are put right before the first command.
TEST_F(Stm32Engine, SlowLineAndLateAnswerStillSynchroniseForTheWholeRun)
{
    struct Case {
        int baud;
        int lateMs;
        bool wholeRun;  // the window's run(); else the identity steps (a block takes 10 s at 300 bps)
    };
    // A baud of 0 is passed on unchanged as lineRate and to sim.setBaud. The three late answers,
    // at 70, 120 and 170 ms, run the whole flash. The 300 bps case only runs synchronise,
    // getVersion and getId, each of which returns nullopt on success.
    for (const Case c : {Case{300, 0, false}, Case{0, 70, true}, Case{0, 120, true}, Case{0, 170, true}}) {
        ispsim::Stm32Sim::Config config;
        config.syncAnswerMicros = c.lateMs * 1000;
        sim.configure(config);
        sim.setBaud(c.baud);
        FdLink link(sim.devicePath());
        // A restart of its own: the port may still count as open from the last case.
        ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() >= 1; }, 2000));
        const int resets = sim.resetCount();
        sim.reset();
        ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() > resets; }, 2000));
        Notes notes;
        isp::Stm32Options o = quick();
        o.lineRate = c.baud;
        o.answerTimeoutMs = 3000;
        o.syncTickLimit = 500;
        o.resyncAfterErase = false;  // one synchronisation, the one under test
        isp::Stm32Engine engine(link, notes, o);
        if (c.wholeRun) {
            EXPECT_EQ(engine.run(image(1)), isp::Outcome::Finished) << c.lateMs;
            ASSERT_TRUE(sim.waitUntil([&] { return sim.started(); }, 2000));
            EXPECT_EQ(sim.flash().front(), ispsim::randomImage(1).front());
        } else {
            EXPECT_EQ(engine.synchronise(), std::nullopt);
            EXPECT_EQ(engine.getVersion(), std::nullopt);
            EXPECT_EQ(engine.getId(), std::nullopt);
            EXPECT_EQ(engine.productId(), 0x0410);
            EXPECT_EQ(notes.count(isp::NoteKind::SyncSent), 1) << "the answer came before a second 0x7F";
        }
        EXPECT_EQ(sim.frameErrors(), 0) << c.lateMs;
        // Only answers later than 50 ms leave extra 0x7F bytes for the engine to clear, which
        // straySyncBytes reports. The 300 bps case with no delay leaves none.
        EXPECT_EQ(engine.straySyncBytes() > 0, c.lateMs > 50) << c.lateMs;
    }
}

// The flash size the part reports bounds the image before anything is erased; an
// unknown size lets the run go on.
TEST_F(Stm32Engine, ImageLargerThanTheReportedFlashIsRefusedBeforeTheErase)
{
    ispsim::Stm32Sim::Config config;
    // The part reports 16 KiB, so a 64 KiB image is refused. The note carries the image size as
    // value and the flash size as value2.
    config.flashSize = 16 * 1024;
    sim.configure(config);
    const auto before = sim.flash();
    FdLink link(sim.devicePath());
    ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() == 1; }, 2000));
    struct Sizes : isp::RunEvents {
        std::vector<isp::Note> tooLarge;
        void note(const isp::Note& n) override
        {
            if (n.kind == isp::NoteKind::ImageTooLarge)
                tooLarge.push_back(n);
        }
    } events;
    EXPECT_EQ(isp::Stm32Engine(link, events, quick()).run(image(64 * 1024)), isp::Outcome::ImageRefused);
    ASSERT_EQ(events.tooLarge.size(), 1u);
    EXPECT_EQ(events.tooLarge[0].value, 64u * 1024);
    EXPECT_EQ(events.tooLarge[0].value2, 16u * 1024);
    EXPECT_EQ(sim.eraseCount(), 0);
    EXPECT_EQ(sim.flash(), before);
    const auto commands = sim.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x43), 0);
}

// Retries: a block the part refuses is sent again; a part that falls silent is brought
// back by the caller's recovery (here a restart of the simulated part and a new
// synchronisation) and the block sent again; without retries either ends the run.
TEST_F(Stm32Engine, RetriesAfterANackAndAfterSilenceWithRecovery)
{
    struct Case {
        ispsim::Stm32Sim::FaultKind kind;
        ispsim::Stm32Sim::Step step;
        int retries;
        isp::Outcome outcome;
    };
    using Sim = ispsim::Stm32Sim;
    const Case cases[] = {
        {Sim::FaultKind::Nack, Sim::Step::WriteData, 0, isp::Outcome::DataCheckError},
        {Sim::FaultKind::Nack, Sim::Step::WriteData, 1, isp::Outcome::Finished},
        {Sim::FaultKind::Garbage, Sim::Step::WriteAddress, 1, isp::Outcome::Finished},
        {Sim::FaultKind::Silence, Sim::Step::WriteData, 0, isp::Outcome::NoAnswer},
        {Sim::FaultKind::Silence, Sim::Step::WriteData, 2, isp::Outcome::Finished},
        {Sim::FaultKind::Silence, Sim::Step::ReadCount, 2, isp::Outcome::Finished},  // during verify
        {Sim::FaultKind::Nack, Sim::Step::GetId, 1, isp::Outcome::Finished},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.faultStep = c.step;
        config.faultKind = c.kind;
        // Most faults hit the third time the step happens, with 2 counting from 0, so some blocks
        // are already written. The GetId fault hits the first GetId.
        config.faultOccurrence = c.step == Sim::Step::GetId ? 0 : 2;
        sim.configure(config);
        FdLink link(sim.devicePath());
        ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() >= 1; }, 2000));
        const int resets = sim.resetCount();
        sim.reset();
        ASSERT_TRUE(sim.waitUntil([&] { return sim.resetCount() > resets; }, 2000));
        isp::NoEvents none;
        isp::Stm32Options o = quick();
        o.verify = true;
        o.resyncAfterErase = false;
        o.retries = c.retries;
        isp::Stm32Engine engine(link, none, o);
        // The recovery the engine calls after a silent part: restart the simulated part and wait
        // for its reset count to rise. It then drops any stale input and synchronises again,
        // returning nullopt on success or the failing outcome.
        engine.setRecovery([&]() -> std::optional<isp::Outcome> {
            const int before = sim.resetCount();
            sim.reset();
            if (!sim.waitUntil([&] { return sim.resetCount() > before; }, 2000))
                return isp::Outcome::CannotConnect;
            link.discardInput();
            return engine.synchronise();
        });
        const auto img = image(2000);
        EXPECT_EQ(engine.run(img), c.outcome) << int(c.kind) << " " << int(c.step) << " " << c.retries;
        // Retries are counted only when some were allowed. With zero allowed, the same fault ends
        // the run with the case's outcome.
        EXPECT_EQ(engine.retriesUsed() > 0, c.retries > 0) << int(c.step);
        if (c.outcome == isp::Outcome::Finished) {
            auto flash = sim.flash();
            flash.resize(2000);
            EXPECT_EQ(flash, ispsim::randomImage(2000)) << int(c.kind) << " " << int(c.step);
        }
    }
}
