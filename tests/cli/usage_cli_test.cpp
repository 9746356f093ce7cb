// tarvic-isp's command line, files and messages: status 2 for what the user typed or
// named, before any port is opened.
#include <gtest/gtest.h>

#include "CliProcess.h"
#include "HexText.h"
#include "Stm32Sim.h"

namespace {
std::string describe(const CliResult& r)
{
    return "status " + std::to_string(r.status) + "\n--- out\n" + r.out + "--- err\n" + r.err;
}
} // namespace

TEST(CliUsage, HelpAndVersion)
{
    CliResult r = runCli({"--help"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("Usage: tarvic-isp stm32 --port PATH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--unprotect"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos);

    r = runCli({"stm32", "--help"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("用法: tarvic-isp stm32"), std::string::npos) << r.out;

    r = runCli({"--version"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(r.out.rfind("tarvic-isp ", 0), 0u) << r.out;
}

// Wrong command lines and unusable files: status 2, a message in the usual form, and the
// port never opened (the simulator counts every opening).
TEST(CliUsage, WrongCommandLinesAndFilesExitWithTwoWithoutOpeningThePort)
{
    ispsim::Stm32Sim sim;
    sim.start();
    const std::string port = sim.devicePath();
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    HexFile notHex("hello\n", "other.hex");
    HexFile belowBase(ispsim::hexText(ispsim::randomImage(16), 0x07FFFF00));
    // An end record and nothing else: no data, so nothing to erase the part for.
    HexFile endOnly(":00000001FF\r\n", "empty.hex");
    HexFile emptyBin("", "empty.bin");
    HexFile bin(std::string(300, 'x'), "image.bin");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no target given"},
        {{"avr", "--port", port, good.path()}, "unknown target 'avr'"},
        {{"stm32", good.path()}, "no port given"},
        {{"stm32", "--port"}, "option '--port' needs a device path"},
        {{"stm32", "--port", port, "--baud", "fast", good.path()}, "'fast' is not a rate"},
        {{"stm32", "--port", port, "--baud", "50", good.path()}, "'50' is not a rate"},
        {{"stm32", "--port", port, "--turbo", good.path()}, "unknown option '--turbo'"},
        {{"stm32", "--port", port, "--verify=yes", good.path()}, "takes no value"},
        {{"stm32", "--port", port}, "no HEX file given"},
        {{"stm32", "--port", port, good.path(), good.path()}, "one file only"},
        {{"stm32", "--port", port, endOnly.path()}, "holds no data to write"},
        {{"stc", "--port", port, endOnly.path()}, "holds no data to write"},
        {{"stm32", "--port", port, emptyBin.path()}, "holds no data to write"},
        {{"stm32", "--port", port, "--address", "0x08000002", bin.path()}, "not a multiple of 4"},
        {{"stm32", "--port", port, "--address", "0x40000000", bin.path()}, "outside the flash"},
        {{"stm32", "--port", port, "--address", "0x08000400", good.path()}, "'--address' is for a .bin file"},
        {{"stm32", "--port", port, "--length", "16", good.path()}, "'--length' is for '--read'"},
        {{"stm32", "--port", port, "--read", "/tmp/x.bin", "--length", "0"}, "'0' is not a number for '--length'"},
        {{"stm32", "--port", port, "--read", "/nonexistent/dir/x.bin"}, "cannot write '/nonexistent/dir/x.bin'"},
        {{"stm32", "--port", port, "--info", good.path()}, "give one of a file to write"},
        {{"stm32", "--port", port, "--erase-only", "--read", "/tmp/x.bin"}, "give one of a file to write"},
        {{"stm32", "--port", port, "--mass-erase", "--erase-only"}, "'--mass-erase' is for writing a file"},
        {{"stm32", "--port", port, "--go=main", good.path()}, "'main' is not an address for '--go'"},
        {{"stm32", "--port", port, "--reset", "dtr=2", good.path()}, "'dtr=2' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "cts=1", good.path()}, "'cts=1' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "dtr=1,99999", good.path()}, "'99999' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "dtr=1:a:b", good.path()}, "one ':' at most"},
        {{"stm32", "--port", port, "--reset", "dtr=1", "--no-reset", good.path()}, "exclude each other"},
        {{"stc", "--port", port, "--info", good.path()}, "'--info' is for stm32 only"},
        {{"stc", "--port", port, "--verify", good.path()}, "'--verify' is for stm32 only"},
        {{"stc", "--port", port, "--baud", "9600", good.path()}, "stc runs at 115200, 230400 or 460800"},
        {{"stm32", "--port", port, "/nonexistent/x.hex"}, "cannot read '/nonexistent/x.hex'"},
        {{"stm32", "--port", port, "/dev"}, "cannot read '/dev'"},
        {{"stm32", "--port", port, notHex.path()}, "is not an Intel HEX file"},
        {{"stm32", "--port", port, belowBase.path()}, "below the flash start"},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_EQ(r.err.rfind("tarvic-isp: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(sim.resetCount(), 0) << "the port was opened";
}

TEST(CliUsage, PortThatCannotBeOpenedExitsWithOne)
{
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    const CliResult r = runCli({"stm32", "--port", "/nonexistent/ttyUSB9", good.path()});
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("cannot open /nonexistent/ttyUSB9"), std::string::npos) << r.err;
}

TEST(CliUsage, ChineseLocaleGivesChineseMessages)
{
    for (const char* env : {"LANG=zh_CN.UTF-8", "LC_ALL=zh_TW.UTF-8"}) {
        const CliResult r = runCli({"stm32", "--port", "/nonexistent/ttyUSB9", "/nonexistent/x.hex"}, {env});
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_NE(r.err.find("无法读取'/nonexistent/x.hex'"), std::string::npos) << r.err;
    }
    // LC_ALL decides over LANG.
    const CliResult r = runCli({"stm32"}, {"LANG=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8"});
    EXPECT_NE(r.err.find("no port given"), std::string::npos) << r.err;
}
