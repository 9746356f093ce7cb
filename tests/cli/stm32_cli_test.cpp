// tarvic-isp stm32, the real binary against the simulated boot loader on a pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "isp/HexImage.h"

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
        // Block 5 of the image: the address of the block it refused.
        {Sim::Step::WriteData, Sim::FaultKind::Nack, "refused to write memory at 0x08000500"},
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
    EXPECT_NE(r.err.find("stopped while writing at 0x080"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("partly written"), std::string::npos) << r.err;
    const std::size_t written = sim->writeAddresses().size();
    EXPECT_LT(written, 256u);
    EXPECT_FALSE(sim->started());

    sim->setBaud(0);
    const CliResult again = flash({}, hex.path());
    ASSERT_TRUE(again.exited && again.status == 0) << describe(again);
    EXPECT_EQ(flashStart(image.size()), image);
}

// A second Ctrl+C while the first is handled must not cut the release short: the run
// still says where it stopped (after the port is put back) and ends by the signal.
TEST_F(Stm32Cli, SecondCtrlCStillReleasesThePort)
{
    sim->setBaud(115200);
    CliProcess p({"stm32", "--port", sim->devicePath(), hex.path()});
    ASSERT_TRUE(sim->waitUntil([&] { return sim->writeAddresses().size() >= 10; }, 20000));
    ::kill(p.pid(), SIGINT);
    ::kill(p.pid(), SIGINT);
    const CliResult r = p.wait(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGINT) << describe(r);
    EXPECT_NE(r.err.find("stopped while writing at 0x080"), std::string::npos) << describe(r);

    sim->setBaud(0);
    const CliResult again = flash({}, hex.path());
    ASSERT_TRUE(again.exited && again.status == 0) << describe(again);
}

