// tarvic-isp's files and port around the run: a --read file replaced only by a complete
// read, standard input and output as files, the port's lines, settings and latency mode,
// and Ctrl+C during the release. The real binary against the simulated boot loader on a pty.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "isp/HexImage.h"

#include "CliProcess.h"
#include "HexText.h"
#include "Stm32Sim.h"

using Sim = ispsim::Stm32Sim;

namespace {

constexpr std::uint32_t kBase = 0x08000000;

std::string describe(const CliResult& r)
{
    return "status " + std::to_string(r.status) + " signal " + std::to_string(r.signal) + "\n--- out\n"
           + r.out.substr(0, 2000) + "--- err\n" + r.err;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The pty's settings as stty prints them for saving (-g): every flag and control character.
std::string sttySettings(const std::string& device)
{
    const std::string command = "stty -g -F " + device + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    ::pclose(p);
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class PortCli : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(const Sim::Config& config)
    {
        sim = std::make_unique<Sim>(config);
        sim->start();
    }

    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a = {"stm32", "--port", sim->devicePath()};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    std::unique_ptr<Sim> sim;
};

} // namespace

// An existing file named by --read keeps every byte when the read does not complete: a
// port that is not there, a refused read part-way, a part that does not tell its size,
// Ctrl+C in the middle. The message says that the file was left as it was.
TEST_F(PortCli, ReadIntoAnExistingFileKeepsItOnEveryFailure)
{
    const auto old = ispsim::randomImage(16 * 1024, 5);
    const std::string backup(old.begin(), old.end());
    struct Case {
        const char* name;
        Sim::Config config;
        bool missingPort;
        bool interrupt;
        const char* message;
    };
    Sim::Config nack;
    nack.faultStep = Sim::Step::ReadCommand;
    nack.faultOccurrence = 10;
    Sim::Config sizeUnknown;
    sizeUnknown.flashSizeReadable = false;
    const Case cases[] = {
        {"no such port", {}, true, false, "cannot open /nonexistent/ttyUSB9"},
        {"NACK part-way", nack, false, false, "refused to read memory at 0x08000900"},
        {"size not told", sizeUnknown, false, false, "give '--length'"},
        {"Ctrl+C", {}, false, true, "stopped while reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.config);
        TempDir dir;
        const std::string path = dir.path("backup.bin");
        writeFile(path, backup);
        std::vector<std::string> a = args({"--read", path});
        if (c.missingPort)
            a[2] = "/nonexistent/ttyUSB9";
        CliResult r;
        if (c.interrupt) {
            sim->setBaud(115200);
            CliProcess p(a);
            ASSERT_TRUE(sim->waitUntil([&] { return sim->readTimes().size() >= 10; }, 20000));
            ::kill(p.pid(), SIGINT);
            r = p.wait(20000);
            EXPECT_EQ(r.signal, SIGINT) << describe(r);
        } else {
            r = runCli(a);
            EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
        }
        EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
        EXPECT_NE(r.err.find("'" + path + "' was left as it was"), std::string::npos) << describe(r);
        EXPECT_TRUE(dir.read("backup.bin") == backup) << "the old file was changed";
        EXPECT_EQ(filesIn(dir.path("")), std::vector<std::string>{"backup.bin"});
    }
}

// The disk takes no more (here a file-size limit the program inherits, which fails its
// writes as a full disk does): the old file keeps its bytes, the message gives the
// system's reason, and no half-written file is left next to it.
TEST_F(PortCli, ReadThatCannotBeStoredKeepsTheOldFile)
{
    const auto old = ispsim::randomImage(16 * 1024, 12);
    const std::string backup(old.begin(), old.end());
    TempDir dir;
    const std::string path = dir.path("backup.bin");
    writeFile(path, backup);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 20 * 1024;
    const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    CliProcess p(args({"--read", path, "--length", "0x10000"}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldAction);
    const CliResult r = p.wait();

    EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
    EXPECT_NE(r.err.find("cannot write '" + path + "': File too large"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'" + path + "' was left as it was"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.read("backup.bin") == backup) << "the old file was changed";
    EXPECT_EQ(filesIn(dir.path("")), std::vector<std::string>{"backup.bin"});
}

// A complete read replaces the file whole, with its permissions, and leaves nothing else
// in the folder; a new file is made too.
TEST_F(PortCli, CompleteReadReplacesTheFile)
{
    const auto contents = ispsim::randomImage(256 * 1024, 8);
    sim->setFlash(contents);
    TempDir dir;
    const std::string path = dir.path("backup.bin");
    writeFile(path, std::string(16 * 1024, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CliResult r = runCli(args({"--read", path, "--length", "0x2000"}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(dir.read("backup.bin") == std::string(contents.begin(), contents.begin() + 0x2000));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(filesIn(dir.path("")), std::vector<std::string>{"backup.bin"});

    r = runCli(args({"--read", dir.path("new.bin"), "--address", "0x08000100", "--length", "256"}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(dir.read("new.bin") == std::string(contents.begin() + 0x100, contents.begin() + 0x200));

    // Through a symbolic link: the link stays, its target gets the bytes.
    ASSERT_EQ(::symlink("backup.bin", dir.path("link.bin").c_str()), 0);
    r = runCli(args({"--read", dir.path("link.bin"), "--address", "0x08000200", "--length", "256"}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    struct stat link {};
    ASSERT_EQ(::lstat(dir.path("link.bin").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_TRUE(dir.read("backup.bin") == std::string(contents.begin() + 0x200, contents.begin() + 0x300));

    // A pipe (or a device) is written into, never replaced by a file.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::string fromPipe;
    std::thread reader([&] {
        FILE* f = std::fopen(dir.path("fifo").c_str(), "rb");
        char buffer[4096];
        for (std::size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            fromPipe.append(buffer, n);
        if (f)
            std::fclose(f);
    });
    r = runCli(args({"--read", dir.path("fifo"), "--length", "1024"}));
    // Should the program not have opened the pipe, the reader still gets its end.
    const int writer = ::open(dir.path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    reader.join();
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(fromPipe == std::string(contents.begin(), contents.begin() + 1024)) << fromPipe.size();
    ASSERT_EQ(::lstat(dir.path("fifo").c_str(), &link), 0);
    EXPECT_TRUE(S_ISFIFO(link.st_mode));
}

// "--read -": the flash on standard output (the bytes, or Intel HEX with --format hex) and
// every message on standard error.
TEST_F(PortCli, ReadToStandardOutput)
{
    const auto contents = ispsim::randomImage(256 * 1024, 9);
    sim->setFlash(contents);
    const std::vector<std::uint8_t> expected(contents.begin() + 0x400, contents.begin() + 0x1400);

    CliResult r = runCli(args({"--read", "-", "--address", "0x08000400", "--length", "4096"}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_TRUE(std::vector<std::uint8_t>(r.out.begin(), r.out.end()) == expected) << r.out.size() << " bytes";
    EXPECT_NE(r.err.find("reading 100%"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("done in"), std::string::npos) << r.err;

    r = runCli(args({"--read", "-", "--format", "hex", "--address", "0x08000400", "--length", "4096"}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    const isp::HexResult hex = isp::parseHexImage(r.out, isp::HexFlavour::Stm32);
    ASSERT_TRUE(hex.ok()) << r.out.substr(0, 200);
    EXPECT_EQ(hex.image.firstData, 0x400u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), hex.image.bytes.begin() + 0x400));
    EXPECT_NE(r.err.find("product id 0x0410"), std::string::npos) << r.err;
}

// "-" as the image: standard input read to its end, as binary or HEX by --format; what
// is not HEX gets the HEX loader's message and nothing is opened.
TEST_F(PortCli, ImageFromStandardInput)
{
    const auto part = ispsim::randomImage(5000, 3);
    TempDir dir;
    writeFile(dir.path("in.bin"), std::string(part.begin(), part.end()));
    writeFile(dir.path("in.hex"), ispsim::hexText(part, kBase + 0x1000));
    writeFile(dir.path("junk"), "this is not a HEX file\n");
    struct Case {
        const char* input;
        std::vector<std::string> options;
        std::uint32_t at;
    };
    const Case cases[] = {
        {"in.bin", {"--format", "bin", "--address", "0x08004000"}, 0x4000},
        {"in.hex", {"--format", "hex"}, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        start({});
        std::vector<std::string> a = args(c.options);
        a.insert(a.end(), {"--verify", "-"});
        CliProcess p(a, {}, false, dir.path(c.input));
        const CliResult r = p.wait();
        ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
        const auto flash = sim->flash();
        EXPECT_TRUE(std::equal(part.begin(), part.end(), flash.begin() + c.at));
        EXPECT_NE(r.out.find("equal"), std::string::npos) << r.out;
    }

    start({});
    CliProcess p(args({"--format", "hex", "-"}), {}, false, dir.path("junk"));
    const CliResult r = p.wait();
    EXPECT_TRUE(r.exited && r.status == 2) << describe(r);
    EXPECT_NE(r.err.find("standard input is not an Intel HEX file"), std::string::npos) << r.err;
    EXPECT_EQ(sim->resetCount(), 0) << "the port was opened";
}

// A pty has no modem lines. With the usual wiring that is a warning and the run goes on
// (the part may be in its boot loader by hand); a --reset the user gave cannot be
// carried out, so the run ends before anything is sent.
TEST_F(PortCli, RefusedLineChangeIsAWarningOrWithResetAnError)
{
    const auto image = ispsim::randomImage(2048, 4);
    HexFile hex(ispsim::hexText(image, kBase));
    CliResult r = runCli(args({hex.path()}));
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_NE(r.out.find("warning: the port " + sim->devicePath() + " refuses to set RTS"), std::string::npos)
        << r.out;
    EXPECT_TRUE(sim->started());

    start({});
    r = runCli(args({"--reset", "rts=0,dtr=1,20,dtr=0,20:rts=1,dtr=1,10ms,dtr=0", hex.path()}));
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r);
    EXPECT_NE(r.err.find("refuses to set RTS, which '--reset' asks for; nothing was sent"), std::string::npos)
        << r.err;
    EXPECT_TRUE(sim->received().empty()) << sim->received().size() << " bytes reached the part";
}

// A break on TX: a pty takes TIOCSBRK and TIOCCBRK without a word (it has no line to
// hold low), so a sequence of breaks and waits runs as given, with no warning, and its
// waits are kept; uppercase and on/off are read as for DTR and RTS.
TEST_F(PortCli, BreakStepsInTheResetSequence)
{
    const auto image = ispsim::randomImage(2048, 5);
    HexFile hex(ispsim::hexText(image, kBase));
    struct Case {
        const char* sequence;
        int enterMs;
    };
    const Case cases[] = {
        {"brk=1,300,brk=0,50", 350},
        {"BRK=on,200,brk=off:brk=1,20,brk=0", 200},
        {"brk=0:brk=1", 0},
    };
    for (const Case& c : cases) {
        start({});
        const auto began = std::chrono::steady_clock::now();
        const CliResult r = runCli(args({"--reset", c.sequence, "--no-go", hex.path()}));
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began)
                                .count();
        ASSERT_TRUE(r.exited && r.status == 0) << c.sequence << "\n" << describe(r);
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), sim->flash().begin())) << c.sequence;
        EXPECT_GE(tookMs, c.enterMs) << c.sequence;
    }
}

// The release's waits run in full when a second Ctrl+C comes during them (the program
// then ends by the signal); a third cuts them short. The pty refuses the --reset lines, so
// the run goes straight to the release and its 4 s wait.
TEST_F(PortCli, SecondCtrlCKeepsTheReleaseWaitsAndAThirdCutsThem)
{
    HexFile hex(ispsim::hexText(ispsim::randomImage(1024, 6), kBase));
    for (int signals : {2, 3}) {
        SCOPED_TRACE(signals);
        start({});
        const auto began = std::chrono::steady_clock::now();
        CliProcess p(args({"--reset", "rts=1:rts=0,4000,dtr=0", hex.path()}));
        // Opened: the stop handling is in place.
        ASSERT_TRUE(sim->waitUntil([&] { return sim->resetCount() >= 1; }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < signals; ++i) {
            ::kill(p.pid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const CliResult r = p.wait(20000);
        const double took = secondsSince(began);
        std::printf("%d signals: ended after %.2f s\n", signals, took);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, SIGINT) << describe(r);
        if (signals == 2)
            EXPECT_GE(took, 4.0) << describe(r);
        else
            EXPECT_LT(took, 3.5) << describe(r);
    }
}

// The port's settings (speed, parity, raw mode, every flag) are as they were found once
// the run is over, also after a failure; the low-latency mode is asked for unless
// --no-low-latency, and a pty's refusal is one line and harmless.
TEST_F(PortCli, PortSettingsAndLatencyModePutBack)
{
    HexFile hex(ispsim::hexText(ispsim::randomImage(2048, 7), kBase));
    struct Case {
        std::vector<std::string> options;
        int status;
        bool latencyLine;
    };
    const Case cases[] = {
        {{"--info"}, 0, true},
        {{"--baud", "460800", "--mode", "8o2", hex.path()}, 0, true},
        {{"--no-low-latency", "--baud", "57600", "--mode", "8n1", "--info"}, 0, false},
        {{"--reset", "dtr=1", hex.path()}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        start({});
        const std::string before = sttySettings(sim->devicePath());
        ASSERT_EQ(before.find(':') != std::string::npos, true) << before;
        const CliResult r = runCli(args(c.options));
        EXPECT_TRUE(r.exited && r.status == c.status) << describe(r);
        EXPECT_EQ(sttySettings(sim->devicePath()), before);
        EXPECT_EQ(r.out.find("does not take the low-latency mode") != std::string::npos, c.latencyLine) << r.out;
    }
}

// --mode sets parity and stop bits while the run talks (seen on the pty from here, as
// root can open it next to the program; a pty keeps PARODD and CSTOPB but always clears
// PARENB); at the end the settings are as found.
TEST_F(PortCli, ModeSetsParityAndStopBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the port is opened exclusively; only root can look at it meanwhile";
    struct Case {
        const char* mode;
        bool odd;
        bool twoStopBits;
    };
    const Case cases[] = {
        {"8e1", false, false},
        {"8o2", true, true},
        {"8n2", false, true},
        {"8o1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Sim::Config silent;
        silent.silent = true;
        start(silent);
        const std::string before = sttySettings(sim->devicePath());
        CliProcess p(args({"--mode", c.mode, "--info"}));
        ASSERT_TRUE(sim->waitUntil([&] { return !sim->received().empty(); }, 10000));
        const int fd = ::open(sim->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        ::kill(p.pid(), SIGINT);
        const CliResult r = p.wait(10000);
        EXPECT_EQ(r.signal, SIGINT) << describe(r);
        EXPECT_EQ(sttySettings(sim->devicePath()), before);
    }
}
