// tarvic-bench isp: a programmer run of the real window, timed against the wire.
//
//   tarvic-bench isp --target stm32 [--baud 115200|460800] [--hex FILE] [--port PATH]
//   tarvic-bench isp --target stc [--baud 115200|230400|460800] [--hex FILE] [--port PATH]
//
// Without --port a simulated boot loader answers on a pty with the line time of the
// chosen rate (11 bits per byte each way), in a child process so that its work is not
// counted as ours. With --port the run goes to whatever answers on that path (pseudo-
// terminals only). One line: the run's own "Used" figure against the wire time of the
// bytes exchanged in the block phase, and the process CPU during the run.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HexText.h"
#include "StcSim.h"
#include "Stm32Sim.h"
#include "bench.h"
#include "benchenv.h"
#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"
#include "transmit/FileSend.h"
#include "isp/StcEngine.h"
#include "isp/Stm32Engine.h"

int benchIspCli(int argc, char** argv);

namespace {

double cpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Per block at the simulated part: the time between the first and the last block's
// arrival over the blocks between them (the figure the command-line flashers' benchmark
// gives, measured the same way).
struct BlockFigures {
    std::size_t blocks = 0;
    double blockMs = 0;
};

// The simulator in a child process; its device path comes back through a pipe, and when
// the pipe to it closes it sends the block figures back and ends.
struct SimChild {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string path;

    static std::string readLine(int fd)
    {
        std::string line;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    bool start(int baud, bool stc)
    {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return false;
        pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            auto serve = [&](ispsim::SimTarget& sim) {
                sim.setBaud(baud);
                sim.setPreciseTiming(true);
                sim.start();
                const std::string p = sim.devicePath() + "\n";
                (void)!::write(up[1], p.data(), p.size());
                char c;
                while (::read(down[0], &c, 1) > 0) {
                }
            };
            std::string figures = "0 0\n";
            if (stc) {
                ispsim::StcSim sim;  // switches itself on after a few 0x7F bytes
                serve(sim);
            } else {
                ispsim::Stm32Sim sim;
                serve(sim);
                const auto times = sim.writeTimes();
                if (times.size() > 1)
                    figures = std::to_string(times.size()) + " "
                              + std::to_string(std::chrono::duration<double, std::milli>(times.back() - times.front())
                                                   .count()
                                               / double(times.size() - 1))
                              + "\n";
            }
            (void)!::write(up[1], figures.data(), figures.size());
            _exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild = down[1];
        fromChild = up[0];
        path = readLine(fromChild);
        return !path.empty();
    }

    // Ends the simulator and takes its figures.
    BlockFigures finish()
    {
        BlockFigures f;
        if (toChild >= 0) {
            ::close(toChild);
            toChild = -1;
            const std::string line = readLine(fromChild);
            std::sscanf(line.c_str(), "%zu %lf", &f.blocks, &f.blockMs);
        }
        return f;
    }

    ~SimChild()
    {
        if (toChild >= 0)
            ::close(toChild);
        if (fromChild >= 0)
            ::close(fromChild);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

int usage()
{
    std::fprintf(stderr,
                 "usage: tarvic-bench isp --target stm32 [--tool window|cli|stm32flash] [--op write|read (not window)] "
                 "[--baud 115200|460800] "
                 "[--hex FILE] [--port PATH]\n"
                 "       tarvic-bench isp --target stc [--tool window|cli] [--baud 115200|230400|460800] [--hex FILE] [--port PATH]\n");
    return 2;
}

const char* resultName(isp::Outcome o)
{
    switch (o) {
    case isp::Outcome::Finished: return "finished";
    case isp::Outcome::CannotConnect: return "cannot-connect";
    case isp::Outcome::DataCheckError: return "data-check";
    case isp::Outcome::UserAbort: return "user-abort";
    case isp::Outcome::NotHex: return "not-hex";
    default: return isp::outcomeName(o);
    }
}

int benchIsp(int argc, char** argv)
{
    // --tool cli or stm32flash: a command-line flasher (isp_cli.cpp); --tool window: this one.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--tool"
            && (std::string(argv[i + 1]) == "cli" || std::string(argv[i + 1]) == "stm32flash"))
            return benchIspCli(argc, argv);
    std::string target, hexFile, port;
    int baud = 115200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a == "--target")
            target = v;
        else if (a == "--baud")
            baud = std::atoi(v.c_str());
        else if (a == "--hex")
            hexFile = v;
        else if (a == "--port")
            port = v;
        else if (a == "--tool" && v == "window")
            continue;
        else if (a == "--op" && v == "write")
            continue;
        else if (a == "--op" && v == "read") {
            std::fprintf(stderr, "isp: the window's programmers write only\n");
            return 2;
        }
        else
            return usage();
    }
    const bool stc = target == "stc";
    if (target != "stm32" && !stc) {
        std::fprintf(stderr, "isp: unknown target '%s'\n", target.c_str());
        return usage();
    }
    if (stc && !isp::stc::speedFor(baud)) {
        std::fprintf(stderr, "isp: the STC page runs at 115200, 230400 or 460800 bps\n");
        return 2;
    }
    if (!stc && baud != 115200 && baud != 460800) {
        std::fprintf(stderr, "isp: the STM32 page runs at 115200 or 460800 bps\n");
        return 2;
    }

