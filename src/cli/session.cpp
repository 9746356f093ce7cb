#include "cli/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "cli/clitext.h"
#include "cli/portlink.h"
#include "cli/stopsignal.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// The port as this program found it: its settings and its latency mode are put back when
// the run ends. A descriptor of our own, open from before the run's settings until after
// they are put back, reads and restores them (the device is not closed in between, so
// the lines do not drop).
struct FoundPort {
    int fd = -1;
    bool haveTermios = false;
    termios settings{};
    bool latencyChanged = false;
    serial_struct serial{};
};
FoundPort g_found;

void forgetFoundPort()
{
    if (g_found.fd >= 0)
        ::close(g_found.fd);
    g_found = FoundPort();
}

// Standard input, all of it (at most `limit` bytes; one more tells that there is more).
bool readStandardInput(std::string& out, std::size_t limit)
{
    out.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, std::size_t(n));
        if (out.size() > limit)
            return true;
    }
}

// "FILE was left as it was", said after any failure of a --read into an existing file.
std::string fileLeft(const std::string& path)
{
    return format(tr("'%s' was left as it was", "'%s'保持原样"), path.c_str());
}

void sleepFully(int ms)
{
    // To the end even when a signal (a second Ctrl+C) interrupts the sleep.
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

int loadImage(Console& console, const std::string& path, isp::HexFlavour flavour, isp::HexImage& image)
{
    std::string text;
    if (path == "-") {
        if (!readStandardInput(text, isp::kMaxHexFileBytes)) {
            console.error(format(tr("cannot read standard input: %s", "无法读取标准输入: %s"), std::strerror(errno)));
            return kExitUsage;
        }
        if (text.size() > isp::kMaxHexFileBytes) {
            console.error(format(tr("standard input holds more than %u MB: not an Intel HEX image",
                                    "标准输入大于%uMB, 不是Intel HEX文件"),
                                 unsigned(isp::kMaxHexFileBytes >> 20)));
            return kExitUsage;
        }
    } else {
        switch (isp::readHexFile(path, text)) {
        case isp::HexFileStatus::Ok:
            break;
        case isp::HexFileStatus::CannotOpen:
            console.error(format(tr("cannot read '%s' (missing, not a regular file, or not readable)",
                                    "无法读取'%s'(不存在、不是普通文件或没有读权限)"),
                                 path.c_str()));
            return kExitUsage;
        case isp::HexFileStatus::TooLarge:
            console.error(format(tr("'%s' is larger than %u MB: not an Intel HEX image",
                                    "'%s'大于%uMB, 不是Intel HEX文件"),
                                 path.c_str(), unsigned(isp::kMaxHexFileBytes >> 20)));
            return kExitUsage;
        }
    }
    isp::HexResult hex = isp::parseHexImage(text, flavour);
    if (!hex.ok()) {
        const std::string detail = isp::hexErrorText(hex, flavour, !chinese());
        const std::string name = path == "-" ? std::string(tr("standard input", "标准输入")) : "'" + path + "'";
        if (hex.error == isp::HexError::NotHex)
            console.error(format(tr("%s is not an Intel HEX file: %s", "%s不是Intel HEX文件: %s"), name.c_str(),
                                 detail.c_str()));
        else
            console.error(format("%s: %s", name.c_str(), detail.c_str()));
        return kExitUsage;
    }
    image = std::move(hex.image);
    return kExitOk;
}

int loadBinary(Console& console, const std::string& path, std::uint32_t limit, isp::HexImage& image)
{
    std::string bytes;
    if (path == "-") {
        if (!readStandardInput(bytes, limit)) {
            console.error(format(tr("cannot read standard input: %s", "无法读取标准输入: %s"), std::strerror(errno)));
            return kExitUsage;
        }
        if (bytes.size() > limit) {
            console.error(format(tr("standard input holds more than the %u bytes that fit from the address",
                                    "标准输入超过了从该地址起可容纳的%u字节"),
                                 limit));
            return kExitUsage;
        }
    } else if (isp::readHexFile(path, bytes) != isp::HexFileStatus::Ok) {
        console.error(format(tr("cannot read '%s' (missing, not a regular file, or not readable)",
                                "无法读取'%s'(不存在、不是普通文件或没有读权限)"),
                             path.c_str()));
        return kExitUsage;
    }
    if (bytes.size() > limit) {
        console.error(format(tr("'%s' holds %zu bytes, more than the %u that fit from its address",
                                "'%s'有%zu字节, 超过了从其地址起可容纳的%u字节"),
                             path.c_str(), bytes.size(), limit));
        return kExitUsage;
    }
    image = isp::HexImage();
    image.bytes.assign(bytes.begin(), bytes.end());
    image.length = std::uint32_t(image.bytes.size());
    image.firstData = 0;
    return kExitOk;
}

bool canCreate(Console& console, const std::string& path)
{
    if (path == "-")
        return true;
    // Checked, not made: an existing file keeps its bytes until the read is complete.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    int error = 0;
    if (exists && S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (exists && ::access(path.c_str(), W_OK) != 0)
        error = errno;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        error = errno;  // the new file is made next to it, then renamed over it
    if (error != 0) {
        console.error(format(tr("cannot write '%s': %s", "无法写入'%s': %s"), path.c_str(), std::strerror(error)));
        return false;
    }
    return true;
}

namespace {

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

bool saveRead(Console& console, const Options& options, const std::vector<std::uint8_t>& bytes,
              std::uint32_t address)
{
    const std::string& path = options.readFile;
    const bool hex = options.format == Options::Format::Hex
                     || (options.format == Options::Format::ByName && path != "-" && hasHexName(path));
    const std::string text = hex ? isp::hexFileText(bytes.data(), bytes.size(), address)
                                 : std::string(bytes.begin(), bytes.end());
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, text)) {
            console.error(format(tr("cannot write to standard output: %s", "无法写入标准输出: %s"),
                                 std::strerror(errno)));
            return false;
        }
        return true;
    }
    // A new file next to it, renamed over it once all is on the disk: a full disk or a
    // failure part-way leaves the old file whole. A symbolic link stays one: its target
    // is what is replaced.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // A device or a pipe (/dev/stdout, a FIFO) is written as it is, never replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && writeAll(fd, text);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            console.error(format(tr("cannot write '%s': %s", "无法写入'%s': %s"), path.c_str(), std::strerror(error)));
        return ok;
    }
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        struct stat st {};
        // An existing file keeps its permissions; a new one gets the usual ones.
        if (::stat(target.c_str(), &st) == 0) {
            (void)::fchmod(fd, st.st_mode & 07777);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            (void)::fchmod(fd, 0666 & ~mask);
        }
        if (!writeAll(fd, text) || ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
            error = errno;
        if (error != 0)
            ::unlink(temporary.c_str());
    }
    if (error != 0) {
        console.error(format(tr("cannot write '%s': %s", "无法写入'%s': %s"), path.c_str(), std::strerror(error)));
        return false;
    }
    return true;
}

