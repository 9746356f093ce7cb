#include "isp/StcEngine.h"

namespace isp {

namespace stc {

const Speed* speedFor(int bitsPerSecond)
{
    for (const Speed& s : kSpeeds)
        if (s.bitsPerSecond == bitsPerSecond)
            return &s;
    return nullptr;
}

std::vector<std::uint8_t> hostFrame(const std::uint8_t* payload, std::size_t size)
{
    const std::size_t length = size + 6;  // direction, length (2), payload, sum (2), end
    std::vector<std::uint8_t> f;
    f.reserve(length + 2);
    f.push_back(kStart1);
    f.push_back(kStart2);
    f.push_back(kToTarget);
    f.push_back(std::uint8_t(length >> 8));
    f.push_back(std::uint8_t(length));
    f.insert(f.end(), payload, payload + size);
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum = std::uint16_t(sum + f[i]);
    f.push_back(std::uint8_t(sum >> 8));
    f.push_back(std::uint8_t(sum));
    f.push_back(kEnd);
    return f;
}

std::vector<std::uint8_t> commandFrame(const Command& command, std::uint8_t speedByte)
{
    std::uint8_t payload[1 + sizeof command.rest];
    payload[0] = command.code;
    for (std::size_t i = 0; i < command.restSize; ++i)
        payload[1 + i] = command.rest[i];
    if (command.code == kSpeedCommand.code)
        payload[1 + kSpeedByteAt] = speedByte;
    return hostFrame(payload, 1 + command.restSize);
}

std::vector<std::uint8_t> blockFrame(const HexImage& image, std::uint32_t offset, std::uint8_t code)
{
    std::uint8_t payload[5 + kBlockSize];
    payload[0] = code;
    payload[1] = std::uint8_t(offset >> 8);
    payload[2] = std::uint8_t(offset);
    payload[3] = 0x5A;
    payload[4] = 0xA5;
    image.copyBlock(offset, kBlockSize, payload + 5);
    return hostFrame(payload, sizeof payload);
}

} // namespace stc

using namespace stc;

StcEngine::StcEngine(ByteLink& link, RunEvents& events, StcOptions options)
    : link_(link), events_(events), options_(options)
{
}

std::optional<Outcome> StcEngine::send(const std::vector<std::uint8_t>& frame)
{
    return fromStatus(link_.write(frame));
}

std::optional<Outcome> StcEngine::synchronise()
{
    pending_.clear();
    broken_ = false;
    frequency_ = 0;
    int ticks = 0;
    bool partial = false;
    std::uint32_t partialSinceMs = 0;
    for (;;) {
        // Every byte is looked at as soon as it is there: the status frame may come
        // after noise of the power-up or of a program still running, in the same burst.
        const bool arrived = link_.available() > 0;
        while (link_.available() > 0)
            pending_.push_back(link_.take());
        const Scan scan = scanStatus();
        if (scan == Scan::Connected)
            return std::nullopt;
        if (arrived)
            ticks = 0;
        const std::uint32_t now = link_.nowMs();
        if (scan == Scan::Partial) {
            if (!partial || arrived) {
                partial = true;
                partialSinceMs = now;
            } else if (now - partialSinceMs >= std::uint32_t(options_.frameRestMs)) {
                // The rest does not come: what began there was not a frame after all,
                // or the part stopped in the middle of one.
                partial = false;
                const std::size_t size = pending_.size() >= 5 ? (std::size_t(pending_[3]) << 8 | pending_[4]) + 2 : 0;
                if (size > 0)
                    dropBrokenStart({NoteKind::FrameCut, std::uint32_t(pending_.size()), std::uint32_t(size)});
                else {
                    pending_.erase(pending_.begin());
                    events_.note({NoteKind::SyncNoise});
                }
                continue;
            }
        } else {
            partial = false;
        }
        if (broken_ && now - brokenAtMs_ >= std::uint32_t(options_.brokenFrameLimitMs))
            return Outcome::DataCheckError;

        const LinkStatus s = link_.waitFor(1, options_.syncTickMs);
        if (s == LinkStatus::Ok)
            continue;
        if (s != LinkStatus::TimedOut)
            return fromStatus(s);
        ++ticks;
        if (ticks > options_.syncTickWrap) {
            ticks = 0;  // no limit: the part answers only once the user switches it on
            continue;
        }
        // No 0x7F into a frame the part is sending.
        if (ticks % options_.syncEveryTicks == 0 && pending_.size() < 5) {
            const std::uint8_t sync = kSync;
            if (link_.write(&sync, 1) != LinkStatus::Ok) {
                events_.note({NoteKind::SyncWriteFailed});
                return Outcome::CannotConnect;
            }
            events_.note({NoteKind::SyncSent});
        }
    }
}

void StcEngine::dropBrokenStart(const Note& why)
{
    events_.note(why);
    pending_.erase(pending_.begin());
    markBroken();
}

void StcEngine::markBroken()
{
    if (!broken_) {
        broken_ = true;
        brokenAtMs_ = link_.nowMs();
    }
}

StcEngine::Scan StcEngine::scanStatus()
{
    static constexpr std::uint8_t kHeader[] = {kStart1, kStart2, kFromTarget, 0x00};
    while (!pending_.empty()) {
        // Start bytes, direction and length high byte, as far as they have come: a byte
        // that differs means the 0x46 did not begin a frame.
        bool header = true;
        for (std::size_t i = 0; i < sizeof kHeader && i < pending_.size(); ++i)
            header = header && pending_[i] == kHeader[i];
        if (!header) {
            pending_.erase(pending_.begin());
            events_.note({NoteKind::SyncNoise});
            continue;
        }
        if (pending_.size() < 5)
            return Scan::Partial;
        const std::size_t length = pending_[4];
        if (length < 6) {
            // No frame is that short.
            pending_.erase(pending_.begin());
            events_.note({NoteKind::SyncNoise});
            continue;
        }
        if (pending_.size() < length + 2)
            return Scan::Partial;
        const std::uint8_t endByte = pending_[length + 1];
        if (endByte != kEnd) {
            // Not a whole frame: a broken one, or noise that looked like a header with
            // the real frame among the bytes it seemed to hold.
            dropBrokenStart({NoteKind::FrameEndWrong, endByte});
            continue;
        }
        const std::size_t n = length - 6;  // the sum is not examined
        if (n < kMinStatusPayload) {
            // A frame too short to hold the frequency: not the status frame; the part
            // may send it again.
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(length + 2));
            events_.note({NoteKind::SyncNoise});
            markBroken();
            continue;
        }
        frequency_ = 0;
        for (std::size_t i = 0; i < 4; ++i)
            frequency_ = frequency_ << 8 | pending_[5 + kFrequencyAt + i];
        events_.note({NoteKind::Frequency, frequency_});
        // Whatever came after the frame is dropped with the input before the speed command.
        pending_.clear();
        return Scan::Connected;
    }
    return Scan::Empty;
}

