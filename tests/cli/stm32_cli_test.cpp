// tarvic-isp stm32, the real binary against the simulated boot loader on a pty.
#include <gtest/gtest.h>

#include <csignal>

#include "CliProcess.h"
#include "HexText.h"
#include "Stm32Sim.h"

using Sim = ispsim::Stm32Sim;

namespace {

constexpr std::uint32_t kBase = 0x08000000;

class Stm32Cli : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(const Sim::Config& config)
    {
        sim = std::make_unique<Sim>(config);
        sim->start();
    }

    std::vector<std::uint8_t> flashStart(std::size_t n) const
    {
        const auto f = sim->flash();
        return std::vector<std::uint8_t>(f.begin(), f.begin() + long(n));
    }

    CliResult flash(std::vector<std::string> extra, const std::string& file)
    {
        std::vector<std::string> args = {"stm32", "--port", sim->devicePath()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!file.empty())
            args.push_back(file);
        return runCli(args);
    }

    std::unique_ptr<Sim> sim;
    std::vector<std::uint8_t> image = ispsim::randomImage(64 * 1024);
    HexFile hex{ispsim::hexText(image, kBase)};
};

std::string describe(const CliResult& r)
{
    return "status " + std::to_string(r.status) + " signal " + std::to_string(r.signal) + "\n--- out\n" + r.out
           + "--- err\n" + r.err;
}

} // namespace

TEST_F(Stm32Cli, SixtyFourKilobytesByteExactWithAndWithoutLineTimeAndVerify)
{
    struct Case {
        int baud;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {0, {}},
        {460800, {"--baud", "460800", "--verify"}},
        {0, {"--baud=1000000", "--verify"}},
    };
    for (const Case& c : cases) {
        sim->setBaud(c.baud);
        sim->setFlash(std::vector<std::uint8_t>(256 * 1024, 0x00));
        const CliResult r = flash(c.options, hex.path());
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        EXPECT_EQ(flashStart(image.size()), image) << c.baud;
        EXPECT_TRUE(sim->started());
        EXPECT_EQ(sim->goAddress(), kBase);
        EXPECT_EQ(sim->frameErrors(), 0);
        // Not a terminal: plain lines, no carriage returns of a progress line.
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        EXPECT_NE(r.out.find("writing 100%  65536/65536 bytes"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("equal") != std::string::npos, c.options.size() > 1) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST_F(Stm32Cli, ExtendedEraseOnlyPartAndNoGo)
{
    Sim::Config config;
    config.extendedEraseOnly = true;
    config.flashSizeReadable = false;
    start(config);
    const CliResult r = flash({"--no-go", "--no-reset"}, hex.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(flashStart(image.size()), image);
    EXPECT_FALSE(sim->started());
    const auto commands = sim->commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), 0x44), commands.end());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), 0x21), commands.end());
    EXPECT_NE(r.out.find("boot loader"), std::string::npos) << r.out;
}

// On a terminal the block phase is one line drawn again in place; the program's line ends
// are the terminal's (CR LF) and the progress redraws start with a bare CR.
TEST_F(Stm32Cli, ProgressLineRewritesItselfOnATerminal)
{
    sim->setBaud(460800);
    CliProcess p({"stm32", "--port", sim->devicePath(), hex.path()}, {}, true);
    const CliResult r = p.wait(30000);
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("\rwriting 100%  65536/65536 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\033[K"), std::string::npos);
    EXPECT_NE(r.out.find("\rwriting   0%"), std::string::npos) << r.out;
}

// A planted cell that does not take its byte: only --verify can see it.
TEST_F(Stm32Cli, VerifyFindsAPlantedDifference)
{
    sim->plantFlashError(kBase + 0x1234, 0x00);
    const CliResult r = flash({"--verify"}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("tarvic-isp: verify failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0x08001234"), std::string::npos) << r.err;
    EXPECT_FALSE(sim->started()) << "a program that differs is not started";
}

TEST_F(Stm32Cli, ReadProtectedPartRefusesEraseUntilUnprotected)
{
    Sim::Config config;
    config.readProtected = true;
    start(config);
    const auto before = sim->flash();

    CliResult r = flash({}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("read protection"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--unprotect"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), before);

    r = flash({"--unprotect"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_FALSE(sim->readProtected());
    EXPECT_EQ(sim->flash(), std::vector<std::uint8_t>(before.size(), 0xFF)) << "Readout Unprotect mass-erases";
    EXPECT_NE(r.out.find("connecting again... connected"), std::string::npos) << r.out;

    r = flash({"--verify"}, hex.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(flashStart(image.size()), image);
    EXPECT_TRUE(sim->started());
}

TEST_F(Stm32Cli, WriteProtectedPartTakesWriteUnprotectAndTheImageInOneRun)
{
    Sim::Config config;
    config.writeProtected = true;
    start(config);
    CliResult r = flash({}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("--write-unprotect"), std::string::npos) << r.err;

    r = flash({"--write-unprotect"}, hex.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_FALSE(sim->writeProtected());
    EXPECT_EQ(flashStart(image.size()), image);
    EXPECT_TRUE(sim->started());
}

// Faults of the target and the line end with status 1 and a message naming the step.
TEST_F(Stm32Cli, TargetAndLineFailuresExitWithOne)
{
    struct Case {
        Sim::Step step;
        Sim::FaultKind kind;
        const char* message;
    };
    const Case cases[] = {
        {Sim::Step::WriteData, Sim::FaultKind::Nack, "refused the command while writing"},
        {Sim::Step::GetId, Sim::FaultKind::Garbage, "while reading the part's identity"},
        {Sim::Step::WriteAddress, Sim::FaultKind::Silence, "stopped answering while writing"},
        {Sim::Step::EraseSelector, Sim::FaultKind::Vanish, "failed while erasing"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.faultStep = c.step;
        config.faultOccurrence = c.step == Sim::Step::WriteData ? 5 : 0;
        config.faultKind = c.kind;
        start(config);
        const CliResult r = flash({}, hex.path());
        EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(sim->started());
    }
}

TEST_F(Stm32Cli, SilentPartGivesUpWithCannotConnect)
{
    Sim::Config config;
    config.silent = true;
    start(config);
    const CliResult r = flash({}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("no answer from the boot loader"), std::string::npos) << r.err;
    // A 0x7F about every 50 ms for 10 s, not a flood.
    const auto got = sim->received();
    EXPECT_GT(got.size(), 100u);
    EXPECT_LT(got.size(), 260u);
}

// Ctrl+C in the middle of the blocks: the run stops, says so, ends by the signal (so a
// calling shell or make stops too) and leaves the port free for the next run.
TEST_F(Stm32Cli, CtrlCStopsCleanlyAndFreesThePort)
{
    sim->setBaud(115200);
    CliProcess p({"stm32", "--port", sim->devicePath(), hex.path()});
    ASSERT_TRUE(sim->waitUntil([&] { return sim->writeAddresses().size() >= 20; }, 20000));
    ::kill(p.pid(), SIGINT);
    const CliResult r = p.wait(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.exited) << describe(r);
    EXPECT_EQ(r.signal, SIGINT) << describe(r);
    EXPECT_NE(r.err.find("stopped while writing"), std::string::npos) << r.err;
    const std::size_t written = sim->writeAddresses().size();
    EXPECT_LT(written, 256u);
    EXPECT_FALSE(sim->started());

    sim->setBaud(0);
    const CliResult again = flash({}, hex.path());
    ASSERT_TRUE(again.exited && again.status == 0) << describe(again);
    EXPECT_EQ(flashStart(image.size()), image);
}
