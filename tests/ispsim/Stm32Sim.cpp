/*
 * Simulates an STM32-style system-memory boot loader one received byte at a time: onByte runs a
 * state machine from WaitSync through Command and Complement into Address, Count, Data or
 * EraseSelector, and goes back to Command after each ACK or NACK. Before most answers, fault()
 * counts the step in stepCounts_ and may replace the answer with a planted fault. Flash writes AND
 * into the old bytes and erases set 0xFF, while RAM writes copy. The public getters take lock()
 * and return copies of the history that onByte records; onReset clears the protocol state but
 * keeps that history, and configure zeroes the fault counters.
 */
#include "Stm32Sim.h"

#include <algorithm>

namespace ispsim {

namespace {
constexpr std::uint8_t kAck = 0x79, kNack = 0x1F, kSync = 0x7F;
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kRamBase = 0x20000000;

// XOR of bytes[from, to), the checksum the protocol puts after addresses, data and erase lists;
// for address 08 00 10 00 it is 0x18.
std::uint8_t xorOf(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to)
{
    std::uint8_t x = 0;
    for (std::size_t i = from; i < to; ++i)
        x ^= bytes[i];
    return x;
}
} // namespace

Stm32Sim::Stm32Sim() : Stm32Sim(Config()) {}

Stm32Sim::Stm32Sim(const Config& config) : config_(config)
{
    // An old program in flash: bits that an erase must clear before anything is written.
    flash_.resize(config_.flashSize);
    // A fixed seed gives every run the same pseudo-random old contents, so a write without a prior
    // erase leaves predictably wrong bytes, because writes only clear bits.
    std::uint32_t x = 0x12345678;
    for (auto& b : flash_) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    ram_.assign(config_.ramSize, 0x00);
}

Stm32Sim::~Stm32Sim()
{
    stop();
}

void Stm32Sim::configure(const Config& config)
{
    std::lock_guard<std::mutex> g(lock());
    // Flash contents survive a reconfigure unless the size changes; added bytes read 0xFF. The
    // step counters restart so faultOccurrence counts from this configuration.
    const std::uint32_t oldSize = config_.flashSize;
    config_ = config;
    if (config_.flashSize != oldSize)
        flash_.resize(config_.flashSize, 0xFF);
    ram_.resize(config_.ramSize, 0x00);
    for (int& c : stepCounts_)
        c = 0;
}

void Stm32Sim::plantFlashError(std::uint32_t address, std::uint8_t value)
{
    std::lock_guard<std::mutex> g(lock());
    // The planted error stays set across runs and is applied only when a later flash write covers
    // plantedAddress_, which is an absolute address, not a flash offset.
    plantedError_ = true;
    plantedAddress_ = address;
    plantedValue_ = value;
}

std::vector<std::uint8_t> Stm32Sim::flash() const
{
    std::lock_guard<std::mutex> g(lock());
    return flash_;
}

std::vector<std::uint8_t> Stm32Sim::ram() const
{
    std::lock_guard<std::mutex> g(lock());
    return ram_;
}

bool Stm32Sim::inRam(std::uint32_t address, std::uint32_t size) const
{
    // The sum is done in 64 bits so a size near 4 GB cannot wrap. With ramSize 0x1000, address
    // 0x20000FFF passes for size 1 (0xFFF + 1 = 0x1000) and fails for size 2; with ramSize 0
    // nothing of size 1 or more passes.
    return address >= kRamBase && std::uint64_t(address - kRamBase) + size <= ram_.size();
}

void Stm32Sim::setFlash(const std::vector<std::uint8_t>& contents)
{
    std::lock_guard<std::mutex> g(lock());
    flash_ = contents;
    // Shorter contents are padded with erased 0xFF bytes and longer ones cut to flashSize.
    flash_.resize(config_.flashSize, 0xFF);
}

bool Stm32Sim::started() const
{
    std::lock_guard<std::mutex> g(lock());
    return started_;
}

std::uint32_t Stm32Sim::goAddress() const
{
    std::lock_guard<std::mutex> g(lock());
    return goAddress_;
}

int Stm32Sim::eraseCount() const
{
    std::lock_guard<std::mutex> g(lock());
    return erases_;
}

std::vector<std::uint16_t> Stm32Sim::erasedPages() const
{
    std::lock_guard<std::mutex> g(lock());
    return erasedPages_;
}

bool Stm32Sim::erasePages(const std::vector<std::uint16_t>& units)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // offset, size
    // Each unit number walks the runs in order, subtracting each run's count. With pages {{4,
    // 16384}, {1, 65536}}, unit 4 skips the first run (number becomes 0, at becomes 65536) and
    // maps to offset 65536, size 65536.
    for (std::uint16_t u : units) {
        std::uint32_t number = u, at = 0;
        bool found = false;
        for (const PageRun& r : config_.pages) {
            if (number < r.count) {
                spans.push_back({at + number * r.size, r.size});
                found = true;
                break;
            }
            number -= r.count;
            at += r.count * r.size;
        }
        // Every unit is checked before anything is filled, so one unknown or out-of-flash unit
        // leaves the whole flash untouched; the short-circuit keeps spans.back() from being read
        // when nothing was pushed.
        if (!found || spans.back().first + spans.back().second > flash_.size())
            return false;
    }
    for (const auto& [offset, size] : spans)
        std::fill(flash_.begin() + offset, flash_.begin() + offset + size, 0xFF);
    // Units are recorded as sent, duplicates included; eraseCount() does not count them.
    erasedPages_.insert(erasedPages_.end(), units.begin(), units.end());
    return true;
}