bool saveRead(Console& console, const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint32_t address)
{
    Options options;
    options.readFile = path;
    return saveRead(console, options, bytes, address);
}

std::string readFileLeftNote(const Options& options)
{
    struct stat st {};
    if (options.readFile.empty() || options.readFile == "-" || ::stat(options.readFile.c_str(), &st) != 0
        || !S_ISREG(st.st_mode))
        return {};
    return fileLeft(options.readFile);
}

bool openPort(Console& console, TComPort& port, const Options& options)
{
    forgetFoundPort();
    // The settings as found, read before the run changes them. A path that cannot be
    // opened here gets its message from the port's own opening below.
    g_found.fd = ::open(options.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (g_found.fd >= 0)
        g_found.haveTermios = ::tcgetattr(g_found.fd, &g_found.settings) == 0;
    try {
        port.setPort(QString::fromLocal8Bit(options.port.c_str()));
        int position = 0;
        for (int i = 1; i < TComPort::BaudRateCount; ++i)
            if (TComPort::baudRateAt(i) == options.baud)
                position = i;
        if (position == 0)
            port.setCustomBaudRate(options.baud);
        port.setBaudRate(position);
        port.setDataBits(8);
        // The STC loader always talks 8E1; an STM32 boot loader too unless --mode says otherwise.
        const std::string mode = options.target == Target::Stm32 && validMode(options.mode) ? options.mode : "8e1";
        port.setStopBits(mode[2] == '2' ? TComPort::StopBits::Two : TComPort::StopBits::One);
        port.setParity(mode[1] == 'n'   ? TComPort::Parity::None
                       : mode[1] == 'o' ? TComPort::Parity::Odd
                                        : TComPort::Parity::Even);
        port.setFlowPreset(TComPort::FlowPreset::None);
        port.Open();
    } catch (const EComPort& e) {
        forgetFoundPort();
        if (e.code() == EINVAL)
            console.error(format(tr("cannot open %s at %d bps: %s", "无法以%2$dbps打开%1$s: %3$s"),
                                 options.port.c_str(), options.baud, std::strerror(e.code())));
        else
            console.error(format(tr("cannot open %s: %s", "无法打开%s: %s"), options.port.c_str(),
                                 std::strerror(e.code())));
        return false;
    }
    setReleaseWaitMs(options.reset ? sequenceWaitMs(options.resetSequence.leave) : 0);
    if (options.lowLatency) {
        // USB adapters otherwise hold each answer up to their latency timer (often 16 ms).
        serial_struct serial{};
        const int fd = port.handle();
        bool ok = ::ioctl(fd, TIOCGSERIAL, &serial) == 0;
        int error = ok ? 0 : errno;
        if (ok && !(serial.flags & ASYNC_LOW_LATENCY)) {
            serial_struct low = serial;
            low.flags |= ASYNC_LOW_LATENCY;
            ok = ::ioctl(fd, TIOCSSERIAL, &low) == 0;
            error = ok ? 0 : errno;
            if (ok) {
                g_found.latencyChanged = true;
                g_found.serial = serial;
            }
        }
        if (!ok)
            console.line(format(tr("the port does not take the low-latency mode (%s); going on without it",
                                   "串口不支持低延迟模式(%s); 不用它继续"),
                                std::strerror(error)));
    }
    return true;
}

isp::LinkStatus runLineSteps(Console& console, PortLink& link, const Options& options,
                             const std::vector<LineStep>& steps)
{
    link.clearLinesRefused();
    bool warned = false;
    for (const LineStep& s : steps) {
        isp::LinkStatus st = isp::LinkStatus::Ok;
        if (s.kind == LineStep::Kind::Dtr)
            st = link.setDtr(s.on);
        else if (s.kind == LineStep::Kind::Rts)
            st = link.setRts(s.on);
        else if (s.kind == LineStep::Kind::Break)
            st = link.setBreak(s.on);
        else
            link.pause(s.ms);
        if (st != isp::LinkStatus::Ok)
            return st;
        if (link.linesRefused() && !warned) {
            const char* line = s.kind == LineStep::Kind::Dtr   ? "DTR"
                               : s.kind == LineStep::Kind::Rts ? "RTS"
                                                               : "a break";
            // The wiring was asked for: going on without it would flash a part that
            // may not be in its boot loader, or reset one that should not be.
            if (options.resetGiven) {
                console.error(format(tr("the port %s refuses to set %s, which '--reset' asks for; nothing was sent "
                                        "to the part",
                                        "串口%s拒绝设置'--reset'所要求的%s; 没有向单片机发送任何内容"),
                                     options.port.c_str(), line));
                return isp::LinkStatus::Failed;
            }
            console.line(format(tr("warning: the port %s refuses to set %s; the reset pulse is left out (put the "
                                   "part into its boot loader by hand)",
                                   "警告: 串口%s拒绝设置%s; 不发复位脉冲(请手动让单片机进入引导程序)"),
                                options.port.c_str(), line));
            warned = true;
        }
    }
    return isp::LinkStatus::Ok;
}

void releasePort(TComPort& port, bool linesDriven, const std::vector<LineStep>& steps)
{
    if (port.Connected() && linesDriven) {
        try {
            for (const LineStep& s : steps) {
                if (s.kind == LineStep::Kind::Dtr)
                    port.SetDTR(s.on);
                else if (s.kind == LineStep::Kind::Rts)
                    port.SetRTS(s.on);
                else if (s.kind == LineStep::Kind::Break)
                    (void)setBreak(port.handle(), s.on);
                else
                    sleepFully(s.ms);
            }
        } catch (const std::exception&) {
            // A port that fails now is closed below all the same.
        }
    }
    // A break does not outlast the run, however it ended (a stop within the sequence, a
    // second part that leaves it on).
    if (port.Connected() && breakWasSet())
        (void)setBreak(port.handle(), false);
    // The latency mode and the settings as they were found (a device that has gone
    // refuses, which changes nothing).
    if (g_found.latencyChanged)
        (void)::ioctl(port.Connected() ? port.handle() : g_found.fd, TIOCSSERIAL, &g_found.serial);
    port.Close();
    if (g_found.fd >= 0 && g_found.haveTermios)
        (void)::tcsetattr(g_found.fd, TCSANOW, &g_found.settings);
    forgetFoundPort();
}

bool showBlockProgress(Console& console, const isp::Note& note, std::uint32_t blockSize)
{
    switch (note.kind) {
    case isp::NoteKind::BlockPhaseStart:
        console.progress(tr("writing", "写入"), 0, note.value);
        return true;
    case isp::NoteKind::BlockWritten:
        console.progress(tr("writing", "写入"), note.value + blockSize, note.value2);
        return true;
    case isp::NoteKind::BlockPhaseEnd:
        console.progress(tr("writing", "写入"), note.value, note.value);
        console.endProgress();
        return true;
    case isp::NoteKind::ReadStart:
        console.progress(tr("reading", "读取"), 0, note.value);
        return true;
    case isp::NoteKind::BlockRead:
        console.progress(tr("reading", "读取"), note.value, note.value2);
        return true;
    case isp::NoteKind::ReadEnd:
        console.progress(tr("reading", "读取"), note.value, note.value);
        console.endProgress();
        return true;
    default:
        return false;
    }
}

std::string commonFailureText(isp::Outcome outcome, const char* step, const std::string& port, Left left,
                              const std::string& at)
{
    const std::string where = at.empty() ? std::string(step) : format("%s %s", step, at.c_str());
    switch (outcome) {
    case isp::Outcome::NoAnswer:
        return format(tr("the part stopped answering while %s", "%s时单片机不再应答"), where.c_str());
    case isp::Outcome::UserAbort:
        switch (left) {
        case Left::Nothing:
            return format(tr("stopped while %s; nothing was erased or written", "%s时已停止; 没有擦除或写入任何内容"),
                          where.c_str());
        case Left::PartlyErased:
            return format(tr("stopped while %s; the flash may be left partly erased, nothing was written",
                             "%s时已停止; 闪存可能只擦除了一部分, 没有写入任何内容"),
                          where.c_str());
        case Left::PartlyWritten:
            return format(tr("stopped while %s; the part is left partly written", "%s时已停止; 单片机只写入了一部分"),
                          where.c_str());
        case Left::Written:
            return format(tr("stopped while %s; the image is written", "%s时已停止; 映像已写入"), where.c_str());
        }
        break;
    default:
        break;
    }
    return format(tr("the port %s failed while %s", "%2$s时串口%1$s出错"), port.c_str(), where.c_str());
}

} // namespace cli
