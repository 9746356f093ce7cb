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

// What the flash holds after a write of `part` at offset `at`: the old bytes, 0xFF in the
// erased units (or everywhere after a mass erase), the part's bytes over them.
std::vector<std::uint8_t> flashAfter(std::vector<std::uint8_t> flash, const std::vector<Sim::PageRun>& pages,
                                     const std::vector<std::uint16_t>& erased, bool massErase,
                                     const std::vector<std::uint8_t>& part, std::uint32_t at)
{
    if (massErase)
        std::fill(flash.begin(), flash.end(), 0xFF);
    std::uint32_t offset = 0;
    std::size_t unit = 0;
    for (const Sim::PageRun& run : pages)
        for (std::uint32_t i = 0; i < run.count; ++i, ++unit, offset += run.size)
            if (std::find(erased.begin(), erased.end(), unit) != erased.end())
                std::fill(flash.begin() + offset, flash.begin() + offset + run.size, 0xFF);
    std::copy(part.begin(), part.end(), flash.begin() + at);
    return flash;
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
    // With the default frames, and with reads that do not line up with the writes.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--verify"}, {"--verify", "--frame-size", "100:32"}}) {
        start({});
        sim->plantFlashError(kBase + 0x1234, 0x00);
        const CliResult r = flash(options, hex.path());
        EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        EXPECT_NE(r.err.find("tarvic-isp: verify failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("0x08001234"), std::string::npos) << r.err;
        EXPECT_FALSE(sim->started()) << "a program that differs is not started";
    }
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
        const auto expected = flashAfter(before, c.pages, c.erased, c.massErases != 0, part, c.at);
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
            EXPECT_TRUE(command == 0x00 || command == 0x01 || command == 0x02 || command == 0x11) << int(command);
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

namespace {

// An F4 part of 128 KB: its size word at 0x1FFF7A22, Extended Erase only, sectors 0-4.
Sim::Config f4Of128Kb()
{
    Sim::Config config;
    config.productId = 0x0413;
    config.extendedEraseOnly = true;
    config.flashSizeAddress = 0x1FFF7A22;
    config.flashSize = 128 * 1024;
    config.pages = {{4, 16384}, {1, 65536}, {7, 131072}};
    return config;
}

} // namespace

// The size word is where the part's family keeps it: an F4 of 128 KB refuses a larger
// image before anything is erased, and a read without --length takes all of its flash.
TEST_F(Stm32Cli, FlashSizeFromTheFamilysAddressBoundsWritesAndReads)
{
    start(f4Of128Kb());
    const auto before = sim->flash();
    const auto big = ispsim::randomImage(192 * 1024, 5);
    HexFile file(ispsim::hexText(big, kBase));
    CliResult r = flash({}, file.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.out.find("flash 128 KB"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the part has 131072 (128 KB); nothing was erased"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), before);
    EXPECT_TRUE(sim->erasedPages().empty());
    EXPECT_EQ(sim->eraseCount(), 0);

    TempDir dir;
    r = flash({"--baud", "460800", "--read", dir.path("all.bin")}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    const std::string got = dir.read("all.bin");
    EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.end()) == before);
    const auto received = sim->received();
    // The F1 address is never asked on an F4.
    const std::uint8_t f1Address[] = {0x1F, 0xFF, 0xF7, 0xE0};
    EXPECT_EQ(std::search(received.begin(), received.end(), f1Address, f1Address + 4), received.end());
}

// With its size not told, an F4 of 128 KB is asked to erase a sector it does not have: the
// message names the sector and says it may lie outside the part.
TEST_F(Stm32Cli, RefusedSectorEraseNamesTheSector)
{
    Sim::Config config = f4Of128Kb();
    config.flashSizeReadable = false;
    start(config);
    const auto before = sim->flash();
    const auto part = ispsim::randomImage(1000, 3);
    HexFile file(ispsim::hexText(part, kBase + 0x20000));
    const CliResult r = flash({}, file.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("the part refused to erase sector 5 (0x08020000-0x0803FFFF): it may lie outside the part's "
                         "flash (the part does not tell its size)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("read protection is the likely cause"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), before);
}

// --info per family: the size from its own address, and the units of that size.
TEST_F(Stm32Cli, InfoShowsTheLayoutOfTheReportedSize)
{
    struct Case {
        std::uint16_t productId;
        std::uint32_t sizeAddress;
        std::uint32_t flashSize;
        std::uint32_t optionAddress, optionWord;
        const char* says;
    };
    const Case cases[] = {
        {0x0410, 0x1FFFF7E0, 64 * 1024, 0, 0, "STM32F10x medium-density, pages 64 x 1 KB"},
        {0x0440, 0x1FFFF7CC, 32 * 1024, 0, 0, "STM32F05x/F030x8, pages 32 x 1 KB"},
        {0x0413, 0x1FFF7A22, 128 * 1024, 0, 0, "sectors 4 x 16 KB + 1 x 64 KB"},
        {0x0417, 0x1FF8007C, 32 * 1024, 0, 0, "STM32L05x/L06x, pages 256 x 128 bytes"},
        {0x0427, 0x1FF800CC, 256 * 1024, 0, 0, "STM32L1 cat.3, pages 1024 x 256 bytes"},
        {0x0469, 0x1FFF75E0, 512 * 1024, 0x1FFF7800, 0xFFEFF8AA, "dual bank, pages 256 x 2 KB"},
        {0x0469, 0x1FFF75E0, 512 * 1024, 0x1FFF7800, 0xFFAFF8AA, "single bank, pages 128 x 4 KB"},
        {0x0483, 0x1FF1E880, 512 * 1024, 0, 0, "STM32H72x/H73x, sectors 4 x 128 KB"},
        {0x0495, 0x1FFF75E0, 512 * 1024, 0, 0, "STM32WB55/WB35, pages 128 x 4 KB"},
        {0x0497, 0x1FFF75E0, 256 * 1024, 0, 0, "STM32WLE5/WL55, pages 128 x 2 KB"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.productId = c.productId;
        config.flashSizeAddress = c.sizeAddress;
        config.flashSize = c.flashSize;
        config.optionAddress = c.optionAddress;
        config.optionWord = c.optionWord;
        start(config);
        const CliResult r = flash({"--info"}, "");
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        EXPECT_NE(r.out.find("flash " + std::to_string(c.flashSize / 1024) + " KB"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// The newer families' units: L0's 128-byte pages, L1's 256-byte pages, G4's pages by its
// bank option (unreadable: the whole flash), H7's 128 KB sectors with the last block
// padded to whole flash words.
TEST_F(Stm32Cli, ErasesTheUnitsOfTheNewerFamilies)
{
    struct Case {
        const char* name;
        std::uint16_t productId;
        std::uint32_t sizeAddress, flashSize;
        std::vector<Sim::PageRun> pages;
        std::uint32_t optionAddress, optionWord;
        std::uint32_t at, size;
        std::vector<std::uint16_t> erased;
        int massErases;
    };
    auto range = [](std::uint16_t from, std::uint16_t to) {
        std::vector<std::uint16_t> v;
        for (std::uint16_t u = from; u <= to; ++u)
            v.push_back(u);
        return v;
    };
    const Case cases[] = {
        {"L0", 0x0417, 0x1FF8007C, 64 * 1024, {{512, 128}}, 0, 0, 0x100, 3000, range(2, 25), 0},
        {"L1", 0x0416, 0x1FF8004C, 128 * 1024, {{512, 256}}, 0, 0, 0x1000, 1000, range(16, 19), 0},
        {"G4 dual bank", 0x0469, 0x1FFF75E0, 512 * 1024, {{256, 2048}}, 0x1FFF7800, 0xFFEFF8AA, 0x1800, 3000,
         {3, 4}, 0},
        {"G4 single bank", 0x0469, 0x1FFF75E0, 512 * 1024, {{128, 4096}}, 0x1FFF7800, 0xFFAFF8AA, 0x1800, 3000,
         {1, 2}, 0},
        {"G4 bank option unreadable", 0x0469, 0x1FFF75E0, 512 * 1024, {{256, 2048}}, 0, 0, 0x1800, 3000, {}, 1},
        {"H7", 0x0483, 0x1FF1E880, 512 * 1024, {{4, 131072}}, 0, 0, 0x20000, 100, {1}, 0},
        {"WB", 0x0495, 0x1FFF75E0, 256 * 1024, {{64, 4096}}, 0, 0, 0x3000, 5000, {3, 4}, 0},
        {"WL", 0x0497, 0x1FFF75E0, 256 * 1024, {{128, 2048}}, 0, 0, 0x800, 100, {1}, 0},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.productId = c.productId;
        config.extendedEraseOnly = true;
        config.flashSizeAddress = c.sizeAddress;
        config.flashSize = c.flashSize;
        config.pages = c.pages;
        config.optionAddress = c.optionAddress;
        config.optionWord = c.optionWord;
        start(config);
        const auto before = sim->flash();
        const auto part = ispsim::randomImage(c.size, c.at);
        HexFile file(ispsim::hexText(part, kBase + c.at));
        const CliResult r = flash({"--verify"}, file.path());
        ASSERT_TRUE(r.exited && r.status == 0) << c.name << "\n" << describe(r);
        EXPECT_EQ(sim->erasedPages(), c.erased) << c.name << "\n" << r.out;
        EXPECT_EQ(sim->eraseCount(), c.massErases) << c.name;
        const auto expected = flashAfter(before, c.pages, c.erased, c.massErases != 0, part, c.at);
        EXPECT_TRUE(sim->flash() == expected) << c.name;
        // Whole blocks: the image's tail is padded with 0xFF to the block's end.
        for (std::uint32_t a : sim->writeAddresses())
            EXPECT_EQ(a % 256, 0u) << c.name;
        EXPECT_EQ(sim->frameErrors(), 0) << c.name;
    }
}

// The erase command is the one Get lists; only a loader that refuses Get has 0x43 tried
// first.
TEST_F(Stm32Cli, EraseCommandChosenFromTheCommandList)
{
    struct Case {
        const char* name;
        bool extendedOnly, both, getRefused;
        bool sends43, sends44;
    };
    const Case cases[] = {
        {"0x43 listed", false, false, false, true, false},
        {"0x44 listed", true, false, false, false, true},
        {"both listed: 0x44", false, true, false, false, true},
        {"no Get: 0x43 tried, then 0x44", true, false, true, true, true},
    };
    for (const Case& c : cases) {
        for (bool mass : {false, true}) {
            Sim::Config config;
            config.extendedEraseOnly = c.extendedOnly;
            config.getListsBothErases = c.both;
            config.getRefused = c.getRefused;
            start(config);
            std::vector<std::string> options = {"--verify"};
            if (mass)
                options.push_back("--mass-erase");
            const CliResult r = flash(options, hex.path());
            ASSERT_TRUE(r.exited && r.status == 0) << c.name << "\n" << describe(r);
            EXPECT_EQ(flashStart(image.size()), image) << c.name;
            const auto offered = sim->offeredCommands();
            auto sent = [&](std::uint8_t command) {
                return std::find(offered.begin(), offered.end(), command) != offered.end();
            };
            EXPECT_EQ(sent(0x43), c.sends43) << c.name << " mass " << mass;
            EXPECT_EQ(sent(0x44), c.sends44) << c.name << " mass " << mass;
        }
    }
}

// A loader whose list has no erase command is not sent one: nothing is erased or written.
TEST_F(Stm32Cli, LoaderListingNoEraseCommandIsNotAskedToErase)
{
    Sim::Config config;
    config.getListsNoErase = true;
    start(config);
    const auto before = sim->flash();
    for (const char* extra : {"--verify", "--mass-erase"}) {
        const CliResult r = flash({extra}, hex.path());
        EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        EXPECT_NE(r.err.find("lists neither Erase (0x43) nor Extended Erase (0x44)"), std::string::npos) << r.err;
        const auto offered = sim->offeredCommands();
        EXPECT_EQ(std::count(offered.begin(), offered.end(), 0x43) + std::count(offered.begin(), offered.end(), 0x44),
                  0);
        EXPECT_TRUE(sim->writeAddresses().empty());
        EXPECT_EQ(sim->flash(), before);
    }
}

// Reads: past the end of the size the part reports nothing is sent; any address is fine.
TEST_F(Stm32Cli, ReadsPastTheEndAreRefusedAndAnyAddressIsTaken)
{
    Sim::Config config;
    config.flashSize = 32 * 1024;
    config.pages = {{32, 1024}};
    start(config);
    const auto contents = ispsim::randomImage(32 * 1024, 11);
    sim->setFlash(contents);
    TempDir dir;
    CliResult r = flash({"--read", dir.path("x.bin"), "--address", "0x08007F00", "--length", "0x200"}, "");
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("past the end of the part's 32 KB of flash (0x08007FFF); nothing was read"),
              std::string::npos)
        << r.err;
    const auto reads = [&] {
        const auto c = sim->commands();
        return std::count(c.begin(), c.end(), 0x11);
    };
    EXPECT_EQ(reads(), 1) << "only the size word";

    r = flash({"--read", dir.path("odd.bin"), "--address", "0x08000123", "--length", "301"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    const std::string got = dir.read("odd.bin");
    EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.end())
                == std::vector<std::uint8_t>(contents.begin() + 0x123, contents.begin() + 0x123 + 301));
}

// --verify shows progress as the write does; both count the image's bytes, not the blocks'.
TEST_F(Stm32Cli, VerifyProgressCountsTheImagesBytes)
{
    const auto part = ispsim::randomImage(3000, 0x110);
    HexFile file(ispsim::hexText(part, kBase + 0x110));
    const CliResult r = flash({"--verify"}, file.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("writing 100%  3000/3000 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("verifying 100%  3000/3000 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("3072"), std::string::npos) << r.out;
}

// A part that stops answering during verify: the message names the first block that was
// not confirmed.
TEST_F(Stm32Cli, FailureDuringVerifyNamesTheFirstBlockNotConfirmed)
{
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const Case cases[] = {
        {{"--verify"}, "the blocks from 0x08000500 on are not confirmed"},
        // Five reads of 100 bytes confirmed.
        {{"--verify", "--frame-size", "100:64"}, "the blocks from 0x080001F4 on are not confirmed"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.faultStep = Sim::Step::ReadCount;
        config.faultOccurrence = 1 + 5;  // the size word, then five reads confirmed
        config.faultKind = Sim::FaultKind::Silence;
        start(config);
        const CliResult r = flash(c.options, hex.path());
        EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

namespace {

// The CRC unit's figure, computed apart from the program: python3 over the file's bytes
// (words little-endian, a short tail padded with 0xFF). Empty when python3 is missing.
std::string pythonCrc(const std::string& path)
{
    const std::string script =
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "d+=b'\\xff'*(-len(d)%4)\n"
        "c=0xFFFFFFFF\n"
        "for i in range(0,len(d),4):\n"
        "    c^=int.from_bytes(d[i:i+4],'little')\n"
        "    for _ in range(32):\n"
        "        c=((c<<1)^0x04C11DB7)&0xFFFFFFFF if c&0x80000000 else (c<<1)&0xFFFFFFFF\n"
        "print('0x%08X'%c)\n";
    const std::string command = "python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" '" + path + "' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return "";
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    std::string s = got ? buf : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

// --crc over a range prints the CRC unit's figure; with a file it compares the flash the
// file covers and names the first difference (exit 1).
TEST_F(Stm32Cli, CrcOfARangeAndComparedWithAFile)
{
    const auto contents = ispsim::randomImage(256 * 1024, 21);
    sim->setFlash(contents);
    TempDir dir;
    struct Case {
        std::uint32_t offset, length;
    };
    for (const Case c : {Case{0x1000, 0x2000}, Case{0x10, 1001}, Case{0, 256 * 1024}}) {
        const std::string name = "range" + std::to_string(c.offset) + ".bin";
        {
            FILE* f = std::fopen(dir.path(name).c_str(), "wb");
            std::fwrite(contents.data() + c.offset, 1, c.length, f);
            std::fclose(f);
        }
        const std::string expected = pythonCrc(dir.path(name));
        if (expected.empty())
            GTEST_SKIP() << "python3 is needed for the independent figure";
        std::vector<std::string> options = {"--baud", "460800", "--crc"};
        if (c.offset != 0 || c.length != 256 * 1024) {
            options.insert(options.end(), {"--address", std::to_string(kBase + c.offset), "--length",
                                           std::to_string(c.length)});
        }
        const CliResult r = flash(options, "");
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        EXPECT_NE(r.out.find("(" + std::to_string(c.length) + " bytes): " + expected), std::string::npos)
            << expected << "\n" << r.out;
    }
    EXPECT_EQ(sim->eraseCount(), 0);
    EXPECT_TRUE(sim->writeAddresses().empty());

    // With a file: equal, then one byte changed in the flash.
    const std::vector<std::uint8_t> part(contents.begin() + 0x2000, contents.begin() + 0x2000 + 5000);
    HexFile file(ispsim::hexText(part, kBase + 0x2000));
    CliResult r = flash({"--crc"}, file.path());
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("the flash equals"), std::string::npos) << r.out;
    auto changed = contents;
    changed[0x2000 + 4321] ^= 0x5A;
    sim->setFlash(changed);
    r = flash({"--crc"}, file.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("first difference at 0x080030E1"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), changed) << "a comparison writes nothing";
}

// --read-protect needs --confirm; with it the part is protected and synchronised again.
TEST_F(Stm32Cli, ReadProtectNeedsConfirmAndProtects)
{
    CliResult r = flash({"--read-protect"}, "");
    EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
    EXPECT_NE(r.err.find("erases the whole flash"), std::string::npos) << r.err;
    EXPECT_FALSE(sim->readProtected());

    r = flash({"--read-protect", "--confirm"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(sim->readProtected());
    EXPECT_NE(r.out.find("read protection: on"), std::string::npos) << r.out;
    EXPECT_EQ(sim->syncCount(), 2) << "synchronised again after the reset";
    EXPECT_FALSE(sim->started());
}

// --erase-only with a range erases the whole units holding it, named first; a part whose
// units are not known is refused with nothing erased.
TEST_F(Stm32Cli, EraseOnlyARange)
{
    struct Case {
        const char* name;
        std::uint16_t productId;
        std::vector<std::string> range;
        int status;
        std::vector<std::uint16_t> erased;
        const char* says;
    };
    const Case cases[] = {
        {"pages", 0x0410, {"--address", "0x08001100", "--length", "0x1000"}, 0, {4, 5, 6, 7, 8},
         "erasing 5 pages (0x08001000-0x080023FF), numbers 4 to 8... done"},
        {"one page", 0x0410, {"--address", "0x08000000", "--length", "1"}, 0, {0},
         "erasing 1 page (0x08000000-0x080003FF), number 0... done"},
        {"--start-page", 0x0410, {"--start-page", "9", "--length", "1024"}, 0, {9},
         "page 9 starts at 0x08002400\nerasing 1 page (0x08002400-0x080027FF), number 9... done"},
        {"past the end", 0x0410, {"--address", "0x0803FF00", "--length", "0x200"}, 1, {},
         "is not inside the flash (0x08000000-0x0803FFFF); nothing was erased"},
        {"unknown part", 0x0999, {"--address", "0x08001000", "--length", "0x100"}, 1, {}, "a range cannot be erased"},
    };
    for (const Case& c : cases) {
        Sim::Config config;
        config.productId = c.productId;
        start(config);
        const auto before = sim->flash();
        std::vector<std::string> options = {"--erase-only"};
        options.insert(options.end(), c.range.begin(), c.range.end());
        const CliResult r = flash(options, "");
        ASSERT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << describe(r);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << "\n" << describe(r);
        EXPECT_EQ(sim->erasedPages(), c.erased) << c.name;
        EXPECT_EQ(sim->eraseCount(), 0) << c.name;
        auto expected = before;
        for (std::uint16_t u : c.erased)
            std::fill(expected.begin() + u * 1024, expected.begin() + (u + 1) * 1024, 0xFF);
        EXPECT_TRUE(sim->flash() == expected) << c.name;
    }
}

// --no-erase writes into flash the user erased; nothing is erased (a cell not erased
// shows in the verify).
TEST_F(Stm32Cli, NoEraseWritesWithoutErasing)
{
    ASSERT_NE(image[0x777], 0x00);
    auto prepared = sim->flash();
    std::fill(prepared.begin(), prepared.begin() + image.size(), 0xFF);
    prepared[0x777] = 0x00;  // one byte the user did not erase
    sim->setFlash(prepared);
    const CliResult r = flash({"--no-erase", "--verify"}, hex.path());
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.out.find("not erasing (--no-erase)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("0x08000777"), std::string::npos) << r.err;
    EXPECT_EQ(sim->eraseCount(), 0);
    EXPECT_TRUE(sim->erasedPages().empty());
    auto expected = image;
    expected[0x777] = 0x00;
    EXPECT_EQ(flashStart(image.size()), expected);
}

// A .bin into RAM: no erase, no flash-size check (the image is larger than this part's
// flash), started there with --go; without --go it stays in the boot loader.
TEST_F(Stm32Cli, BinaryIntoRamAndGoThere)
{
    Sim::Config config;
    config.flashSize = 16 * 1024;
    config.pages = {{16, 1024}};
    config.ramSize = 20 * 1024;
    const auto code = ispsim::randomImage(18 * 1024 + 5, 4);
    HexFile bin(std::string(code.begin(), code.end()), "ram.bin");
    for (bool go : {true, false}) {
        start(config);
        const auto flashBefore = sim->flash();
        std::vector<std::string> options = {"--address", "0x20000100", "--verify"};
        if (go)
            options.push_back("--go");
        const CliResult r = flash(options, bin.path());
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        const auto ram = sim->ram();
        EXPECT_TRUE(std::equal(code.begin(), code.end(), ram.begin() + 0x100));
        EXPECT_EQ(sim->flash(), flashBefore);
        EXPECT_EQ(sim->eraseCount(), 0);
        EXPECT_TRUE(sim->erasedPages().empty());
        EXPECT_EQ(sim->started(), go);
        if (go)
            EXPECT_EQ(sim->goAddress(), 0x20000100u);
        EXPECT_NE(r.out.find("writing into RAM: nothing is erased"), std::string::npos) << r.out;
    }
}

// --retries: a write the part refuses once goes through when retries are allowed.
TEST_F(Stm32Cli, RetriesSendARefusedCommandAgain)
{
    for (int retries : {0, 1}) {
        Sim::Config config;
        config.faultStep = Sim::Step::WriteData;
        config.faultOccurrence = 7;
        config.faultKind = Sim::FaultKind::Nack;
        start(config);
        std::vector<std::string> options = {"--verify"};
        if (retries)
            options.insert(options.end(), {"--retries", std::to_string(retries)});
        const CliResult r = flash(options, hex.path());
        ASSERT_TRUE(r.exited) << describe(r);
        if (retries == 0) {
            EXPECT_EQ(r.status, 1) << describe(r);
            EXPECT_NE(r.err.find("refused to write memory at 0x08000700"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(flashStart(image.size()), image);
        EXPECT_NE(r.out.find("1 command(s) sent again"), std::string::npos) << r.out;
        EXPECT_TRUE(sim->started());
    }
}

// --no-sync: a loader already synchronised is asked Get first, no 0x7F at all.
TEST_F(Stm32Cli, NoSyncStartsWithGet)
{
    Sim::Config config;
    config.startSynchronised = true;
    start(config);
    const CliResult r = flash({"--no-sync", "--info"}, "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    const auto received = sim->received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], 0x00);
    EXPECT_EQ(received[1], 0xFF);
    EXPECT_EQ(sim->syncCount(), 0);
    EXPECT_NE(r.out.find("product id 0x0410"), std::string::npos) << r.out;
}

// --start-page: a .bin written from that unit, whatever its size; HEX files are refused.
TEST_F(Stm32Cli, StartPageResolvedThroughTheLayout)
{
    struct Case {
        const char* name;
        std::uint16_t productId;
        std::uint32_t sizeAddress, flashSize;
        std::vector<Sim::PageRun> pages;
        const char* page;
        std::uint32_t at;
    };
    const Case cases[] = {
        {"F1 1 KB pages", 0x0410, 0x1FFFF7E0, 256 * 1024, {{256, 1024}}, "5", 0x1400},
        {"L0 128-byte pages", 0x0417, 0x1FF8007C, 64 * 1024, {{512, 128}}, "3", 0x180},
        {"F4 sectors", 0x0413, 0x1FFF7A22, 512 * 1024, {{4, 16384}, {1, 65536}, {3, 131072}}, "5", 0x20000},
    };
    const auto part = ispsim::randomImage(3000, 8);
    HexFile bin(std::string(part.begin(), part.end()), "part.bin");
    for (const Case& c : cases) {
        Sim::Config config;
        config.productId = c.productId;
        config.extendedEraseOnly = true;
        config.flashSizeAddress = c.sizeAddress;
        config.flashSize = c.flashSize;
        config.pages = c.pages;
        start(config);
        const auto before = sim->flash();
        const CliResult r = flash({"--start-page", c.page, "--verify", "--no-go"}, bin.path());
        ASSERT_TRUE(r.exited && r.status == 0) << c.name << "\n" << describe(r);
        const auto after = sim->flash();
        EXPECT_TRUE(std::equal(part.begin(), part.end(), after.begin() + c.at)) << c.name;
        // Whole blocks: the units below the image's block are kept.
        const std::uint32_t block = c.at - c.at % 256;
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + block, after.begin())) << c.name << ": below kept";
    }
    const CliResult r = flash({"--start-page", "2"}, hex.path());
    EXPECT_TRUE(r.exited && r.status != 0) << describe(r);
    EXPECT_NE(r.err.find("'--start-page' is for a binary file"), std::string::npos) << r.err;
}

// The new options with values a careless or hostile user gives: a clear refusal, the
// right status, nothing erased or written.
TEST_F(Stm32Cli, NewOptionsRefuseBadValues)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        bool withImage;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--start-page", "300", "--read", dir.path("p.bin"), "--length", "16"}, false, 1,
         "page 300 is beyond the part's flash"},
        {{"--erase-only", "--address", "0x08020000", "--length", "0x40000"}, false, 1,
         "is not inside the flash (0x08000000-0x0803FFFF); nothing was erased"},
        {{"--erase-only", "--address", "0x08000000", "--length", "0xFFFFFFFF"}, false, 2,
         "reach beyond 0xFFFFFFFF"},
        {{"--erase-only", "--address", "0x08000000"}, false, 2, "'--erase-only' with '--address' needs '--length'"},
        {{"--crc", "--address", "0x0803FFF0", "--length", "0x20"}, false, 1, "past the end of the part's 256 KB"},
        {{"--retries", "101"}, true, 2, "'101' for '--retries' is more than 100"},
        {{"--retries", "-1"}, true, 2, "'-1' for '--retries' is negative"},
        {{"--read-protect", "--confirm", "--unprotect"}, false, 2, "exclude each other"},
        {{"--no-erase", "--mass-erase"}, true, 2, "exclude each other"},
        {{"--address", "0x08000000", "--start-page", "1", "--read", dir.path("q.bin")}, false, 2, "exclude each other"},
        {{"--no-sync", "--info"}, false, 1, "with '--no-sync' it must have been synchronised"},
    };
    for (const Case& c : cases) {
        start({});
        const auto before = sim->flash();
        const CliResult r = flash(c.options, c.withImage ? hex.path() : "");
        ASSERT_TRUE(r.exited) << describe(r);
        EXPECT_EQ(r.status, c.status) << c.options.front() << "\n" << describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.options.front() << "\n" << r.err;
        EXPECT_EQ(sim->flash(), before) << c.options.front();
        EXPECT_EQ(sim->eraseCount(), 0);
        EXPECT_TRUE(sim->erasedPages().empty());
    }
}

// A part that reports more flash than its row of the table describes (an F1 id on a
// 512 KB part): a range up there cannot be named page by page and is refused.
TEST_F(Stm32Cli, EraseRangeBeyondTheKnownLayoutIsRefused)
{
    Sim::Config config;
    config.flashSize = 512 * 1024;
    config.pages = {{512, 1024}};
    start(config);
    const auto before = sim->flash();
    const CliResult r = flash({"--erase-only", "--address", "0x08050000", "--length", "0x100"}, "");
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("the part reports 512 KB, more than the 256 KB"), std::string::npos) << r.err;
    EXPECT_EQ(sim->flash(), before);
    EXPECT_TRUE(sim->erasedPages().empty());
    EXPECT_EQ(sim->eraseCount(), 0);
}

// --frame-size: no Read Memory asks for more than RX bytes, no Write Memory carries more
// than TX, and the results are byte-exact (an image that is not whole frames, a read
// length and address that are not whole words).
TEST_F(Stm32Cli, FrameSizeBoundsEveryReadAndWrite)
{
    auto longest = [](const std::vector<std::uint32_t>& v) {
        return v.empty() ? 0u : *std::max_element(v.begin(), v.end());
    };
    struct Case {
        const char* frames;
        std::uint32_t rx, tx;
    };
    const Case writes[] = {{"64:32", 64, 32}, {"100:4", 100, 4}, {"256", 256, 256}};
    const std::vector<std::uint8_t> odd = ispsim::randomImage(5000, 9);
    const HexFile oddHex{ispsim::hexText(odd, kBase + 0x1234)};
    for (const Case& c : writes) {
        start({});
        const CliResult r = flash({"--frame-size", c.frames, "--verify"}, oddHex.path());
        ASSERT_TRUE(r.exited && r.status == 0) << c.frames << "\n" << describe(r);
        const auto f = sim->flash();
        EXPECT_TRUE(std::equal(odd.begin(), odd.end(), f.begin() + 0x1234)) << c.frames;
        EXPECT_EQ(sim->frameErrors(), 0);
        const auto w = sim->writeLengths();
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(longest(w), c.tx) << c.frames;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [&](std::uint32_t n) { return n == c.tx; })) << c.frames;
        // The verify's reads (and the flash-size word's).
        EXPECT_EQ(longest(sim->readLengths()), c.rx) << c.frames;
        EXPECT_NE(r.out.find("writing 100%  5000/5000 bytes"), std::string::npos) << c.frames << "\n" << r.out;
        EXPECT_NE(r.out.find("equal"), std::string::npos) << r.out;
    }

    // A read with RX 100 (Read Memory takes any count) from an unaligned address.
    start({});
    const auto contents = ispsim::randomImage(256 * 1024, 31);
    sim->setFlash(contents);
    TempDir dir;
    const CliResult r = flash({"--frame-size", "100", "--read", dir.path("r.bin"), "--address", "0x08000003",
                               "--length", "1001"},
                              "");
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    const std::string got = dir.read("r.bin");
    EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.end())
                == std::vector<std::uint8_t>(contents.begin() + 3, contents.begin() + 1004));
    const auto reads = sim->readLengths();
    // 1001 bytes: ten reads of 100 and one of 1, after the flash-size word.
    ASSERT_GE(reads.size(), 11u);
    EXPECT_EQ(std::vector<std::uint32_t>(reads.end() - 11, reads.end()),
              std::vector<std::uint32_t>({100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 1}));
}

TEST_F(Stm32Cli, FrameSizeRefusals)
{
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const Case cases[] = {
        {{"--frame-size", "0"}, "'0' for '--frame-size': a read frame is 1 to 256 bytes"},
        {{"--frame-size", "257"}, "'257' for '--frame-size': a read frame is 1 to 256 bytes"},
        {{"--frame-size", "64:30"}, "'30' for '--frame-size': a write frame is 4 to 256 bytes, a multiple of 4"},
        {{"--frame-size", "64:0"}, "'0' for '--frame-size': a write frame"},
        {{"--frame-size", "64:260"}, "'260' for '--frame-size': a write frame"},
        {{"--frame-size", "64:"}, "'' for '--frame-size' is not a number"},
        {{"--frame-size", ":64"}, "'' for '--frame-size' is not a number"},
        {{"--frame-size", "64:32:16"}, "'32:16' for '--frame-size' is not a number"},
        {{"--frame-size", "-4"}, "'-4' for '--frame-size' is negative"},
        {{"--frame-size", "0x"}, "'0x' for '--frame-size' is not a number"},
        {{"--frame-size", "64", "--frame-size", "32"}, "'--frame-size' is given twice ('64' and '32')"},
        {{"--frame-size"}, "option '--frame-size' needs a size"},
    };
    for (const Case& c : cases) {
        const CliResult r = flash(c.options, c.options.size() == 1 ? "" : hex.path());
        ASSERT_TRUE(r.exited) << describe(r);
        EXPECT_EQ(r.status, 2) << c.options[1 % c.options.size()] << "\n" << describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << "\n" << r.err;
        EXPECT_TRUE(sim->commands().empty());
    }

    // A part whose flash programs 8-byte words: a frame of 12 would end inside one.
    Sim::Config g4;
    g4.productId = 0x0468;
    g4.flashSizeAddress = 0x1FFF75E0;
    g4.flashSize = 128 * 1024;
    g4.pages = {{64, 2048}};
    g4.extendedEraseOnly = true;
    start(g4);
    const auto before = sim->flash();
    const CliResult r = flash({"--frame-size", "256:12"}, hex.path());
    ASSERT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("a write frame of 12 bytes (--frame-size) is not whole 8-byte flash words"), std::string::npos)
        << r.err;
    EXPECT_EQ(sim->flash(), before);
    EXPECT_TRUE(sim->erasedPages().empty());
    EXPECT_EQ(sim->eraseCount(), 0);
    // 16 is whole words there.
    const CliResult ok = flash({"--frame-size", "256:16"}, hex.path());
    ASSERT_TRUE(ok.exited && ok.status == 0) << describe(ok);
    EXPECT_EQ(flashStart(image.size()), image);
}
