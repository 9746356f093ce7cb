#include "cli/options.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/clitext.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// The rates the STC loader's speed command has a byte for.
constexpr int kStcRates[] = {115200, 230400, 460800};

bool parseRate(const std::string& text, int& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < TComPort::MinCustomBaudRate || v > TComPort::MaxCustomBaudRate)
        return false;
    out = int(v);
    return true;
}

bool endsWith(const std::string& path, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (path.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i])
            return false;
    return true;
}

} // namespace

bool parseNumber(const std::string& text, std::uint32_t& out)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno != 0 || v > 0xFFFFFFFFull)
        return false;
    out = std::uint32_t(v);
    return true;
}

bool hasBinName(const std::string& path) { return endsWith(path, ".bin"); }
bool hasHexName(const std::string& path) { return endsWith(path, ".hex") || endsWith(path, ".ihex"); }

bool parseResetSequence(const std::string& text, ResetSequence& out, std::string& error)
{
    out = ResetSequence();
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
        error = tr("a reset sequence has one ':' at most", "复位序列最多有一个':'");
        return false;
    }
    auto parsePart = [&](const std::string& part, std::vector<LineStep>& steps) {
        std::size_t at = 0;
        while (at <= part.size() && !part.empty()) {
            std::size_t comma = part.find(',', at);
            if (comma == std::string::npos)
                comma = part.size();
            std::string step = part.substr(at, comma - at);
            at = comma + 1;
            for (char& c : step)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const std::size_t eq = step.find('=');
            if (eq != std::string::npos) {
                const std::string line = step.substr(0, eq), level = step.substr(eq + 1);
                LineStep s{line == "dtr" ? LineStep::Kind::Dtr : LineStep::Kind::Rts};
                const bool on = level == "1" || level == "on", off = level == "0" || level == "off";
                if ((line != "dtr" && line != "rts") || (!on && !off)) {
                    error = format(tr("'%s' in the reset sequence: a line is dtr=1, dtr=0, rts=1 or rts=0",
                                      "复位序列中的'%s': 线路应写作dtr=1、dtr=0、rts=1或rts=0"),
                                   step.c_str());
                    return false;
                }
                s.on = on;
                steps.push_back(s);
            } else {
                std::string number = step;
                if (endsWith(number, "ms"))
                    number.resize(number.size() - 2);
                std::uint32_t ms = 0;
                if (number.find("0x") == 0 || !parseNumber(number, ms) || ms > 10000) {
                    error = format(tr("'%s' in the reset sequence: a wait is 0 to 10000 ms",
                                      "复位序列中的'%s': 等待时间应为0到10000毫秒"),
                                   step.c_str());
                    return false;
                }
                steps.push_back({LineStep::Kind::Wait, false, int(ms)});
            }
            if (comma == part.size())
                break;
        }
        return true;
    };
    if (!parsePart(text.substr(0, colon), out.enter))
        return false;
    if (colon != std::string::npos && !parsePart(text.substr(colon + 1), out.leave))
        return false;
    return true;
}

int defaultBaud(Target)
{
    // Both loaders start at 115200; an STM32 boot loader follows any rate it measures.
    return 115200;
}

