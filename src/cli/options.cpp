/*
 * Turns a command line into one checked Options value for the stm32 or stc programmer, or into a
 * single error message, with the numbers, rates, modes and reset sequences it holds already
 * converted. parseOptions walks the arguments once, filling Options and noting which options were
 * seen. After that walk it runs the checks that need the whole line: target, port, rate, standard
 * input, then the STC rules or the STM32 conflicts, the one-action rule and the range rules.
 * readNumber and parseResetSequence are the shared parsers it leans on, and readNumber's
 * NumberProblem drives the wording numberMessage picks. helpText gives the usage text in English
 * or Chinese, whichever tr's language is on.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/clitext.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// The rates the STC loader's speed command has a byte for.
constexpr int kStcRates[] = {115200, 230400, 460800};

// A rate is plain decimal digits in the serial component's custom range; a sign, spaces, "0x" or
// an empty string are all refused before strtol runs.
bool parseRate(const std::string& text, int& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // errno catches a digit string too long for long; the range test then keeps v small enough for
    // the int cast below.
    if (errno != 0 || v < TComPort::MinCustomBaudRate || v > TComPort::MaxCustomBaudRate)
        return false;
    out = int(v);
    return true;
}

// Only the path is lowercased, so a match needs the suffix written in lower case, as every caller
// here passes it: "FIRMWARE.BIN" matches ".bin".
bool endsWith(const std::string& path, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (path.size() < n)
        return false;
    // Compares the last n characters one by one; a path shorter than the suffix was already
    // refused above, so the index never runs before the start.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i])
            return false;
    return true;
}

} // namespace

// Accepts decimal or 0x/0X hex that fits 32 bits and says why anything else fails, so callers can
// word their message to match.
NumberProblem readNumber(const std::string& text, std::uint32_t& out)
{
    // A leading '-' is judged on what follows it: "-5" and "-99999999999" both come back Negative,
    // while "-abc" stays NotANumber, so the message names the real problem.
    if (!text.empty() && text[0] == '-') {
        std::uint32_t magnitude = 0;
        const NumberProblem p = readNumber(text.substr(1), magnitude);
        return p == NumberProblem::None || p == NumberProblem::TooLarge ? NumberProblem::Negative : p;
    }
    // Needs more than two characters to count as hex: "0x" alone keeps its 'x' in the digits and
    // comes back NotANumber.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return NumberProblem::NotANumber;
    // Leading zeros do not count towards the size.
    const std::size_t first = digits.find_first_not_of('0');
    // Example: "0x0000000100000000" has 16 hex digits but 9 significant ones, so it is TooLarge;
    // "0x00000000FFFFFFFF" has 8 and passes.
    const std::size_t significant = first == std::string::npos ? 0 : digits.size() - first;
    // Bounding the significant digits keeps strtoull from ever overflowing; ten decimal digits can
    // still go past 32 bits, which the test after it catches.
    if (significant > (hex ? 8u : 10u))
        return NumberProblem::TooLarge;
    // The digits were all checked above, so strtoull reads the whole string and needs no end
    // pointer or errno.
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull)
        return NumberProblem::TooLarge;
    out = std::uint32_t(v);
    return NumberProblem::None;
}

// Same as readNumber without the reason; out is left as it was when the text is refused.
bool parseNumber(const std::string& text, std::uint32_t& out)
{
    std::uint32_t v = 0;
    if (readNumber(text, v) != NumberProblem::None)
        return false;
    out = v;
    return true;
}

// Exactly a '8', a parity letter e, n or o, and a stop count 1 or 2; the caller lowercases first,
// so "8E1" gets through as "8e1".
bool validMode(const std::string& mode)
{
    return mode.size() == 3 && mode[0] == '8' && (mode[1] == 'e' || mode[1] == 'n' || mode[1] == 'o')
           && (mode[2] == '1' || mode[2] == '2');
}

// Totals only the Wait steps, so the line steps of a sequence add nothing to the time it takes.
int sequenceWaitMs(const std::vector<LineStep>& steps)
{
    // A long typed sequence must not overflow: a day is more than any release waits.
    constexpr long long kCap = 24LL * 3600 * 1000;
    // Example: "dtr=1,100,dtr=0,50" gives 150; the cap is applied at each step, so the int cast
    // below can never overflow.
    long long ms = 0;
    for (const LineStep& s : steps)
        if (s.kind == LineStep::Kind::Wait)
            ms = std::min(kCap, ms + s.ms);
    return int(ms);
}

// Chooses by name only: "x.BIN" counts as binary, "x.dat" is neither binary nor hex here.
bool hasBinName(const std::string& path) { return endsWith(path, ".bin"); }
bool hasHexName(const std::string& path) { return endsWith(path, ".hex") || endsWith(path, ".ihex"); }

// Reads "steps[:steps]", where each step is dtr=, rts= or brk= with 1/0/on/off, or a wait of 0 to
// 10000 with an optional "ms"; the part before ':' goes into enter and the part after into leave.
bool parseResetSequence(const std::string& text, ResetSequence& out, std::string& error)
{
    out = ResetSequence();
    const std::size_t colon = text.find(':');
    // Two colons would leave a third part with nowhere to go, so it is refused before anything is
    // parsed.
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
        error = tr("a reset sequence has one ':' at most", "复位序列最多有一个':'");
        return false;
    }
    // Splits one part on commas; an empty part gives no steps, while an empty step between two
    // commas reaches the wait branch as "" and fails there.
    auto parsePart = [&](const std::string& part, std::vector<LineStep>& steps) {
        std::size_t at = 0;
        // at moves past each comma; the break below ends the loop after the last step, so a
        // trailing comma leaves an empty final step that is then refused.
        while (at <= part.size() && !part.empty()) {
            std::size_t comma = part.find(',', at);
            if (comma == std::string::npos)
                comma = part.size();
            // Lowercased as a copy, so "DTR=ON" and "dtr=on" are the same step while the message
            // shows the step lowercased.
            std::string step = part.substr(at, comma - at);
            at = comma + 1;
            for (char& c : step)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // A step with '=' sets a line and one without it is a wait; "rts" on its own has no
            // '=' and is then refused as a wait that is not a number.
            const std::size_t eq = step.find('=');
            if (eq != std::string::npos) {
                const std::string line = step.substr(0, eq), level = step.substr(eq + 1);
                // Any name other than dtr or rts maps to Break here, but the check below refuses
                // every name except brk before the step is stored.
                LineStep s{line == "dtr"   ? LineStep::Kind::Dtr
                           : line == "rts" ? LineStep::Kind::Rts
                                           : LineStep::Kind::Break};
                const bool on = level == "1" || level == "on", off = level == "0" || level == "off";
                // Both the line name and the level must be known: "dtr=2" and "cts=1" are refused
                // with the same message.
                if ((line != "dtr" && line != "rts" && line != "brk") || (!on && !off)) {
                    error = format(tr("'%s' in the reset sequence: a line is dtr=1, dtr=0, rts=1, rts=0, brk=1 or brk=0",
                                      "复位序列中的'%s': 线路应写作dtr=1、dtr=0、rts=1、rts=0、brk=1或brk=0"),
                                   step.c_str());
                    return false;
                }
                s.on = on;
                steps.push_back(s);
            } else {
                // Example: "20ms" becomes "20", read as 20 ms; "ms" alone becomes "" and is
                // refused.
                std::string number = step;
                if (endsWith(number, "ms"))
                    number.resize(number.size() - 2);
                std::uint32_t ms = 0;
                // Hex is refused by its prefix (already lowercased, so "0X" too) before
                // parseNumber, which would otherwise take it: waits are decimal only.
                if (number.find("0x") == 0 || !parseNumber(number, ms) || ms > 10000) {
                    error = format(tr("'%s' in the reset sequence: a wait is 0 to 10000 ms",
                                      "复位序列中的'%s': 等待时间应为0到10000毫秒"),
                                   step.c_str());
                    return false;
                }
                steps.push_back({LineStep::Kind::Wait, false, int(ms)});
            }
            // The last step has no comma after it, so this is the loop's normal way out.
            if (comma == part.size())
                break;
        }
        return true;
    };
    if (!parsePart(text.substr(0, colon), out.enter))
        return false;
    // A break still on when the first part ends would hold TX low: not a byte could go out.
    bool breakOn = false;
    // Only the last break step of the first part counts: "brk=1,10,brk=0:..." passes and
    // "brk=1,10:..." does not.
    for (const LineStep& s : out.enter)
        if (s.kind == LineStep::Kind::Break)
            breakOn = s.on;
    if (breakOn) {
        error = tr("the reset sequence leaves the break on before the part is spoken to: end it with brk=0 before ':'",
                   "复位序列在与单片机通信前没有结束break: 请在':'之前加上brk=0");
        return false;
    }
    // colon is npos without a ':', and then text.substr(0, colon) above already took the whole
    // text as the first part.
    if (colon != std::string::npos && !parsePart(text.substr(colon + 1), out.leave))
        return false;
    return true;
}

// The target is not looked at: both programmers get the same default rate.
int defaultBaud(Target)
{
    // Both loaders start at 115200; an STM32 boot loader follows any rate it measures.
    return 115200;
}

namespace {

// A typed number's problem as a message: what the value is and why it is refused.
std::string numberMessage(NumberProblem problem, const std::string& text, const std::string& option)
{
    // The Chinese strings swap the order with %2$s and %1$s, so both languages take the value
    // first and the option second.
    switch (problem) {
    case NumberProblem::Negative:
        return format(tr("'%s' for '%s' is negative", "'%2$s'的值'%1$s'是负数"), text.c_str(), option.c_str());
    case NumberProblem::TooLarge:
        return format(tr("'%s' for '%s' is larger than 32 bits (0xFFFFFFFF at most)",
                         "'%2$s'的值'%1$s'超过32位(最大0xFFFFFFFF)"),
                      text.c_str(), option.c_str());
    // Covers NotANumber; callers only come here with a value that failed.
    default:
        return format(tr("'%s' for '%s' is not a number (decimal, or hex with 0x)",
                         "'%2$s'的值'%1$s'不是数字(十进制, 或以0x开头的十六进制)"),
                      text.c_str(), option.c_str());
    }
}

} // namespace

// Returns at the first problem, with error set and options filled only up to that point; help and
// version stop all checks after the loop.
ParsedOptions parseOptions(int argc, const char* const* argv)
{
    ParsedOptions r;
    Options& o = r.options;
    // Each failure returns a copy of r with only the error set, so one call to fail both records
    // the message and ends parsing.
    auto fail = [&r](std::string text) {
        r.error = std::move(text);
        return r;
    };
    // The wording for two options that may not be given together.
    auto exclude = [&](const char* a, const char* b) {
        return fail(format(tr("'%s' and '%s' exclude each other", "'%s'和'%s'不能同时使用"), a, b));
    };
    std::string baudText;
    bool baudGiven = false;
    // The default sequence goes through the same parser as a typed one, so it is checked even when
    // --no-reset is given.
    std::string resetText = kDefaultReset;
    bool resetGiven = false;
    bool sawGo = false, sawNoGo = false, sawNoReset = false;
    bool formatGiven = false;
    // Options only the stm32 programmer takes (the last one seen, for the message).
    bool stm32Only = false;
    std::string stm32OnlyName;
    // Set by "--": every later argument is a positional, even one that starts with '-'.
    bool optionsEnd = false;
    // The value options seen so far, by their long name, with the value given.
    std::vector<std::pair<std::string, std::string>> seen;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" is not an option: it falls through as the positional for standard input.
        if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                optionsEnd = true;
                continue;
            }
            std::string value;
            bool hasValue = false;
            const std::size_t eq = a.find('=');
            // Only long options split at '=': "--port=/dev/x" works, while "-p=/dev/x" stays one
            // word and is refused as unknown.
            if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasValue = true;
            }
            // The short forms become their long names here, so the once() check treats "-p A
            // --port B" as the same option given twice.
            if (a == "-p")
                a = "--port";
            else if (a == "-b")
                a = "--baud";
            // A value option takes the next argument (or its =value); given twice it is
            // an error rather than one of the two silently winning.
            std::string given;
            // Takes the value from "=value" or else consumes the next argument by advancing i; the
            // last option on the line with no value left gives false.
            auto takeValue = [&](std::string& out) -> bool {
                if (hasValue) {
                    out = value;
                } else {
                    if (i + 1 >= argc)
                        return false;
                    out = argv[++i];
                }
                given = out;
                return true;
            };
            // Keyed by the long name in a; a flag without a value never calls this, so repeating a
            // flag is accepted.
            auto once = [&]() -> bool {
                for (const auto& [name, earlier] : seen)
                    if (name == a) {
                        r.error = format(tr("'%s' is given twice ('%s' and '%s')", "'%s'给了两次('%s'和'%s')"),
                                         a.c_str(), earlier.c_str(), given.c_str());
                        return false;
                    }
                seen.emplace_back(a, given);
                return true;
            };
            auto stm32 = [&]() {
                stm32Only = true;
                stm32OnlyName = a;
            };
            // The flag branches test this, so "--verify=1" reaches the hasValue branch and is
            // refused as taking no value.
            auto noValue = [&]() { return !hasValue; };
            // help and version only set flags; the loop goes on, so a later bad argument still
            // gives an error rather than the help.
            if (a == "--help" || a == "-h") {
                o.help = true;
            } else if (a == "--version" || a == "-V") {
                o.version = true;
            } else if (a == "--port") {
                if (!takeValue(o.port) || o.port.empty())
                    return fail(format(tr("option '%s' needs a device path", "选项'%s'需要一个设备路径"), a.c_str()));
                if (!once())
                    return r;
            } else if (a == "--baud") {
                if (!takeValue(baudText))
                    return fail(format(tr("option '%s' needs a rate", "选项'%s'需要一个波特率"), a.c_str()));
                if (!once())
                    return r;
                baudGiven = true;
            } else if (a == "--verify" && noValue()) {
                o.verify = true;
                stm32();
            } else if (a == "--no-reset" && noValue()) {
                o.reset = false;
                sawNoReset = true;
            } else if (a == "--no-go" && noValue()) {
                sawNoGo = true;
                stm32();
            } else if (a == "--go") {
                sawGo = true;
                stm32();
                // --go takes an address when one follows (--go 0x08004000, --go=0x08004000):
                // an argument that begins with a digit is one, and must then be a good one.
                std::string text;
                // Example: "--go 0x08004000" and "--go 134234112" take the next word, while "--go
                // file.hex" leaves it as the file; "--go=" brings an empty value that readNumber
                // refuses.
                if (!hasValue && i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
                    takeValue(text);
                else if (hasValue)
                    text = value;
                // A --go without an address leaves o.goAddress as it was and is not checked by
                // once(), so a bare "--go" may be repeated.
                if (hasValue || !text.empty()) {
                    given = text;
                    if (!once())
                        return r;
                    const NumberProblem p = readNumber(text, o.goAddress);
                    if (p != NumberProblem::None)
                        return fail(p == NumberProblem::NotANumber
                                        ? format(tr("'%s' is not an address for '%s'", "'%s'不是'%s'的地址"),
                                                 text.c_str(), a.c_str())
                                        : numberMessage(p, text, a));
                }
            } else if (a == "--address" || a == "--length" || a == "--start-page" || a == "--retries") {
                std::string text;
                if (!takeValue(text))
                    return fail(format(tr("option '%s' needs a number", "选项'%s'需要一个数字"), a.c_str()));
                if (!once())
                    return r;
                std::uint32_t v = 0;
                // Every one of these four is read as a 32-bit number first; the branch below then
                // applies its own bounds.
                const NumberProblem p = readNumber(text, v);
                if (p != NumberProblem::None)
                    return fail(numberMessage(p, text, a));
                if (a == "--address") {
                    o.address = v;
                    o.addressGiven = true;
                } else if (a == "--length") {
                    if (v == 0)
                        return fail(format(tr("'%s' for '%s' is zero: a length is 1 byte or more",
                                              "'%2$s'的值'%1$s'为零: 长度至少1字节"),
                                           text.c_str(), a.c_str()));
                    o.length = v;
                    o.lengthGiven = true;
                } else if (a == "--start-page") {
                    if (v > 0xFFFF)
                        return fail(format(tr("'%s' for '%s' is beyond any part (65535 at most)",
                                              "'%2$s'的值'%1$s'超出了任何单片机的范围(最大65535)"),
                                           text.c_str(), a.c_str()));
                    o.startPage = v;
                    o.startPageGiven = true;
                } else {
                    if (v > 100)
                        return fail(format(tr("'%s' for '%s' is more than 100", "'%2$s'的值'%1$s'大于100"),
                                           text.c_str(), a.c_str()));
                    o.retries = int(v);
                }
                stm32();
            } else if (a == "--frame-size") {
                std::string text;
                if (!takeValue(text))
                    return fail(format(tr("option '%s' needs a size (RX or RX:TX)", "选项'%s'需要一个大小(RX或RX:TX)"),
                                       a.c_str()));
                if (!once())
                    return r;
                // Example: "64" sets only the read frame; "64:128" sets both; "64:" leaves an
                // empty write part that is refused as not a number.
                const std::size_t colon = text.find(':');
                const std::string rx = text.substr(0, colon);
                const std::string tx = colon == std::string::npos ? std::string() : text.substr(colon + 1);
                std::uint32_t v = 0;
                NumberProblem p = readNumber(rx, v);
                if (p != NumberProblem::None)
                    return fail(numberMessage(p, rx, a));
                // A separate bound rather than a NumberProblem, so "0" and "300" get the frame
                // message rather than the number one.
                if (v < 1 || v > 256)
                    return fail(format(tr("'%s' for '%s': a read frame is 1 to 256 bytes",
                                          "'%2$s'的值'%1$s': 读取帧为1到256字节"),
                                       rx.c_str(), a.c_str()));
                o.readFrame = v;
                if (colon != std::string::npos) {
                    p = readNumber(tx, v);
                    if (p != NumberProblem::None)
                        return fail(numberMessage(p, tx, a));
                    // Example: "64:100" is refused for not being a multiple of 4, "64:128" is
                    // taken.
                    if (v < 4 || v > 256 || v % 4 != 0)
                        return fail(format(tr("'%s' for '%s': a write frame is 4 to 256 bytes, a multiple of 4",
                                              "'%2$s'的值'%1$s': 写入帧为4到256字节, 且是4的倍数"),
                                           tx.c_str(), a.c_str()));
                    o.writeFrame = v;
                }
                stm32();
            } else if (a == "--read") {
                if (!takeValue(o.readFile) || o.readFile.empty())
                    return fail(format(tr("option '%s' needs a file name", "选项'%s'需要一个文件名"), a.c_str()));
                if (!once())
                    return r;
                stm32();
            } else if (a == "--reset") {
                if (!takeValue(resetText))
                    return fail(format(tr("option '%s' needs a sequence", "选项'%s'需要一个序列"), a.c_str()));
                if (!once())
                    return r;
                resetGiven = true;
                stm32();
            } else if (a == "--format") {
                std::string text;
                if (!takeValue(text))
                    return fail(format(tr("option '%s' needs bin or hex", "选项'%s'需要bin或hex"), a.c_str()));
                if (!once())
                    return r;
                if (text == "bin")
                    o.format = Options::Format::Bin;
                else if (text == "hex")
                    o.format = Options::Format::Hex;
                else
                    return fail(format(tr("'%s' for '%s' is neither bin nor hex", "'%2$s'的值'%1$s'既不是bin也不是hex"),
                                       text.c_str(), a.c_str()));
                formatGiven = true;
            } else if (a == "--mode") {
                if (!takeValue(o.mode))
                    return fail(format(tr("option '%s' needs a mode such as 8e1", "选项'%s'需要一个模式, 例如8e1"),
                                       a.c_str()));
                if (!once())
                    return r;
                // Lowercased in place before validMode, while the error message quotes given, the
                // text as typed.
                for (char& c : o.mode)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                // A bad mode returns with o.mode already lowercased, but r carries an error, so
                // the value is not acted on.
                if (!validMode(o.mode))
                    return fail(format(tr("'%s' for '%s' is not 8e1, 8n1, 8o1, 8e2, 8n2 or 8o2",
                                          "'%2$s'的值'%1$s'不是8e1、8n1、8o1、8e2、8n2或8o2"),
                                       given.c_str(), a.c_str()));
                stm32();
            } else if ((a == "--info" || a == "--erase-only" || a == "--mass-erase") && noValue()) {
                (a == "--info" ? o.info : a == "--erase-only" ? o.eraseOnly : o.massErase) = true;
                stm32();
            } else if (a == "--unprotect" && noValue()) {
                o.unprotect = true;
                stm32();
            } else if (a == "--write-unprotect" && noValue()) {
                o.writeUnprotect = true;
                stm32();
            } else if ((a == "--no-erase" || a == "--crc" || a == "--read-protect" || a == "--confirm"
                        || a == "--no-sync")
                       && noValue()) {
                (a == "--no-erase"       ? o.noErase
                 : a == "--crc"          ? o.crc
                 : a == "--read-protect" ? o.readProtect
                 : a == "--confirm"      ? o.confirm
                                         : o.noSync) = true;
                stm32();
            } else if (a == "--no-low-latency" && noValue()) {
                o.lowLatency = false;
            } else if (hasValue) {
                return fail(format(tr("option '%s' takes no value", "选项'%s'不带值"), a.c_str()));
            } else {
                return fail(format(tr("unknown option '%s'", "未知选项'%s'"), a.c_str()));
            }
            continue;
        }
        // The first positional picks the target; after "--" none can, so "-- stm32" makes "stm32"
        // the file and the target is then reported as missing.
        if (o.target == Target::None && !optionsEnd) {
            if (a == "stm32")
                o.target = Target::Stm32;
            else if (a == "stc")
                o.target = Target::Stc;
            else
                return fail(format(tr("unknown target '%s' (stm32 or stc)", "未知的目标'%s'(stm32或stc)"), a.c_str()));
            continue;
        }
        // Every positional after the target is a file, and a second one is refused rather than
        // replacing the first.
        if (!o.file.empty())
            return fail(format(tr("one file only ('%s' and '%s')", "只能给一个文件('%s'和'%s')"),
                               o.file.c_str(), a.c_str()));
        o.file = a;
    }

    // Help and version need neither target nor port, so they skip every check below.
    if (o.help || o.version)
        return r;
    if (o.target == Target::None)
        return fail(tr("no target given (stm32 or stc)", "没有给出目标(stm32或stc)"));
    if (o.port.empty())
        return fail(tr("no port given (--port PATH)", "没有给出串口(--port 路径)"));
    // The rate is checked only after the loop, against the serial component's range; a refused one
    // names the bounds.
    if (baudGiven && !parseRate(baudText, o.baud))
        return fail(format(tr("'%s' is not a rate from %d to %d bps", "'%s'不是%d到%d之间的波特率"), baudText.c_str(),
                           TComPort::MinCustomBaudRate, TComPort::MaxCustomBaudRate));
    if (!baudGiven)
        o.baud = defaultBaud(o.target);
    // With standard input there is no name to go by, so the format has to come from --format.
    if (o.file == "-" && !formatGiven)
        return fail(tr("'-' (standard input) needs '--format hex' or '--format bin': there is no name to tell",
                       "'-'(标准输入)需要'--format hex'或'--format bin': 没有文件名可以判断"));

    std::string error;
    // Runs for both targets and whether or not --no-reset was given: a malformed --reset is
    // refused either way.
    if (!parseResetSequence(resetText, o.resetSequence, error))
        return fail(error);
    // The STC programmer returns here, so the STM32 conflicts below never apply to it; it still
    // needs a HEX file.
    if (o.target == Target::Stc) {
        if (stm32Only)
            return fail(format(tr("option '%s' is for stm32 only", "选项'%s'只用于stm32"), stm32OnlyName.c_str()));
        if (o.format == Options::Format::Bin)
            return fail(tr("stc takes Intel HEX only ('--format bin' is for stm32)",
                           "stc只接受Intel HEX('--format bin'只用于stm32)"));
        bool known = false;
        // Example: --baud 230400 matches and passes; 57600 is a legal serial rate that STC refuses
        // here.
        for (int rate : kStcRates)
            known = known || rate == o.baud;
        if (!known)
            return fail(format(tr("stc runs at 115200, 230400 or 460800 bps, not %d",
                                  "stc只能用115200、230400或460800bps,不能用%d"),
                               o.baud));
        if (o.file.empty())
            return fail(tr("no HEX file given", "没有给出HEX文件"));
        return r;
    }

    // Options that say opposite things: refused, rather than one of them winning unseen.
    if (resetGiven && sawNoReset)
        return exclude("--reset", "--no-reset");
    if (sawGo && sawNoGo)
        return exclude("--go", "--no-go");
    if (o.verify && !o.readFile.empty())
        return fail(tr("'--verify' and '--read' exclude each other: verify checks a write",
                       "'--verify'和'--read'不能同时使用: 校验用于检查写入"));
    if (o.verify && o.file.empty())
        return fail(tr("'--verify' checks a write: give a file to write", "'--verify'用于检查写入: 请给出要写入的文件"));
    if (o.noErase && o.eraseOnly)
        return exclude("--no-erase", "--erase-only");
    if (o.noErase && o.massErase)
        return exclude("--no-erase", "--mass-erase");
    if (o.readProtect && o.unprotect)
        return exclude("--read-protect", "--unprotect");
    if (o.addressGiven && o.startPageGiven)
        return exclude("--address", "--start-page");
    // go defaults to on and only --no-go turns it off; goGiven keeps apart a typed --go, which
    // counts as an action by itself.
    o.go = !sawNoGo;
    o.goGiven = sawGo;
    o.resetGiven = resetGiven;

    // One thing to do with the part: write a file, read it, erase it, a CRC of a range,
    // or only look. With a file, --crc compares the flash with it.
    const bool crcRange = o.crc && o.file.empty();
    // Example: a file plus --crc leaves crcRange false, so that is one action, a compare; --read
    // plus --info is two and refused.
    const int actions = int(!o.file.empty()) + int(!o.readFile.empty()) + int(o.eraseOnly) + int(o.info)
                        + int(crcRange);
    if (actions > 1)
        return fail(tr("give one of a file to write, '--read', '--erase-only', '--crc' and '--info'",
                       "只能选一项: 要写入的文件、'--read'、'--erase-only'、'--crc'或'--info'"));
    // With no action, the protection options and a typed --go can still make a run; otherwise a
    // file is asked for.
    if (actions == 0 && !o.unprotect && !o.writeUnprotect && !o.readProtect && !o.goGiven)
        return fail(tr("no HEX file given", "没有给出HEX文件"));
    if (o.readProtect && !o.confirm)
        return fail(tr("'--read-protect' needs '--confirm': switching read protection off again erases the "
                       "whole flash",
                       "'--read-protect'需要'--confirm': 再次解除读保护会擦除整个闪存"));
    // Decided from --format or the file's name; a HEX image carries its own addresses, so
    // --address only applies to a binary one.
    const bool binaryWrite = !o.file.empty() && binaryImage(o);
    const bool range = !o.readFile.empty() || o.eraseOnly || crcRange;
    if (o.lengthGiven && !range)
        return fail(tr("'--length' is for '--read', '--erase-only' and '--crc'",
                       "'--length'只用于'--read'、'--erase-only'和'--crc'"));
    // Erasing from an address without a length would silently erase everything from there, so the
    // length is demanded.
    if (o.eraseOnly && (o.addressGiven || o.startPageGiven) && !o.lengthGiven)
        return fail(format(tr("'--erase-only' with '%s' needs '--length' (without both it erases the whole flash)",
                              "带'%s'的'--erase-only'需要'--length'(两者都不给时擦除整个闪存)"),
                           o.addressGiven ? "--address" : "--start-page"));
    // Without a range action or a binary write, --address or --start-page would have nothing to
    // act on.
    if ((o.addressGiven || o.startPageGiven) && !range && !binaryWrite)
        return fail(format(tr("'%s' is for a binary file, '--read', '--erase-only' or '--crc' (a HEX file carries "
                              "its addresses)",
                              "'%s'只用于二进制文件、'--read'、'--erase-only'或'--crc'(HEX文件自带地址)"),
                           o.addressGiven ? "--address" : "--start-page"));
    // The alignment rule applies to binary writes only; --read, --erase-only and --crc may start
    // at any address.
    if (o.addressGiven && binaryWrite && o.address % 4 != 0)
        return fail(format(tr("address 0x%08X is not a multiple of 4", "地址0x%08X不是4的倍数"), o.address));
    // Sums in 64 bits with whatever o.address holds, given or not: 0xFFFFF000 with 0x1000 bytes
    // ends exactly at 0x100000000 and passes, 0x1001 bytes do not.
    if (o.lengthGiven && std::uint64_t(o.address) + o.length > 0x100000000ull)
        return fail(format(tr("%u bytes from 0x%08X reach beyond 0xFFFFFFFF", "从0x%2$08X起的%1$u字节超出了0xFFFFFFFF"),
                           o.length, o.address));
    // Both erase options change how a write erases, so without a file to write they are refused.
    if (o.massErase && o.file.empty())
        return fail(tr("'--mass-erase' is for writing a file ('--erase-only' erases all of the flash)",
                       "'--mass-erase'只用于写入文件('--erase-only'擦除整个闪存)"));
    if (o.noErase && o.file.empty())
        return fail(tr("'--no-erase' is for writing a file", "'--no-erase'只用于写入文件"));
    return r;
}

// --format wins; only with no --format does the name decide, and any name other than .bin counts
// as not binary.
bool binaryImage(const Options& o)
{
    return o.format == Options::Format::Bin || (o.format == Options::Format::ByName && hasBinName(o.file));
}

// Both languages take the program name as the first argument and kDefaultReset as the second,
// referred to by position, so the name appears in every usage line.
std::string helpText(const char* program)
{
    if (chinese())
        return format(
            "用法: %1$s stm32 --port 路径 [选项] 文件.hex|文件.bin|-\n"
            "      %1$s stm32 --port 路径 [选项] --read 文件|- [--address 地址] [--length 长度]\n"
            "      %1$s stm32 --port 路径 [选项] --info | --erase-only | --go [地址]\n"
            "      %1$s stm32 --port 路径 [选项] --crc [--address 地址] [--length 长度]\n"
            "      %1$s stm32 --port 路径 [--unprotect] [--write-unprotect] [文件.hex]\n"
            "      %1$s stc --port 路径 [--baud 115200|230400|460800] 文件.hex|-\n"
            "\n"
            "通过串口把Intel HEX或二进制文件烧写到单片机, 或读出闪存.\n"
            "\n"
            "  stm32               STM32/GD32, 经系统存储器中的引导程序(偶校验)\n"
            "  stc                 STC15/IAP15, 经ISP引导程序; 启动后请给单片机断电再上电\n"
            "  -p, --port 路径     串口设备, 例如 /dev/ttyUSB0 (只打开这一个)\n"
            "  -b, --baud 波特率   stm32: 任意波特率, 默认115200; stc: 115200, 230400或460800\n"
            "      --verify        写完后读回比较 (stm32)\n"
            "      --mass-erase    擦除整个闪存, 而不只是映像所在的页或扇区 (stm32)\n"
            "      --no-erase      写入前不擦除(闪存已由用户擦除) (stm32)\n"
            "      --address 地址  二进制文件的写入地址, 或--read、--erase-only、--crc的起始地址, 默认0x08000000 (stm32)\n"
            "      --start-page N  从闪存起始处的第N页或扇区开始, 代替--address (stm32)\n"
            "      --read 文件|-   把闪存读入文件(-为标准输出): .hex/.ihex为Intel HEX, 其他为二进制 (stm32)\n"
            "      --length 长度   --read、--erase-only、--crc的字节数; --read默认为单片机给出的整个闪存 (stm32)\n"
            "      --format bin|hex  文件格式, 不按扩展名判断; 文件为-(标准输入)时必须给出\n"
            "      --crc           打印--address/--length范围(默认整个闪存)的CRC, 或与给出的文件比较 (stm32)\n"
            "      --info          显示引导程序版本、产品ID、闪存大小和读保护, 不作任何改动 (stm32)\n"
            "      --erase-only    只擦除整个闪存, 或--address/--length所在的页 (stm32)\n"
            "      --go [地址]     从该地址运行程序, 默认0x08000000; 写入后默认运行 (stm32)\n"
            "      --no-go         写完后留在引导程序中 (stm32)\n"
            "      --reset 序列    板子的复位接线, 例如 %2$s (stm32)\n"
            "      --no-reset      不用DTR/RTS复位 (手动让单片机进入引导程序)\n"
            "      --unprotect     解除读保护 (0x92): 单片机擦除整个闪存后复位 (stm32)\n"
            "      --write-unprotect  解除写保护 (0x73), 单片机随后复位 (stm32)\n"
            "      --read-protect  开启读保护 (0x82), 需同时给出--confirm: 再次解除会擦除整个闪存 (stm32)\n"
            "      --confirm       确认无法撤销的操作\n"
            "      --retries N     失败的命令最多重试N次 (0到100, 默认0) (stm32)\n"
            "      --frame-size RX[:TX]  每次读取最多RX字节(1到256), 每次写入最多TX字节(4到256, 4的倍数); 默认256:256,\n"
            "                      用于缓冲区小的适配器 (stm32)\n"
            "      --no-sync       不发送0x7F同步: 引导程序已经同步 (stm32)\n"
            "      --mode 8e1      数据位、校验(e/n/o)和停止位: 8e1 8n1 8o1 8e2 8n2 8o2, 默认8e1 (stm32)\n"
            "      --no-low-latency  不设置串口的低延迟模式 (默认会请求该模式)\n"
            "  -h, --help          显示本帮助\n"
            "  -V, --version       显示版本\n"
            "\n"
            "数字可写成十进制或以0x开头的十六进制.\n"
            "退出状态: 0 成功, 1 单片机或串口出错, 2 命令行或文件错误.\n"
            "Ctrl+C 停止烧写并恢复串口; 复位序列的等待会完整执行, 第三次Ctrl+C立即退出.\n",
            program, kDefaultReset);
    // The English text, built from the same two arguments as the Chinese text above.
    return format(
        "Usage: %1$s stm32 --port PATH [OPTIONS] FILE.hex|FILE.bin|-\n"
        "       %1$s stm32 --port PATH [OPTIONS] --read FILE|- [--address A] [--length N]\n"
        "       %1$s stm32 --port PATH [OPTIONS] --info | --erase-only | --go [ADDRESS]\n"
        "       %1$s stm32 --port PATH [OPTIONS] --crc [--address A] [--length N]\n"
        "       %1$s stm32 --port PATH [--unprotect] [--write-unprotect] [FILE.hex]\n"
        "       %1$s stc --port PATH [--baud 115200|230400|460800] FILE.hex|-\n"
        "\n"
        "Writes an Intel HEX or binary file into a microcontroller over a serial port, or reads its flash.\n"
        "\n"
        "  stm32               STM32/GD32 through the boot loader in system memory (even parity)\n"
        "  stc                 STC15/IAP15 through its ISP loader; power-cycle the part once started\n"
        "  -p, --port PATH     the serial device, e.g. /dev/ttyUSB0 (nothing else is opened)\n"
        "  -b, --baud RATE     stm32: any rate, default 115200; stc: 115200, 230400 or 460800\n"
        "      --verify        read every block back and compare (stm32)\n"
        "      --mass-erase    erase the whole flash, not only the pages or sectors the image covers (stm32)\n"
        "      --no-erase      write without erasing (flash the user has erased) (stm32)\n"
        "      --address A     where a binary file goes, or where --read, --erase-only, --crc start; default 0x08000000 (stm32)\n"
        "      --start-page N  start at the Nth page or sector from the flash start, instead of --address (stm32)\n"
        "      --read FILE|-   read flash into FILE (- is standard output): Intel HEX for .hex/.ihex, else binary (stm32)\n"
        "      --length N      bytes for --read, --erase-only, --crc; --read's default: all the flash the part reports (stm32)\n"
        "      --format bin|hex  the files' format whatever their names; needed for - (standard input)\n"
        "      --crc           print the CRC of --address/--length (default: all the flash), or compare with the FILE given (stm32)\n"
        "      --info          show boot loader version, product id, flash size, read protection; change nothing (stm32)\n"
        "      --erase-only    erase the whole flash, or the units --address/--length fall in, and nothing else (stm32)\n"
        "      --go [ADDRESS]  start the program there, default 0x08000000; after a write it is the default (stm32)\n"
        "      --no-go         stay in the boot loader after writing (stm32)\n"
        "      --reset SEQ     the board's reset wiring, e.g. the default %2$s (stm32)\n"
        "      --no-reset      no DTR/RTS reset pulse (put the part into its boot loader by hand)\n"
        "      --unprotect     Readout Unprotect (0x92): the part erases all its flash and resets (stm32)\n"
        "      --write-unprotect  Write Unprotect (0x73); the part resets (stm32)\n"
        "      --read-protect  Readout Protect (0x82), only with --confirm: switching it off again erases the flash (stm32)\n"
        "      --confirm       yes to an action that cannot be taken back\n"
        "      --retries N     try a failed command again up to N times (0 to 100, default 0) (stm32)\n"
        "      --frame-size RX[:TX]  at most RX bytes a read (1 to 256), TX a write (4 to 256, a multiple of 4);\n"
        "                      default 256:256; smaller frames for adapters with small buffers (stm32)\n"
        "      --no-sync       send no 0x7F: the boot loader is already synchronised (stm32)\n"
        "      --mode 8e1      data bits, parity (e, n, o), stop bits: 8e1 8n1 8o1 8e2 8n2 8o2; default 8e1 (stm32)\n"
        "      --no-low-latency  leave the port's low-latency mode alone (by default it is asked for)\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Numbers are decimal, or hex with 0x.\n"
        "Exit status: 0 success, 1 the target or the line failed, 2 a wrong command line or file.\n"
        "Ctrl+C stops the run and puts the port back, the reset sequence's waits in full; a third Ctrl+C ends at once.\n",
        program, kDefaultReset);
}

} // namespace cli
