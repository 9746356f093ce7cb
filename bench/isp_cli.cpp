// tarvic-bench isp --tool cli|stm32flash: a command-line flasher, the real binary,
// against a simulated target on a timed line.
//
//   tarvic-bench isp --tool cli|stm32flash --target stm32|stc [--op write|read] [--baud RATE] [--hex FILE]
//
// The simulator runs in this process with exact answer times; the flasher is a child
// process, so its figures are its own. One line: the whole run from the start of the
// process to the arrival of Go's last byte (STC, which has no Go: to the end of the
// process, the simulated power-on included; a read: to the end of the process), against
// the wire time of every byte that crossed the line in either direction (11 bits each),
// the flasher's CPU share, and for STM32 the time per 256-byte block between the first
// and the last block's arrival at the part against the block's own wire time (268 bytes
// each way together for a write and for a read). stm32flash (the public flasher of the
// same boot loader, where it is installed) runs against the same simulator for a side by
// side comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HexText.h"
#include "StcSim.h"
#include "Stm32Sim.h"

int benchIspCli(int argc, char** argv);

namespace {

using Clock = std::chrono::steady_clock;

int cliUsage()
{
    std::fprintf(stderr, "usage: tarvic-bench isp --tool cli|stm32flash --target stm32|stc [--op write|read] "
                         "[--baud RATE] [--hex FILE]\n");
    return 2;
}

struct ChildRun {
    int status = -1;
    double cpuMs = 0;
    Clock::time_point start, end;
    std::string err;
};

ChildRun runChild(std::vector<std::string> args, const std::string& errFile)
{
    ChildRun r;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    r.start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int n = ::open("/dev/null", O_RDWR);
        const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(n, 0);
        ::dup2(n, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int st = 0;
    rusage u {};
    ::wait4(pid, &st, 0, &u);
    r.end = Clock::now();
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    std::ifstream in(errFile);
    std::getline(in, r.err, '\0');
    return r;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int benchIspCli(int argc, char** argv)
{
    std::string target, hexFile, tool = "cli", op = "write";
    int baud = 460800;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return cliUsage();
        const std::string v = argv[++i];
        if (a == "--target")
            target = v;
        else if (a == "--baud")
            baud = std::atoi(v.c_str());
        else if (a == "--hex")
            hexFile = v;
        else if (a == "--tool")
            tool = v;
        else if (a == "--op")
            op = v;
        else
            return cliUsage();
    }
    const bool stc = target == "stc";
    if (target != "stm32" && !stc) {
        std::fprintf(stderr, "isp: unknown target '%s'\n", target.c_str());
        return cliUsage();
    }
    const bool stm32flash = tool == "stm32flash", read = op == "read";
    if (baud <= 0 || (tool != "cli" && !stm32flash) || (op != "write" && !read) || (stc && (stm32flash || read)))
        return cliUsage();

    char folder[] = "/tmp/tarvic-bench-cli-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "isp: cannot make a temporary folder\n");
        return 1;
    }
    const std::string errFile = std::string(folder) + "/stderr";
    std::string madeHex;
    if (hexFile.empty()) {
        madeHex = hexFile = std::string(folder) + "/bench.hex";
        std::ofstream(hexFile, std::ios::binary)
            << ispsim::hexText(ispsim::randomImage(64 * 1024), stc ? 0 : 0x08000000);
    }

    const std::string readFile = std::string(folder) + "/read.bin";
    constexpr std::uint32_t kReadLength = 64 * 1024;
    // The tool's command line; the port comes last.
    std::vector<std::string> args;
    if (stm32flash) {
        // 8n1: a pseudo-terminal keeps no parity setting, and stm32flash refuses a port
        // that does not keep what it set; the simulated line has no parity bit to check.
        args = {"/usr/bin/stm32flash", "-b", std::to_string(baud), "-m", "8n1"};
        if (read)
            args.insert(args.end(), {"-r", readFile, "-S", "0x08000000:" + std::to_string(kReadLength)});
        else
            args.insert(args.end(), {"-w", hexFile, "-g", "0x08000000"});
    } else {
        args = {TARVIC_ISP_BINARY, target, "--baud", std::to_string(baud)};
        if (read)
            args.insert(args.end(), {"--read", readFile, "--length", std::to_string(kReadLength)});
        else
            args.push_back(hexFile);
        args.push_back("--port");
    }
    bool finished = false;
    double runMs = 0, bytes = 0, lifeMs = 0, blockMs = 0;
    std::size_t blocks = 0;
    std::uint32_t imageBytes = 0;
    ChildRun run;
    // The flasher against a started simulator; what it exchanged with it.
    auto flashInto = [&](ispsim::SimTarget& sim) {
        sim.setBaud(baud);
        sim.setPreciseTiming(true);
        sim.start();
        args.push_back(sim.devicePath());
        run = runChild(args, errFile);
        bytes = double(sim.received().size() + sim.sentCount());
    };
    if (stc) {
        ispsim::StcSim sim;
        flashInto(sim);
        finished = run.status == 0;
        runMs = finished ? ms(run.end - run.start) : 0.0;
        imageBytes = std::uint32_t(sim.blockOffsets().size() * 128);
    } else {
        ispsim::Stm32Sim sim;
        flashInto(sim);
        finished = run.status == 0 && (read || sim.started());
        runMs = finished ? read ? ms(run.end - run.start) : ms(sim.startedAt() - run.start) : 0.0;
        for (std::uint32_t a : sim.writeAddresses())
            imageBytes = std::max(imageBytes, a - 0x08000000u + 256u);
        const auto times = read ? sim.readTimes() : sim.writeTimes();
        blocks = times.size();
        if (read) {
            imageBytes = kReadLength;
            std::ifstream in(readFile, std::ios::binary | std::ios::ate);
            finished = finished && std::uint64_t(in.tellg()) == kReadLength;
        }
        if (blocks > 1)
            blockMs = ms(times.back() - times.front()) / double(blocks - 1);
    }
    lifeMs = ms(run.end - run.start);
    const double wireMs = bytes * 11.0 * 1000.0 / baud;

    std::printf("isp target=%s tool=%s op=%s baud=%d image_bytes=%u run_ms=%.1f wire_ms=%.1f ratio=%.3f "
                "cpu_pct=%.1f",
                target.c_str(), tool.c_str(), op.c_str(), baud, imageBytes, runMs, wireMs,
                wireMs > 0 ? runMs / wireMs : 0.0, lifeMs > 0 ? run.cpuMs * 100.0 / lifeMs : 0.0);
    if (!stc) {
        const double blockWireMs = 268.0 * 11.0 * 1000.0 / baud;
        std::printf(" blocks=%zu block_ms=%.3f block_wire_ms=%.3f block_ratio=%.3f", blocks, blockMs, blockWireMs,
                    blockWireMs > 0 ? blockMs / blockWireMs : 0.0);
    }
    std::printf(" result=%s\n", finished ? "finished" : "failed");
    if (!finished)
        std::fprintf(stderr, "isp: %s status %d: %s\n", tool.c_str(), run.status, run.err.c_str());
    ::unlink(errFile.c_str());
    ::unlink(readFile.c_str());
    if (!madeHex.empty())
        ::unlink(madeHex.c_str());
    ::rmdir(folder);
    return finished ? 0 : 1;
}
