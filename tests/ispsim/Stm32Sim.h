#pragma once
// A simulated STM32/GD32 system-memory boot loader on a pty (see SimTarget).
//
// It checks every frame as a part does (command and complement, address XOR, data
// checksum, addresses inside flash) and answers ACK 0x79 or NACK 0x1F. Its flash
// programs like flash: a write ANDs into what is there, so writing without erasing
// first leaves wrong bytes. Faults can be planted at any step.
#include <cstdint>
#include <string>
#include <vector>

#include "SimTarget.h"

namespace ispsim {

class Stm32Sim : public SimTarget {
public:
    // The steps a fault can be planted at.
    enum class Step {
        None,
        Sync,            // the answer to 0x7F
        GetVersion,      // the ACK of command 0x01
        GetId,           // the ACK of command 0x02
        ReadCommand,     // the ACK of 0x11
        ReadAddress,     // the ACK of a read address
        ReadCount,       // the ACK of a read count
        EraseCommand,    // the ACK of 0x43 (or 0x44)
        EraseSelector,   // the ACK after the erase selector (the erase itself)
        WriteCommand,    // the ACK of 0x31
        WriteAddress,    // the ACK of a write address
        WriteData,       // the ACK of a data frame
        GoCommand,       // the ACK of 0x21
        GoAddress,       // the ACK of the start address
    };
    enum class FaultKind { Nack, Silence, Garbage, Vanish };

    // count pages (or sectors) of size bytes each, following the previous run.
    struct PageRun {
        std::uint32_t count;
        std::uint32_t size;
    };

    struct Config {
        std::uint32_t flashSize = 256 * 1024;
        // How the flash is cut into erasable units, for the page erases of 0x43 (one byte
        // per page) and 0x44 (two bytes); F1 medium density by default.
        std::vector<PageRun> pages = {{256, 1024}};
        std::uint8_t bootVersion = 0x22;
        std::uint16_t productId = 0x0410;
        bool extendedEraseOnly = false;   // 0x43 answered with NACK, 0x44 works
        bool flashSizeReadable = true;    // the flash-size word can be read
        // Where the part keeps its flash size (F1/GD32 by default; F4 0x1FFF7A22, ...),
        // and the size it reports there in KB (0: flashSize / 1024).
        std::uint32_t flashSizeAddress = 0x1FFFF7E0;
        std::uint16_t reportedKb = 0;
        // A readable option word (G4: 0x1FFF7800), 0: none.
        std::uint32_t optionAddress = 0;
        std::uint32_t optionWord = 0;
        // RAM from 0x20000000 that Write Memory and Read Memory take (0: none).
        std::uint32_t ramSize = 0;
        bool getRefused = false;          // an old loader: Get (0x00) answered with NACK
        bool getListsBothErases = false;  // Get lists 0x43 and 0x44 (both work)
        bool getListsNoErase = false;     // Get lists neither erase command
        bool startSynchronised = false;   // already synchronised: 0x7F is a command byte
        int noiseBeforeSync = 0;          // the first n 0x7F bytes get a noise byte instead of ACK
        std::size_t chatterBeforeAck = 0; // the answer to a synchronisation: this many noise bytes, then ACK
        int syncAnswerMicros = 0;         // how late the ACK to the synchronisation comes
        int eraseMicros = 0;              // how long the erase takes
        Step faultStep = Step::None;      // where the fault is planted
        int faultOccurrence = 0;          // at the n-th time (0: the first) that step comes
        FaultKind faultKind = FaultKind::Nack;
        bool silent = false;              // answers nothing at all
        // Protections, as on a new or locked part: read protection refuses reads, writes,
        // Go and the erase command; write protection refuses the erase itself. Readout
        // Unprotect (0x92) mass-erases and lifts the first, Write Unprotect (0x73) the
        // second; after either the part resets and waits for 0x7F.
        bool readProtected = false;
        bool writeProtected = false;
    };

    Stm32Sim();
    explicit Stm32Sim(const Config& config);
    ~Stm32Sim() override;

    // Settings may change between runs (take effect at the next restart).
    void configure(const Config& config);
    // After programming, the byte at this flash address reads back with this value (a cell
    // that did not take the write): verify must catch it.
    void plantFlashError(std::uint32_t address, std::uint8_t value);

    std::vector<std::uint8_t> flash() const;   // the whole flash
    std::vector<std::uint8_t> ram() const;
    void setFlash(const std::vector<std::uint8_t>& contents);
    bool started() const;                      // Go received
    std::uint32_t goAddress() const;
    int eraseCount() const;                    // whole-flash erases
    std::vector<std::uint16_t> erasedPages() const;  // pages or sectors erased one by one, in order
    std::vector<std::uint8_t> commands() const;  // every command code accepted, in order
    std::vector<std::uint8_t> offeredCommands() const;  // every well-formed command code, refused ones too
    std::vector<std::uint32_t> writeAddresses() const;
    int frameErrors() const;                   // frames a part would refuse (bad checksum, ...)
    int syncCount() const;                     // synchronisations answered with ACK
    bool readProtected() const;
    bool writeProtected() const;
    // When the last byte of Go's address arrived (line time), for benchmarks.
    Clock::time_point startedAt() const;
    // When each data frame of Write Memory arrived, and each Read Memory count (line
    // time), for benchmarks: the time per block of either direction.
    std::vector<Clock::time_point> writeTimes() const;
    std::vector<Clock::time_point> readTimes() const;
    // The byte count of every Read Memory and every Write Memory data frame taken, in order.
    std::vector<std::uint32_t> readLengths() const;
    std::vector<std::uint32_t> writeLengths() const;

protected:
    void onByte(std::uint8_t byte) override;
    void onReset() override;

private:
    enum class State {
        WaitSync, Command, Complement, Address, Count, Data, EraseSelector, Running, Dead,
    };
    bool fault(Step step);
    void ack(Step step, std::chrono::microseconds delay = {});
    void nack();
    bool validRead(std::uint32_t address, std::uint32_t size) const;
    std::uint8_t readByte(std::uint32_t address) const;

    Config config_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> ram_;
    bool inRam(std::uint32_t address, std::uint32_t size) const;
    State state_ = State::WaitSync;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> buf_;
    std::size_t need_ = 0;
    std::uint32_t address_ = 0;
    int noiseLeft_ = 0;
    int stepCounts_[16] = {};
    bool started_ = false;
    std::uint32_t goAddress_ = 0;
    int erases_ = 0;
    std::vector<std::uint16_t> erasedPages_;
    // Erases the listed units; false (nothing erased) when one is not in the layout.
    bool erasePages(const std::vector<std::uint16_t>& units);
    int frameErrors_ = 0;
    int syncs_ = 0;
    std::vector<std::uint8_t> commands_;
    std::vector<std::uint8_t> offered_;
    std::vector<std::uint32_t> writeAddresses_;
    Clock::time_point startedAt_{};
    std::vector<Clock::time_point> writeTimes_, readTimes_;
    std::vector<std::uint32_t> readLengths_, writeLengths_;
    bool plantedError_ = false;
    std::uint32_t plantedAddress_ = 0;
    std::uint8_t plantedValue_ = 0;
};

} // namespace ispsim
