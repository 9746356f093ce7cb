#include "isp/Stm32Engine.h"

#include <algorithm>
#include <vector>

namespace isp {

namespace stm32 {

std::array<std::uint8_t, 5> addressFrame(std::uint32_t address)
{
    std::array<std::uint8_t, 5> f = {std::uint8_t(address >> 24), std::uint8_t(address >> 16),
                                     std::uint8_t(address >> 8), std::uint8_t(address), 0};
    f[4] = std::uint8_t(f[0] ^ f[1] ^ f[2] ^ f[3]);
    return f;
}

std::vector<std::uint8_t> pageEraseFrame(std::uint8_t command, const std::uint16_t* units, std::size_t count)
{
    std::vector<std::uint8_t> f;
    if (count == 0)
        return f;
    const bool wide = command == 0x44;
    if (wide)
        f.push_back(std::uint8_t((count - 1) >> 8));
    f.push_back(std::uint8_t(count - 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (wide)
            f.push_back(std::uint8_t(units[i] >> 8));
        f.push_back(std::uint8_t(units[i]));
    }
    std::uint8_t x = 0;
    for (std::uint8_t b : f)
        x ^= b;
    f.push_back(x);
    return f;
}

BlockRange blockRange(const HexImage& image, std::uint32_t first, std::uint32_t block)
{
    const std::uint32_t end = image.paddedSize(block);
    first -= first % block;
    return {first, end, first < end ? end - first : 0};
}

std::uint32_t readFrameSize(const Stm32Options& o)
{
    return std::clamp<std::uint32_t>(o.readFrame, 1, kBlockSize);
}

std::uint32_t writeFrameSize(const Stm32Options& o)
{
    return std::clamp<std::uint32_t>(o.writeFrame, 4, kBlockSize) & ~3u;
}

std::uint32_t crc32Words(const std::uint8_t* data, std::size_t size, std::uint32_t crc)
{
    for (std::size_t at = 0; at < size; at += 4) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i)
            word |= std::uint32_t(at + i < size ? data[at + i] : 0xFF) << (8 * i);
        crc ^= word;
        for (int bit = 0; bit < 32; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

int roundTripMs(int bitsPerSecond)
{
    if (bitsPerSecond <= 0)
        return 0;
    // Two bytes of 11 bits, to the nearest millisecond.
    return int((2LL * 11 * 1000 + bitsPerSecond / 2) / bitsPerSecond);
}

} // namespace stm32

using namespace stm32;

Stm32Engine::Stm32Engine(ByteLink& link, RunEvents& events, Stm32Options options)
    : link_(link), events_(events), options_(options), readFrame_(readFrameSize(options)),
      writeFrame_(writeFrameSize(options))
{
}

std::optional<Outcome> Stm32Engine::send(const std::uint8_t* data, std::size_t size)
{
    return fromStatus(link_.write(data, size));
}

std::optional<Outcome> Stm32Engine::sendCommand(std::uint8_t command)
{
    const std::uint8_t frame[2] = {command, std::uint8_t(~command)};
    return send(frame, 2);
}

std::optional<Outcome> Stm32Engine::readAnswer(std::uint8_t& answer, int timeoutMs)
{
    if (auto end = fromStatus(link_.waitFor(1, timeoutMs)))
        return end;
    answer = link_.take();
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::expectAck(int timeoutMs)
{
    std::uint8_t answer = 0;
    if (auto end = readAnswer(answer, timeoutMs))
        return end;
    if (answer != kAck)
        return Outcome::DataCheckError;
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::readBytes(std::uint8_t* out, std::size_t n)
{
    if (auto end = fromStatus(link_.waitFor(n, options_.answerTimeoutMs)))
        return end;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = link_.take();
    return std::nullopt;
}

int Stm32Engine::syncPaceTicks() const
{
    const int tick = std::max(1, options_.syncTickMs);
    return std::max(1, options_.syncEveryTicks) + (roundTripMs(options_.lineRate) + tick - 1) / tick;
}

std::optional<Outcome> Stm32Engine::synchronise()
{
    const int pace = syncPaceTicks();
    int ticks = 0;
    // 0x7F bytes sent since the last byte that came back: an answer may belong to the
    // first of them, the others are then on their way to a part that is listening.
    int unanswered = 0;
    strays_ = 0;
    auto sendSync = [&]() -> bool {
        const std::uint8_t sync = kSync;
        if (link_.write(&sync, 1) != LinkStatus::Ok) {
            events_.note({NoteKind::SyncWriteFailed});
            return false;
        }
        ++unanswered;
        events_.note({NoteKind::SyncSent});
        return true;
    };
    if (options_.syncAtOnce && !sendSync())
        return Outcome::CannotConnect;
    for (;;) {
        // Every byte is looked at as soon as it is there; only ACK or NACK (a part that
        // was synchronised already) ends the loop, anything else is noise and starts
        // the pace again. Noise answers no 0x7F: one sent while a part chatters before
        // its ACK still reaches it as a stray, so the count of unanswered ones stays
        // (too many only costs the settling probe, too few a refused first command).
        if (link_.available() >= 1) {
            const std::uint8_t b = link_.take();
            if (b == kAck || b == kNack) {
                // ACK answers one 0x7F; NACK a pair that a synchronised part took for a
                // command and its complement.
                strays_ = std::max(0, unanswered - (b == kAck ? 1 : 2));
                if (strays_ > 0)
                    return settleAfterSync();
                return std::nullopt;
            }
            ticks = 0;
            continue;
        }
        const LinkStatus s = link_.waitFor(1, options_.syncTickMs);
        if (s == LinkStatus::Ok)
            continue;
        if (s == LinkStatus::Stopped)
            return Outcome::UserAbort;
        if (s == LinkStatus::Failed) {
            events_.note({NoteKind::SyncWriteFailed});
            return Outcome::CannotConnect;
        }
        ++ticks;
        if (ticks > options_.syncTickLimit)
            return Outcome::CannotConnect;
        if (ticks % pace == 0 && !sendSync())
            return Outcome::CannotConnect;
    }
}

std::optional<Outcome> Stm32Engine::settleAfterSync()
{
    const int paceMs = std::max(1, options_.syncEveryTicks) * options_.syncTickMs + roundTripMs(options_.lineRate);
    // Whatever the extra bytes bring back (a NACK for each pair) comes within a pace.
    const LinkStatus s = link_.waitFor(link_.available() + 64, paceMs);
    if (s != LinkStatus::TimedOut && s != LinkStatus::Ok)
        return fromStatus(s);
    link_.discardInput();
    // An odd one is held as the first byte of a command: one more 0x7F makes the pair
    // refused. Which it is cannot be told, so the first 0x7F finds out: answered, the
    // part was holding one; unanswered, the part holds this one and a second pairs it.
    for (int probe = 0; probe < 2; ++probe) {
        const std::uint8_t sync = kSync;
        if (auto end = send(&sync, 1))
            return end;
        events_.note({NoteKind::SyncSent});
        const LinkStatus a = link_.waitFor(1, paceMs);
        if (a == LinkStatus::Ok)
            break;
        if (a != LinkStatus::TimedOut)
            return fromStatus(a);
    }
    link_.discardInput();
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::shortAnswer(std::uint8_t command, NoteKind kind)
{
    link_.discardInput();
    if (auto end = sendCommand(command))
        return end;
    if (auto end = expectAck(options_.answerTimeoutMs))
        return end;
    // Three bytes, then the closing ACK (not examined).
    if (auto end = fromStatus(link_.waitFor(4, options_.answerTimeoutMs)))
        return end;
    Note n{kind};
    for (int i = 0; i < 3; ++i)
        n.bytes.push_back(link_.take());
    if (kind == NoteKind::BootVersion) {
        bootVersion_ = n.bytes[0];
    } else {
        productId_ = std::uint16_t(n.bytes[1] << 8 | n.bytes[2]);
        productIdKnown_ = true;
    }
    events_.note(n);
    return std::nullopt;
}

// Version and the two option bytes.
std::optional<Outcome> Stm32Engine::getVersion()
{
    return withRetries([this] { return shortAnswer(kGetVersion, NoteKind::BootVersion); });
}

// The count byte and the two product-id bytes.
std::optional<Outcome> Stm32Engine::getId()
{
    return withRetries([this] { return shortAnswer(kGetId, NoteKind::ChipId); });
}

std::optional<Outcome> Stm32Engine::getCommands()
{
    return withRetries([this] { return getCommandList(); });
}

std::optional<Outcome> Stm32Engine::getCommandList()
{
    link_.discardInput();
    if (auto end = sendCommand(kGet))
        return end;
    std::uint8_t answer = 0;
    if (auto end = readAnswer(answer, options_.answerTimeoutMs))
        return end;
    if (answer == kNack)
        return std::nullopt;  // a loader without Get: the erase command is found by trying
    if (answer != kAck)
        return Outcome::DataCheckError;
    // The count less one, the version, the commands, then the closing ACK (not examined).
    std::uint8_t count = 0;
    if (auto end = readBytes(&count, 1))
        return end;
    std::vector<std::uint8_t> list(std::size_t(count) + 2);
    if (auto end = readBytes(list.data(), list.size()))
        return end;
    commands_.assign(list.begin() + 1, list.end() - 1);
    commandsKnown_ = true;
    return std::nullopt;
}

bool Stm32Engine::hasCommand(std::uint8_t command) const
{
    return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
}

std::uint8_t Stm32Engine::eraseCommand() const
{
    if (eraseUsed_)
        return eraseUsed_;
    if (!commandsKnown_)
        return 0;
    return hasCommand(kExtendedErase) ? kExtendedErase : hasCommand(kErase) ? kErase : 0;
}

const FlashLayout* Stm32Engine::layout() const
{
    if (!productIdKnown_)
        return nullptr;
    return layoutFor(productId_, flashSize_, optionKnown_ ? &optionWord_ : nullptr);
}

std::optional<Outcome> Stm32Engine::readFlashSize()
{
    const FlashLayout* row = productIdKnown_ ? flashLayout(productId_) : nullptr;
    if (!row) {
        // A family this table does not know keeps its size somewhere else: an address
        // guessed from another family could hold anything.
        events_.note({NoteKind::Capacity});
        return std::nullopt;
    }
    // A NACK at the command, the address or the count: reads are protected; the size
    // stays unknown.
    bool refused = false;
    if (auto end = readRequest(row->flashSizeAddress, 4, &refused))
        return end;
    if (refused) {
        events_.note({NoteKind::Capacity});
        return std::nullopt;
    }
    Note n{NoteKind::Capacity};
    n.bytes.resize(4);
    if (auto end = readBytes(n.bytes.data(), 4))
        return end;
    // Kilobytes, low byte first; an unprogrammed 0xFFFF (or 0) tells nothing.
    flashSize_ = flashBytes(*row, std::uint16_t(n.bytes[0] | n.bytes[1] << 8));
    n.value = flashSize_;
    events_.note(n);
    if (row->optionAddress != 0) {
        std::uint8_t word[4];
        refused = false;
        if (auto end = readRequest(row->optionAddress, 4, &refused))
            return end;
        if (refused)
            return std::nullopt;
        if (auto end = readBytes(word, 4))
            return end;
        optionWord_ = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16
                      | std::uint32_t(word[3]) << 24;
        optionKnown_ = true;
    }
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::checkFits(std::uint32_t base, std::uint32_t length)
{
    if (flashSize_ == 0 || base < kStm32FlashBase)
        return std::nullopt;
    const std::uint64_t end = std::uint64_t(base - kStm32FlashBase) + length;
    if (end <= flashSize_)
        return std::nullopt;
    events_.note({NoteKind::ImageTooLarge, std::uint32_t(std::min<std::uint64_t>(end, 0xFFFFFFFFu)), flashSize_});
    return Outcome::ImageRefused;
}

std::optional<Outcome> Stm32Engine::eraseAll()
{
    link_.discardInput();
    refusedCount_ = 0;
    const std::size_t methods = sizeof kEraseMethods / sizeof kEraseMethods[0];
    const std::uint8_t listed = eraseCommand();
    if (commandsKnown_ && listed == 0)
        return Outcome::DataCheckError;  // Get lists neither erase command
    for (std::size_t m = 0; m < methods; ++m) {
        const EraseMethod& method = kEraseMethods[m];
        if (listed != 0 && method.command != listed)
            continue;
        if (auto end = sendCommand(method.command))
            return end;
        std::uint8_t answer = 0;
        if (auto end = readAnswer(answer, options_.answerTimeoutMs))
            return end;
        if (answer == kNack && listed == 0 && m + 1 < methods)
            continue;  // this boot loader does not know the command: the next way
        if (answer != kAck)
            return Outcome::DataCheckError;
        if (auto end = send(method.selector, method.selectorSize))
            return end;
        // The erase takes as long as the part needs: only a stop (or the caller's limit)
        // ends the wait.
        if (auto end = expectAck(options_.eraseTimeoutMs))
            return end;
        if (eraseUsed_ == 0 && m > 0)
            events_.note({NoteKind::EraseUsed, method.command});
        eraseUsed_ = method.command;
        return std::nullopt;
    }
    return Outcome::DataCheckError;
}

std::optional<Outcome> Stm32Engine::erasePages(const std::vector<std::uint16_t>& units)
{
    const std::uint8_t erase = kErase, extended = kExtendedErase;
    // Erase names a page in one byte: beyond page 255 only Extended Erase can.
    const bool wide = std::any_of(units.begin(), units.end(), [](std::uint16_t u) { return u > 0xFF; });
    refusedCount_ = 0;
    // Known from Get (or an erase before): that command and no other.
    const std::uint8_t known = eraseCommand();
    if (commandsKnown_ && known == 0)
        return Outcome::DataCheckError;
    for (std::size_t at = 0; at < units.size(); at += kMaxUnitsPerErase) {
        const std::size_t count = std::min(kMaxUnitsPerErase, units.size() - at);
        link_.discardInput();
        // The command that worked before; else the one the list needs first, and the
        // other when the part refuses it.
        std::uint8_t command = known ? known : wide ? extended : erase;
        if (command == erase && wide)
            return Outcome::ImageRefused;  // nothing sent, nothing erased
        for (;;) {
            if (auto end = sendCommand(command))
                return end;
            std::uint8_t answer = 0;
            if (auto end = readAnswer(answer, options_.answerTimeoutMs))
                return end;
            if (answer == kNack && known == 0) {
                if (command == erase) {
                    command = extended;
                    continue;
                }
                if (wide)
                    return Outcome::ImageRefused;  // a part with Erase only; nothing erased
            }
            if (answer != kAck)
                return Outcome::DataCheckError;
            break;
        }
        if (eraseUsed_ == 0 && command != erase)
            events_.note({NoteKind::EraseUsed, command});
        eraseUsed_ = command;
        const auto frame = pageEraseFrame(command, units.data() + at, count);
        if (auto end = send(frame.data(), frame.size()))
            return end;
        if (auto end = expectAck(options_.eraseTimeoutMs)) {
            if (end == Outcome::DataCheckError) {
                refusedUnit_ = units[at];
                refusedCount_ = count;
            }
            return end;
        }
        if (link_.stopRequested())
            return Outcome::UserAbort;
    }
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::withRetries(const std::function<std::optional<Outcome>()>& command)
{
    for (int attempt = 0;; ++attempt) {
        const std::optional<Outcome> end = command();
        if (!end || attempt >= options_.retries)
            return end;
        if (*end == Outcome::DataCheckError) {
            // A NACK leaves the part waiting for a command; whatever else came is let
            // through and dropped first.
            const LinkStatus s = link_.waitFor(link_.available() + 512, std::max(1, options_.syncTickMs));
            if (s != LinkStatus::Ok && s != LinkStatus::TimedOut)
                return fromStatus(s);
            link_.discardInput();
        } else if (*end == Outcome::NoAnswer && recover_) {
            if (recover_())
                return end;
        } else {
            return end;
        }
        ++retriesUsed_;
    }
}

std::optional<Outcome> Stm32Engine::writeBlock(const HexImage& image, std::uint32_t offset)
{
    std::uint8_t frame[1 + kBlockSize + 1];
    const std::uint32_t size = writeFrame_;
    if (auto end = sendCommand(kWriteMemory))
        return end;
    if (auto end = expectAck(options_.answerTimeoutMs))
        return end;
    const auto address = addressFrame(blockAddress_);
    if (auto end = send(address.data(), address.size()))
        return end;
    if (auto end = expectAck(options_.answerTimeoutMs))
        return end;
    link_.discardInput();
    frame[0] = std::uint8_t(size - 1);
    image.copyBlock(offset, size, frame + 1);
    std::uint8_t sum = frame[0];
    for (std::uint32_t i = 1; i <= size; ++i)
        sum ^= frame[i];
    frame[size + 1] = sum;
    if (auto end = send(frame, size + 2))
        return end;
    return expectAck(options_.answerTimeoutMs);
}

std::optional<Outcome> Stm32Engine::writeImage(const HexImage& image, std::uint32_t base, std::uint32_t first)
{
    const BlockRange r = blockRange(image, first, writeFrame_);
    events_.note({NoteKind::BlockPhaseStart, r.total});
    link_.discardInput();
    for (std::uint32_t offset = r.first; offset < r.end; offset += writeFrame_) {
        blockAddress_ = base + offset;
        if (auto end = withRetries([&] { return writeBlock(image, offset); }))
            return end;
        events_.note({NoteKind::BlockWritten, offset - r.first, r.total});
        if (link_.stopRequested())
            return Outcome::UserAbort;
    }
    events_.note({NoteKind::BlockPhaseEnd, r.total});
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::go(std::uint32_t address)
{
    link_.pause(options_.pauseBeforeGoMs);
    events_.note({NoteKind::StartingProgram});
    link_.discardInput();
    if (auto end = sendCommand(kGo))
        return end;
    if (auto end = expectAck(options_.answerTimeoutMs))
        return end;
    // The part starts the program right after this; its last ACK is looked for briefly
    // and not examined.
    const auto frame = addressFrame(address);
    if (auto end = send(frame.data(), frame.size()))
        return end;
    if (options_.goAckWaitMs > 0)
        link_.waitFor(1, options_.goAckWaitMs);
    return std::nullopt;
}

Outcome Stm32Engine::run(const HexImage& image)
{
    if (auto end = synchronise())
        return *end;
    events_.note({NoteKind::Connected});
    if (auto end = getCommands())
        return *end;
    if (auto end = getVersion())
        return *end;
    if (auto end = getId())
        return *end;
    if (auto end = readFlashSize())
        return *end;
    if (auto end = checkFits(kStm32FlashBase, image.length))
        return *end;
    if (auto end = eraseAll())
        return *end;
    if (options_.resyncAfterErase) {
        link_.pause(options_.pauseAfterEraseMs);
        if (auto end = fromStatus(resetPulse(link_)))
            return *end;
        link_.pause(options_.pauseAfterResetMs);
        events_.note({NoteKind::Reconnecting});
        if (auto end = synchronise())
            return *end;
        events_.note({NoteKind::Connected});
    }
    events_.note({NoteKind::Erased});
    if (auto end = writeImage(image))
        return *end;
    if (options_.verify)
        if (auto end = verifyImage(image))
            return *end;
    if (auto end = go())
        return *end;
    return Outcome::Finished;
}

} // namespace isp
