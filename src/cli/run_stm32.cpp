// tarvic-isp stm32: the boot loader's steps put together for unattended use. Unlike the
// window's run it waits only where the part needs it (a short reset, no second reset
// after the erase, which the boot loader does not need), erases only the pages the image
// covers, and every wait for an answer has a limit, so a script never hangs on a dead line.
// Besides writing: --info, --read, --erase-only and a bare --go.
#include <algorithm>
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

// The stage reached; failureText reads it, with Left, to say what went wrong and what the part's
// memory now holds.
enum class Step { Connect, Identify, Unprotect, WriteUnprotect, Protect, Erase, Write, Verify, Read, Go };

const char* stepText(Step step)
{
    switch (step) {
    case Step::Connect: return tr("connecting", "连接");
    case Step::Identify: return tr("reading the part's identity", "读取单片机信息");
    case Step::Unprotect: return tr("removing read protection", "解除读保护");
    case Step::WriteUnprotect: return tr("removing write protection", "解除写保护");
    case Step::Protect: return tr("switching read protection on", "开启读保护");
    case Step::Erase: return tr("erasing", "擦除");
    case Step::Write: return tr("writing", "写入");
    case Step::Verify: return tr("verifying", "校验");
    case Step::Read: return tr("reading", "读取");
    case Step::Go: return tr("starting the program", "运行程序");
    }
    return "";
}

// Timings for unattended use: ticks of 10 ms, a 0x7F every 5 ticks (50 ms), and a limit of 10000 /
// 10 = 1000 ticks, so 10 s without an answer ends the synchronisation.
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
    // No new synchronisation after the erase and no pauses after erase or reset: each following
    // command waits only for its answer.
    e.resyncAfterErase = false;
    e.pauseAfterEraseMs = 0;
    e.pauseAfterResetMs = 0;
    // Go follows the last answer at once: the part needs no pause before it.
    e.pauseBeforeGoMs = 0;
    // Verify, retries and frame sizes come straight from the command line.
    e.verify = o.verify;
    e.retries = o.retries;
    e.readFrame = o.readFrame;
    e.writeFrame = o.writeFrame;
    return e;
}

// The engine's notes as step lines and the progress line.
class Stm32View : public isp::RunEvents {
public:
    // writeFrame: the bytes one written block carries, which turns a block's offset into the bytes
    // done.
    Stm32View(Console& c, std::uint32_t writeFrame) : c_(c), writeFrame_(writeFrame) {}

    // The image's data: offsets from the first block's start to its first and past its
    // last byte, so that progress counts the image's bytes, not the blocks' padding.
    void setImage(std::uint32_t first, std::uint32_t end)
    {
        dataFirst_ = first;
        dataEnd_ = end;
    }

    void note(const isp::Note& n) override
    {
        // A missing byte reads as 0, so a short note never indexes past its bytes.
        auto byte = [&n](std::size_t i) { return i < n.bytes.size() ? unsigned(n.bytes[i]) : 0u; };
        switch (n.kind) {
        case isp::NoteKind::BootVersion:
            // High nibble major, low nibble minor: 0x31 shows as 3.1.
            c_.line(format(tr("boot loader version %u.%u", "引导程序版本%u.%u"), byte(0) >> 4, byte(0) & 15));
            break;
        case isp::NoteKind::ChipId: {
            // Bytes 1 and 2 make the product id, high byte first (0x12 and 0x34 give 0x1234); an
            // id the layout table knows adds its family name.
            const isp::stm32::FlashLayout* l = isp::stm32::flashLayout(std::uint16_t(byte(1) << 8 | byte(2)));
            c_.line(format(tr("product id 0x%02X%02X%s%s", "产品ID 0x%02X%02X%s%s"), byte(1), byte(2), l ? " " : "",
                           l ? l->family : ""));
            break;
        }
        case isp::NoteKind::Capacity:
            // The size is shown in KB (value / 1024) only when the part sent at least 4 bytes and
            // a non-zero size.
            if (n.bytes.size() >= 4 && n.value != 0)
                c_.line(format(tr("flash %u KB", "闪存%uKB"), unsigned(n.value / 1024)));
            else
                c_.line(tr("flash size not told by the part", "单片机未给出闪存大小"));
            break;
        case isp::NoteKind::EraseUsed:
            c_.line(format(tr("the part takes Extended Erase (0x%02X)", "单片机使用扩展擦除命令(0x%02X)"), n.value));
            break;
        // Starting the write phase clears the verify flag, so later block reads are not counted as
        // verify progress.
        case isp::NoteKind::BlockPhaseStart:
            verifying_ = false;
            c_.progress(tr("writing", "写入"), 0, dataBytes(n.value));
            break;
        case isp::NoteKind::BlockWritten:
            // value is the block's offset, so the end of that block counts as done, out of the
            // span in value2.
            c_.progress(tr("writing", "写入"), dataDone(n.value + writeFrame_), dataBytes(n.value2));
            break;
        case isp::NoteKind::BlockPhaseEnd:
            c_.progress(tr("writing", "写入"), dataBytes(n.value), dataBytes(n.value));
            c_.endProgress();
            break;
        case isp::NoteKind::VerifyStart:
            verifying_ = true;
            c_.progress(tr("verifying", "校验"), 0, dataBytes(n.value));
            break;
        case isp::NoteKind::BlockRead:
            // Reads during verify move the verify bar; reads outside it (--read, --crc) use the
            // shared block progress.
            if (verifying_)
                c_.progress(tr("verifying", "校验"), dataDone(n.value), dataBytes(n.value2));
            else
                showBlockProgress(c_, n, writeFrame_);
            break;
        case isp::NoteKind::VerifyDone:
            c_.progress(tr("verifying", "校验"), dataBytes(n.value), dataBytes(n.value));
            c_.endProgress();
            c_.line(tr("verify: the flash equals the image", "校验: 闪存与映像一致"));
            verifying_ = false;
            break;
        default:
            showBlockProgress(c_, n, writeFrame_);
            break;
        }
    }

private:
    // Bytes of the blocks' span that are the image's; without an image, the span itself.
    std::uint32_t dataBytes(std::uint32_t span) const
    {
        // Clamps the span to the data's bounds: with data from 0x10 to 0x1F0, a span of 0x100
        // gives 0x100 − 0x10 = 0xF0 and the full 0x200 gives 0x1E0. Without an image (end not
        // above first) the span counts as it is.
        return dataEnd_ > dataFirst_ ? std::min(span, dataEnd_) - std::min(span, dataFirst_) : span;
    }
    std::uint32_t dataDone(std::uint32_t spanDone) const { return dataBytes(spanDone); }

