// tarvic-isp stc: the STC15/IAP15 loader's steps for unattended use. The part answers
// only after a power-on, so the wait for its status frame has no limit (Ctrl+C ends it)
// and the waiting line says what to do; every later answer has a limit.
#include <chrono>
#include <optional>

#include "cli/clitext.h"
#include "cli/portlink.h"
#include "cli/session.h"
#include "cli/stopsignal.h"
#include "cli/targets.h"
#include "isp/StcEngine.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// As for stm32: a short reset pulse (the window pulses the lines for both targets).
constexpr int kResetHoldMs = 10;

// The stage the run has reached; failureText uses it to pick its message and to say what the part
// is left with.
enum class Step { Connect, Setup, Erase, Write };

// Words for each stage, inserted into the failure messages.
const char* stepText(Step step)
{
    switch (step) {
    case Step::Connect: return tr("waiting for the part", "等待单片机");
    case Step::Setup: return tr("setting the speed", "设置速度");
    case Step::Erase: return tr("erasing", "擦除");
    case Step::Write: return tr("writing", "写入");
    }
    return "";
}

// Answer limit: 1 s plus 300 bytes of 11 bits at the line rate; at 9600 bps 3,300,000 / 9600 = 343
// ms, so 1343 ms, at 115200 bps 1028 ms. The erase gets a flat minute.
isp::StcOptions optionsFor(const Options& o, std::uint8_t speedByte)
{
    isp::StcOptions e;
    e.speedByte = speedByte;
    e.answerTimeoutMs = 1000 + int(300LL * 11 * 1000 / o.baud);
    e.eraseTimeoutMs = 60000;
    return e;
}

// Turns the engine's notes into console lines; it also counts synchronisation noise and keeps how
// many bytes the part has acknowledged, for the failure message.
class StcView : public isp::RunEvents {
public:
    explicit StcView(Console& c) : c_(c) {}

    void note(const isp::Note& n) override
    {
        switch (n.kind) {
        // Noise while synchronising is only counted, never printed.
        case isp::NoteKind::SyncNoise:
            ++noise_;
            break;
        case isp::NoteKind::Frequency:
            // A value that is not a plausible frequency is printed raw in hex instead of in MHz.
            if (isp::stc::isFrequency(n.value))
                c_.line(format(tr("the part runs at %.6f MHz", "单片机内部震荡频率为%.6fMHz"), n.value / 1e6));
            else
                c_.line(format(tr("the part runs at an unknown frequency (it sent 0x%08X)",
                                  "单片机内部震荡频率未知(收到0x%08X)"),
                               n.value));
            break;
        case isp::NoteKind::FrameEndWrong:
            c_.line(format(tr("a frame from the part ends with 0x%02X instead of 0x16: refused",
                              "单片机的帧以0x%02X结尾(应为0x16): 不接受"),
                           n.value));
            break;
        case isp::NoteKind::FrameCut:
            c_.line(format(tr("a frame from the part stopped after %u of its %u bytes: refused",
                              "单片机的帧只收到%u字节(共%u字节): 不接受"),
                           n.value, n.value2));
            break;
        case isp::NoteKind::BlockWritten:
            // value is the acknowledged block's offset, so written_ becomes the end of that block,
            // which is also the offset of the next block to be sent.
            written_ = n.value + isp::stc::kBlockSize;
            showBlockProgress(c_, n, isp::stc::kBlockSize);
            break;
        case isp::NoteKind::Erased:
            // Closes the "erasing... " line that runStc opened with begin().
            c_.finish(tr("done", "完成"));
            break;
        default:
            showBlockProgress(c_, n, isp::stc::kBlockSize);
            break;
        }
    }

    int noise() const { return noise_; }
    std::uint32_t written() const { return written_; }

private:
    Console& c_;
    int noise_ = 0;
    std::uint32_t written_ = 0;  // bytes the part has acknowledged
};

