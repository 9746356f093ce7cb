#pragma once
// The STM32/GD32 system-memory boot loader over its USART protocol: synchronise with
// 0x7F, identify, erase, write 256-byte blocks, optionally read them back, start the
// program. Each command goes out as its code and the code's complement; the target
// answers ACK 0x79 or NACK 0x1F.
//
// Plain code over a ByteLink: no window, no port, no exceptions. The window's run frame
// and a command-line flasher both drive it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "isp/ByteLink.h"
#include "isp/HexImage.h"
#include "isp/Run.h"
#include "isp/Stm32Layout.h"

namespace isp {

namespace stm32 {

inline constexpr std::uint8_t kSync = 0x7F;
inline constexpr std::uint8_t kAck = 0x79;
inline constexpr std::uint8_t kNack = 0x1F;

inline constexpr std::uint8_t kGet = 0x00;
inline constexpr std::uint8_t kGetVersion = 0x01;
inline constexpr std::uint8_t kGetId = 0x02;
inline constexpr std::uint8_t kReadMemory = 0x11;
inline constexpr std::uint8_t kGo = 0x21;
inline constexpr std::uint8_t kWriteMemory = 0x31;
inline constexpr std::uint8_t kErase = 0x43;
inline constexpr std::uint8_t kExtendedErase = 0x44;
inline constexpr std::uint8_t kWriteUnprotect = 0x73;
inline constexpr std::uint8_t kReadoutProtect = 0x82;
inline constexpr std::uint8_t kReadoutUnprotect = 0x92;

inline constexpr std::uint32_t kBlockSize = 256;
// RAM starts here on every family: a write there needs no erase.
inline constexpr std::uint32_t kRamBase = 0x20000000;

// The ways to erase the whole flash. The boot loader's command list (Get) tells which
// one it takes; a loader that does not answer Get has them tried in this order (it
// refuses the other's command with NACK). F1 and GD32 parts take the first (global
// erase); the newer families have only Extended Erase (mass erase).
struct EraseMethod {
    std::uint8_t command;
    std::uint8_t selector[3];
    std::uint8_t selectorSize;
};
inline constexpr EraseMethod kEraseMethods[] = {
    {0x43, {0xFF, 0x00}, 2},        // Erase, global
    {0x44, {0xFF, 0xFF, 0x00}, 3},  // Extended Erase, mass erase (FF FF, checksum 00)
};

// The 5 bytes of an address: high byte first, then their XOR.
std::array<std::uint8_t, 5> addressFrame(std::uint32_t address);

// The selector of an erase of the listed pages or sectors: Erase (0x43) takes the count
// less one and one byte per page, Extended Erase (0x44) two bytes for each; both end with
// the XOR of the bytes before it.
std::vector<std::uint8_t> pageEraseFrame(std::uint8_t command, const std::uint16_t* units, std::size_t count);

// The blocks of an image from offset `first` on: the first block's offset (rounded down
// to a block), one past the last block, and the bytes between.
struct BlockRange {
    std::uint32_t first, end, total;
};
BlockRange blockRange(const HexImage& image, std::uint32_t first, std::uint32_t block = kBlockSize);

// The CRC-32 of the STM32 CRC unit: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, fed
// with little-endian 32-bit words, no final XOR. A tail of 1 to 3 bytes is padded with 0xFF
// to a whole word (as unwritten flash reads). `crc` carries on from an earlier call (whole
// words only).
std::uint32_t crc32Words(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFF);

// Milliseconds a 0x7F and its answer take on the line at this rate (11 bits a byte: start,
// 8 data, parity, stop); 0 when the rate is unknown.
int roundTripMs(int bitsPerSecond);

} // namespace stm32

struct Stm32Options {
    // Synchronisation: a tick every syncTickMs while nothing arrives, 0x7F on every
    // syncEveryTicks-th tick, cannot-connect after syncTickLimit ticks without a byte.
    // The ticks between two 0x7F grow by the round trip at lineRate (bits per second;
    // 0: unknown), so that at a slow rate the answer to one 0x7F can arrive before the
    // next goes out. syncAtOnce: the first 0x7F goes out at once instead of a pace later.
    int syncTickMs = 10;
    int syncEveryTicks = 5;
    int syncTickLimit = 3000;
    int lineRate = 0;
    bool syncAtOnce = false;
    // Waits for answers and for the erase; ByteLink::kNoTimeLimit: only a stop ends them.
    int answerTimeoutMs = ByteLink::kNoTimeLimit;
    int eraseTimeoutMs = ByteLink::kNoTimeLimit;
    // After the erase: pause, reset pulse, pause, synchronise again.
    int pauseAfterEraseMs = 1000;
    int pauseAfterResetMs = 10;
    bool resyncAfterErase = true;
    // After the start address of Go, how long to give the part's last ACK. Its value does
    // not matter (the program already runs); the short wait keeps a caller from closing
    // the port while the address is still on its way (a pseudo-terminal drops unread
    // bytes on close).
    int goAckWaitMs = 100;
    // Pause before Go.
    int pauseBeforeGoMs = 10;
    // Read every written block back (Read Memory) and compare.
    bool verify = false;
    // A command answered with NACK or not at all is sent again up to this many times
    // (Get, Get Version, Get ID, Read Memory, Write Memory; see retryable()).
    int retries = 0;
    // The most bytes one Read Memory asks for (1 to 256) and one Write Memory carries (4 to
    // 256, whole 32-bit words): smaller frames for adapters with small buffers. Values out
    // of range are brought into it (stm32::readFrameSize(), writeFrameSize()).
    std::uint32_t readFrame = stm32::kBlockSize;
    std::uint32_t writeFrame = stm32::kBlockSize;
};

namespace stm32 {
// The frame sizes an engine uses for these options: read 1..256, write 4..256 rounded
// down to whole words.
std::uint32_t readFrameSize(const Stm32Options& o);
std::uint32_t writeFrameSize(const Stm32Options& o);
} // namespace stm32

class Stm32Engine {
public:
    Stm32Engine(ByteLink& link, RunEvents& events, Stm32Options options = {});