std::optional<Outcome> StcEngine::command(const Command& cmd, int timeoutMs)
{
    link_.discardInput();
    if (auto end = send(commandFrame(cmd, options_.speedByte)))
        return end;
    if (auto end = fromStatus(link_.waitFor(cmd.answerSize, timeoutMs)))
        return end;
    std::uint8_t answer[16] = {};
    for (std::size_t i = 0; i < cmd.answerSize; ++i) {
        const std::uint8_t b = link_.take();
        if (i < sizeof answer)
            answer[i] = b;
    }
    if (answer[0] != kStart1 || answer[kEchoAt] != cmd.code)
        return Outcome::DataCheckError;
    return std::nullopt;
}

std::optional<Outcome> StcEngine::setSpeed()
{
    if (auto end = command(kSpeedCommand, options_.answerTimeoutMs))
        return end;
    link_.pause(options_.pauseAfterCommandMs);
    return std::nullopt;
}

std::optional<Outcome> StcEngine::prepare()
{
    if (auto end = command(kPrepareCommand, options_.answerTimeoutMs))
        return end;
    link_.pause(options_.pauseAfterCommandMs);
    return std::nullopt;
}

std::optional<Outcome> StcEngine::erase()
{
    // The erase takes as long as the part needs: only a stop (or the caller's limit)
    // ends the wait.
    if (auto end = command(kEraseCommand, options_.eraseTimeoutMs))
        return end;
    events_.note({NoteKind::Erased});
    return std::nullopt;
}

std::optional<Outcome> StcEngine::writeImage(const HexImage& image)
{
    if (image.length > kMaxImage)
        return Outcome::ImageRefused;
    const std::uint32_t padded = image.paddedSize(kBlockSize);
    events_.note({NoteKind::BlockPhaseStart, padded});
    std::uint8_t code = kFirstBlock;
    for (std::uint32_t offset = 0; offset < padded; offset += kBlockSize) {
        link_.discardInput();
        if (auto end = send(blockFrame(image, offset, code)))
            return end;
        // The answer is 10 bytes; only its first is examined, the rest is skipped by
        // the next block.
        if (auto end = fromStatus(link_.waitFor(kBlockAnswerSize, options_.answerTimeoutMs)))
            return end;
        if (link_.take() != kStart1)
            return Outcome::DataCheckError;
        events_.note({NoteKind::BlockAnswered, offset, padded});
        events_.note({NoteKind::BlockWritten, offset, padded});
        if (link_.stopRequested())
            return Outcome::UserAbort;
        code = kNextBlock;
    }
    events_.note({NoteKind::BlockPhaseEnd, padded});
    return std::nullopt;
}

Outcome StcEngine::run(const HexImage& image)
{
    // Refused before the first byte goes out: the part would be erased for nothing.
    if (image.length > kMaxImage)
        return Outcome::ImageRefused;
    if (auto end = synchronise())
        return *end;
    events_.note({NoteKind::Connected});
    if (auto end = setSpeed())
        return *end;
    if (auto end = prepare())
        return *end;
    if (auto end = erase())
        return *end;
    if (auto end = writeImage(image))
        return *end;
    // Nothing more goes out: the part starts the new program by itself.
    events_.note({NoteKind::StartingProgram});
    return Outcome::Finished;
}

} // namespace isp