// Outcomes with a message of their own come first; every other outcome goes through the common
// text together with what the stage has left on the part.
std::string failureText(isp::Outcome outcome, Step step, const Options& o, std::uint32_t written)
{
    switch (outcome) {
    case isp::Outcome::CannotConnect:
        return format(tr("cannot send to the part on %s", "无法向%s上的单片机发送"), o.port.c_str());
    case isp::Outcome::DataCheckError:
        // A broken status frame and no good one after it: the run never got past waiting, so flash
        // is untouched.
        if (step == Step::Connect)
            return format(tr("no good status frame came from the part on %s after a broken one; switch its power "
                             "off and on and try again; nothing was erased or written",
                             "%s上的单片机发出错误的状态帧后没有发出正确的; 请断电再上电后重试; 没有擦除或写入任何内容"),
                          o.port.c_str());
        // written is both the offset of the refused block and the byte count, because it holds the
        // end of the last acknowledged block.
        if (step == Step::Write)
            return format(tr("the part refused the block at offset 0x%04X (%u bytes written); the part is left partly "
                             "written",
                             "单片机拒绝了偏移0x%04X处的块(已写入%u字节); 单片机只写入了一部分"),
                          written, written);
        return format(tr("the part gave a wrong answer while %s", "%s时单片机的应答错误"), stepText(step));
    case isp::Outcome::ImageRefused:
        return tr("the image is larger than the 64 KB an STC15 part holds", "映像大于STC15单片机的64KB");
    default:
        break;
    }
    // Where it ended: before the erase nothing is changed; during the blocks, the offset
    // of the first block not acknowledged.
    const Left left = step == Step::Erase ? Left::PartlyErased : step == Step::Write ? Left::PartlyWritten : Left::Nothing;
    const std::string at = step == Step::Write ? format(tr("at offset 0x%04X (%u bytes written)",
                                                           "偏移0x%04X处(已写入%u字节)"),
                                                        written, written)
                                               : std::string();
    return commonFailureText(outcome, stepText(step), o.port, left, at);
}

} // namespace

int runStc(Console& console, const Options& options)
{
    const isp::stc::Speed* speed = isp::stc::speedFor(options.baud);
    if (!speed)
        return kExitUsage;  // the options allow only the loader's rates
    isp::HexImage image;
    // The image is checked before the port is opened, so a bad file exits with kExitUsage without
    // touching the part; a non-zero status from loadImage is passed on unchanged.
    if (const int status = loadImage(console, options.file, isp::HexFlavour::Stc, image))
        return status;
    if (image.length == 0) {
        console.error(format(tr("'%s' holds no data to write", "'%s'中没有要写入的数据"), options.file.c_str()));
        return kExitUsage;
    }
    // Reported with the ImageRefused text; Step::Connect only fills the stage argument, which that
    // case does not use.
    if (image.length > isp::stc::kMaxImage) {
        console.error(failureText(isp::Outcome::ImageRefused, Step::Connect, options, 0));
        return kExitUsage;
    }
    console.line(format(tr("%s: %u bytes", "%s: %u字节"), options.file.c_str(), image.length));
    // A Ctrl+C during loading ends the run here, before the port is opened.
    if (stopAsked())
        return kExitTarget;

    TComPort port;
    if (!openPort(console, port, options))
        return kExitTarget;
    // The time printed at the end counts from the open port, not from loading the file.
    const auto started = std::chrono::steady_clock::now();
    PortLink link(port, stopFd());
    StcView view(console);
    isp::StcEngine engine(link, view, optionsFor(options, speed->speedByte));

    Step step = Step::Connect;
    // step is captured by reference and moved on before each stage, so after an early return it
    // names the stage that failed; the first outcome ends the chain.
    auto steps = [&]() -> std::optional<isp::Outcome> {
        // With --no-reset the lines are left alone and only the power cycle starts the loader.
        if (options.reset && isp::resetPulse(link, kResetHoldMs) != isp::LinkStatus::Ok)
            return isp::Outcome::SerialError;
        console.line(format(tr("waiting for the part on %s at %d bps: switch its power off and on (Ctrl+C stops)",
                               "在%s上以%dbps等待单片机: 请给单片机断电再上电(Ctrl+C停止)"),
                            options.port.c_str(), options.baud));
        // No time limit: this ends on the status frame, a stop request or a failure of the link.
        if (auto end = engine.synchronise())
            return end;
        console.line(tr("connected", "已连接"));
        step = Step::Setup;
        if (auto end = engine.setSpeed())
            return end;
        if (auto end = engine.prepare())
            return end;
        step = Step::Erase;
        console.begin(tr("erasing... ", "擦除... "));
        if (auto end = engine.erase())
            return end;
        step = Step::Write;
        // The writing stage's outcome is the lambda's own, nullopt when every block was accepted.
        return engine.writeImage(image);
    };
    const std::optional<isp::Outcome> end = steps();

    // The lines are put back before any message, whether the run failed or not.
    releasePort(port, options.reset, options.resetSequence.leave);
    if (end) {
        // view.written() lets the text name the first block the part did not acknowledge.
        console.error(failureText(*end, step, options, view.written()));
        return kExitTarget;
    }
    console.line(tr("the part starts the new program by itself", "单片机自行运行新程序"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.line(format(tr("done in %.1f s", "完成, 用时%.1f秒"), seconds));
    return kExitOk;
}

} // namespace cli