ParsedOptions parseOptions(int argc, const char* const* argv)
{
    ParsedOptions r;
    Options& o = r.options;
    auto fail = [&r](std::string text) {
        r.error = std::move(text);
        return r;
    };
    std::string baudText;
    bool baudGiven = false;
    std::string resetText = kDefaultReset;
    bool resetGiven = false;
    bool stm32Only = false;
    std::string stm32OnlyName;
    bool optionsEnd = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                optionsEnd = true;
                continue;
            }
            std::string value;
            bool hasValue = false;
            const std::size_t eq = a.find('=');
            if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasValue = true;
            }
            auto takeValue = [&](std::string& out) -> bool {
                if (hasValue) {
                    out = value;
                    return true;
                }
                if (i + 1 >= argc)
                    return false;
                out = argv[++i];
                return true;
            };
            auto noValue = [&]() { return !hasValue; };
            if (a == "--help" || a == "-h") {
                o.help = true;
            } else if (a == "--version" || a == "-V") {
                o.version = true;
            } else if (a == "--port" || a == "-p") {
                if (!takeValue(o.port) || o.port.empty())
                    return fail(format(tr("option '%s' needs a device path", "选项'%s'需要一个设备路径"), a.c_str()));
            } else if (a == "--baud" || a == "-b") {
                if (!takeValue(baudText))
                    return fail(format(tr("option '%s' needs a rate", "选项'%s'需要一个波特率"), a.c_str()));
                baudGiven = true;
            } else if (a == "--verify" && noValue()) {
                o.verify = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--no-reset" && noValue()) {
                o.reset = false;
            } else if (a == "--go" || a == "--no-go") {
                o.go = a == "--go";
                o.goGiven = o.go;
                stm32Only = true;
                stm32OnlyName = a;
                // --go takes an address when one follows (--go 0x08004000, --go=0x08004000).
                std::uint32_t at = 0;
                if (o.go && !hasValue && i + 1 < argc && parseNumber(argv[i + 1], at)) {
                    o.goAddress = at;
                    ++i;
                } else if (hasValue && (!o.go || !parseNumber(value, o.goAddress))) {
                    return fail(format(tr("'%s' is not an address for '%s'", "'%s'不是'%s'的地址"), value.c_str(),
                                       a.c_str()));
                }
            } else if (a == "--address" || a == "--length") {
                std::string text;
                if (!takeValue(text))
                    return fail(format(tr("option '%s' needs a number", "选项'%s'需要一个数字"), a.c_str()));
                const bool address = a == "--address";
                if (!parseNumber(text, address ? o.address : o.length) || (!address && o.length == 0))
                    return fail(format(tr("'%s' is not a number for '%s' (decimal, or hex with 0x)",
                                          "'%s'不是'%s'的数字(十进制, 或以0x开头的十六进制)"),
                                       text.c_str(), a.c_str()));
                (address ? o.addressGiven : o.lengthGiven) = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--read") {
                if (!takeValue(o.readFile) || o.readFile.empty())
                    return fail(format(tr("option '%s' needs a file name", "选项'%s'需要一个文件名"), a.c_str()));
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--reset") {
                if (!takeValue(resetText))
                    return fail(format(tr("option '%s' needs a sequence", "选项'%s'需要一个序列"), a.c_str()));
                resetGiven = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if ((a == "--info" || a == "--erase-only" || a == "--mass-erase") && noValue()) {
                (a == "--info" ? o.info : a == "--erase-only" ? o.eraseOnly : o.massErase) = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--unprotect" && noValue()) {
                o.unprotect = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--write-unprotect" && noValue()) {
                o.writeUnprotect = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if ((a == "--no-erase" || a == "--crc" || a == "--read-protect" || a == "--confirm"
                        || a == "--no-sync")
                       && noValue()) {
                (a == "--no-erase" ? o.noErase : a == "--crc" ? o.crc : a == "--read-protect" ? o.readProtect
                                                   : a == "--confirm" ? o.confirm : o.noSync) = true;
                stm32Only = true;
                stm32OnlyName = a;
            } else if (a == "--retries" || a == "--start-page") {
                std::string text;
                std::uint32_t n = 0;
                if (!takeValue(text) || !parseNumber(text, n) || (a == "--retries" && n > 100) || n > 0xFFFF)
                    return fail(format(tr("'%s' needs a number (--retries 0 to 100, --start-page 0 to 65535)",
                                          "'%s'需要一个数字(--retries 0到100, --start-page 0到65535)"),
                                       a.c_str()));
                if (a == "--retries") {
                    o.retries = int(n);
                } else {
                    o.startPage = n;
                    o.startPageGiven = true;
                }
                stm32Only = true;
                stm32OnlyName = a;
            } else if (hasValue) {
                return fail(format(tr("option '%s' takes no value", "选项'%s'不带值"), a.c_str()));
            } else {
                return fail(format(tr("unknown option '%s'", "未知选项'%s'"), a.c_str()));
            }
            continue;
        }
        if (o.target == Target::None && !optionsEnd) {
            if (a == "stm32")
                o.target = Target::Stm32;
            else if (a == "stc")
                o.target = Target::Stc;
            else
                return fail(format(tr("unknown target '%s' (stm32 or stc)", "未知的目标'%s'(stm32或stc)"), a.c_str()));
            continue;
        }
        if (!o.file.empty())
            return fail(format(tr("one file only ('%s' and '%s')", "只能给一个文件('%s'和'%s')"),
                               o.file.c_str(), a.c_str()));
        o.file = a;
    }

    if (o.help || o.version)
        return r;
    if (o.target == Target::None)
        return fail(tr("no target given (stm32 or stc)", "没有给出目标(stm32或stc)"));
    if (o.port.empty())
        return fail(tr("no port given (--port PATH)", "没有给出串口(--port 路径)"));
    if (baudGiven && !parseRate(baudText, o.baud))
        return fail(format(tr("'%s' is not a rate from %d to %d bps", "'%s'不是%d到%d之间的波特率"), baudText.c_str(),
                           TComPort::MinCustomBaudRate, TComPort::MaxCustomBaudRate));
    if (!baudGiven)
        o.baud = defaultBaud(o.target);

    std::string error;
    if (!parseResetSequence(resetText, o.resetSequence, error))
        return fail(error);
    if (o.target == Target::Stc) {
        if (stm32Only)
            return fail(format(tr("option '%s' is for stm32 only", "选项'%s'只用于stm32"), stm32OnlyName.c_str()));
        bool known = false;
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

    if (resetGiven && !o.reset)
        return fail(tr("'--reset' and '--no-reset' exclude each other", "'--reset'和'--no-reset'不能同时使用"));
    // One thing to do with the part: write a file, read it, erase it, or only look.
    const int actions = int(!o.file.empty()) + int(!o.readFile.empty()) + int(o.eraseOnly) + int(o.info)
                        + int(o.crc && o.file.empty());
    if (actions > 1)
        return fail(tr("give one of a file to write, '--read', '--erase-only', '--crc' and '--info'",
                       "只能选一项: 要写入的文件、'--read'、'--erase-only'、'--crc'或'--info'"));
    if (actions == 0 && !o.unprotect && !o.writeUnprotect && !o.goGiven && !o.readProtect)
        return fail(tr("no HEX file given", "没有给出HEX文件"));
    if (o.readProtect && !o.confirm)
        return fail(tr("'--read-protect' needs '--confirm': switching read protection off again erases the whole "
                       "flash",
                       "'--read-protect'需要'--confirm': 再次解除读保护会擦除整个闪存"));
    if (o.readProtect && o.unprotect)
        return fail(tr("'--read-protect' and '--unprotect' exclude each other", "'--read-protect'和'--unprotect'不能同时使用"));
    if (o.noErase && o.massErase)
        return fail(tr("'--no-erase' and '--mass-erase' exclude each other", "'--no-erase'和'--mass-erase'不能同时使用"));
    if (o.addressGiven && o.startPageGiven)
        return fail(tr("'--address' and '--start-page' exclude each other", "'--address'和'--start-page'不能同时使用"));
    const bool ranged = !o.readFile.empty() || o.eraseOnly || (o.crc && o.file.empty());
    if (o.lengthGiven && !ranged)
        return fail(tr("'--length' is for '--read', '--erase-only' and '--crc'",
                       "'--length'只用于'--read'、'--erase-only'和'--crc'"));
    if (o.addressGiven && !ranged && !hasBinName(o.file))
        return fail(tr("'--address' is for a .bin file, '--read', '--erase-only' or '--crc' (a HEX file carries its "
                       "addresses)",
                       "'--address'只用于.bin文件、'--read'、'--erase-only'或'--crc'(HEX文件自带地址)"));
    if (o.eraseOnly && (o.addressGiven || o.startPageGiven) != o.lengthGiven)
        return fail(tr("'--erase-only' takes '--address' (or '--start-page') and '--length' together (or neither: "
                       "the whole flash)",
                       "'--erase-only'需同时给出'--address'(或'--start-page')和'--length'(或都不给: 整个闪存)"));
    if (o.addressGiven && !ranged && o.address % 4 != 0)
        return fail(format(tr("address 0x%08X is not a multiple of 4", "地址0x%08X不是4的倍数"), o.address));
    if (o.massErase && o.file.empty())
        return fail(tr("'--mass-erase' is for writing a file ('--erase-only' erases all of the flash)",
                       "'--mass-erase'只用于写入文件('--erase-only'擦除整个闪存)"));
    return r;
}

