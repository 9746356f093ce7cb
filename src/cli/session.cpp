#include "cli/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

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

int loadBinary(Console& console, const std::string& path, std::uint32_t limit, isp::HexImage& image)
{
    std::string bytes;
    if (isp::readHexFile(path, bytes) != isp::HexFileStatus::Ok) {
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
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        console.error(format(tr("cannot write '%s': %s", "无法写入'%s': %s"), path.c_str(), std::strerror(errno)));
        return false;
    }
    std::fclose(f);
    return true;
}

bool saveRead(Console& console, const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint32_t address)
{
    const std::string text = hasHexName(path) ? isp::hexFileText(bytes.data(), bytes.size(), address)
                                              : std::string(bytes.begin(), bytes.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int error = errno;
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok)
        console.error(format(tr("cannot write '%s': %s", "无法写入'%s': %s"), path.c_str(), std::strerror(error)));
    return ok;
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

isp::LinkStatus runLineSteps(isp::ByteLink& link, const std::vector<LineStep>& steps)
{
    for (const LineStep& s : steps) {
        isp::LinkStatus st = isp::LinkStatus::Ok;
        if (s.kind == LineStep::Kind::Dtr)
            st = link.setDtr(s.on);
        else if (s.kind == LineStep::Kind::Rts)
            st = link.setRts(s.on);
        else
            link.pause(s.ms);
        if (st != isp::LinkStatus::Ok)
            return st;
    }
    return isp::LinkStatus::Ok;
}

void releasePort(TComPort& port, bool linesDriven, const std::vector<LineStep>& steps)
{
    if (!port.Connected())
        return;
    if (linesDriven) {
        try {
            for (const LineStep& s : steps) {
                if (s.kind == LineStep::Kind::Dtr)
                    port.SetDTR(s.on);
                else if (s.kind == LineStep::Kind::Rts)
                    port.SetRTS(s.on);
                else
                    ::usleep(useconds_t(s.ms) * 1000);
            }
        } catch (const std::exception&) {
            // A port that fails now is closed below all the same.
        }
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