std::vector<std::uint8_t> Stm32Sim::commands() const
{
    std::lock_guard<std::mutex> g(lock());
    return commands_;
}

std::vector<std::uint8_t> Stm32Sim::offeredCommands() const
{
    std::lock_guard<std::mutex> g(lock());
    return offered_;
}

std::vector<std::uint32_t> Stm32Sim::writeAddresses() const
{
    std::lock_guard<std::mutex> g(lock());
    return writeAddresses_;
}

int Stm32Sim::frameErrors() const
{
    std::lock_guard<std::mutex> g(lock());
    return frameErrors_;
}

int Stm32Sim::syncCount() const
{
    std::lock_guard<std::mutex> g(lock());
    return syncs_;
}

bool Stm32Sim::readProtected() const
{
    std::lock_guard<std::mutex> g(lock());
    return config_.readProtected;
}

bool Stm32Sim::writeProtected() const
{
    std::lock_guard<std::mutex> g(lock());
    return config_.writeProtected;
}

Clock::time_point Stm32Sim::startedAt() const
{
    std::lock_guard<std::mutex> g(lock());
    return startedAt_;
}

std::vector<Clock::time_point> Stm32Sim::writeTimes() const
{
    std::lock_guard<std::mutex> g(lock());
    return writeTimes_;
}

std::vector<Clock::time_point> Stm32Sim::readTimes() const
{
    std::lock_guard<std::mutex> g(lock());
    return readTimes_;
}

std::vector<std::uint32_t> Stm32Sim::readLengths() const
{
    std::lock_guard<std::mutex> g(lock());
    return readLengths_;
}

std::vector<std::uint32_t> Stm32Sim::writeLengths() const
{
    std::lock_guard<std::mutex> g(lock());
    return writeLengths_;
}

void Stm32Sim::onReset()
{
    // silent takes precedence over startSynchronised. started_ is cleared, but recorded history,
    // counters and the protection flags that 0x82, 0x92 and 0x73 changed all carry over.
    state_ = config_.silent ? State::Dead : config_.startSynchronised ? State::Command : State::WaitSync;
    buf_.clear();
    noiseLeft_ = config_.noiseBeforeSync;
    started_ = false;
}

bool Stm32Sim::fault(Step step)
{
    // The counter grows on every arrival at the step, fired or not, so faultOccurrence 2 fires on
    // the third arrival only.
    const int n = stepCounts_[int(step)]++;
    if (config_.faultStep != step || n != config_.faultOccurrence)
        return false;
    switch (config_.faultKind) {
    // Nack and Garbage leave the part in Command so the host can retry; Silence and Vanish drop
    // every byte until the next reset, and Vanish also closes the line.
    case FaultKind::Nack:
        send({kNack});
        state_ = State::Command;
        break;
    case FaultKind::Garbage:
        send({0x55});
        state_ = State::Command;
        break;
    case FaultKind::Silence:
        state_ = State::Dead;
        break;
    case FaultKind::Vanish:
        state_ = State::Dead;
        disconnect();
        break;
    }
    buf_.clear();
    return true;
}

// The step is not used here; only the delay changes the ACK.
void Stm32Sim::ack(Step, std::chrono::microseconds delay)
{
    send({kAck}, delay);
}

// Every refusal also throws away a half-received frame and waits for a fresh command byte.
void Stm32Sim::nack()
{
    send({kNack});
    state_ = State::Command;
    buf_.clear();
}

