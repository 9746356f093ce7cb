/*
 * Runs one named benchmark from the registry after forcing Qt offscreen unless a platform is
 * already set, keeping large blocks mapped and letting the serial port open only pseudo-terminals
 * or no device.
 */
#include <QApplication>
#include <cstdio>

#include "app/largeblocks.h"
#include "bench.h"
#include "serial/TComPort.h"
#include "serial/ptyguard.h"

std::map<std::string, BenchFn>& benchRegistry()
{
    // A function-local static is built on first use, so callers during static initialisation still
    // get a constructed map.
    static std::map<std::string, BenchFn> registry;
    return registry;
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Allocated as the program allocates.
    keepLargeBlocksMapped();
    // Benchmarks stream through pseudo-terminals only.
    TComPort::setDeviceGuard(isPseudoTerminalOrNoDevice);
    QApplication app(argc, argv);
    auto& reg = benchRegistry();
    // A missing or unknown name lists every registered name (sorted, since std::map iterates in
    // key order) and exits with 2.
    if (argc < 2 || !reg.count(argv[1])) {
        std::fprintf(stderr, "usage: tarvic-bench <benchmark> [options]\nbenchmarks:");
        for (const auto& [name, fn] : reg)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Shifting argv makes the benchmark's own name its argv[0], so its option parsing starts at
    // index 1.
    return reg[argv[1]](argc - 1, argv + 1);
}