    BenchEnvironment env;
    if (hexFile.empty()) {
        hexFile = env.folder.filePath(QStringLiteral("bench.hex")).toStdString();
        const std::string text = ispsim::hexText(ispsim::randomImage(64 * 1024), stc ? 0 : 0x08000000);
        QFile f(QString::fromStdString(hexFile));
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            std::fprintf(stderr, "isp: cannot write %s\n", hexFile.c_str());
            return 1;
        }
    }

    SimChild sim;
    if (port.empty()) {
        if (!sim.start(baud, stc)) {
            std::fprintf(stderr, "isp: cannot start the simulated boot loader\n");
            return 1;
        }
        port = sim.path;
    }

    TForm1 form;
    form.getNEWSTimer->stop();
    form.port->portList->setEditText(QString::fromStdString(port));
    form.resize(792, 600);
    form.show();
    if (stc)
        form.programmer->showStcPage();
    else
        form.programmer->showStm32Page();
    // The typed port is taken when the list loses the focus: let that happen before the run.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    form.fileSend->pathEdit->setText(QString::fromStdString(hexFile));
    ProgrammerPages& pages = *form.programmer;
    if (stc)
        (baud == 460800 ? pages.stcSpeed460800 : baud == 230400 ? pages.stcSpeed230400 : pages.stcSpeed115200)->setChecked(true);
    else
        (baud == 460800 ? pages.stm32Speed460800 : pages.stm32Speed115200)->setChecked(true);

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs();
    (stc ? pages.stcStartButton : pages.stm32StartButton)->click();
    const double cpu = cpuMs() - cpu0;
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;

    const auto& r = pages.lastRun;
    // STM32, each block: 31 CE, 5 address bytes, 258 data-frame bytes out; three ACKs back.
    // STC, each block: a 141-byte frame out, a 10-byte answer back.
    const double bytes = double(r.blocks) * (stc ? 141 + 10 : 2 + 5 + 258 + 3);
    const double wireMs = bytes * 11.0 * 1000.0 / baud;
    const double ratio = wireMs > 0 ? r.usedMs / wireMs : 0.0;
    std::printf("isp target=%s tool=window op=write baud=%d image_bytes=%u block_ms=%u wire_ms=%.1f ratio=%.3f "
                "cpu_pct=%.1f",
                target.c_str(), baud, r.paddedSize, r.usedMs, wireMs, ratio, wallMs > 0 ? cpu * 100.0 / wallMs : 0.0);
    // Per block as the part saw it (the simulator of this process only).
    const BlockFigures at = sim.finish();
    if (at.blocks > 1) {
        const double blockWireMs = 268.0 * 11.0 * 1000.0 / baud;
        std::printf(" blocks=%zu per_block_ms=%.3f block_wire_ms=%.3f block_ratio=%.3f", at.blocks, at.blockMs,
                    blockWireMs, at.blockMs / blockWireMs);
    }
    std::printf(" result=%s\n", resultName(r.outcome));
    if (r.outcome != isp::Outcome::Finished)
        std::fprintf(stderr, "isp: window: %s\n", form.receive->receiveBox->toPlainText().right(600).toLocal8Bit().constData());
    if (!env.dialogs.shown.isEmpty())
        std::fprintf(stderr, "isp: box shown: %s\n", env.dialogs.shown.first().toLocal8Bit().constData());
    return r.outcome == isp::Outcome::Finished ? 0 : 1;
}

} // namespace

TARVIC_BENCH("isp", benchIsp);
