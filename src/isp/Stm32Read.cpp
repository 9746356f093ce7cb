// Read Memory (0x11) for the STM32/GD32 boot loader: the flash-size word, the read-back
// of written blocks, reading flash into a file, and the read-protection probe.
#include <algorithm>

#include "isp/Stm32Engine.h"

namespace isp {

using namespace stm32;

// Sends the command, the address frame and the count as three steps, and each step must be
// answered with ACK before the next is sent. Bytes still waiting from earlier exchanges are
// dropped first, so they cannot be read as this request's ACK. A NACK sets `*refused` and returns
// no error only when `refused` is given; otherwise a NACK, like any other answer byte, is
// DataCheckError.
std::optional<Outcome> Stm32Engine::readRequest(std::uint32_t address, std::uint32_t count, bool* refused)
{
    link_.discardInput();
    const auto frame = addressFrame(address);
    // The count travels as count−1 followed by its complement, so one byte can express 1 to 256
    // bytes. For count 256 the pair is 0xFF, 0x00.
    const std::uint8_t n[2] = {std::uint8_t(count - 1), std::uint8_t(~(count - 1))};
    for (int step = 0; step < 3; ++step) {
        std::optional<Outcome> end;
        if (step == 0)
            end = sendCommand(kReadMemory);
        else if (step == 1)
            end = send(frame.data(), frame.size());
        else
            end = send(n, 2);
        if (end)
            return end;
        std::uint8_t answer = 0;
        if (auto e = readAnswer(answer, options_.answerTimeoutMs))
            return e;
        if (answer == kNack && refused) {
            *refused = true;
            return std::nullopt;
        }
        if (answer != kAck)
            return Outcome::DataCheckError;
    }
    return std::nullopt;
}

// Reads back the blocks exactly as blockRange cut them for writing, in chunks of readFrame_, and
// compares each chunk with the image. firstUnconfirmed_ starts at the first block's address and
// only moves past a chunk once it matches, so it always marks where confirmed flash ends.
std::optional<Outcome> Stm32Engine::verifyImage(const HexImage& image, std::uint32_t base, std::uint32_t first)
{
    // The blocks as written; each read back readFrame at a time.
    const BlockRange r = blockRange(image, first, writeFrame_);
    events_.note({NoteKind::VerifyStart, r.total});
    std::uint8_t expected[kBlockSize];
    std::uint8_t got[kBlockSize];
    firstUnconfirmed_ = base + r.first;
    for (std::uint32_t offset = r.first; offset < r.end;) {
        // With r.first 0, r.end 600 and readFrame_ 256, the chunks are 256, 256 and 88 bytes.
        const std::uint32_t n = std::min(r.end - offset, readFrame_);
        blockAddress_ = base + offset;
        // blockAddress_ is set before withRetries, so every retry of the request and the read asks
        // for the same address.
        if (auto end = withRetries([&]() -> std::optional<Outcome> {
                if (auto e = readRequest(blockAddress_, n))
                    return e;
                return readBytes(got, n);
            }))
            return end;
        image.copyBlock(offset, n, expected);
        for (std::uint32_t i = 0; i < n; ++i)
            if (got[i] != expected[i]) {
                firstDifference_ = blockAddress_ + i;
                events_.note({NoteKind::Mismatch, firstDifference_});
                return Outcome::VerifyError;
            }
        firstUnconfirmed_ = blockAddress_ + n;
        offset += n;
        // Progress as a read: bytes confirmed so far (from the first block), of all.
        events_.note({NoteKind::BlockRead, offset - r.first, r.total});
        // A stop is only checked while bytes remain, so a stop after the last chunk still ends
        // with VerifyDone.
        if (firstUnconfirmed_ < base + r.end && link_.stopRequested())
            return Outcome::UserAbort;
    }
    events_.note({NoteKind::VerifyDone, r.total});
    return std::nullopt;
}

// `out` is filled with 0xFF up front, so bytes not read when a run ends early stay 0xFF. The
// progress notes count bytes done out of `length`.
std::optional<Outcome> Stm32Engine::readMemory(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& out)
{
    out.assign(length, 0xFF);
    events_.note({NoteKind::ReadStart, length});
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min(length - done, readFrame_);
        blockAddress_ = address + done;
        if (auto end = withRetries([&]() -> std::optional<Outcome> {
                if (auto e = readRequest(blockAddress_, n))
                    return e;
                return readBytes(out.data() + done, n);
            }))
            return end;
        done += n;
        events_.note({NoteKind::BlockRead, done, length});
        if (done < length && link_.stopRequested())
            return Outcome::UserAbort;
    }
    events_.note({NoteKind::ReadEnd, length});
    return std::nullopt;
}

// Asks to read one byte at the flash base. A NACK means readout protection is on. When the loader
// ACKs, the single byte it then sends is still read, so the exchange ends where the loader's does.
std::optional<Outcome> Stm32Engine::readProtection(bool& on)
{
    bool refused = false;
    if (auto end = readRequest(kStm32FlashBase, 1, &refused))
        return end;
    on = refused;
    if (refused)
        return std::nullopt;
    std::uint8_t b = 0;
    return readBytes(&b, 1);
}

} // namespace isp