std::string helpText(const char* program)
{
    if (chinese())
        return format(
            "用法: %1$s stm32 --port 路径 [选项] 文件.hex|文件.bin\n"
            "      %1$s stm32 --port 路径 [选项] --read 文件 [--address 地址] [--length 长度]\n"
            "      %1$s stm32 --port 路径 [选项] --info | --erase-only | --go [地址]\n"
            "      %1$s stm32 --port 路径 [--unprotect] [--write-unprotect] [文件.hex]\n"
            "      %1$s stc --port 路径 [--baud 115200|230400|460800] 文件.hex\n"
            "\n"
            "通过串口把Intel HEX或二进制文件烧写到单片机, 或读出闪存.\n"
            "\n"
            "  stm32               STM32/GD32, 经系统存储器中的引导程序(偶校验)\n"
            "  stc                 STC15/IAP15, 经ISP引导程序; 启动后请给单片机断电再上电\n"
            "  -p, --port 路径     串口设备, 例如 /dev/ttyUSB0 (只打开这一个)\n"
            "  -b, --baud 波特率   stm32: 任意波特率, 默认115200; stc: 115200, 230400或460800\n"
            "      --verify        写完后读回比较 (stm32)\n"
            "      --mass-erase    擦除整个闪存, 而不只是映像所在的页或扇区 (stm32)\n"
            "      --address 地址  .bin文件的写入地址, 或--read的起始地址, 默认0x08000000 (stm32)\n"
            "      --read 文件     把闪存读入文件: .hex/.ihex为Intel HEX, 其他为二进制 (stm32)\n"
            "      --length 长度   --read读取的字节数, 默认为单片机给出的整个闪存 (stm32)\n"
            "      --info          显示引导程序版本、产品ID、闪存大小和读保护, 不作任何改动 (stm32)\n"
            "      --erase-only    只擦除整个闪存 (stm32)\n"
            "      --go [地址]     从该地址运行程序, 默认0x08000000; 写入后默认运行 (stm32)\n"
            "      --no-go         写完后留在引导程序中 (stm32)\n"
            "      --reset 序列    板子的复位接线, 例如 %2$s (stm32)\n"
            "      --no-reset      不用DTR/RTS复位 (手动让单片机进入引导程序)\n"
            "      --unprotect     解除读保护 (0x92): 单片机擦除整个闪存后复位 (stm32)\n"
            "      --write-unprotect  解除写保护 (0x73), 单片机随后复位 (stm32)\n"
            "  -h, --help          显示本帮助\n"
            "  -V, --version       显示版本\n"
            "\n"
            "数字可写成十进制或以0x开头的十六进制.\n"
            "退出状态: 0 成功, 1 单片机或串口出错, 2 命令行或文件错误.\n"
            "Ctrl+C 停止烧写并恢复串口.\n",
            program, kDefaultReset);
    return format(
        "Usage: %1$s stm32 --port PATH [OPTIONS] FILE.hex|FILE.bin\n"
        "       %1$s stm32 --port PATH [OPTIONS] --read FILE [--address A] [--length N]\n"
        "       %1$s stm32 --port PATH [OPTIONS] --info | --erase-only | --go [ADDRESS]\n"
        "       %1$s stm32 --port PATH [--unprotect] [--write-unprotect] [FILE.hex]\n"
        "       %1$s stc --port PATH [--baud 115200|230400|460800] FILE.hex\n"
        "\n"
        "Writes an Intel HEX or binary file into a microcontroller over a serial port, or reads its flash.\n"
        "\n"
        "  stm32               STM32/GD32 through the boot loader in system memory (even parity)\n"
        "  stc                 STC15/IAP15 through its ISP loader; power-cycle the part once started\n"
        "  -p, --port PATH     the serial device, e.g. /dev/ttyUSB0 (nothing else is opened)\n"
        "  -b, --baud RATE     stm32: any rate, default 115200; stc: 115200, 230400 or 460800\n"
        "      --verify        read every block back and compare (stm32)\n"
        "      --mass-erase    erase the whole flash, not only the pages or sectors the image covers (stm32)\n"
        "      --address A     where a .bin file goes, or where --read starts; default 0x08000000 (stm32)\n"
        "      --read FILE     read flash into FILE: Intel HEX for .hex/.ihex, else binary (stm32)\n"
        "      --length N      bytes for --read; default: all the flash the part reports (stm32)\n"
        "      --info          show boot loader version, product id, flash size, read protection; change nothing (stm32)\n"
        "      --erase-only    erase the whole flash and nothing else (stm32)\n"
        "      --go [ADDRESS]  start the program there, default 0x08000000; after a write it is the default (stm32)\n"
        "      --no-go         stay in the boot loader after writing (stm32)\n"
        "      --reset SEQ     the board's reset wiring, e.g. the default %2$s (stm32)\n"
        "      --no-reset      no DTR/RTS reset pulse (put the part into its boot loader by hand)\n"
        "      --unprotect     Readout Unprotect (0x92): the part erases all its flash and resets (stm32)\n"
        "      --write-unprotect  Write Unprotect (0x73); the part resets (stm32)\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Numbers are decimal, or hex with 0x.\n"
        "Exit status: 0 success, 1 the target or the line failed, 2 a wrong command line or file.\n"
        "Ctrl+C stops the run and puts the port back.\n",
        program, kDefaultReset);
}

} // namespace cli
