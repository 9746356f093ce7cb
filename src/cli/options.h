#pragma once
// The command line of tarvic-isp, read into one struct before anything is opened.
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitTarget = 1;  // the target or the line failed
inline constexpr int kExitUsage = 2;   // a wrong command line, or a file that cannot be used

enum class Target { None, Stm32, Stc };

// One step of a reset sequence: a line on or off, or a wait.
struct LineStep {
    // Break: TX held low (on) or let go (off), as some boards take for a reset.
    enum class Kind { Dtr, Rts, Wait, Break } kind;
    bool on = false;
    int ms = 0;
};

// How the board's reset and boot pins hang on the adapter's lines: the steps that put
// the part into its boot loader, and those that put the lines back at the end.
struct ResetSequence {
    std::vector<LineStep> enter, leave;
};

// The usual wiring (DTR to reset, RTS to BOOT0, both active when on): RTS and DTR on,
// 10 ms, DTR off, 10 ms for the boot loader to start; at the end both off.
inline constexpr const char* kDefaultReset = "rts=1,dtr=1,10,dtr=0,10:rts=0,dtr=0";

// "STEP,STEP,...[:STEP,...]", a STEP being dtr=1, dtr=0, rts=1, rts=0 (on/off also read)
// or a wait in milliseconds (10 or 10ms, at most 10000). False with the reason.
bool parseResetSequence(const std::string& text, ResetSequence& out, std::string& error);

struct Options {
    Target target = Target::None;
    std::string port;
    int baud = 0;             // 0: the target's default
    bool verify = false;
    bool reset = true;        // pulse DTR/RTS into the boot loader
    bool go = true;           // start the program after writing it
    bool goGiven = false;     // --go on the command line (Go also after --read, --erase-only)
    std::uint32_t goAddress = 0x08000000;
    bool unprotect = false;   // STM32 Readout Unprotect
    bool writeUnprotect = false;
    bool info = false;        // identify the part, change nothing
    bool eraseOnly = false;
    bool massErase = false;   // erase the whole flash, not only the image's pages
    std::string readFile;     // --read: flash into this file
    bool addressGiven = false;
    std::uint32_t address = 0x08000000;  // --address: binary input, or where --read starts
    bool lengthGiven = false;
    std::uint32_t length = 0;
    ResetSequence resetSequence;  // the board's wiring (stm32 --reset), else the usual one
    bool resetGiven = false;  // --reset on the command line: a line the port refuses is an error

    // How files are read and written: by their names (.hex/.ihex: Intel HEX, else binary
    // for --read; .bin: binary input) unless --format says otherwise. "-" as the image or
    // as the --read file is standard input or output.
    enum class Format { ByName, Bin, Hex };
    Format format = Format::ByName;

    bool noErase = false;      // --no-erase: write into flash the user has erased
    bool crc = false;          // --crc: CRC-32 of a flash range, printed or compared with FILE
    bool readProtect = false;  // --read-protect: Readout Protect (needs --confirm)
    bool confirm = false;      // --confirm: yes to an action that cannot be taken back
    int retries = 0;           // --retries N: a failed command is tried again up to N times
    // --frame-size RX[:TX]: the most bytes one read asks for and one write carries
    std::uint32_t readFrame = 256;
    std::uint32_t writeFrame = 256;
    bool noSync = false;       // --no-sync: the boot loader is already synchronised
    bool lowLatency = true;    // --no-low-latency: leave the port's latency mode alone
    std::string mode = "8e1";  // --mode: data bits, parity (e, n, o), stop bits
    bool startPageGiven = false;
    std::uint32_t startPage = 0;  // --start-page N: the image (or --read) starts at this unit
    std::string file;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty: the command line is fine
};

ParsedOptions parseOptions(int argc, const char* const* argv);

// The image is a binary file: --format bin, or by name a .bin file.
bool binaryImage(const Options& o);

// A number in decimal or, with 0x, in hex (an address or a length); false if it is not one.
bool parseNumber(const std::string& text, std::uint32_t& out);

// Why a typed value is not a 32-bit number, for a message that says so.
enum class NumberProblem { None, NotANumber, Negative, TooLarge };
NumberProblem readNumber(const std::string& text, std::uint32_t& out);

// "--mode" values: 8 data bits, parity e/n/o, 1 or 2 stop bits.
bool validMode(const std::string& mode);

// The sum of the waits of a part of a reset sequence, in ms.
int sequenceWaitMs(const std::vector<LineStep>& steps);

// The file's kind by its name: .bin is binary input; .hex or .ihex (any case) is HEX.
bool hasBinName(const std::string& path);
bool hasHexName(const std::string& path);

// The default and the accepted rates per target.
int defaultBaud(Target target);

std::string helpText(const char* program);

} // namespace cli