bool Stm32Sim::validRead(std::uint32_t address, std::uint32_t size) const
{
    // A range must lie wholly inside one region: flash, RAM, the 4-byte option word (skipped when
    // optionAddress is 0) or the 4-byte flash-size word.
    const std::uint64_t end = std::uint64_t(address) + size;
    if (address >= kFlashBase && end <= std::uint64_t(kFlashBase) + flash_.size())
        return true;
    if (inRam(address, size))
        return true;
    if (config_.optionAddress != 0 && address >= config_.optionAddress && end <= config_.optionAddress + 4ull)
        return true;
    return config_.flashSizeReadable && address >= config_.flashSizeAddress && end <= config_.flashSizeAddress + 4ull;
}

std::uint8_t Stm32Sim::readByte(std::uint32_t address) const
{
    if (address >= kFlashBase && address - kFlashBase < flash_.size())
        return flash_[address - kFlashBase];
    if (inRam(address, 1))
        return ram_[address - kRamBase];
    // Unsigned subtraction makes addresses below optionAddress wrap to large values, so one
    // comparison checks both ends.
    if (config_.optionAddress != 0 && address - config_.optionAddress < 4)
        return std::uint8_t(config_.optionWord >> (8 * (address - config_.optionAddress)));
    // Anything else is taken as the flash-size word: the size in KB little-endian, then FF FF. For
    // 256 KB flash, kb is 256 and the word reads 00 01 FF FF.
    const std::uint32_t kb = config_.reportedKb ? config_.reportedKb : std::uint32_t(flash_.size() / 1024);
    const std::uint8_t info[4] = {std::uint8_t(kb), std::uint8_t(kb >> 8), 0xFF, 0xFF};
    return info[(address - config_.flashSizeAddress) & 3];
}

