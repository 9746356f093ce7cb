// tarvic-isp: the programmers of tarvic for scripts, build systems and production
// lines, without a window.
#include <QCoreApplication>

#include <cstdio>

#include "cli/clitext.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/stopsignal.h"
#include "cli/targets.h"

#ifndef TARVIC_VERSION
#define TARVIC_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    using namespace cli;
    const char* program = "tarvic-isp";
    setChinese(localeIsChinese());

    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, parsed.error.c_str());
        std::fprintf(stderr, tr("Try '%s --help' for more information.\n", "用'%s --help'查看用法.\n"), program);
        return kExitUsage;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(helpText(program).c_str(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("%s %s\n", program, TARVIC_VERSION);
        return kExitOk;
    }

    if (!installStopSignals()) {
        std::fprintf(stderr, "%s: %s\n", program, tr("cannot set up Ctrl+C handling", "无法设置Ctrl+C处理"));
        return kExitTarget;
    }
    // The serial component is a Qt object; it needs the application object, never its
    // event loop (this program reads the port itself). Qt sees no arguments of ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    // With "--read -" the flash goes to standard output, and every message to standard error.
    Console console(program, o.readFile == "-");
    int status = kExitUsage;
    switch (o.target) {
    case Target::Stm32:
        status = runStm32(console, o);
        break;
    case Target::Stc:
        status = runStc(console, o);
        break;
    case Target::None:
        break;
    }
    if (status != kExitOk) {
        const std::string note = readFileLeftNote(o);
        if (!note.empty())
            console.error(note);
    }
    std::fflush(stdout);
    if (stopAsked())
        dieByStopSignal();
    return status;
}
