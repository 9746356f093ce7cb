#pragma once
// A simulated STC15/IAP15 ISP loader on a pty (see SimTarget).
//
// Off until it is powered on (a pty has no supply to switch: the test calls powerOn(),
// or the part switches itself on after a few 0x7F bytes, as a user who power-cycles the
// board right after clicking start). Once on, the next 0x7F gets its status frame with
// the oscillator frequency. Then it checks every host frame (start bytes, direction,
// length, sum, end byte, the exact set-up payloads, block order) and answers the speed
// command, command 05, the erase (after a settable time) and the blocks. Its flash is
// 64 KB and programs like flash (a write ANDs). Faults can be planted at any answer.
#include <cstdint>
#include <string>
#include <vector>

#include "SimTarget.h"

namespace ispsim {

class StcSim : public SimTarget {
public:
    // The answers a fault can be planted at.
    enum class Step { None, Status, Speed, Prepare, Erase, Block };
    enum class FaultKind {
        BadFirstByte,  // the answer begins with 0x45 instead of 0x46
        WrongEcho,     // the command echo at answer offset 5 is off by one
        Silence,       // no answer, and nothing more from then on
        Vanish,        // no answer: the device goes away (the pty closes)
    };

    struct Config {
        std::uint32_t frequencyHz = 11059200;
        // -1: only powerOn() switches the part on; n >= 0: it switches itself on after n
        // 0x7F bytes since the last restart.
        int powerOnAfterSyncs = 3;
        std::uint8_t statusLength = 0x14;   // L of the status frame (14 payload bytes)
        std::uint8_t statusEnd = 0x16;      // its end byte
        // The first shortStatusFrames status frames have length byte shortLength
        // (below 18: no room for the frequency; below 6: no frame at all); later ones are good.
        int shortStatusFrames = 0;
        std::uint8_t shortLength = 0x0A;
        // Bytes sent instead of the first status frame (line noise while the part boots);
        // the next 0x7F gets the frame.
        std::vector<std::uint8_t> noiseBeforeStatus;
        // Bytes sent right before the first status frame, in one burst with it (a part
        // whose old program or power-up leaves bytes on the line just before it answers).
        std::vector<std::uint8_t> noiseThenStatus;
        // The first badEndFrames status frames end with 0x17 and leave the part waiting
        // for the next 0x7F (a frame broken on the line, sent again).
        int badEndFrames = 0;
        int eraseMicros = 0;                // how long the erase takes
        Step faultStep = Step::None;
        int faultOccurrence = 0;            // at the n-th time (0: the first) that step comes
        FaultKind faultKind = FaultKind::BadFirstByte;
    };

    StcSim();
    explicit StcSim(const Config& config);
    ~StcSim() override;

    // Settings may change between runs (take effect at the next restart).
    void configure(const Config& config);
    // Switches the part on now (it answers the next 0x7F with its status frame).
    void powerOn();

    static constexpr std::uint32_t kFlashSize = 64 * 1024;
    std::vector<std::uint8_t> flash() const;
    void setFlash(const std::vector<std::uint8_t>& contents);
    bool poweredOn() const;
    int statusFramesSent() const;
    int syncBytes() const;                       // 0x7F bytes received since the restart
    int eraseCount() const;
    std::uint8_t speedByte() const;              // of the last speed command (0: none)
    std::vector<std::uint8_t> commands() const;  // every command code accepted, in order
    std::vector<std::uint32_t> blockOffsets() const;
    // The frames as they arrived (each whole, from 46 to 16), since the last restart.
    std::vector<std::vector<std::uint8_t>> frames() const;
    // The port's rate when each accepted frame arrived (the rate the program set).
    std::vector<int> frameRates() const;
    int frameErrors() const;                     // frames a part would refuse
    int strayBytes() const;                      // bytes outside frames other than 0x7F

    // The 10-byte answer to a block with command `code`.
    static std::vector<std::uint8_t> blockAnswer(std::uint8_t code);

protected:
    void onByte(std::uint8_t byte) override;
    void onReset() override;

private:
    enum class State { Off, WaitSync, Frames, Dead };
    bool fault(Step step, std::vector<std::uint8_t>& answer);
    void answer(Step step, std::uint8_t command, std::size_t payloadSize, std::chrono::microseconds delay = {});
    void sendStatus();
    void frameDone();

    Config config_;
    std::vector<std::uint8_t> flash_;
    State state_ = State::Off;
    bool powerAsked_ = false;
    int syncs_ = 0;
    int statusSent_ = 0;
    bool noiseSent_ = false;
    std::vector<std::uint8_t> frame_;
    int stepCounts_[8] = {};
    int erases_ = 0;
    std::uint8_t speedByte_ = 0;
    bool erased_ = false;
    bool firstBlockSeen_ = false;
    std::vector<std::uint8_t> commands_;
    std::vector<std::uint32_t> blockOffsets_;
    std::vector<std::vector<std::uint8_t>> frames_;
    std::vector<int> frameRates_;
    int frameErrors_ = 0;
    int stray_ = 0;
};

// A frame from the target: 46 B9 68, length, payload, sum, 16.
std::vector<std::uint8_t> stcTargetFrame(const std::vector<std::uint8_t>& payload);

} // namespace ispsim
