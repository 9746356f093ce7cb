#include "cli/session.h"

#include <cerrno>
#include <cstring>

#include "cli/clitext.h"
#include "serial/TComPort.h"

namespace cli {

int loadImage(Console& console, const std::string& path, isp::HexFlavour flavour, isp::HexImage& image)
{
    std::string text;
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
    isp::HexResult hex = isp::parseHexImage(text, flavour);
    if (!hex.ok()) {
        const std::string detail = isp::hexErrorText(hex, flavour, !chinese());
        if (hex.error == isp::HexError::NotHex)
            console.error(format(tr("'%s' is not an Intel HEX file: %s", "'%s'不是Intel HEX文件: %s"), path.c_str(),
                                 detail.c_str()));
        else
            console.error(format("'%s': %s", path.c_str(), detail.c_str()));
        return kExitUsage;
    }
    image = std::move(hex.image);
    return kExitOk;
}

bool openPort(Console& console, TComPort& port, const Options& options)
{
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
        port.setStopBits(TComPort::StopBits::One);
        port.setParity(TComPort::Parity::Even);
        port.setFlowPreset(TComPort::FlowPreset::None);
        port.Open();
    } catch (const EComPort& e) {
        if (e.code() == EINVAL)
            console.error(format(tr("cannot open %s at %d bps: %s", "无法以%2$dbps打开%1$s: %3$s"),
                                 options.port.c_str(), options.baud, std::strerror(e.code())));
        else
            console.error(format(tr("cannot open %s: %s", "无法打开%s: %s"), options.port.c_str(),
                                 std::strerror(e.code())));
        return false;
    }
    return true;
}

void releasePort(TComPort& port, bool linesDriven)
{
    if (!port.Connected())
        return;
    if (linesDriven) {
        port.SetRTS(false);
        port.SetDTR(false);
    }
    port.Close();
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
    default:
        return false;
    }
}

std::string commonFailureText(isp::Outcome outcome, const char* step, const std::string& port)
{
    switch (outcome) {
    case isp::Outcome::NoAnswer:
        return format(tr("the part stopped answering while %s", "%s时单片机不再应答"), step);
    case isp::Outcome::UserAbort:
        return format(tr("stopped while %s; the part may be left partly written", "%s时已停止; 单片机可能只写入了一部分"),
                      step);
    default:
        return format(tr("the port %s failed while %s", "%2$s时串口%1$s出错"), port.c_str(), step);
    }
}

} // namespace cli