// At 300 bps a 0x7F and its ACK take 73 ms on the line: the next 0x7F waits for the
// answer, so the part never takes one as the first byte of a command.
TEST_F(Stm32Cli, ThreeHundredBitsPerSecondConnectsAndIdentifies)
{
    sim->setBaud(300);
    const CliResult r = flash({"--baud", "300", "--info"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("product id 0x0410"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("flash 256 KB"), std::string::npos) << r.out;
    EXPECT_EQ(sim->frameErrors(), 0);
    const auto received = sim->received();
    EXPECT_EQ(received.front(), 0x7F);
    EXPECT_EQ(std::count(received.begin(), received.end(), 0x7F), 1) << "one 0x7F, answered";
}

// An answer to the synchronisation that comes late (a slow adapter, a part still
// starting): more than one 0x7F is out when it comes; whatever the part makes of them is
// put right before the first command, whether it holds one 0x7F or none.
TEST_F(Stm32Cli, LateSynchronisationAnswerStillConnects)
{
    for (int lateMs : {70, 120, 170}) {
        Sim::Config config;
        config.syncAnswerMicros = lateMs * 1000;
        start(config);
        const CliResult r = flash({"--info"}, "");
        ASSERT_TRUE(r.exited && r.status == 0) << lateMs << " ms\n" << describe(r);
        EXPECT_EQ(sim->frameErrors(), 0) << lateMs;
        // At 70 ms a busy machine may send the second 0x7F after the answer: the count
        // shows the case is met only where the answer is later than two paces.
        const auto received = sim->received();
        if (lateMs >= 120)
            EXPECT_GT(std::count(received.begin(), received.end(), 0x7F), 1) << lateMs;
    }
}

// The size check comes before the erase: a 16 KB part keeps its old program.
TEST_F(Stm32Cli, SixteenKilobytePartRefusesASixtyFourKilobyteImageWithNothingErased)
{
    Sim::Config config;
    config.flashSize = 16 * 1024;
    config.pages = {{16, 1024}};
    start(config);
    const auto before = sim->flash();
    const CliResult r = flash({}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("65536 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("16384"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was erased"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), before);
    EXPECT_EQ(sim->eraseCount(), 0);
    EXPECT_TRUE(sim->erasedPages().empty());
    EXPECT_FALSE(sim->started());
}

// By default only the pages or sectors the image's blocks fall in are erased; the rest
// of the flash keeps its bytes. --mass-erase, and a part the layout table does not know,
// erase it all.
TEST_F(Stm32Cli, ErasesOnlyWhatTheImageCovers)
{
    struct Case {
        const char* name;
        std::uint16_t productId;
        bool extendedOnly;
        std::vector<Sim::PageRun> pages;
        std::uint32_t flashSize;
        std::uint32_t at, size;                 // the image
        std::vector<std::string> options;
        std::vector<std::uint16_t> erased;      // pages or sectors erased one by one
        int massErases;
        const char* says;
    };
    const Case cases[] = {
        {"F1 pages, Erase 0x43", 0x0410, false, {{256, 1024}}, 256 * 1024, 0x4100, 3000, {}, {16, 17, 18, 19}, 0,
         "erasing 4 pages (0x08004000-0x08004FFF)"},
        {"F4 sectors, Extended Erase 0x44", 0x0413, true, {{4, 16384}, {1, 65536}, {7, 131072}}, 1024 * 1024, 0x3000,
         0x12000, {}, {0, 1, 2, 3, 4}, 0, "erasing 5 sectors (0x08000000-0x0801FFFF)"},
        {"F4 in the 128 KB sectors", 0x0413, true, {{4, 16384}, {1, 65536}, {7, 131072}}, 1024 * 1024, 0x40000, 100,
         {}, {6}, 0, "erasing 1 sector (0x08040000-0x0805FFFF)"},
        {"--mass-erase", 0x0410, false, {{256, 1024}}, 256 * 1024, 0x4100, 3000, {"--mass-erase"}, {}, 1,
         "erasing the whole flash"},
        {"unknown part", 0x0999, false, {{256, 1024}}, 256 * 1024, 0x4100, 3000, {}, {}, 1,
         "product id 0x0999 is not in the flash-layout table: the whole flash is erased"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.productId = c.productId;
        config.extendedEraseOnly = c.extendedOnly;
        config.flashSizeReadable = !c.extendedOnly;
        config.pages = c.pages;
        config.flashSize = c.flashSize;
        start(config);
        const auto before = sim->flash();
        const auto part = ispsim::randomImage(c.size, c.at);
        HexFile file(ispsim::hexText(part, kBase + c.at));
        std::vector<std::string> options = c.options;
        options.push_back("--verify");
        const CliResult r = flash(options, file.path());
        ASSERT_TRUE(r.exited && r.status == 0) << c.name << "\n" << describe(r);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(sim->erasedPages(), c.erased) << c.name;
        EXPECT_EQ(sim->eraseCount(), c.massErases) << c.name;
        // The image's bytes, and outside the erased units the old bytes.
        auto expected = before;
        if (c.massErases)
            std::fill(expected.begin(), expected.end(), 0xFF);
        std::uint32_t offset = 0;
        std::size_t unit = 0;
        for (const Sim::PageRun& run : c.pages)
            for (std::uint32_t i = 0; i < run.count; ++i, ++unit, offset += run.size)
                if (std::find(c.erased.begin(), c.erased.end(), unit) != c.erased.end())
                    std::fill(expected.begin() + offset, expected.begin() + offset + run.size, 0xFF);
        std::copy(part.begin(), part.end(), expected.begin() + c.at);
        EXPECT_TRUE(sim->flash() == expected) << c.name;
        EXPECT_EQ(sim->frameErrors(), 0) << c.name;
    }
}

// --read: the flash into a binary or a HEX file, byte-exact, at both rates; without a
// length, all the flash the part reports.
TEST_F(Stm32Cli, ReadsFlashByteExactIntoBinaryAndHexFiles)
{
    struct Case {
        int baud;
        const char* file;
        std::vector<std::string> range;
        std::uint32_t from, length;
    };
    const Case cases[] = {
        {115200, "read.bin", {"--address", "0x08001010", "--length", "5000"}, 0x1010, 5000},
        {460800, "read.hex", {"--address", "0x08003000", "--length", "0x2000"}, 0x3000, 0x2000},
        {460800, "whole.bin", {}, 0, 32 * 1024},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.flashSize = 32 * 1024;
        config.pages = {{32, 1024}};
        start(config);
        sim->setBaud(c.baud);
        const auto contents = ispsim::randomImage(32 * 1024, 77);
        sim->setFlash(contents);
        TempDir dir;
        std::vector<std::string> options = {"--baud", std::to_string(c.baud), "--read", dir.path(c.file)};
        options.insert(options.end(), c.range.begin(), c.range.end());
        const CliResult r = flash(options, "");
        ASSERT_TRUE(r.exited && r.status == 0) << c.file << "\n" << describe(r);
        const std::vector<std::uint8_t> expected(contents.begin() + c.from, contents.begin() + c.from + c.length);
        const std::string got = dir.read(c.file);
        if (std::string(c.file).find(".hex") != std::string::npos) {
            // The HEX file carries the address: read with the programmers' own loader.
            const isp::HexResult hexRead = isp::parseHexImage(got, isp::HexFlavour::Stm32);
            ASSERT_TRUE(hexRead.ok()) << got.substr(0, 200);
            EXPECT_EQ(hexRead.image.firstData, c.from);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), hexRead.image.bytes.begin() + c.from));
            EXPECT_EQ(hexRead.image.length, c.from + c.length);
        } else {
            EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.end()) == expected) << c.file;
        }
        EXPECT_NE(r.out.find("reading 100%"), std::string::npos) << r.out;
        EXPECT_FALSE(sim->started()) << "a read does not start the program";
        EXPECT_EQ(sim->eraseCount(), 0);
    }
}

