#include "isp/Stm32Engine.h"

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

} // namespace stm32

using namespace stm32;

Stm32Engine::Stm32Engine(ByteLink& link, RunEvents& events, Stm32Options options)
    : link_(link), events_(events), options_(options)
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

std::optional<Outcome> Stm32Engine::synchronise()
{
    int ticks = 0;
    for (;;) {
        // Every byte is looked at as soon as it is there; only ACK or NACK (a part that
        // was synchronised already) ends the loop, anything else is noise and starts
        // the count again.
        if (link_.available() >= 1) {
            const std::uint8_t b = link_.take();
            if (b == kAck || b == kNack)
                return std::nullopt;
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
        if (ticks % options_.syncEveryTicks == 0) {
            const std::uint8_t sync = kSync;
            if (link_.write(&sync, 1) != LinkStatus::Ok) {
                events_.note({NoteKind::SyncWriteFailed});
                return Outcome::CannotConnect;
            }
            events_.note({NoteKind::SyncSent});
        }
    }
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
    events_.note(n);
    return std::nullopt;
}

// Version and the two option bytes.
std::optional<Outcome> Stm32Engine::getVersion() { return shortAnswer(kGetVersion, NoteKind::BootVersion); }

// The count byte and the two product-id bytes.
std::optional<Outcome> Stm32Engine::getId() { return shortAnswer(kGetId, NoteKind::ChipId); }

std::optional<Outcome> Stm32Engine::readFlashSize()
{
    link_.discardInput();
    const auto address = addressFrame(kFlashSizeAddress);
    const std::uint8_t count[2] = {0x03, 0xFC};  // 4 bytes
    // Command, address, count, each acknowledged. A NACK at any of them: this part keeps
    // its flash size elsewhere (or reads are protected); the size stays unknown.
    for (int step = 0; step < 3; ++step) {
        std::optional<Outcome> end;
        if (step == 0)
            end = sendCommand(kReadMemory);
        else if (step == 1)
            end = send(address.data(), address.size());
        else
            end = send(count, 2);
        if (end)
            return end;
        std::uint8_t answer = 0;
        if (auto e = readAnswer(answer, options_.answerTimeoutMs))
            return e;
        if (answer == kNack) {
            events_.note({NoteKind::Capacity});
            return std::nullopt;
        }
        if (answer != kAck)
            return Outcome::DataCheckError;
    }
    Note n{NoteKind::Capacity};
    n.bytes.resize(4);
    if (auto end = readBytes(n.bytes.data(), 4))
        return end;
    events_.note(n);
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::eraseAll()
{
    link_.discardInput();
    const std::size_t methods = sizeof kEraseMethods / sizeof kEraseMethods[0];
    for (std::size_t m = 0; m < methods; ++m) {
        const EraseMethod& method = kEraseMethods[m];
        if (auto end = sendCommand(method.command))
            return end;
        std::uint8_t answer = 0;
        if (auto end = readAnswer(answer, options_.answerTimeoutMs))
            return end;
        if (answer == kNack && m + 1 < methods)
            continue;  // this boot loader does not know the command: the next way
        if (answer != kAck)
            return Outcome::DataCheckError;
        if (auto end = send(method.selector, method.selectorSize))
            return end;
        // The erase takes as long as the part needs: only a stop (or the caller's limit)
        // ends the wait.
        if (auto end = expectAck(options_.eraseTimeoutMs))
            return end;
        eraseUsed_ = method.command;
        if (m > 0)
            events_.note({NoteKind::EraseUsed, method.command});
        return std::nullopt;
    }
    return Outcome::DataCheckError;
}

std::optional<Outcome> Stm32Engine::writeImage(const HexImage& image)
{
    const std::uint32_t padded = image.paddedSize(kBlockSize);
    events_.note({NoteKind::BlockPhaseStart, padded});
    link_.discardInput();
    std::uint8_t frame[1 + kBlockSize + 1];
    for (std::uint32_t offset = 0; offset < padded; offset += kBlockSize) {
        if (auto end = sendCommand(kWriteMemory))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        const auto address = addressFrame(kStm32FlashBase + offset);
        if (auto end = send(address.data(), address.size()))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        link_.discardInput();
        frame[0] = std::uint8_t(kBlockSize - 1);
        image.copyBlock(offset, kBlockSize, frame + 1);
        std::uint8_t sum = frame[0];
        for (std::uint32_t i = 1; i <= kBlockSize; ++i)
            sum ^= frame[i];
        frame[kBlockSize + 1] = sum;
        if (auto end = send(frame, sizeof frame))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        events_.note({NoteKind::BlockWritten, offset, padded});
        if (link_.stopRequested())
            return Outcome::UserAbort;
    }
    events_.note({NoteKind::BlockPhaseEnd, padded});
    return std::nullopt;
}

std::optional<Outcome> Stm32Engine::verifyImage(const HexImage& image)
{
    const std::uint32_t padded = image.paddedSize(kBlockSize);
    events_.note({NoteKind::VerifyStart, padded});
    std::uint8_t expected[kBlockSize];
    std::uint8_t got[kBlockSize];
    for (std::uint32_t offset = 0; offset < padded; offset += kBlockSize) {
        link_.discardInput();
        if (auto end = sendCommand(kReadMemory))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        const auto address = addressFrame(kStm32FlashBase + offset);
        if (auto end = send(address.data(), address.size()))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        const std::uint8_t count[2] = {std::uint8_t(kBlockSize - 1), std::uint8_t(~(kBlockSize - 1))};
        if (auto end = send(count, 2))
            return end;
        if (auto end = expectAck(options_.answerTimeoutMs))
            return end;
        if (auto end = readBytes(got, kBlockSize))
            return end;
        image.copyBlock(offset, kBlockSize, expected);
        for (std::uint32_t i = 0; i < kBlockSize; ++i)
            if (got[i] != expected[i]) {
                firstDifference_ = kStm32FlashBase + offset + i;
                events_.note({NoteKind::Mismatch, firstDifference_});
                return Outcome::VerifyError;
            }
        if (link_.stopRequested())
            return Outcome::UserAbort;
    }
    events_.note({NoteKind::VerifyDone, padded});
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
    if (auto end = getVersion())
        return *end;
    if (auto end = getId())
        return *end;
    if (auto end = readFlashSize())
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
