#pragma once
// The STC15/IAP15 ISP loader over its frame protocol: wait for the part's power-on
// status frame (the host sends 0x7F until it comes), set the download speed, prepare,
// erase, write 128-byte blocks. The part starts the new program by itself afterwards.
//
// Frames in both directions: 46 B9, direction (6A host, 68 target), length L (from the
// direction byte to the end byte), payload (command first), 16-bit sum of direction to
// payload, end byte 16.
//
// Plain code over a ByteLink: no window, no port, no exceptions. It reads only bytes
// the link has received and writes nothing after a failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "isp/ByteLink.h"
#include "isp/HexImage.h"
#include "isp/Run.h"

namespace isp {

namespace stc {

inline constexpr std::uint8_t kSync = 0x7F;
inline constexpr std::uint8_t kStart1 = 0x46, kStart2 = 0xB9;
inline constexpr std::uint8_t kToTarget = 0x6A, kFromTarget = 0x68;
inline constexpr std::uint8_t kEnd = 0x16;

inline constexpr std::uint32_t kBlockSize = 128;
inline constexpr std::uint8_t kFirstBlock = 0x22;  // the first block of a run
inline constexpr std::uint8_t kNextBlock = 0x02;   // every later one
// Only the low 16 bits of a block's offset go out: a larger image would wrap.
inline constexpr std::uint32_t kMaxImage = 64u * 1024;

// The power-on status frame holds the part's oscillator frequency in payload bytes 8
// to 11 (high byte first); a shorter payload is not a status frame.
inline constexpr std::size_t kFrequencyAt = 8;
inline constexpr std::size_t kMinStatusPayload = 12;
// An STC15 runs from its internal oscillator (5 to 35 MHz) or a crystal of up to about
// 50 MHz; a value outside this range (0xFFFFFFFF from a part that has not measured it) is
// not a frequency.
inline constexpr std::uint32_t kMinFrequencyHz = 1000000;
inline constexpr std::uint32_t kMaxFrequencyHz = 100000000;
inline constexpr bool isFrequency(std::uint32_t hz) { return hz >= kMinFrequencyHz && hz <= kMaxFrequencyHz; }

// The download speeds: the port's rate and the byte the speed command carries for it.
struct Speed {
    int bitsPerSecond;
    int baudIndex;          // position in the window's baud list
    std::uint8_t speedByte;
};
inline constexpr Speed kSpeeds[] = {
    {115200, 13, 0xD0},
    {230400, 15, 0xE8},
    {460800, 17, 0xF4},
};
// The row for a rate, or nullptr.
const Speed* speedFor(int bitsPerSecond);

// The set-up steps: the command's payload after the command byte, and how long the
// part's answer is (the command echo is at answer offset 5).
struct Command {
    std::uint8_t code;
    std::uint8_t rest[7];
    std::uint8_t restSize;
    std::size_t answerSize;
};
// Speed command; rest[3] is replaced by the speed byte.
inline constexpr Command kSpeedCommand = {0x01, {0x63, 0x40, 0xFF, 0x00, 0x00, 0x00, 0xC3}, 7, 9};
inline constexpr std::size_t kSpeedByteAt = 3;
inline constexpr Command kPrepareCommand = {0x05, {0x00, 0x00, 0x5A, 0xA5}, 4, 9};
inline constexpr Command kEraseCommand = {0x03, {0x00, 0x00, 0x5A, 0xA5}, 4, 16};
inline constexpr std::size_t kEchoAt = 5;
inline constexpr std::size_t kBlockAnswerSize = 10;

// A whole host frame around a payload (command byte first).
std::vector<std::uint8_t> hostFrame(const std::uint8_t* payload, std::size_t size);
std::vector<std::uint8_t> commandFrame(const Command& command, std::uint8_t speedByte = 0);
// The block frame for image offset `offset` with command `code` (0x22 or 0x02).
std::vector<std::uint8_t> blockFrame(const HexImage& image, std::uint32_t offset, std::uint8_t code);

} // namespace stc

struct StcOptions {
    // The speed byte of the speed command (the port runs at the matching rate).
    std::uint8_t speedByte = 0xD0;
    // Synchronisation: a tick every syncTickMs while nothing arrives, 0x7F on every
    // syncEveryTicks-th tick. There is no limit: the part sends its status frame only
    // when the user switches it on; after syncTickWrap ticks the count starts again.
    int syncTickMs = 10;
    int syncEveryTicks = 2;
    int syncTickWrap = 2000;
    // A frame whose header (46 B9 68 00 L) has come is given this long for its rest; a
    // status frame is at most 257 bytes, 23 ms at 115200 bps.
    int frameRestMs = 500;
    // After a broken status frame (wrong end byte, cut short, too short for the
    // frequency) the part has answered and may not answer again: if no good one follows
    // within this limit the run ends with DataCheckError.
    int brokenFrameLimitMs = 3000;
    // Pause after each set-up answer.
    int pauseAfterCommandMs = 10;
    // Waits for answers and for the erase; ByteLink::kNoTimeLimit: only a stop ends them.
    int answerTimeoutMs = ByteLink::kNoTimeLimit;
    int eraseTimeoutMs = ByteLink::kNoTimeLimit;
};

class StcEngine {
public:
    StcEngine(ByteLink& link, RunEvents& events, StcOptions options = {});

    // The whole download after the reset pulse: refuse an image the part cannot hold,
    // wait for the status frame, speed, prepare, erase, blocks.
    Outcome run(const HexImage& image);

    // The steps, for callers that put them together differently. Each returns nullopt
    // when it went through, else the outcome that ends the run.
    std::optional<Outcome> synchronise();
    std::optional<Outcome> setSpeed();
    std::optional<Outcome> prepare();
    std::optional<Outcome> erase();
    std::optional<Outcome> writeImage(const HexImage& image);

    // The frequency of the last good status frame (0 when it had none).
    std::uint32_t frequency() const { return frequency_; }

private:
    std::optional<Outcome> send(const std::vector<std::uint8_t>& frame);
    // One set-up command: frame out, answer in, first byte and echo checked.
    std::optional<Outcome> command(const stc::Command& cmd, int timeoutMs);
    // What the bytes received during the synchronisation hold.
    enum class Scan { Empty, Partial, Connected };
    // Looks for the status frame in pending_: drops what cannot begin a frame (noting
    // it), stops at a frame start whose rest has not come yet, or takes a good frame.
    Scan scanStatus();
    // A frame that began at pending_[0] is broken: its 0x46 is dropped so that the
    // bytes after it are looked at afresh (the real frame may start among them).
    void dropBrokenStart(const Note& why);
    // Starts the limit for a good frame after a broken one (from the first broken one).
    void markBroken();

    ByteLink& link_;
    RunEvents& events_;
    StcOptions options_;
    std::uint32_t frequency_ = 0;
    std::vector<std::uint8_t> pending_;  // received during the synchronisation, not yet looked at
    bool broken_ = false;                // a broken status frame came
    std::uint32_t brokenAtMs_ = 0;
};

} // namespace isp