    // The whole download after the reset pulse: synchronise, Get Version, Get ID, flash
    // size, (an image larger than the flash the part reports is refused here, before
    // anything is erased,) erase, reset and synchronise again, blocks, (verify,) Go.
    Outcome run(const HexImage& image);

    // The steps, for callers that put them together differently. Each returns nullopt
    // when it went through, else the outcome that ends the run.
    std::optional<Outcome> synchronise();
    // Get (0x00): the boot loader's command list, which chooses the erase command. A
    // loader that refuses Get leaves the choice to trying (commandsKnown() false).
    std::optional<Outcome> getCommands();
    std::optional<Outcome> getVersion();
    std::optional<Outcome> getId();
    // The flash size from the address the layout table gives for the product ID (a part
    // the table does not know: not read, unknown), and for a part whose layout an option
    // bit chooses, that option word.
    std::optional<Outcome> readFlashSize();
    // ImageRefused (after an ImageTooLarge note) when the part has told its flash size
    // and the bytes from base to the image's end do not fit; nullopt otherwise.
    std::optional<Outcome> checkFits(std::uint32_t base, std::uint32_t length);
    std::optional<Outcome> eraseAll();
    // Erases the listed pages or sectors (numbers from the flash start), in commands of
    // at most kMaxUnitsPerErase, with the erase command the part takes.
    std::optional<Outcome> erasePages(const std::vector<std::uint16_t>& units);
    // The image's blocks from image offset `first` (rounded down to a block) to its end,
    // each written at base + offset. The notes count from `first`.
    std::optional<Outcome> writeImage(const HexImage& image, std::uint32_t base = kStm32FlashBase,
                                      std::uint32_t first = 0);
    std::optional<Outcome> verifyImage(const HexImage& image, std::uint32_t base = kStm32FlashBase,
                                       std::uint32_t first = 0);
    // length bytes from address into out, readFrame at a time (ReadStart, BlockRead, ReadEnd).
    std::optional<Outcome> readMemory(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& out);
    // Whether the part refuses to read its flash (read protection), through a one-byte read
    // at the flash start.
    std::optional<Outcome> readProtection(bool& on);
    std::optional<Outcome> go(std::uint32_t address = kStm32FlashBase);

    // Lifting the protections that make a part refuse the erase (not part of run()).
    // Readout Unprotect mass-erases the flash first; after either one the part resets
    // and has to be synchronised again. A NACK: the part refused (DataCheckError).
    std::optional<Outcome> readoutUnprotect();
    std::optional<Outcome> writeUnprotect();
    // Readout Protect (0x82): the part sets read protection and resets itself.
    std::optional<Outcome> readoutProtect();

    // How to bring a part that stopped answering back to its boot loader (a reset and a
    // new synchronisation) before a command is tried again; without it only commands
    // answered with NACK are retried.
    void setRecovery(std::function<std::optional<Outcome>()> recover) { recover_ = std::move(recover); }
    // Commands sent again so far.
    int retriesUsed() const { return retriesUsed_; }
    // The largest Read Memory and Write Memory data frames this engine sends.
    std::uint32_t readFrame() const { return readFrame_; }
    std::uint32_t writeFrame() const { return writeFrame_; }

