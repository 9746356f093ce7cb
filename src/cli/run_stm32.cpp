// tarvic-isp stm32: the boot loader's steps put together for unattended use. Unlike the
// window's run it waits only where the part needs it (a short reset, no second reset
// after the erase, which the boot loader does not need), erases only the pages the image
// covers, and every wait for an answer has a limit, so a script never hangs on a dead line.
// Besides writing: --info, --read, --erase-only and a bare --go.
#include <chrono>
#include <optional>

#include "cli/clitext.h"
#include "cli/portlink.h"
#include "cli/session.h"
#include "cli/stopsignal.h"
#include "cli/targets.h"
#include "isp/Stm32Engine.h"
#include "isp/Stm32Layout.h"
#include "serial/TComPort.h"

namespace cli {

namespace {

// Give up synchronising after this long without any answer.
constexpr int kSyncLimitMs = 10000;
// After a protection command the part rewrites its option bytes and resets itself.
constexpr int kPauseAfterProtectionMs = 20;

enum class Step { Connect, Identify, Unprotect, WriteUnprotect, Erase, Write, Verify, Read, Go };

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
    case Step::Read: return tr("reading", "读取");
    case Step::Go: return tr("starting the program", "运行程序");
    }
    return "";
}

isp::Stm32Options optionsFor(const Options& o)
{
    isp::Stm32Options e;
    // The first 0x7F at once, then one every 50 ms plus the round trip at the rate, so a
    // second 0x7F never meets a part whose answer to the first is still on the line.
    e.syncTickMs = 10;
    e.syncEveryTicks = 5;
    e.syncTickLimit = kSyncLimitMs / e.syncTickMs;
    e.lineRate = o.baud;
    e.syncAtOnce = true;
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
        case isp::NoteKind::ChipId: {
            const isp::stm32::FlashLayout* l = isp::stm32::flashLayout(std::uint16_t(byte(1) << 8 | byte(2)));
            c_.line(format(tr("product id 0x%02X%02X%s%s", "产品ID 0x%02X%02X%s%s"), byte(1), byte(2), l ? " " : "",
                           l ? l->family : ""));
            break;
        }
        case isp::NoteKind::Capacity:
            if (n.bytes.size() >= 4)
                c_.line(format(tr("flash %u KB", "闪存%uKB"), byte(0) | byte(1) << 8));
            else
                c_.line(tr("flash size not told by the part", "单片机未给出闪存大小"));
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

// What is written where: the image, the address of its offset 0, and its first byte.
struct Input {
    isp::HexImage image;
    std::uint32_t base = isp::kStm32FlashBase;
    std::uint32_t first = 0;
    std::uint32_t end() const { return base + image.length; }
};

class Stm32Run {
public:
    Stm32Run(Console& c, const Options& o, PortLink& link, isp::RunEvents& view)
        : c_(c), o_(o), link_(link), engine_(link, view, optionsFor(o))
    {
    }

    Step step = Step::Connect;
    Left left = Left::Nothing;
    const isp::Stm32Engine& engine() const { return engine_; }

    std::optional<isp::Outcome> connect()
    {
        step = Step::Connect;
        c_.begin(format(tr("connecting to the boot loader on %s at %d bps... ", "在%s上以%dbps连接引导程序... "),
                        o_.port.c_str(), o_.baud));
        if (o_.reset && runLineSteps(c_, link_, o_, o_.resetSequence.enter) != isp::LinkStatus::Ok)
            return isp::Outcome::SerialError;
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
        if (readout)
            left = Left::PartlyErased;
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

    // Boot loader, product, flash size and read protection; nothing is changed.
    std::optional<isp::Outcome> info()
    {
        bool protectedRead = false;
        if (auto end = engine_.readProtection(protectedRead))
            return end;
        const isp::stm32::FlashLayout* layout = isp::stm32::flashLayout(engine_.productId());
        if (layout)
            c_.line(format(tr("flash layout: %s", "闪存结构: %s"), layoutText(*layout).c_str()));
        else
            c_.line(tr("flash layout: not in tarvic-isp's table (writing erases the whole flash)",
                       "闪存结构: 不在tarvic-isp的表中(写入时擦除整个闪存)"));
        c_.line(protectedRead ? tr("read protection: on (--unprotect removes it and erases the flash)",
                                   "读保护: 已开启(--unprotect可解除, 并擦除闪存)")
                              : tr("read protection: off", "读保护: 未开启"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> eraseAll()
    {
        step = Step::Erase;
        left = Left::PartlyErased;
        c_.begin(tr("erasing the whole flash... ", "擦除整个闪存... "));
        if (auto end = engine_.eraseAll())
            return end;
        c_.finish(tr("done", "完成"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> read(std::vector<std::uint8_t>& out, std::uint32_t& address)
    {
        step = Step::Read;
        address = o_.address;
        std::uint32_t length = o_.length;
        if (!o_.lengthGiven) {
            const std::uint32_t end = isp::kStm32FlashBase + engine_.flashSize();
            if (engine_.flashSize() == 0 || address < isp::kStm32FlashBase || address >= end) {
                missingLength_ = true;
                return isp::Outcome::ImageRefused;
            }
            length = end - address;
        }
        return engine_.readMemory(address, length, out);
    }

    std::optional<isp::Outcome> write(const Input& in)
    {
        imageEnd_ = in.end();
        if (auto end = engine_.checkFits(in.base, in.image.length))
            return end;
        if (auto end = o_.massErase ? eraseAll() : eraseCovered(in))
            return end;
        step = Step::Write;
        left = Left::PartlyWritten;
        if (auto end = engine_.writeImage(in.image, in.base, in.first))
            return end;
        left = Left::Written;
        if (o_.verify) {
            step = Step::Verify;
            if (auto end = engine_.verifyImage(in.image, in.base, in.first))
                return end;
        }
        return std::nullopt;
    }

    std::optional<isp::Outcome> go()
    {
        step = Step::Go;
        if (auto end = engine_.go(o_.goAddress))
            return end;
        c_.line(format(tr("the program runs from 0x%08X", "程序已从0x%08X开始运行"), o_.goAddress));
        return std::nullopt;
    }

    bool missingLength() const { return missingLength_; }
    std::uint32_t imageEnd() const { return imageEnd_; }

private:
    static std::string layoutText(const isp::stm32::FlashLayout& l)
    {
        std::string text = l.family;
        text += l.sectors ? tr(", sectors", ", 扇区") : tr(", pages", ", 页");
        const char* sep = " ";
        for (const isp::stm32::FlashRun& r : l.runs) {
            if (r.count == 0)
                break;
            text += format("%s%u x %u KB", sep, unsigned(r.count), unsigned(r.size / 1024));
            sep = " + ";
        }
        return text;
    }

    // Only the pages or sectors that the image's blocks fall in; the whole flash where the
    // part's layout is not known.
    std::optional<isp::Outcome> eraseCovered(const Input& in)
    {
        using namespace isp::stm32;
        const BlockRange blocks = blockRange(in.image, in.first);
        const std::uint32_t from = in.base - isp::kStm32FlashBase + blocks.first;
        const std::uint32_t to = in.base - isp::kStm32FlashBase + blocks.end;
        const FlashLayout* layout = engine_.productIdKnown() ? flashLayout(engine_.productId()) : nullptr;
        std::vector<std::uint16_t> units;
        if (!layout) {
            c_.line(format(tr("product id 0x%04X is not in the flash-layout table: the whole flash is erased",
                              "产品ID 0x%04X不在闪存结构表中: 擦除整个闪存"),
                           engine_.productId()));
            return eraseAll();
        }
        if (!unitsCovering(*layout, from, to, units)) {
            c_.line(tr("the image reaches beyond the part's flash layout: the whole flash is erased",
                       "映像超出了单片机的闪存结构: 擦除整个闪存"));
            return eraseAll();
        }
        std::uint32_t lowOffset = 0, lowSize = 0, highOffset = 0, highSize = 0;
        unitBounds(*layout, units.front(), lowOffset, lowSize);
        unitBounds(*layout, units.back(), highOffset, highSize);
        step = Step::Erase;
        left = Left::PartlyErased;
        c_.begin(format(tr("erasing %zu %s (0x%08X-0x%08X)... ", "擦除%zu个%s(0x%08X-0x%08X)... "), units.size(),
                        layout->sectors ? tr(units.size() == 1 ? "sector" : "sectors", "扇区")
                                        : tr(units.size() == 1 ? "page" : "pages", "页"),
                        isp::kStm32FlashBase + lowOffset, isp::kStm32FlashBase + highOffset + highSize - 1));
        const std::optional<isp::Outcome> end = engine_.erasePages(units);
        if (end == isp::Outcome::ImageRefused) {
            c_.finish(tr("the part's erase command cannot name pages beyond 255", "单片机的擦除命令无法指定255以后的页"));
            return eraseAll();
        }
        if (end)
            return end;
        c_.finish(tr("done", "完成"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> synchronise()
    {
        link_.discardInput();
        return engine_.synchronise();
    }

    Console& c_;
    const Options& o_;
    PortLink& link_;
    isp::Stm32Engine engine_;
    bool missingLength_ = false;
    std::uint32_t imageEnd_ = 0;
};

std::string failureText(isp::Outcome outcome, const Stm32Run& run, const Options& o)
{
    const isp::Stm32Engine& e = run.engine();
    const Step step = run.step;
    const bool blocks = step == Step::Write || step == Step::Verify || step == Step::Read;
    const std::string at = blocks ? format(tr("at 0x%08X", "0x%08X处"), e.blockAddress()) : std::string();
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
        if (step == Step::Write)
            return format(tr("the part refused to write memory at 0x%08X (NACK or a wrong answer)",
                             "单片机拒绝在0x%08X处写入(NACK或错误的应答)"),
                          e.blockAddress());
        if (step == Step::Read || step == Step::Verify)
            return format(tr("the part refused to read memory at 0x%08X (NACK or a wrong answer)%s",
                             "单片机拒绝读取0x%08X处的内容(NACK或错误的应答)%s"),
                          e.blockAddress(),
                          step == Step::Read ? tr(": read protection, or an address outside the part's memory",
                                                  ": 读保护, 或地址超出了单片机的存储器")
                                             : "");
        return format(tr("the part refused the command while %s (NACK or a wrong answer)",
                         "%s时单片机拒绝了命令(NACK或错误的应答)"),
                      stepText(step));
    case isp::Outcome::VerifyError:
        return format(tr("verify failed: the flash differs from the image at 0x%08X",
                         "校验失败: 闪存在0x%08X处与映像不同"),
                      e.firstDifference());
    case isp::Outcome::ImageRefused:
        if (run.missingLength())
            return tr("the part does not tell its flash size here: give '--length'",
                      "单片机没有给出这里的闪存大小: 请给出'--length'");
        return format(tr("the image needs %u bytes of flash (up to 0x%08X), the part has %u (%u KB); nothing was erased",
                         "映像需要%u字节闪存(到0x%08X), 单片机只有%u字节(%uKB); 未擦除任何内容"),
                      run.imageEnd() - isp::kStm32FlashBase, run.imageEnd() - 1, e.flashSize(), e.flashSize() / 1024);
    default:
        return commonFailureText(outcome, stepText(step), o.port, run.left, at);
    }
}

// The file to write as an image, checked before the port is opened.
int loadInput(Console& console, const Options& o, Input& in)
{
    if (binaryImage(o)) {
        in.base = o.address;
        const std::uint64_t room = std::uint64_t(isp::kStm32FlashBase) + isp::kStm32MaxImage;
        if (in.base < isp::kStm32FlashBase || in.base >= room) {
            console.error(format(tr("address 0x%08X is outside the flash (0x%08X to 0x%08X)",
                                    "地址0x%08X不在闪存范围内(0x%08X到0x%08X)"),
                                 in.base, isp::kStm32FlashBase, unsigned(room - 1)));
            return kExitUsage;
        }
        if (const int status = loadBinary(console, o.file, std::uint32_t(room - in.base), in.image))
            return status;
    } else if (const int status = loadImage(console, o.file, isp::HexFlavour::Stm32, in.image)) {
        return status;
    }
    in.first = in.image.firstData;
    if (in.image.length == 0) {
        console.error(format(tr("'%s' holds no data to write", "'%s'中没有要写入的数据"), o.file.c_str()));
        return kExitUsage;
    }
    console.line(format(tr("%s: %u bytes at 0x%08X-0x%08X", "%s: %u字节, 地址0x%08X-0x%08X"), o.file.c_str(),
                        in.image.length - in.first, in.base + in.first, in.end() - 1));
    return kExitOk;
}

} // namespace

int runStm32(Console& console, const Options& options)
{
    Input in;
    if (!options.file.empty())
        if (const int status = loadInput(console, options, in))
            return status;
    if (!options.readFile.empty() && !canCreate(console, options.readFile))
        return kExitUsage;
    if (stopAsked())
        return kExitTarget;

    TComPort port;
    if (!openPort(console, port, options))
        return kExitTarget;
    const auto started = std::chrono::steady_clock::now();
    PortLink link(port, stopFd());
    Stm32View view(console);
    Stm32Run run(console, options, link, view);

    std::vector<std::uint8_t> readBytes;
    std::uint32_t readAddress = 0;
    std::optional<isp::Outcome> end = run.connect();
    if (!end && options.unprotect)
        end = run.unprotect(true);
    if (!end && options.writeUnprotect)
        end = run.unprotect(false);
    if (!end && options.info)
        end = run.info();
    if (!end && options.eraseOnly)
        end = run.eraseAll();
    if (!end && !options.readFile.empty())
        end = run.read(readBytes, readAddress);
    if (!end && !options.file.empty())
        end = run.write(in);
    // Go after a write unless --no-go; after anything else only when asked for.
    const bool go = options.file.empty() ? options.goGiven : options.go;
    if (!end && go)
        end = run.go();
    else if (!end && !options.file.empty())
        console.line(tr("the part stays in its boot loader (--no-go)", "单片机留在引导程序中(--no-go)"));

    releasePort(port, options.reset, options.resetSequence.leave);
    if (end) {
        console.error(failureText(*end, run, options));
        return kExitTarget;
    }
    if (!options.readFile.empty()) {
        if (!saveRead(console, options, readBytes, readAddress))
            return kExitUsage;
        console.line(format(tr("%zu bytes from 0x%08X saved in %s", "已把0x%2$08X起的%1$zu字节存入%3$s"), readBytes.size(),
                            readAddress, options.readFile.c_str()));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.line(format(tr("done in %.1f s", "完成, 用时%.1f秒"), seconds));
    return kExitOk;
}

} // namespace cli
