#pragma once
// The command line of tarvic-isp, read into one struct before anything is opened.
#include <string>

namespace cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitTarget = 1;  // the target or the line failed
inline constexpr int kExitUsage = 2;   // a wrong command line, or a file that cannot be used

enum class Target { None, Stm32, Stc };

struct Options {
    Target target = Target::None;
    std::string port;
    int baud = 0;             // 0: the target's default
    bool verify = false;
    bool reset = true;        // pulse DTR/RTS into the boot loader
    bool go = true;           // start the program after writing it
    bool unprotect = false;   // STM32 Readout Unprotect
    bool writeUnprotect = false;
    std::string file;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty: the command line is fine
};

ParsedOptions parseOptions(int argc, const char* const* argv);

// The default and the accepted rates per target.
int defaultBaud(Target target);

std::string helpText(const char* program);

} // namespace cli