    Console& c_;
    std::uint32_t writeFrame_;
    bool verifying_ = false;
    std::uint32_t dataFirst_ = 0, dataEnd_ = 0;
};

// Every address from kRamBase up counts as RAM.
bool inRam(std::uint32_t address)
{
    return address >= isp::stm32::kRamBase;
}

// What is written where: the image, the address of its offset 0, and its first byte.
struct Input {
    // base is the address of image byte 0, which may be block padding; first is the index of the
    // first real byte, so the data runs from base + first up to end().
    isp::HexImage image;
    std::uint32_t base = isp::kStm32FlashBase;
    std::uint32_t first = 0;
    std::uint32_t end() const { return base + image.length; }
};

// Runs the boot-loader stages on one engine; step and left record how far the run got and what the
// memory holds, while fail() and the flags below let failureText give a precise message.
class Stm32Run {
public:
    Stm32Run(Console& c, const Options& o, PortLink& link, isp::RunEvents& view)
        : c_(c), o_(o), link_(link), engine_(link, view, optionsFor(o))
    {
        // A part that stopped answering is only brought back by a reset: without the
        // lines (--no-reset) a silent command is not retried.
        if (o.reset && o.retries > 0)
            engine_.setRecovery([this]() -> std::optional<isp::Outcome> {
                // Recovery replays the board's entry line sequence, then synchronises anew.
                if (runLineSteps(c_, link_, o_, o_.resetSequence.enter) != isp::LinkStatus::Ok)
                    return isp::Outcome::SerialError;
                return synchronise();
            });
    }

    Step step = Step::Connect;
    Left left = Left::Nothing;
    const isp::Stm32Engine& engine() const { return engine_; }

    // Synchronisation first, then the identity queries in this order; each failure returns at
    // once, with step telling which part failed.
    std::optional<isp::Outcome> connect()
    {
        step = Step::Connect;
        c_.begin(format(tr("connecting to the boot loader on %s at %d bps... ", "在%s上以%dbps连接引导程序... "),
                        o_.port.c_str(), o_.baud));
        // A reset would restart a loader that --no-sync says is listening already.
        if (o_.reset && !o_.noSync && runLineSteps(c_, link_, o_, o_.resetSequence.enter) != isp::LinkStatus::Ok)
            return isp::Outcome::SerialError;
        // discardInput drops whatever the line still holds, so the first byte read afterwards is
        // the answer to Get.
        if (o_.noSync) {
            // A loader synchronised by an earlier run: its answer to Get shows it listens.
            link_.discardInput();
            c_.finish(tr("(already synchronised)", "(已同步)"));
        } else {
            if (auto end = synchronise())
                return end;
            c_.finish(tr("connected", "已连接"));
        }
        step = Step::Identify;
        // These queries fill the engine's command list, version, id and flash size, which info,
        // the erase and the read lengths below read back.
        if (auto end = engine_.getCommands())
            return end;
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
        // Readout Unprotect makes the part erase its flash, so a failure from here on reports the
        // flash as partly erased.
        if (readout)
            left = Left::PartlyErased;
        if (auto end = readout ? engine_.readoutUnprotect() : engine_.writeUnprotect())
            return end;
        c_.finish(tr("done", "完成"));
        // The part resets itself after the command, so the run synchronises again before anything
        // else.
        return reconnect();
    }

