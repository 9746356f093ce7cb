#include "cli/options.h"

#include <cerrno>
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

} // namespace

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
            } else if ((a == "--go" || a == "--no-go") && noValue()) {
                o.go = a == "--go";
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
            return fail(format(tr("one HEX file only ('%s' and '%s')", "只能给一个HEX文件('%s'和'%s')"),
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
    } else if (o.file.empty() && !o.unprotect && !o.writeUnprotect) {
        return fail(tr("no HEX file given", "没有给出HEX文件"));
    }
    return r;
}

std::string helpText(const char* program)
{
    if (chinese())
        return format(
            "用法: %1$s stm32 --port 路径 [--baud 波特率] [--verify] [--no-reset] [--go|--no-go] 文件.hex\n"
            "      %1$s stm32 --port 路径 [--unprotect] [--write-unprotect] [文件.hex]\n"
            "      %1$s stc --port 路径 [--baud 115200|230400|460800] 文件.hex\n"
            "\n"
            "通过串口把Intel HEX文件烧写到单片机.\n"
            "\n"
            "  stm32               STM32/GD32, 经系统存储器中的引导程序(偶校验)\n"
            "  stc                 STC15/IAP15, 经ISP引导程序; 启动后请给单片机断电再上电\n"
            "  -p, --port 路径     串口设备, 例如 /dev/ttyUSB0 (只打开这一个)\n"
            "  -b, --baud 波特率   stm32: 任意波特率, 默认115200; stc: 115200, 230400或460800\n"
            "      --verify        写完后读回比较 (stm32)\n"
            "      --no-reset      不用DTR/RTS复位 (手动让单片机进入引导程序)\n"
            "      --go, --no-go   写完后运行程序 (默认) 或留在引导程序中 (stm32)\n"
            "      --unprotect     解除读保护 (0x92): 单片机擦除整个闪存后复位 (stm32)\n"
            "      --write-unprotect  解除写保护 (0x73), 单片机随后复位 (stm32)\n"
            "  -h, --help          显示本帮助\n"
            "  -V, --version       显示版本\n"
            "\n"
            "退出状态: 0 成功, 1 单片机或串口出错, 2 命令行或文件错误.\n"
            "Ctrl+C 停止烧写并恢复串口.\n",
            program);
    return format(
        "Usage: %1$s stm32 --port PATH [--baud RATE] [--verify] [--no-reset] [--go|--no-go] FILE.hex\n"
        "       %1$s stm32 --port PATH [--unprotect] [--write-unprotect] [FILE.hex]\n"
        "       %1$s stc --port PATH [--baud 115200|230400|460800] FILE.hex\n"
        "\n"
        "Writes an Intel HEX file into a microcontroller over a serial port.\n"
        "\n"
        "  stm32               STM32/GD32 through the boot loader in system memory (even parity)\n"
        "  stc                 STC15/IAP15 through its ISP loader; power-cycle the part once started\n"
        "  -p, --port PATH     the serial device, e.g. /dev/ttyUSB0 (nothing else is opened)\n"
        "  -b, --baud RATE     stm32: any rate, default 115200; stc: 115200, 230400 or 460800\n"
        "      --verify        read every block back and compare (stm32)\n"
        "      --no-reset      no DTR/RTS reset pulse (put the part into its boot loader by hand)\n"
        "      --go, --no-go   start the program when written (default), or stay in the boot loader (stm32)\n"
        "      --unprotect     Readout Unprotect (0x92): the part erases all its flash and resets (stm32)\n"
        "      --write-unprotect  Write Unprotect (0x73); the part resets (stm32)\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Exit status: 0 success, 1 the target or the line failed, 2 a wrong command line or file.\n"
        "Ctrl+C stops the run and puts the port back.\n",
        program);
}

} // namespace cli
