// tarvic-isp stm32: the boot loader's steps put together for unattended use. Unlike the
// window's run it waits only where the part needs it (a short reset, no second reset
// after the erase, which the boot loader does not need), and every wait for an answer
// has a limit, so a script never hangs on a dead line.
#include <chrono>
#include <optional>

#include "cli/clitext.h"
#include "cli/portlink.h"
#include "cli/session.h"
#include "cli/stopsignal.h"
#include "cli/targets.h"
#include "isp/Stm32Engine.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// DTR holds the part in reset this long, twice: a 10 ms pulse (the window's 2 x 50 ms
// suit slow reset circuits; a part needs microseconds, common boards a few milliseconds).
constexpr int kResetHoldMs = 5;
// The boot loader's start-up after the reset, before the first 0x7F.
constexpr int kPauseAfterResetMs = 10;
// After a protection command the part rewrites its option bytes and resets itself.
constexpr int kPauseAfterProtectionMs = 20;
// Give up synchronising after this long without any answer.
constexpr int kSyncLimitMs = 10000;

enum class Step { Connect, Identify, Unprotect, WriteUnprotect, Erase, Write, Verify, Go };

const char* stepText(Step step)
{
    switch (step) {
    case Step::Connect: return tr("connecting", "连接");
    case Step::Identify: return tr("reading the part's identity", "读取单片机信息");
    case Step::Unprotect: return tr("removing read protection", "解除读保护");
    case Step::WriteUnprotect: return tr("removing write protection", "解除写保护");
    case Step::Erase: return tr("erasing", "擦除");
    case Step::Write: return tr("writing", "写入");
    case Step::Verify: return tr("verifying", "校验");
    case Step::Go: return tr("starting the program", "运行程序");
    }
    return "";
}

isp::Stm32Options optionsFor(const Options& o)
{
    isp::Stm32Options e;
    // A 0x7F every 50 ms: later than any USB adapter's answer, so a second 0x7F never
    // meets a part that is synchronised already.
    e.syncTickMs = 10;
    e.syncEveryTicks = 5;
    e.syncTickLimit = kSyncLimitMs / e.syncTickMs;
    // Enough for the longest answer (a 256-byte read-back) at the slowest rate, plus the
    // adapter's latency.
    e.answerTimeoutMs = 1000 + int(300LL * 11 * 1000 / o.baud);
    // A mass erase of the largest parts takes up to half a minute.
    e.eraseTimeoutMs = 60000;
    e.resyncAfterErase = false;
    e.pauseAfterEraseMs = 0;
    e.pauseAfterResetMs = 0;
    // Go follows the last answer at once: the part needs no pause before it.
    e.pauseBeforeGoMs = 0;
    e.verify = o.verify;
    return e;
}

// The engine's notes as step lines and the progress line.
class Stm32View : public isp::RunEvents {
public:
    explicit Stm32View(Console& c) : c_(c) {}

    void note(const isp::Note& n) override
    {
        auto byte = [&n](std::size_t i) { return i < n.bytes.size() ? unsigned(n.bytes[i]) : 0u; };
        switch (n.kind) {
        case isp::NoteKind::BootVersion:
            c_.line(format(tr("boot loader version %u.%u", "引导程序版本%u.%u"), byte(0) >> 4, byte(0) & 15));
            break;
        case isp::NoteKind::ChipId:
            c_.line(format(tr("product id 0x%02X%02X", "产品ID 0x%02X%02X"), byte(1), byte(2)));
            break;
        case isp::NoteKind::Capacity:
            if (n.bytes.size() >= 4)
                c_.line(format(tr("flash %u KB", "闪存%uKB"), byte(0) | byte(1) << 8));
            break;
        case isp::NoteKind::EraseUsed:
            c_.line(format(tr("the part takes Extended Erase (0x%02X)", "单片机使用扩展擦除命令(0x%02X)"), n.value));
            break;
        case isp::NoteKind::VerifyStart:
            c_.begin(tr("verifying... ", "校验... "));
            break;
        case isp::NoteKind::VerifyDone:
            c_.finish(tr("equal", "一致"));
            break;
        default:
            showBlockProgress(c_, n, isp::stm32::kBlockSize);
            break;
        }
    }

private:
    Console& c_;
};

class Stm32Run {
public:
    Stm32Run(Console& c, const Options& o, PortLink& link, isp::RunEvents& view)
        : c_(c), o_(o), link_(link), engine_(link, view, optionsFor(o))
    {
    }

    Step step = Step::Connect;
    std::uint32_t firstDifference() const { return engine_.firstDifference(); }

    std::optional<isp::Outcome> connect()
    {
        step = Step::Connect;
        c_.begin(format(tr("connecting to the boot loader on %s at %d bps... ", "在%s上以%dbps连接引导程序... "),
                        o_.port.c_str(), o_.baud));
        if (o_.reset) {
            if (isp::resetPulse(link_, kResetHoldMs) != isp::LinkStatus::Ok)
                return isp::Outcome::SerialError;
            link_.pause(kPauseAfterResetMs);
        }
        if (auto end = synchronise())
            return end;
        c_.finish(tr("connected", "已连接"));
        step = Step::Identify;
        if (auto end = engine_.getVersion())
            return end;
        if (auto end = engine_.getId())
            return end;
        return engine_.readFlashSize();
    }