    // The command list Get reported, and whether it did.
    bool commandsKnown() const { return commandsKnown_; }
    const std::vector<std::uint8_t>& commands() const { return commands_; }
    bool hasCommand(std::uint8_t command) const;
    // The erase command to use: the one that worked, else the one Get listed (0x44 before
    // 0x43); 0 when neither is known.
    std::uint8_t eraseCommand() const;
    // The flash layout of this part at the size it reported (nullptr: not known).
    const stm32::FlashLayout* layout() const;
    // After a refused erase of listed units: the first unit and how many went in the
    // refused command (the part took the command and refused the list); count 0 when the
    // command itself was refused.
    std::uint16_t refusedUnit() const { return refusedUnit_; }
    std::size_t refusedCount() const { return refusedCount_; }
    // During or after verify: the address of the first block not (yet) confirmed equal.
    std::uint32_t firstUnconfirmed() const { return firstUnconfirmed_; }
    // The erase command that worked (0x43 or 0x44); 0 before the erase.
    std::uint8_t eraseCommandUsed() const { return eraseUsed_; }
    // The first address where the read-back differed (after VerifyError).
    std::uint32_t firstDifference() const { return firstDifference_; }
    // The address of the block being written or read when the last step ended.
    std::uint32_t blockAddress() const { return blockAddress_; }
    // What the identity steps found: 0 where the part has not told it.
    std::uint8_t bootVersion() const { return bootVersion_; }
    std::uint16_t productId() const { return productId_; }
    bool productIdKnown() const { return productIdKnown_; }
    std::uint32_t flashSize() const { return flashSize_; }
    // 0x7F bytes that went out after the one the part answered, in the last synchronisation.
    int straySyncBytes() const { return strays_; }

    static constexpr std::size_t kMaxUnitsPerErase = 128;

private:
    std::optional<Outcome> send(const std::uint8_t* data, std::size_t size);
    std::optional<Outcome> sendCommand(std::uint8_t command);
    std::optional<Outcome> expectAck(int timeoutMs);
    // Get Version and Get ID: the command, its ACK, three bytes and a closing ACK.
    std::optional<Outcome> shortAnswer(std::uint8_t command, NoteKind kind);
    // ACK, NACK or any other byte: the answer itself.
    std::optional<Outcome> readAnswer(std::uint8_t& answer, int timeoutMs);
    std::optional<Outcome> readBytes(std::uint8_t* out, std::size_t n);
    std::optional<Outcome> unprotect(std::uint8_t command);
    // After a synchronisation that sent more 0x7F than the part answered: lets their
    // answers come and drops them, and pairs a 0x7F the part may hold as the first byte
    // of a command with another, which it refuses (NACK), so the next command starts clean.
    std::optional<Outcome> settleAfterSync();
    // Read Memory's command, address and count, each acknowledged; NACK gives refused.
    std::optional<Outcome> readRequest(std::uint32_t address, std::uint32_t count, bool* refused = nullptr);
    // Runs a command up to 1 + options_.retries times while it ends in NACK (or a wrong
    // answer) or, with a recovery, in silence.
    std::optional<Outcome> withRetries(const std::function<std::optional<Outcome>()>& command);
    std::optional<Outcome> writeBlock(const HexImage& image, std::uint32_t offset);
    std::optional<Outcome> getCommandList();
    // Ticks between two 0x7F at the link's rate.
    int syncPaceTicks() const;

    ByteLink& link_;
    RunEvents& events_;
    Stm32Options options_;
    std::uint8_t eraseUsed_ = 0;
    std::uint32_t firstDifference_ = 0;
    std::uint32_t blockAddress_ = 0;
    std::uint8_t bootVersion_ = 0;
    std::uint16_t productId_ = 0;
    bool productIdKnown_ = false;
    std::uint32_t flashSize_ = 0;
    bool optionKnown_ = false;
    std::uint32_t optionWord_ = 0;
    bool commandsKnown_ = false;
    std::vector<std::uint8_t> commands_;
    std::uint16_t refusedUnit_ = 0;
    std::size_t refusedCount_ = 0;
    std::uint32_t firstUnconfirmed_ = 0;
    std::function<std::optional<Outcome>()> recover_;
    int retriesUsed_ = 0;
    int strays_ = 0;
    std::uint32_t readFrame_ = stm32::kBlockSize;
    std::uint32_t writeFrame_ = stm32::kBlockSize;
};

} // namespace isp
