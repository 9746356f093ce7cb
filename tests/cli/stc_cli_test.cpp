// tarvic-isp stc, the real binary against the simulated STC15 loader on a pty.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>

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
        // A refused block is named as a silent one is.
        {Sim::Step::Block, Sim::FaultKind::BadFirstByte,
         "the part refused the block at offset 0x0380 (896 bytes written); the part is left partly written"},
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

// Stray bytes in one burst with the status frame, which the part does not send again:
// the frame is found among them. A broken status frame is refused; when no good one
// follows the run ends with a message, nothing erased.
TEST_F(StcCli, StrayBytesBeforeAndBrokenStatusFrames)
{
    const std::vector<std::uint8_t> small = ispsim::randomImage(1000, 7);
    HexFile smallHex(ispsim::hexText(small, 0));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stray;
        int badEndFrames;
        std::uint8_t statusEnd;
        int status;
        const char* says;  // in the output (both streams)
    };
    const Case cases[] = {
        {"lone 46", {0x46}, 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"2 stray", {0x00, 0x46}, 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"3 stray", {0x46, 0xB9, 0x46}, 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"7 stray", {0x55, 0x46, 0x00, 0xFF, 0x46, 0xB9, 0x68}, 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"12 stray", std::vector<std::uint8_t>(12, 0x46), 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"40 stray", std::vector<std::uint8_t>(40, 0x46), 0, 0x16, 0, "the part runs at 11.059200 MHz"},
        {"header of 20 bytes", {0x46, 0xB9, 0x68, 0x00, 0x14}, 0, 0x16, 0,
         "a frame from the part ends with 0x"},
        {"end byte 17 once", {}, 1, 0x16, 0, "a frame from the part ends with 0x17 instead of 0x16: refused"},
        {"end byte 17 always", {}, 0, 0x17, 1,
         "no good status frame came from the part on "},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.noiseThenStatus = c.stray;
        config.badEndFrames = c.badEndFrames;
        config.statusEnd = c.statusEnd;
        start(config);
        const auto started = std::chrono::steady_clock::now();
        const CliResult r = runCli({"stc", "--port", sim->devicePath(), smallHex.path()});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(r.exited) << c.name << "\n" << describe(r);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << describe(r);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << "\n" << describe(r);
        if (c.status == 0) {
            std::vector<std::uint8_t> flash = sim->flash();
            flash.resize(small.size());
            EXPECT_EQ(flash, small) << c.name;
        } else {
            EXPECT_EQ(sim->eraseCount(), 0) << c.name;
            EXPECT_NE(r.err.find("nothing was erased or written"), std::string::npos) << r.err;
            // The limit is a few seconds; printed for the record, bounded generously.
            std::printf("%s: ended after %.2f s\n", c.name, seconds);
            EXPECT_LT(seconds, 30.0) << c.name;
        }
    }
}

TEST_F(StcCli, ImageBeyondSixtyFourKilobytesIsAFileError)
{
    HexFile big(ispsim::hexText(ispsim::randomImage(64 * 1024 + 1), 0));
    const CliResult r = runCli({"stc", "--port", sim->devicePath(), big.path()});
    EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
    EXPECT_EQ(sim->syncBytes(), 0);
}