void Stm32Sim::onByte(std::uint8_t b)
{
    switch (state_) {
    case State::Dead:
    case State::Running:
        return;

    case State::WaitSync:
        // The boot loader measures the rate on 0x7F and ignores anything else.
        if (b != kSync)
            return;
        // Noise bytes are spent before the Sync fault is counted, so faultOccurrence counts only
        // syncs that would have been acknowledged; the part stays in WaitSync.
        if (noiseLeft_ > 0) {
            --noiseLeft_;
            send({0x00});
            return;
        }
        if (fault(Step::Sync))
            return;
        ++syncs_;
        // The noise bytes go out at once and the ACK follows after syncAnswerMicros.
        if (config_.chatterBeforeAck > 0) {
            const std::vector<std::uint8_t> chatter(config_.chatterBeforeAck, 0x55);
            send(chatter.data(), chatter.size());
        }
        send({kAck}, std::chrono::microseconds(config_.syncAnswerMicros));
        state_ = State::Command;
        return;

    case State::Command:
        command_ = b;
        state_ = State::Complement;
        return;

    case State::Complement: {
        // The second byte must be the bitwise complement, for example 0x11 then 0xEE.
        if (b != std::uint8_t(~command_)) {
            // 0x7F 0x7F is a second synchronisation seen as a command: refused, not a fault
            // of the host.
            if (command_ != kSync)
                ++frameErrors_;
            nack();
            return;
        }
        buf_.clear();
        // offered_ is filled before the protection and support checks, so refused commands show up
        // there but never in commands_.
        offered_.push_back(command_);
        if (config_.readProtected
            && (command_ == 0x11 || command_ == 0x31 || command_ == 0x21 || command_ == 0x43 || command_ == 0x44)) {
            nack();
            return;
        }
        switch (command_) {
        case 0x82:
        case 0x92:
        // These three commands cannot be faulted and are not blocked by read protection; the
        // second ACK waits eraseMicros, and the part then expects 0x7F again, as after a restart.
        case 0x73: {
            // Both answer once for the command and once when done, then the part restarts.
            commands_.push_back(command_);
            send({kAck});
            if (command_ == 0x92) {
                for (auto& f : flash_)
                    f = 0xFF;
                config_.readProtected = false;
            } else if (command_ == 0x82) {
                config_.readProtected = true;
            } else {
                config_.writeProtected = false;
            }
            send({kAck}, std::chrono::microseconds(config_.eraseMicros));
            state_ = State::WaitSync;
            return;
        }
        case 0x00: {
            // Get: the version and the commands this boot loader takes.
            if (config_.getRefused) {
                nack();
                return;
            }
            commands_.push_back(command_);
            // With the default settings the list holds 11 codes (00 01 02 11 21 31 43 63 73 82
            // 92), so the answer is 79 0B, the version, those codes and 79.
            std::vector<std::uint8_t> list = {0x00, 0x01, 0x02, 0x11, 0x21, 0x31};
            if (!config_.getListsNoErase && (config_.getListsBothErases || !config_.extendedEraseOnly))
                list.push_back(0x43);
            if (!config_.getListsNoErase && (config_.getListsBothErases || config_.extendedEraseOnly))
                list.push_back(0x44);
            list.insert(list.end(), {0x63, 0x73, 0x82, 0x92});
            std::vector<std::uint8_t> answer = {kAck, std::uint8_t(list.size()), config_.bootVersion};
            answer.insert(answer.end(), list.begin(), list.end());
            answer.push_back(kAck);
            send(answer.data(), answer.size());
            state_ = State::Command;
            return;
        }
        case 0x01:
            if (fault(Step::GetVersion))
                return;
            commands_.push_back(command_);
            // The version is followed by two zero option bytes.
            send({kAck, config_.bootVersion, 0x00, 0x00, kAck});
            state_ = State::Command;
            return;
        case 0x02:
            if (fault(Step::GetId))
                return;
            commands_.push_back(command_);
            // One byte of count, then the product ID high byte first, for example 04 10.
            send({kAck, 0x01, std::uint8_t(config_.productId >> 8), std::uint8_t(config_.productId), kAck});
            state_ = State::Command;
            return;
        case 0x11:
            if (fault(Step::ReadCommand))
                return;
            commands_.push_back(command_);
            ack(Step::ReadCommand);
            state_ = State::Address;
            return;
        case 0x31:
            if (fault(Step::WriteCommand))
                return;
            commands_.push_back(command_);
            ack(Step::WriteCommand);
            state_ = State::Address;
            return;
        case 0x21:
            if (fault(Step::GoCommand))
                return;
            commands_.push_back(command_);
            ack(Step::GoCommand);
            state_ = State::Address;
            return;
        case 0x43:
        case 0x44:
            // Without getListsBothErases exactly one of 0x43 and 0x44 is accepted, chosen by
            // extendedEraseOnly.
            if (command_ == 0x43 && config_.extendedEraseOnly && !config_.getListsBothErases) {
                nack();
                return;
            }
            if (command_ == 0x44 && !config_.extendedEraseOnly && !config_.getListsBothErases) {
                nack();  // an F1/GD32 boot loader knows only 0x43
                return;
            }
            if (fault(Step::EraseCommand))
                return;
            commands_.push_back(command_);
            ack(Step::EraseCommand);
            state_ = State::EraseSelector;
            return;
        default:
            nack();
            return;
        }
    }

    case State::Address: {
        buf_.push_back(b);
        if (buf_.size() < 5)
            return;
        if (xorOf(buf_, 0, 4) != buf_[4]) {
            ++frameErrors_;
            nack();
            return;
        }
        address_ = std::uint32_t(buf_[0]) << 24 | std::uint32_t(buf_[1]) << 16 | std::uint32_t(buf_[2]) << 8 | buf_[3];
        buf_.clear();
        // Read and Write check only the first byte here; the length is checked once the count or
        // the data frame arrives.
        if (command_ == 0x11) {
            if (!validRead(address_, 1)) {
                nack();
                return;
            }
            if (fault(Step::ReadAddress))
                return;
            ack(Step::ReadAddress);
            state_ = State::Count;
        } else if (command_ == 0x31) {
            if ((address_ < kFlashBase || address_ - kFlashBase >= flash_.size()) && !inRam(address_, 1)) {
                ++frameErrors_;
                nack();
                return;
            }
            if (fault(Step::WriteAddress))
                return;
            ack(Step::WriteAddress);
            state_ = State::Data;
        } else {
            // Go takes any address that passed the checksum; Running then ignores every byte until
            // the next reset.
            if (fault(Step::GoAddress))
                return;
            ack(Step::GoAddress);
            started_ = true;
            startedAt_ = now();
            goAddress_ = address_;
            state_ = State::Running;
        }
        return;
    }

    case State::Count: {
        buf_.push_back(b);
        if (buf_.size() < 2)
            return;
        // The count byte is N - 1: 0xFF asks for 256 bytes and must be followed by 0x00.
        const std::uint32_t n = std::uint32_t(buf_[0]) + 1;
        if (buf_[1] != std::uint8_t(~buf_[0]) || !validRead(address_, n)) {
            ++frameErrors_;
            nack();
            return;
        }
        if (fault(Step::ReadCount))
            return;
        readTimes_.push_back(now());
        readLengths_.push_back(n);
        std::vector<std::uint8_t> out;
        out.reserve(n + 1);
        out.push_back(kAck);
        for (std::uint32_t i = 0; i < n; ++i)
            out.push_back(readByte(address_ + i));
        send(out.data(), out.size());
        buf_.clear();
        state_ = State::Command;
        return;
    }

    case State::Data: {
        buf_.push_back(b);
        // With a length byte of 3 the frame is 6 bytes: the length, 4 data bytes and their XOR,
        // which includes the length byte.
        const std::size_t total = std::size_t(buf_[0]) + 1 + 2;  // N, N+1 bytes, checksum
        if (buf_.size() < total)
            return;
        const std::uint32_t n = std::uint32_t(buf_[0]) + 1;
        const bool ram = inRam(address_, n);
        if (xorOf(buf_, 0, total - 1) != buf_[total - 1]
            || (!ram && std::uint64_t(address_ - kFlashBase) + n > flash_.size())) {
            ++frameErrors_;
            nack();
            return;
        }
        if (fault(Step::WriteData))
            return;
        if (ram) {
            std::copy(buf_.begin() + 1, buf_.begin() + 1 + n, ram_.begin() + (address_ - kRamBase));
            writeAddresses_.push_back(address_);
            writeLengths_.push_back(n);
            writeTimes_.push_back(now());
            buf_.clear();
            ack(Step::WriteData);
            state_ = State::Command;
            return;
        }
        const std::uint32_t offset = address_ - kFlashBase;
        for (std::uint32_t i = 0; i < n; ++i)
            flash_[offset + i] &= buf_[1 + i];  // flash only clears bits
        // The planted value replaces the ANDed result and is reapplied by every later write that
        // covers that address.
        if (plantedError_ && plantedAddress_ >= address_ && plantedAddress_ - address_ < n)
            flash_[plantedAddress_ - kFlashBase] = plantedValue_;
        writeAddresses_.push_back(address_);
        writeLengths_.push_back(n);
        writeTimes_.push_back(now());
        buf_.clear();
        ack(Step::WriteData);
        state_ = State::Command;
        return;
    }

    case State::EraseSelector: {
        buf_.push_back(b);
        const bool extended = command_ == 0x44;
        // The selector's length: a global or special erase, or a list of page numbers
        // (one byte each for 0x43, two for 0x44) with its checksum.
        std::size_t need = 0;
        bool global = false;
        if (!extended) {
            global = buf_[0] == 0xFF;
            need = global ? 2 : std::size_t(buf_[0]) + 3;
        } else {
            if (buf_.size() < 2)
                return;
            const std::uint32_t n = std::uint32_t(buf_[0]) << 8 | buf_[1];
            global = n >= 0xFFF0;
            need = global ? 3 : 2 + 2 * (n + 1) + 1;
        }
        if (buf_.size() < need)
            return;
        const std::vector<std::uint8_t> selector = buf_;
        buf_.clear();
        if (global) {
            // Only the mass-erase forms (FF 00 for 0x43, FF FF 00 for 0x44) pass; other special
            // codes count as frame errors.
            const bool mass = extended ? (selector[0] == 0xFF && selector[1] == 0xFF && selector[2] == 0x00)
                                       : selector[1] == 0x00;
            if (!mass) {
                ++frameErrors_;
                nack();
                return;
            }
        } else if (xorOf(selector, 0, need - 1) != selector[need - 1]) {
            ++frameErrors_;
            nack();
            return;
        }
        // Write protection refuses a well-formed selector without counting a frame error or an
        // EraseSelector step.
        if (config_.writeProtected) {
            nack();
            return;
        }
        if (fault(Step::EraseSelector))
            return;
        if (global) {
            for (auto& f : flash_)
                f = 0xFF;
            // Only whole-flash erases are counted here; page erases go to erasedPages_.
            ++erases_;
        } else {
            std::vector<std::uint16_t> units;
            // Page numbers start after the length byte or bytes and stop before the checksum; 0x44
            // numbers are two bytes, high byte first.
            for (std::size_t i = extended ? 2 : 1; i + 1 < need; i += extended ? 2 : 1)
                units.push_back(extended ? std::uint16_t(selector[i] << 8 | selector[i + 1]) : selector[i]);
            if (!erasePages(units)) {
                ++frameErrors_;
                nack();
                return;
            }
        }
        // The ACK that ends the erase comes eraseMicros later, simulating the erase time.
        ack(Step::EraseSelector, std::chrono::microseconds(config_.eraseMicros));
        state_ = State::Command;
        return;
    }
    }
}

} // namespace ispsim