    // After a protection command the part rewrites its option bytes and resets itself
    // into the boot loader (BOOT0 is still high): a new synchronisation.
    std::optional<isp::Outcome> reconnect()
    {
        // 20 ms for the option bytes to be rewritten before the new synchronisation starts.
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
        // Asked first: a failure here ends info before any line is printed.
        if (auto end = engine_.readProtection(protectedRead))
            return end;
        const isp::stm32::FlashLayout* layout = engine_.layout();
        // Three cases: the layout fits the reported size; the product is in the table but not at
        // this size or bank mode; the product is not in the table. In the last two, writing erases
        // the whole flash.
        if (layout)
            c_.line(format(tr("flash layout: %s", "闪存结构: %s"), layoutText(*layout, engine_.flashSize()).c_str()));
        else if (isp::stm32::flashLayout(engine_.productId()))
            c_.line(tr("flash layout: not known at the size or bank mode this part reports (writing erases the "
                       "whole flash)",
                       "闪存结构: 按单片机给出的大小或分区方式无法确定(写入时擦除整个闪存)"));
        else
            c_.line(tr("flash layout: not in tarvic-isp's table (writing erases the whole flash)",
                       "闪存结构: 不在tarvic-isp的表中(写入时擦除整个闪存)"));
        // The command list is printed only once Get has filled it.
        if (engine_.commandsKnown()) {
            std::string list;
            for (std::uint8_t command : engine_.commands())
                list += format(" %02X", command);
            c_.line(format(tr("boot loader commands:%s", "引导程序命令:%s"), list.c_str()));
        }
        c_.line(protectedRead ? tr("read protection: on (--unprotect removes it and erases the flash)",
                                   "读保护: 已开启(--unprotect可解除, 并擦除闪存)")
                              : tr("read protection: off", "读保护: 未开启"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> eraseAll()
    {
        step = Step::Erase;
        // left changes before the erase is sent, so a failure part-way says the flash may be
        // partly erased.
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
        // Without --length the read runs from the address to the end of the reported flash: an
        // address 0x4000 into a 64 KB flash gives a length of 0x10000 − 0x4000 = 0xC000. An
        // address outside the flash or an unknown size gives no length.
        if (!o_.lengthGiven) {
            const std::uint32_t end = isp::kStm32FlashBase + engine_.flashSize();
            if (engine_.flashSize() == 0 || address < isp::kStm32FlashBase || address >= end) {
                missingLength_ = true;
                return isp::Outcome::ImageRefused;
            }
            length = end - address;
        }
        // Beyond the flash the part reports, nothing is sent: the part would refuse it
        // part-way.
        const std::uint64_t flashEnd = std::uint64_t(isp::kStm32FlashBase) + engine_.flashSize();
        // Only addresses inside the flash window are checked against the reported end; any other
        // address goes to the part unchecked.
        const bool inFlash = address >= isp::kStm32FlashBase && address - isp::kStm32FlashBase < isp::kStm32MaxImage;
        // The 64-bit sums keep address + length from wrapping: offset 0xF000 with length 0x2000 in
        // a 64 KB flash would end at 0x11000, past 0x10000, so nothing is read and readEnd_ keeps
        // the end for the message.
        if (engine_.flashSize() != 0 && inFlash && address + std::uint64_t(length) > flashEnd) {
            pastEnd_ = true;
            readEnd_ = address + std::uint64_t(length);
            return isp::Outcome::ImageRefused;
        }
        return engine_.readMemory(address, length, out);
    }

    std::optional<isp::Outcome> write(const Input& in, Stm32View& view)
    {
        // Kept for the "the image needs N bytes" message in case checkFits refuses.
        imageEnd_ = in.end();
        const isp::stm32::BlockRange blocks = isp::stm32::blockRange(in.image, in.first, engine_.writeFrame());
        // Offsets relative to the first block's start: data at image index 0x10 in a block run
        // starting at 0 gives a data range from 0x10 to the image's length.
        view.setImage(in.first - blocks.first, in.image.length - blocks.first);
        // RAM gets no erase, no frame-size check and no fit check.
        if (inRam(in.base)) {
            c_.line(tr("writing into RAM: nothing is erased", "写入RAM: 不擦除"));
        } else {
            // A frame that ends inside a flash word would leave the word half programmed.
            const isp::stm32::FlashLayout* layout = engine_.layout();
            // Without a known layout a 4-byte word is assumed; a 256-byte frame suits words of 4
            // or 8, while a 100-byte frame with 8-byte words leaves 4 over and is refused before
            // any erase.
            const std::uint32_t unit = layout ? layout->writeUnit : 4;
            if (engine_.writeFrame() % unit != 0)
                return fail(format(tr("a write frame of %u bytes (--frame-size) is not whole %u-byte flash words of "
                                      "this part (%s); nothing was erased",
                                      "写入帧%1$u字节(--frame-size)不是该单片机(%3$s)%2$u字节闪存字的整数倍; 没有擦除任何内容"),
                                   engine_.writeFrame(), unit, layout ? layout->family : ""));
            // The fit is checked before anything is erased.
            if (auto end = engine_.checkFits(in.base, in.image.length))
                return end;
            if (o_.noErase)
                c_.line(tr("not erasing (--no-erase): the flash must be erased already", "不擦除(--no-erase): 闪存须已擦除"));
            else if (auto end = o_.massErase ? eraseAll() : eraseCovered(in))
                return end;
        }
        step = Step::Write;
        // From the first block on, a failure leaves the flash partly written; only after all
        // blocks is it Written, which a verify failure then reports.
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

    // --erase-only --address A --length N: the whole units that hold the range, named
    // before anything is erased.
    std::optional<isp::Outcome> eraseRange()
    {
        using namespace isp::stm32;
        // Page numbers need the layout; without it only a whole-flash erase is possible.
        const FlashLayout* layout = engine_.layout();
        if (!layout)
            return fail(format(tr("the pages of product id 0x%04X are not known (at the size it reports): a range "
                                  "cannot be erased; '--erase-only' without '--address' erases the whole flash",
                                  "产品ID 0x%04X的页未知(按其给出的大小): 无法擦除一个范围; 不带'--address'的'--erase-only'擦除整个闪存"),
                               engine_.productId()));
        // The reported size bounds the range; when the part reports none, the layout's own size
        // does.
        const std::uint64_t limit = engine_.flashSize() ? engine_.flashSize() : layoutSize(*layout);
        const std::uint64_t end = std::uint64_t(o_.address) + o_.length;
        // A 64 KB limit and a range of 0x800 bytes from offset 0xFC00 end at 0x10400 > 0x10000, so
        // it is refused before erasing; the 64-bit end keeps a large length from wrapping.
        if (o_.address < isp::kStm32FlashBase || end - isp::kStm32FlashBase > limit)
            return fail(format(tr("0x%08X-0x%08llX is not inside the flash (0x%08X-0x%08llX); nothing was erased",
                                  "0x%08X-0x%08llX不在闪存内(0x%08X-0x%08llX); 未擦除任何内容"),
                               o_.address, (unsigned long long)(end - 1), isp::kStm32FlashBase,
                               (unsigned long long)(isp::kStm32FlashBase + limit - 1)));
        std::vector<std::uint16_t> units;
        const std::uint32_t from = o_.address - isp::kStm32FlashBase;
        // A part that reports more flash than its row describes: the units up there are
        // not known.
        if (!unitsCovering(*layout, from, std::uint32_t(end - isp::kStm32FlashBase), units))
            return fail(format(tr("the part reports %u KB, more than the %llu KB of the flash layout tarvic-isp knows "
                                  "for it: the pages past that cannot be named; nothing was erased",
                                  "单片机给出%uKB, 多于tarvic-isp所知其闪存结构的%lluKB: 之后的页无法指定; 未擦除任何内容"),
                               engine_.flashSize() / 1024, (unsigned long long)(layoutSize(*layout) / 1024)));
        // ImageRefused from eraseUnits means a page number past 255; here it becomes a message and
        // nothing is erased.
        const std::optional<isp::Outcome> result = eraseUnits(*layout, units);
        if (result == isp::Outcome::ImageRefused)
            return fail(tr("the part's erase command cannot name pages beyond 255; nothing was erased",
                           "单片机的擦除命令无法指定255以后的页; 未擦除任何内容"));
        return result;
    }

    // --crc: the CRC-32 of a flash range, or of the flash an image covers compared with
    // the image's.
    std::optional<isp::Outcome> crc(const Input* in)
    {
        std::uint32_t address = o_.address, length = o_.length;
        // With an image the range is its data without the padding: from base + first, for length −
        // first bytes.
        if (in) {
            address = in->base + in->first;
            length = in->image.length - in->first;
        } else if (!o_.lengthGiven) {
            const std::uint32_t end = isp::kStm32FlashBase + engine_.flashSize();
            if (engine_.flashSize() == 0 || address < isp::kStm32FlashBase || address >= end) {
                missingLength_ = true;
                return isp::Outcome::ImageRefused;
            }
            length = end - address;
        }
        // read() takes its range from o_, so o_ is swapped with a copy holding this range, then
        // swapped back whatever read() returns.
        Options ranged = o_;
        ranged.address = address;
        ranged.length = length;
        ranged.lengthGiven = true;
        std::swap(o_, ranged);
        std::vector<std::uint8_t> bytes;
        std::uint32_t at = 0;
        const std::optional<isp::Outcome> end = read(bytes, at);
        std::swap(o_, ranged);
        if (end)
            return end;
        // crc32Words over the bytes read back; the image's bytes get the same CRC for the message.
        const std::uint32_t got = isp::stm32::crc32Words(bytes.data(), bytes.size());
        c_.line(format(tr("CRC-32 of 0x%08X-0x%08X (%u bytes): 0x%08X", "0x%08X-0x%08X(%u字节)的CRC-32: 0x%08X"), address,
                       unsigned(address + length - 1), length, got));
        if (!in)
            return std::nullopt;
        const std::uint8_t* want = in->image.bytes.data() + in->first;
        const std::uint32_t expected = isp::stm32::crc32Words(want, length);
        // The bytes are compared one by one, so a mismatch names the first differing address and
        // both bytes, not only two CRCs.
        for (std::uint32_t i = 0; i < length; ++i)
            if (bytes[i] != want[i])
                return fail(format(tr("the flash differs from '%s': CRC-32 0x%08X, the file's 0x%08X; first difference "
                                      "at 0x%08X (flash 0x%02X, file 0x%02X)",
                                      "闪存与'%s'不同: CRC-32 0x%08X, 文件的为0x%08X; 第一处不同在0x%08X(闪存0x%02X, 文件0x%02X)"),
                                   o_.file.c_str(), got, expected, address + i, bytes[i], want[i]));
        c_.line(format(tr("the flash equals '%s' (CRC-32 0x%08X)", "闪存与'%s'一致(CRC-32 0x%08X)"), o_.file.c_str(),
                       expected));
        return std::nullopt;
    }

    // --read-protect: Readout Protect; the part resets itself and is synchronised again.
    std::optional<isp::Outcome> readProtect()
    {
        step = Step::Protect;
        c_.begin(tr("switching read protection on (the part resets)... ", "开启读保护(单片机复位)... "));
        if (auto end = engine_.readoutProtect())
            return end;
        c_.finish(tr("done", "完成"));
        // Readout Protect resets the part as well, so a new synchronisation comes before the
        // closing line.
        if (auto end = reconnect())
            return end;
        c_.line(tr("read protection: on ('--unprotect' switches it off and erases the whole flash)",
                   "读保护: 已开启('--unprotect'可解除, 并擦除整个闪存)"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> go(std::uint32_t address)
    {
        step = Step::Go;
        if (auto end = engine_.go(address))
            return end;
        c_.line(format(tr("the program runs from 0x%08X", "程序已从0x%08X开始运行"), address));
        return std::nullopt;
    }

    // A failure told in words of its own (the outcome is ImageRefused).
    const std::string& message() const { return message_; }
    // Stores the text and returns ImageRefused; failureText prints a stored message before it
    // looks at the outcome.
    std::optional<isp::Outcome> fail(std::string text)
    {
        message_ = std::move(text);
        return isp::Outcome::ImageRefused;
    }

    // --start-page: the unit's address through the part's layout.
    std::optional<isp::Outcome> resolveStartPage(Input& in)
    {
        using namespace isp::stm32;
        if (!o_.startPageGiven)
            return std::nullopt;
        // A HEX image carries its own addresses, so a start page goes only with a binary image or
        // with runs that write none.
        if (!o_.file.empty() && !binaryImage(o_))
            return fail(tr("'--start-page' is for a .bin file, '--read', '--erase-only' or '--crc' (a HEX file "
                           "carries its addresses)",
                           "'--start-page'只用于.bin文件、'--read'、'--erase-only'或'--crc'(HEX文件自带地址)"));
        const FlashLayout* layout = engine_.layout();
        std::uint32_t offset = 0, size = 0;
        if (!layout)
            return fail(format(tr("'--start-page' needs the part's flash layout, which is not known for product id "
                                  "0x%04X at the size it reports: give '--address'",
                                  "'--start-page'需要单片机的闪存结构, 产品ID 0x%04X按其给出的大小无法确定: 请给出'--address'"),
                               engine_.productId()));
        // Refused when the layout has no such unit or when the unit starts at or past the end of
        // the reported flash.
        if (!unitBounds(*layout, o_.startPage, offset, size)
            || (engine_.flashSize() != 0 && offset >= engine_.flashSize()))
            return fail(format(tr("page %u is beyond the part's flash", "第%u页超出了单片机的闪存"), o_.startPage));
        // o_ is the run's copy, so the later stages (read, erase range, CRC) all use the page's
        // address.
        o_.address = isp::kStm32FlashBase + offset;
        if (!o_.file.empty()) {
            // Whole blocks, as for --address: 0xFF before the image's first byte.
            const std::uint32_t lead = o_.address % kBlockSize;
            in.base = o_.address - lead;
            in.image.bytes.insert(in.image.bytes.begin(), lead, 0xFF);
            in.image.length += lead;
            in.image.firstData = in.first = lead;
        }
        c_.line(format(tr("page %u starts at 0x%08X", "第%u页从0x%08X开始"), o_.startPage, o_.address));
        return std::nullopt;
    }

    bool missingLength() const { return missingLength_; }
    bool pastEnd() const { return pastEnd_; }
    std::uint64_t readEnd() const { return readEnd_; }
    std::uint32_t imageEnd() const { return imageEnd_; }

private:
    static std::string layoutText(const isp::stm32::FlashLayout& l, std::uint32_t size)
    {
        std::string text = l.family;
        // Sectors or pages by the layout's kind, followed by the units as isp::stm32::layoutText
        // writes them for this size.
        text += l.sectors ? tr(", sectors ", ", 扇区 ") : tr(", pages ", ", 页 ");
        return text + isp::stm32::layoutText(l, size);
    }

    // Only the pages or sectors that the image's blocks fall in; the whole flash where the
    // part's layout is not known.
    std::optional<isp::Outcome> eraseCovered(const Input& in)
    {
        using namespace isp::stm32;
        // from and to are flash offsets of the first block's start and the last block's end; an
        // image at the flash start with blocks from 0 to 0x1400 erases the units covering offsets
        // 0 to 0x1400.
        const BlockRange blocks = blockRange(in.image, in.first, engine_.writeFrame());
        const std::uint32_t from = in.base - isp::kStm32FlashBase + blocks.first;
        const std::uint32_t to = in.base - isp::kStm32FlashBase + blocks.end;
        const FlashLayout* layout = engine_.layout();
        std::vector<std::uint16_t> units;
        // Each fallback below erases the whole flash: no layout at this size, an image past the
        // layout, or page numbers the erase command cannot carry.
        if (!layout) {
            if (flashLayout(engine_.productId()))
                c_.line(format(tr("the pages of product id 0x%04X are not known at the size or bank mode it reports: "
                                  "the whole flash is erased",
                                  "产品ID 0x%04X按其大小或分区方式无法确定页: 擦除整个闪存"),
                               engine_.productId()));
            else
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
        const std::optional<isp::Outcome> end = eraseUnits(*layout, units);
        if (end == isp::Outcome::ImageRefused) {
            // Closes the line that eraseUnits left open before the whole-flash erase begins its
            // own.
            c_.finish(tr("the part's erase command cannot name pages beyond 255", "单片机的擦除命令无法指定255以后的页"));
            return eraseAll();
        }
        return end;
    }

    // "erasing 4 pages (0x08004000-0x08004FFF), numbers 16 to 19... done". ImageRefused
    // (with the line left open) when the part's erase command cannot name them.
    std::optional<isp::Outcome> eraseUnits(const isp::stm32::FlashLayout& layout, const std::vector<std::uint16_t>& units)
    {
        using namespace isp::stm32;
        // units.front() and back() are read, so the list must not be empty; their bounds give the
        // address range in the message.
        std::uint32_t lowOffset = 0, lowSize = 0, highOffset = 0, highSize = 0;
        unitBounds(layout, units.front(), lowOffset, lowSize);
        unitBounds(layout, units.back(), highOffset, highSize);
        step = Step::Erase;
        left = Left::PartlyErased;
        // One unit gives "number 16"; several give "numbers 16 to 19", naming the first and last
        // only.
        const std::string numbers = units.size() == 1 ? format(tr(", number %u", ", 编号%u"), unsigned(units.front()))
                                                      : format(tr(", numbers %u to %u", ", 编号%u到%u"),
                                                               unsigned(units.front()), unsigned(units.back()));
        c_.begin(format(tr("erasing %zu %s (0x%08X-0x%08X)%s... ", "擦除%zu个%s(0x%08X-0x%08X)%s... "), units.size(),
                        layout.sectors ? tr(units.size() == 1 ? "sector" : "sectors", "扇区")
                                       : tr(units.size() == 1 ? "page" : "pages", "页"),
                        isp::kStm32FlashBase + lowOffset, isp::kStm32FlashBase + highOffset + highSize - 1,
                        numbers.c_str()));
        // On failure the line stays open; for ImageRefused the caller finishes it or turns it into
        // a message.
        const std::optional<isp::Outcome> end = engine_.erasePages(units);
        if (end)
            return end;
        c_.finish(tr("done", "完成"));
        return std::nullopt;
    }

    std::optional<isp::Outcome> synchronise()
    {
        // Stale bytes left on the line are dropped so the synchronisation does not take them for
        // the part's answer.
        link_.discardInput();
        return engine_.synchronise();
    }

    Console& c_;
    Options o_;  // a copy: --start-page becomes an address once the layout is known
    PortLink& link_;
    isp::Stm32Engine engine_;
    std::string message_;
    bool missingLength_ = false;
    bool pastEnd_ = false;
    // 64-bit: address + length may pass the 32-bit range.
    std::uint64_t readEnd_ = 0;
    std::uint32_t imageEnd_ = 0;
};

// The part took the erase command and refused the list of units: a unit beyond the
// flash it has is the usual cause.
std::string refusedUnitsText(const isp::Stm32Engine& e)
{
    using namespace isp::stm32;
    // Falls back to the table's layout for the product, even when it does not fit the reported
    // size, so the units can still be given addresses.
    const FlashLayout* layout = e.layout();
    if (!layout)
        layout = flashLayout(e.productId());
    // refusedUnit 16 with count 4 gives 16 to 19, printed as "pages 16-19"; a count of 1 names a
    // single unit.
    const unsigned first = e.refusedUnit(), last = unsigned(e.refusedUnit() + e.refusedCount() - 1);
    std::uint32_t from = 0, fromSize = 0, to = 0, toSize = 0;
    const bool sectors = layout && layout->sectors;
    std::string units = first == last ? format("%s %u", sectors ? tr("sector", "扇区") : tr("page", "页"), first)
                                      : format("%s %u-%u", sectors ? tr("sectors", "扇区") : tr("pages", "页"), first, last);
    // Addresses are added only when both ends are in the layout.
    if (layout && unitBounds(*layout, first, from, fromSize) && unitBounds(*layout, last, to, toSize))
        units += format(" (0x%08X-0x%08X)", isp::kStm32FlashBase + from, unsigned(isp::kStm32FlashBase + to + toSize - 1));
    const std::string size = e.flashSize() ? format(tr(" (the part reports %u KB)", " (单片机给出%uKB)"), e.flashSize() / 1024)
                                           : tr(" (the part does not tell its size)", " (单片机未给出其大小)");
    return format(tr("the part refused to erase %s: it may lie outside the part's flash%s, or be write-protected "
                     "('--write-unprotect')",
                     "单片机拒绝擦除%s: 它可能在单片机的闪存之外%s, 或被写保护('--write-unprotect')"),
                  units.c_str(), size.c_str());
}

std::string failureText(isp::Outcome outcome, const Stm32Run& run, const Options& o)
{
    // A message stored by fail() wins over every outcome.
    if (!run.message().empty())
        return run.message();
    const isp::Stm32Engine& e = run.engine();
    const Step step = run.step;
    // Only the block stages give an address to the common text.
    const bool blocks = step == Step::Write || step == Step::Verify || step == Step::Read;
    const std::string at = blocks ? format(tr("at 0x%08X", "0x%08X处"), e.blockAddress()) : std::string();
    switch (outcome) {
    case isp::Outcome::CannotConnect:
        // kSyncLimitMs / 1000 makes the message say 10 s.
        return format(tr("no answer from the boot loader on %s within %d s: check power, TX/RX wiring and BOOT0 "
                         "(with --no-reset, put the part into its boot loader by hand), or try a lower --baud",
                         "%s上的引导程序在%d秒内没有应答: 请检查电源、TX/RX接线和BOOT0"
                         "(用--no-reset时请手动让单片机进入引导程序), 或试试更低的--baud"),
                      o.port.c_str(), kSyncLimitMs / 1000);
    case isp::Outcome::DataCheckError:
        // At the erase, in this order: a refused unit list, no erase command among those Get
        // listed (eraseCommand 0), then read protection as the remaining cause.
        if (step == Step::Erase && e.refusedCount() > 0)
            return refusedUnitsText(e);
        if (step == Step::Erase && e.commandsKnown() && e.eraseCommand() == 0)
            return tr("the boot loader lists neither Erase (0x43) nor Extended Erase (0x44) among its commands: "
                      "nothing was erased",
                      "引导程序的命令中既没有擦除(0x43)也没有扩展擦除(0x44): 未擦除任何内容");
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
        // Without a stored message ImageRefused has three sources: a read past the flash end, a
        // missing length, or checkFits.
        if (run.pastEnd())
            return format(tr("the read would end at 0x%08llX, past the end of the part's %u KB of flash (0x%08X); "
                             "nothing was read",
                             "读取将结束于0x%08llX, 超出了单片机%uKB闪存的末尾(0x%08X); 未读取任何内容"),
                          (unsigned long long)(run.readEnd() - 1), e.flashSize() / 1024,
                          unsigned(isp::kStm32FlashBase + e.flashSize() - 1));
        if (run.missingLength())
            return tr("the part does not tell its flash size here: give '--length'",
                      "单片机没有给出这里的闪存大小: 请给出'--length'");
        return format(tr("the image needs %u bytes of flash (up to 0x%08X), the part has %u (%u KB); nothing was erased",
                         "映像需要%u字节闪存(到0x%08X), 单片机只有%u字节(%uKB); 未擦除任何内容"),
                      run.imageEnd() - isp::kStm32FlashBase, run.imageEnd() - 1, e.flashSize(), e.flashSize() / 1024);
    case isp::Outcome::UserAbort:
    case isp::Outcome::NoAnswer:
        // With --no-sync, no answer to Get and nothing learned yet (version 0, no command list)
        // points to a loader that was never synchronised.
        if (outcome == isp::Outcome::NoAnswer && o.noSync && step == Step::Identify && e.bootVersion() == 0
            && !e.commandsKnown())
            return tr("the boot loader did not answer Get: with '--no-sync' it must have been synchronised by an "
                      "earlier run (leave '--no-sync' out to synchronise now)",
                      "引导程序没有应答Get: 使用'--no-sync'时它须已被之前的运行同步(去掉'--no-sync'即可现在同步)");
        // At verify the image is written already; only the blocks from the first unconfirmed one
        // on are in doubt.
        if (step == Step::Verify)
            return format(tr("%s while verifying: the image is written; the blocks from 0x%08X on are not confirmed",
                             "校验时%s: 映像已写入; 从0x%08X起的块未经确认"),
                          outcome == isp::Outcome::UserAbort ? tr("stopped", "已停止")
                                                             : tr("the part stopped answering", "单片机不再应答"),
                          e.firstUnconfirmed());
        return commonFailureText(outcome, stepText(step), o.port, run.left, at);
    default:
        return commonFailureText(outcome, stepText(step), o.port, run.left, at);
    }
}

// The file to write as an image, checked before the port is opened.
int loadInput(Console& console, const Options& o, Input& in)
{
    // A binary image goes to --address: a flash address must lie within kStm32MaxImage of the
    // flash base, a RAM address below kRamBase + kStm32MaxImage.
    if (binaryImage(o)) {
        in.base = o.address;
        // Flash, or RAM (from 0x20000000: no erase, no flash size).
        const bool ram = inRam(in.base);
        const std::uint64_t start = ram ? isp::stm32::kRamBase : isp::kStm32FlashBase;
        const std::uint64_t room = start + isp::kStm32MaxImage;
        if (in.base < isp::kStm32FlashBase || in.base >= room) {
            console.error(format(tr("address 0x%08X is outside the flash (0x%08X to 0x%08X) and RAM (from 0x%08X)",
                                    "地址0x%08X不在闪存(0x%08X到0x%08X)和RAM(从0x%08X起)范围内"),
                                 in.base, isp::kStm32FlashBase, unsigned(isp::kStm32FlashBase + isp::kStm32MaxImage - 1),
                                 isp::stm32::kRamBase));
            return kExitUsage;
        }
        // The file may fill at most the room from the address up to that limit.
        if (const int status = loadBinary(console, o.file, std::uint32_t(room - in.base), in.image))
            return status;
        // In flash the blocks go to whole 256-byte blocks (whole flash words on every
        // family): the image starts at its block's start, 0xFF before its first byte.
        const std::uint32_t lead = ram ? 0 : in.base % isp::stm32::kBlockSize;
        // An empty file gets no padding, so the check below still sees length 0.
        if (lead != 0 && in.image.length != 0) {
            in.image.bytes.insert(in.image.bytes.begin(), lead, 0xFF);
            in.image.length += lead;
            in.image.firstData = lead;
            in.base -= lead;
        }
    } else if (const int status = loadImage(console, o.file, isp::HexFlavour::Stm32, in.image)) {
        return status;
    }
    // For a HEX image firstData comes from its loader; in every case at least one byte must lie at
    // or after it.
    in.first = in.image.firstData;
    if (in.image.length == 0 || in.first >= in.image.length) {
        console.error(format(tr("'%s' holds no data to write", "'%s'中没有要写入的数据"), o.file.c_str()));
        return kExitUsage;
    }
    // Shows the data alone: its length without padding and its first to last address.
    console.line(format(tr("%s: %u bytes at 0x%08X-0x%08X", "%s: %u字节, 地址0x%08X-0x%08X"), o.file.c_str(),
                        in.image.length - in.first, in.base + in.first, in.end() - 1));
    return kExitOk;
}

} // namespace

int runStm32(Console& console, const Options& options)
{
    // The image and the --read target are checked before the port opens, so a usage error exits
    // with kExitUsage without touching the part.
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
    Stm32View view(console, isp::stm32::writeFrameSize(optionsFor(options)));
    Stm32Run run(console, options, link, view);

    std::vector<std::uint8_t> readBytes;
    std::uint32_t readAddress = 0;
    // The stages run in a fixed order, each only while no earlier one has failed: connect,
    // unprotect, write-unprotect, start page, info, erase-only, read, CRC or write, read-protect,
    // then Go.
    std::optional<isp::Outcome> end = run.connect();
    if (!end && options.unprotect)
        end = run.unprotect(true);
    if (!end && options.writeUnprotect)
        end = run.unprotect(false);
    if (!end)
        end = run.resolveStartPage(in);
    if (!end && options.info)
        end = run.info();
    if (!end && options.eraseOnly)
        end = options.addressGiven || options.startPageGiven ? run.eraseRange() : run.eraseAll();
    if (!end && !options.readFile.empty())
        end = run.read(readBytes, readAddress);
    // --crc with a file compares the flash with it instead of writing it.
    if (!end && options.crc)
        end = run.crc(options.file.empty() ? nullptr : &in);
    else if (!end && !options.file.empty())
        end = run.write(in, view);
    if (!end && options.readProtect)
        end = run.readProtect();
    // Go after a write unless --no-go (into RAM: only with --go); after anything else only
    // when asked for. A read-protected part refuses Go: it runs its program after a reset.
    const bool writes = !options.file.empty() && !options.crc;
    const bool ram = writes && inRam(in.base);
    // A flash write runs Go unless --no-go; a RAM write, --read, --info or --erase-only run it
    // only with --go; --read-protect never does.
    const bool go = !options.readProtect && (writes && !ram ? options.go : options.goGiven);
    if (!end && go)
        end = run.go(ram && options.goAddress == isp::kStm32FlashBase ? in.base : options.goAddress);
    else if (!end && options.readProtect)
        console.line(tr("the part runs its program after a reset with BOOT0 low", "BOOT0为低时复位后单片机运行其程序"));
    else if (!end && writes)
        console.line(tr("the part stays in its boot loader (--no-go)", "单片机留在引导程序中(--no-go)"));

    // The lines are put back whether or not a stage failed, before any message is printed.
    releasePort(port, options.reset, options.resetSequence.leave);
    if (run.engine().retriesUsed() > 0)
        console.line(format(tr("%d command(s) sent again (--retries)", "%d个命令被重发(--retries)"),
                            run.engine().retriesUsed()));
    if (end) {
        console.error(failureText(*end, run, options));
        return kExitTarget;
    }
    // The read is saved only after the port is released and only when every stage succeeded; a
    // file that cannot be written exits with kExitUsage.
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