    std::optional<isp::Outcome> unprotect(bool readout)
    {
        step = readout ? Step::Unprotect : Step::WriteUnprotect;
        c_.begin(readout ? tr("removing read protection (the part erases all its flash)... ",
                              "解除读保护(单片机擦除整个闪存)... ")
                         : tr("removing write protection... ", "解除写保护... "));
        if (auto end = readout ? engine_.readoutUnprotect() : engine_.writeUnprotect())
            return end;
        c_.finish(tr("done", "完成"));
        // The part resets itself into the boot loader (BOOT0 is still high): a new
        // synchronisation.
        link_.pause(kPauseAfterProtectionMs);
        step = Step::Connect;
        c_.begin(tr("connecting again... ", "重新连接... "));
        if (auto end = synchronise())
            return end;
        c_.finish(tr("connected", "已连接"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> flash(const isp::HexImage& image)
    {
        step = Step::Erase;
        c_.begin(tr("erasing... ", "擦除... "));
        if (auto end = engine_.eraseAll())
            return end;
        c_.finish(tr("done", "完成"));
        step = Step::Write;
        if (auto end = engine_.writeImage(image))
            return end;
        if (o_.verify) {
            step = Step::Verify;
            if (auto end = engine_.verifyImage(image))
                return end;
        }
        if (o_.go) {
            step = Step::Go;
            if (auto end = engine_.go())
                return end;
            c_.line(format(tr("the program runs from 0x%08X", "程序已从0x%08X开始运行"), isp::kStm32FlashBase));
        } else {
            c_.line(tr("the part stays in its boot loader (--no-go)", "单片机留在引导程序中(--no-go)"));
        }
        return std::nullopt;
    }

private:
    std::optional<isp::Outcome> synchronise()
    {
        // The first 0x7F goes out at once; the engine's loop repeats it while nothing
        // answers.
        link_.discardInput();
        const std::uint8_t sync = isp::stm32::kSync;
        if (link_.write(&sync, 1) != isp::LinkStatus::Ok)
            return isp::Outcome::CannotConnect;
        return engine_.synchronise();
    }

    Console& c_;
    const Options& o_;
    PortLink& link_;
    isp::Stm32Engine engine_;
};

std::string failureText(isp::Outcome outcome, Step step, const Options& o, std::uint32_t firstDifference)
{
    switch (outcome) {
    case isp::Outcome::CannotConnect:
        return format(tr("no answer from the boot loader on %s within %d s: check power, TX/RX wiring and BOOT0 "
                         "(with --no-reset, put the part into its boot loader by hand), or try a lower --baud",
                         "%s上的引导程序在%d秒内没有应答: 请检查电源、TX/RX接线和BOOT0"
                         "(用--no-reset时请手动让单片机进入引导程序), 或试试更低的--baud"),
                      o.port.c_str(), kSyncLimitMs / 1000);
    case isp::Outcome::DataCheckError:
        if (step == Step::Erase)
            return tr("the part refused the erase: read protection is the likely cause. "
                      "'--unprotect' removes it (the part then erases all its flash); "
                      "a write-protected part needs '--write-unprotect'",
                      "单片机拒绝擦除: 很可能是读保护. 用'--unprotect'解除(单片机随后擦除整个闪存); "
                      "写保护的单片机需要'--write-unprotect'");
        return format(tr("the part refused the command while %s (NACK or a wrong answer)",
                         "%s时单片机拒绝了命令(NACK或错误的应答)"),
                      stepText(step));
    case isp::Outcome::VerifyError:
        return format(tr("verify failed: the flash differs from the image at 0x%08X",
                         "校验失败: 闪存在0x%08X处与映像不同"),
                      firstDifference);
    default:
        return commonFailureText(outcome, stepText(step), o.port);
    }
}

} // namespace

int runStm32(Console& console, const Options& options)
{
    isp::HexImage image;
    if (!options.file.empty()) {
        if (const int status = loadImage(console, options.file, isp::HexFlavour::Stm32, image))
            return status;
        console.line(format(tr("%s: %u bytes from 0x%08X", "%s: %u字节, 起始地址0x%08X"), options.file.c_str(),
                            image.length, isp::kStm32FlashBase));
    }
    if (stopAsked())
        return kExitTarget;

    TComPort port;
    if (!openPort(console, port, options))
        return kExitTarget;
    const auto started = std::chrono::steady_clock::now();
    PortLink link(port, stopFd());
    Stm32View view(console);
    Stm32Run run(console, options, link, view);

    std::optional<isp::Outcome> end = run.connect();
    if (!end && options.unprotect)
        end = run.unprotect(true);
    if (!end && options.writeUnprotect)
        end = run.unprotect(false);
    if (!end && !options.file.empty())
        end = run.flash(image);

    releasePort(port, options.reset);
    if (end) {
        console.error(failureText(*end, run.step, options, run.firstDifference()));
        return kExitTarget;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.line(format(tr("done in %.1f s", "完成, 用时%.1f秒"), seconds));
    return kExitOk;
}

} // namespace cli
