// tarvic-isp's command line, files and messages: status 2 for what the user typed or
// named, before any port is opened.
#include <gtest/gtest.h>

#include "CliProcess.h"
#include "HexText.h"
#include "Stm32Sim.h"

namespace {
// Joins a run's exit status, standard output and standard error into one text. Failed expectations
// print it, so a failure shows everything the program wrote.
std::string describe(const CliResult& r)
{
    return "status " + std::to_string(r.status) + "\n--- out\n" + r.out + "--- err\n" + r.err;
}
} // namespace

// Help and version both go to standard output with status 0. The middle run puts '--help' after
// the target and changes only the environment, so the Chinese heading shows that the locale alone
// selects the help language.
TEST(CliUsage, HelpAndVersion)
{
    CliResult r = runCli({"--help"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("Usage: tarvic-isp stm32 --port PATH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--unprotect"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos);

    // The second argument of runCli is a list of environment settings for that run only; the other
    // runs in this test pass none.
    r = runCli({"stm32", "--help"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("用法: tarvic-isp stm32"), std::string::npos) << r.out;

    r = runCli({"--version"});
    EXPECT_TRUE(r.exited && r.status == 0) << describe(r);
    // rfind with position 0 can only match at the very start, so this checks that the output
    // begins with the program name without depending on the version text that follows.
    EXPECT_EQ(r.out.rfind("tarvic-isp ", 0), 0u) << r.out;
}

// Wrong command lines and unusable files: status 2, a message in the usual form, and the
// port never opened (the simulator counts every opening).
TEST(CliUsage, WrongCommandLinesAndFilesExitWithTwoWithoutOpeningThePort)
{
    // The simulator is started only to get a real device path to pass on the command line. Its
    // reset count at the end of the test shows whether any case got as far as opening the port.
    ispsim::Stm32Sim sim;
    sim.start();
    const std::string port = sim.devicePath();
    // A valid 300-byte image placed at 0x08000000, used wherever a case is about something other
    // than the file itself.
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    HexFile notHex("hello\n", "other.hex");
    // 16 bytes starting at 0x07FFFF00, which is 0x100 (256) bytes under the 0x08000000 base used
    // by the good file; the case for it expects 'below the flash start'.
    HexFile belowBase(ispsim::hexText(ispsim::randomImage(16), 0x07FFFF00));
    // An end record and nothing else: no data, so nothing to erase the part for.
    HexFile endOnly(":00000001FF\r\n", "empty.hex");
    // A zero-length binary must be refused as holding no data. The 300 'x' bytes are the binary
    // used with '--address', which the table refuses for a HEX file.
    HexFile emptyBin("", "empty.bin");
    HexFile bin(std::string(300, 'x'), "image.bin");

    // Each case pairs a whole argument list with a fragment of the expected error. The fragment is
    // matched with find, so a case may check just part of a longer message.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case is a separate run, so their order does not matter. 0x08000002 leaves 2 when
    // divided by 4. The '--reset' cases check the sequence's grammar: a line name set to 1 or 0,
    // comma-separated items, at most one ':' in an item, and no sequence that ends with the break
    // still on.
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
        {{"stm32", "--port", port, "--address", "0x08000400", good.path()}, "'--address' is for a binary file"},
        {{"stm32", "--port", port, "--length", "16", good.path()}, "'--length' is for '--read', '--erase-only' and '--crc'"},
        {{"stm32", "--port", port, "--read", "/nonexistent/dir/x.bin"}, "cannot write '/nonexistent/dir/x.bin'"},
        {{"stm32", "--port", port, "--info", good.path()}, "give one of a file to write"},
        {{"stm32", "--port", port, "--crc", "--length", "16", "--read", "/tmp/x.bin"}, "give one of a file to write"},
        {{"stm32", "--port", port, "--erase-only", "--read", "/tmp/x.bin"}, "give one of a file to write"},
        {{"stm32", "--port", port, "--mass-erase", "--erase-only"}, "'--mass-erase' is for writing a file"},
        {{"stm32", "--port", port, "--go=main", good.path()}, "'main' is not an address for '--go'"},
        {{"stm32", "--port", port, "--reset", "dtr=2", good.path()}, "'dtr=2' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "cts=1", good.path()}, "'cts=1' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "dtr=1,99999", good.path()}, "'99999' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "dtr=1:a:b", good.path()}, "one ':' at most"},
        {{"stm32", "--port", port, "--reset", "brk=2", good.path()}, "'brk=2' in the reset sequence: a line is dtr=1, "
                                                                    "dtr=0, rts=1, rts=0, brk=1 or brk=0"},
        {{"stm32", "--port", port, "--reset", "break=1", good.path()}, "'break=1' in the reset sequence"},
        {{"stm32", "--port", port, "--reset", "brk=1,100", good.path()}, "leaves the break on before the part is spoken to"},
        {{"stm32", "--port", port, "--reset", "brk=1,10:brk=0", good.path()}, "leaves the break on"},
        {{"stm32", "--port", port, "--reset", "brk=1,brk=0,dtr=1,brk=on", good.path()}, "leaves the break on"},
        {{"stm32", "--port", port, "--reset", "dtr=1", "--no-reset", good.path()}, "exclude each other"},
        {{"stc", "--port", port, "--info", good.path()}, "'--info' is for stm32 only"},
        {{"stc", "--port", port, "--verify", good.path()}, "'--verify' is for stm32 only"},
        {{"stc", "--port", port, "--baud", "9600", good.path()}, "stc runs at 115200, 230400 or 460800"},
        {{"stm32", "--port", port, "/nonexistent/x.hex"}, "cannot read '/nonexistent/x.hex'"},
        {{"stm32", "--port", port, "/dev"}, "cannot read '/dev'"},
        {{"stm32", "--port", port, notHex.path()}, "is not an Intel HEX file"},
        {{"stm32", "--port", port, belowBase.path()}, "below the flash start"},
    };
    // Every case must exit with status 2 and print an error beginning with 'tarvic-isp: ' that
    // contains the case's fragment.
    for (const Case& c : cases) {
        const CliResult r = runCli(c.args);
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_EQ(r.err.rfind("tarvic-isp: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Standard output must stay empty, so a refused command writes its message to standard
        // error only.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // This is checked once, after all cases. An opening by any case would leave a nonzero count,
    // though the count would not say which case it was.
    EXPECT_EQ(sim.resetCount(), 0) << "the port was opened";
}

// Values that are not what the option takes: the message names the value, the option and
// why it is refused (status 2, the port never opened).
TEST(CliUsage, BadValuesSayWhatIsWrongWithThem)
{
    ispsim::Stm32Sim sim;
    sim.start();
    const std::string port = sim.devicePath();
    // The same valid image as above. The cases that need a file to write name it; the read and
    // info cases need none.
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    // Options are appended after 'stm32 --port PATH', so each case lists only what differs from
    // that common start.
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    // 0x100000000 and 4294967296 are both 2^32, one past the largest 32-bit value. 0xFFFFFF00 plus
    // 0x200 (512) would end at 0x100000100, past 0xFFFFFFFF. '--length=-0x10' shows that a value
    // may also follow the option after '='. '-' stands for standard input.
    const Case cases[] = {
        {{"--read", "x.bin", "--length", "0"}, "'0' for '--length' is zero: a length is 1 byte or more"},
        {{"--read", "x.bin", "--length", "0x0"}, "'0x0' for '--length' is zero"},
        {{"--read", "x.bin", "--length", "-1"}, "'-1' for '--length' is negative"},
        {{"--read", "x.bin", "--length=-0x10"}, "'-0x10' for '--length' is negative"},
        {{"--read", "x.bin", "--length", "0x100000000"}, "'0x100000000' for '--length' is larger than 32 bits"},
        {{"--read", "x.bin", "--length", "99999999999999999999999"}, "is larger than 32 bits"},
        {{"--read", "x.bin", "--length", "4294967296"}, "'4294967296' for '--length' is larger than 32 bits"},
        {{"--read", "x.bin", "--length", "1k"}, "'1k' for '--length' is not a number (decimal, or hex with 0x)"},
        {{"--read", "x.bin", "--length", ""}, "'' for '--length' is not a number"},
        {{"--read", "x.bin", "--length", "0x"}, "'0x' for '--length' is not a number"},
        {{"--read", "x.bin", "--address", "0x0800_0000"}, "'0x0800_0000' for '--address' is not a number"},
        {{"--read", "x.bin", "--address", "0xFFFFFF00", "--length", "0x200"},
         "512 bytes from 0xFFFFFF00 reach beyond 0xFFFFFFFF"},
        {{"--go", "0xZZ"}, "'0xZZ' is not an address for '--go'"},
        {{"--go", "08004000x"}, "'08004000x' is not an address for '--go'"},
        {{"--go", "0x123456789"}, "'0x123456789' for '--go' is larger than 32 bits"},
        {{"--go=main"}, "'main' is not an address for '--go'"},
        {{"--retries", "101", good.path()}, "'101' for '--retries' is more than 100"},
        {{"--retries", "-2", good.path()}, "'-2' for '--retries' is negative"},
        {{"--retries", "many", good.path()}, "'many' for '--retries' is not a number"},
        {{"--read", "x.bin", "--start-page", "70000"}, "'70000' for '--start-page' is beyond any part"},
        {{"--mode", "8x1", good.path()}, "'8x1' for '--mode' is not 8e1, 8n1, 8o1, 8e2, 8n2 or 8o2"},
        {{"--mode", "7e1", good.path()}, "'7e1' for '--mode' is not"},
        {{"--format", "elf", good.path()}, "'elf' for '--format' is neither bin nor hex"},
        {{"-"}, "'-' (standard input) needs '--format hex' or '--format bin'"},
        {{"--no-erase", "--info"}, "'--no-erase' is for writing a file"},
        {{"--erase-only", "--address", "0x08004000"}, "'--erase-only' with '--address' needs '--length'"},
        {{"--erase-only", "--start-page", "4"}, "'--erase-only' with '--start-page' needs '--length'"},
        {{"--verify", "--info"}, "'--verify' checks a write"},
        {{"--read-protect"}, "'--read-protect' needs '--confirm': switching read protection off again erases"},
        {{"--read-protect", "--confirm=yes"}, "option '--confirm' takes no value"},
        {{"--format", "bin", "--address", "0x08000002", "-"}, "address 0x08000002 is not a multiple of 4"},
        {{"--start-page", "3", good.path()}, "'--start-page' is for a binary file"},
    };
    // Unlike the first table, standard output is not checked here.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"stm32", "--port", port};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = runCli(args);
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_EQ(r.err.rfind("tarvic-isp: ", 0), 0u) << r.err;
        // The expected fragment is printed before the actual error text, so a failure shows both
        // side by side.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    }
    // The same for stc's own limits.
    const Case stc[] = {
        {{"--format", "bin", good.path()}, "stc takes Intel HEX only"},
        {{"--mode", "8n1", good.path()}, "'--mode' is for stm32 only"},
        {{"--retries", "3", good.path()}, "'--retries' is for stm32 only"},
    };
    // The same command line is built with 'stc' as the target. These runs check only the status
    // and the fragment, not the message prefix.
    for (const Case& c : stc) {
        std::vector<std::string> args = {"stc", "--port", port};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = runCli(args);
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    }
    // A single opening by any case of either table would make this count nonzero.
    EXPECT_EQ(sim.resetCount(), 0) << "the port was opened";
}

// Options that say opposite things, or one value option twice: status 2 naming both,
// never one of them silently winning.
TEST(CliUsage, ContradictingOptionsAreRefusedNamingBoth)
{
    ispsim::Stm32Sim sim;
    sim.start();
    const std::string port = sim.devicePath();
    // The HEX image serves the cases about writing. The 300-byte binary serves the '--address' and
    // '--start-page' pair, which both apply only to a binary file.
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    HexFile bin(std::string(300, 'x'), "image.bin");
    // message is a std::string here because one expected text is built at run time from the
    // simulator's device path.
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // Pairs are given in both orders, and the short forms -p and -b count as the same option as
    // '--port' and '--baud'. '/dev/ttyUSB1' is never opened, because the duplicate is refused
    // first. Each message must name both options, or both values of a repeated one.
    const Case cases[] = {
        {{"--go", "--no-go", good.path()}, "'--go' and '--no-go' exclude each other"},
        {{"--no-go", "--go", "0x08000000", good.path()}, "'--go' and '--no-go' exclude each other"},
        {{"--verify", "--read", "x.bin"}, "'--verify' and '--read' exclude each other"},
        {{"--reset", "dtr=1", "--no-reset", good.path()}, "'--reset' and '--no-reset' exclude each other"},
        {{"--no-erase", "--mass-erase", good.path()}, "'--no-erase' and '--mass-erase' exclude each other"},
        {{"--no-erase", "--erase-only"}, "'--no-erase' and '--erase-only' exclude each other"},
        {{"--read-protect", "--confirm", "--unprotect"}, "'--read-protect' and '--unprotect' exclude each other"},
        {{"--address", "0x08004000", "--start-page", "16", bin.path()},
         "'--address' and '--start-page' exclude each other"},
        {{"--port", "/dev/ttyUSB1", good.path()}, "'--port' is given twice ('" + port + "' and '/dev/ttyUSB1')"},
        {{"-p", "/dev/ttyUSB1", good.path()}, "'--port' is given twice"},
        {{"--baud", "9600", "-b", "115200", good.path()}, "'--baud' is given twice ('9600' and '115200')"},
        {{"--read", "a.bin", "--read=b.bin"}, "'--read' is given twice ('a.bin' and 'b.bin')"},
        {{"--read", "a.bin", "--length", "1", "--length", "2"}, "'--length' is given twice"},
        {{"--format", "hex", "--format", "bin", "-"}, "'--format' is given twice"},
        {{"--reset", "dtr=1", "--reset", "rts=1", good.path()}, "'--reset' is given twice"},
        {{"--go", "0x08000000", "--go=0x08004000", good.path()}, "'--go' is given twice ('0x08000000' and '0x08004000')"},
    };
    // Only status 2 and the message fragment are checked here.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"stm32", "--port", port};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = runCli(args);
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    }
    // None of these cases may reach the port, whichever of its two options would have come first.
    EXPECT_EQ(sim.resetCount(), 0) << "the port was opened";
}

// The new options are in both languages' help.
TEST(CliUsage, HelpNamesEveryOption)
{
    // Help is run under the C locale and under a Chinese one. Option names are searched the same
    // way in both, so they must appear untranslated.
    for (const char* env : {"LANG=C", "LANG=zh_CN.UTF-8"}) {
        const CliResult r = runCli({"--help"}, {env});
        // ASSERT ends the test on a failed help run, because searching the output of a run that
        // failed would only add noise.
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        // An option counts as present if its name appears anywhere in the help text.
        for (const char* option : {"--format", "--no-erase", "--crc", "--read-protect", "--confirm", "--retries",
                                   "--no-sync", "--no-low-latency", "--mode", "--start-page", "--frame-size"})
            EXPECT_NE(r.out.find(option), std::string::npos) << env << ": " << option;
    }
}

// The only case with status 1. The command line and the file are valid, so the failure comes from
// opening the port, and the message names the path that could not be opened.
TEST(CliUsage, PortThatCannotBeOpenedExitsWithOne)
{
    HexFile good(ispsim::hexText(ispsim::randomImage(300), 0x08000000));
    // No simulator is started here: the port path does not exist, so opening it must fail after
    // the file has been accepted.
    const CliResult r = runCli({"stm32", "--port", "/nonexistent/ttyUSB9", good.path()});
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("cannot open /nonexistent/ttyUSB9"), std::string::npos) << r.err;
}

// Both LANG and LC_ALL set to a Chinese locale give Chinese messages. The port path is bad too,
// but status 2 is expected, because the unreadable file is reported before any port is opened.
TEST(CliUsage, ChineseLocaleGivesChineseMessages)
{
    for (const char* env : {"LANG=zh_CN.UTF-8", "LC_ALL=zh_TW.UTF-8"}) {
        const CliResult r = runCli({"stm32", "--port", "/nonexistent/ttyUSB9", "/nonexistent/x.hex"}, {env});
        EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
        // The Chinese message puts the quoted path right after the verb, with no space between
        // them.
        EXPECT_NE(r.err.find("无法读取'/nonexistent/x.hex'"), std::string::npos) << r.err;
    }
    // LC_ALL decides over LANG.
    const CliResult r = runCli({"stm32"}, {"LANG=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8"});
    // With LC_ALL English and LANG Chinese, the English text must appear. Only the message is
    // checked here, not the status.
    EXPECT_NE(r.err.find("no port given"), std::string::npos) << r.err;
}
