// tarvic-isp stc, the real binary against the simulated STC15 loader on a pty.
#include <gtest/gtest.h>

#include <csignal>

#include "CliProcess.h"
#include "HexText.h"
#include "StcSim.h"

using Sim = ispsim::StcSim;

namespace {

class StcCli : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(const Sim::Config& config)
    {
        sim = std::make_unique<Sim>(config);
        sim->start();
    }

    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a = {"stc", "--port", sim->devicePath()};
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back(hex.path());
        return a;
    }

    std::unique_ptr<Sim> sim;
    std::vector<std::uint8_t> image = ispsim::randomImage(64 * 1024);
    HexFile hex{ispsim::hexText(image, 0)};
};

std::string describe(const CliResult& r)
{
    return "status " + std::to_string(r.status) + " signal " + std::to_string(r.signal) + "\n--- out\n" + r.out
           + "--- err\n" + r.err;
}

} // namespace

TEST_F(StcCli, SixtyFourKilobytesByteExactAtEachLoaderSpeed)
{
    struct Case {
        int lineBaud;
        const char* baud;
        std::uint8_t speedByte;
    };
    const Case cases[] = {{0, "115200", 0xD0}, {0, "230400", 0xE8}, {460800, "460800", 0xF4}};
    for (const Case& c : cases) {
        start({});
        sim->setBaud(c.lineBaud);
        const CliResult r = runCli(args({"--baud", c.baud}));
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        EXPECT_EQ(sim->flash(), image) << c.baud;
        EXPECT_EQ(sim->speedByte(), c.speedByte);
        EXPECT_EQ(sim->frameErrors(), 0);
        EXPECT_EQ(sim->blockOffsets().size(), 512u);
        EXPECT_NE(r.out.find("switch its power off and on"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the part runs at 11.059200 MHz"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("writing 100%  65536/65536 bytes"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST_F(StcCli, WrongOrMissingAnswersExitWithOne)
{
    struct Case {
        Sim::Step step;
        Sim::FaultKind kind;
        const char* message;
    };
    const Case cases[] = {
        {Sim::Step::Speed, Sim::FaultKind::WrongEcho, "wrong answer while setting the speed"},
        {Sim::Step::Block, Sim::FaultKind::BadFirstByte, "wrong answer while writing"},
        {Sim::Step::Block, Sim::FaultKind::Silence, "stopped answering while writing"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.faultStep = c.step;
        config.faultOccurrence = c.step == Sim::Step::Block ? 7 : 0;
        config.faultKind = c.kind;
        start(config);
        const CliResult r = runCli(args({}));
        EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Nobody switches the part on: the wait goes on until Ctrl+C, which ends it cleanly.
TEST_F(StcCli, CtrlCWhileWaitingForThePowerOn)
{
    Sim::Config config;
    config.powerOnAfterSyncs = -1;
    start(config);
    CliProcess p(args({}));
    ASSERT_TRUE(sim->waitUntil([&] { return sim->syncBytes() >= 10; }, 10000));
    ::kill(p.pid(), SIGINT);
    const CliResult r = p.wait(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGINT) << describe(r);
    EXPECT_NE(r.err.find("stopped while waiting for the part; nothing was erased or written"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("partly"), std::string::npos) << r.err;
    EXPECT_EQ(sim->eraseCount(), 0);
}

// Ctrl+C among the blocks names the offset the part has reached.
TEST_F(StcCli, CtrlCAmongTheBlocksSaysHowFarItGot)
{
    sim->setBaud(115200);
    CliProcess p(args({}));
    ASSERT_TRUE(sim->waitUntil([&] { return sim->blockOffsets().size() >= 20; }, 20000));
    ::kill(p.pid(), SIGINT);
    const CliResult r = p.wait(10000);
    EXPECT_EQ(r.signal, SIGINT) << describe(r);
    EXPECT_NE(r.err.find("stopped while writing at offset 0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bytes written); the part is left partly written"), std::string::npos) << r.err;
}

// The power-on frame's frequency field is shown only when it is one.
TEST_F(StcCli, FrequencyThatIsNotOneShowsAsUnknown)
{
    Sim::Config config;
    config.frequencyHz = 0xFFFFFFFF;
    start(config);
    const CliResult r = runCli(args({}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("unknown frequency"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("4294.967295"), std::string::npos) << r.out;
}

// A 0x46 in the noise of the power-up with too few bytes after it is not the status
// frame: the wait, which has no limit, goes on and the real frame connects.
TEST_F(StcCli, StrayStartByteInPowerUpNoiseKeepsWaiting)
{
    const std::vector<std::uint8_t> noises[] = {{0x46}, {0x46, 0xB9}, {0x00, 0x46, 0xB9, 0x68}};
    for (const auto& noise : noises) {
        Sim::Config config;
        config.noiseBeforeStatus = noise;
        start(config);
        const CliResult r = runCli(args({}));
        ASSERT_TRUE(r.exited && r.status == 0) << noise.size() << "\n" << describe(r);
        EXPECT_EQ(sim->flash(), image);
    }
}

TEST_F(StcCli, ImageBeyondSixtyFourKilobytesIsAFileError)
{
    HexFile big(ispsim::hexText(ispsim::randomImage(64 * 1024 + 1), 0));
    const CliResult r = runCli({"stc", "--port", sim->devicePath(), big.path()});
    EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
    EXPECT_EQ(sim->syncBytes(), 0);
}