TEST_F(Stm32Cli, ReadOfAProtectedPartOrAnUnknownSizeFails)
{
    TempDir dir;
    Sim::Config config;
    config.flashSizeReadable = false;
    start(config);
    CliResult r = flash({"--read", dir.path("x.bin")}, "");
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("give '--length'"), std::string::npos) << r.err;

    config = {};
    config.readProtected = true;
    start(config);
    r = flash({"--read", dir.path("x.bin"), "--length", "256"}, "");
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("refused to read memory at 0x08000000"), std::string::npos) << r.err;
}

// --info changes nothing: only Get Version, Get ID and reads go to the part.
TEST_F(Stm32Cli, InfoTellsTheIdentityAndTouchesNothing)
{
    struct Case {
        bool readProtected;
        const char* protection;
    };
    for (const Case c : {Case{false, "read protection: off"}, Case{true, "read protection: on"}}) {
        Sim::Config config;
        config.readProtected = c.readProtected;
        start(config);
        const auto before = sim->flash();
        const CliResult r = flash({"--info"}, "");
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        EXPECT_NE(r.out.find("boot loader version 2.2"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("product id 0x0410 STM32F10x medium-density"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.readProtected ? "flash size not told" : "flash 256 KB"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("pages 256 x 1 KB"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.protection), std::string::npos) << r.out;
        for (std::uint8_t command : sim->commands())
            EXPECT_TRUE(command == 0x01 || command == 0x02 || command == 0x11) << int(command);
        EXPECT_EQ(sim->flash(), before);
        EXPECT_FALSE(sim->started());
    }
}

// --erase-only erases all and starts nothing unless --go says where; a bare --go starts
// the program; a .bin file goes where --address says.
TEST_F(Stm32Cli, EraseOnlyGoAndBinaryInput)
{
    CliResult r = flash({"--erase-only"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(sim->eraseCount(), 1);
    EXPECT_EQ(sim->flash(), std::vector<std::uint8_t>(256 * 1024, 0xFF));
    EXPECT_FALSE(sim->started());

    r = flash({"--erase-only", "--go", "0x08000100"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(sim->goAddress(), kBase + 0x100);

    start({});
    r = flash({"--go"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(sim->goAddress(), kBase);
    EXPECT_EQ(sim->eraseCount(), 0);

    start({});
    const auto before = sim->flash();
    const auto part = ispsim::randomImage(5000, 9);
    HexFile bin(std::string(part.begin(), part.end()), "image.bin");
    r = flash({"--address", "0x08002000", "--go", "0x08002000", "--verify"}, bin.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    auto expected = before;
    std::fill(expected.begin() + 0x2000, expected.begin() + 0x3400, 0xFF);  // pages 8 to 12
    std::copy(part.begin(), part.end(), expected.begin() + 0x2000);
    EXPECT_TRUE(sim->flash() == expected);
    EXPECT_EQ(sim->erasedPages(), (std::vector<std::uint16_t>{8, 9, 10, 11, 12}));
    EXPECT_EQ(sim->goAddress(), kBase + 0x2000);
    EXPECT_EQ(sim->writeAddresses().front(), kBase + 0x2000);
}

// A board wired its own way: the sequence's steps run (a pty has no lines, and refuses a
// --reset that sets them, so what shows is that a custom sequence of waits leads to a
// normal run).
TEST_F(Stm32Cli, CustomResetSequenceRuns)
{
    const CliResult r = flash({"--reset", "20,20ms:10ms"}, hex.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(sim->started());
}
