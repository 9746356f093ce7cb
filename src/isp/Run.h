#pragma once
// What engines and run frames share: the outcomes of a run and the notes an engine
// gives while it runs. An engine returns an Outcome from every step (no exceptions
// cross an engine) and tells its progress through RunEvents; the caller turns notes
// into text (the receive window's lines, or a command-line progress line).
#include <cstdint>
#include <vector>

namespace isp {

enum class Outcome {
    Finished,        // the image is written and the target told to run it
    CannotConnect,   // no synchronisation within the limit, or the sync byte could not be sent
    DataCheckError,  // an answer other than the expected acknowledgement
    UserAbort,       // stop asked for during a wait
    NotHex,          // the file is not Intel HEX
    CannotOpen,      // the file cannot be read
    WrongChannel,    // a network channel is chosen instead of the serial port
    ImageRefused,    // the image does not fit the target family's address range
    VerifyError,     // read-back differs from the image
    SerialError,     // the port failed during the run
    NoAnswer,        // a wait with a time limit ran out (command-line use)
    Busy,            // another programmer run is active
};

// Short machine-readable name: finished, cannot-connect, data-check, user-abort,
// not-hex, cannot-open, wrong-channel, image-refused, verify-error, serial-error,
// no-answer, busy.
const char* outcomeName(Outcome outcome);

enum class NoteKind {
    SyncSent,         // one synchronisation byte went out (STM32 "7F ", STC ">")
    SyncWriteFailed,  // the synchronisation byte could not be written
    SyncNoise,        // a byte that does not begin the target's answer (STC "First ack error")
    Connected,        // the target answered the synchronisation
    Frequency,        // value: the target's oscillator frequency in Hz (STC)
    BootVersion,      // bytes: boot loader version, option byte 1, option byte 2
    ChipId,           // bytes: the answer's count byte, product id high, product id low
    Capacity,         // bytes: the 4 bytes read at the flash-size address; empty: unknown
    EraseUsed,        // value: the erase command that worked, when it is not the family's first
    Erased,           // the erase was acknowledged
    Reconnecting,     // a new reset and synchronisation begins
    BlockPhaseStart,  // value: paddedSize
    BlockWritten,     // value: block offset, value2: paddedSize (after its acknowledgement)
    BlockPhaseEnd,    // the last block is acknowledged
    VerifyStart,      // read-back of the written blocks begins
    VerifyDone,       // every block read back equal
    Mismatch,         // value: first address (target address space) where flash differs
    StartingProgram,  // the start command is about to go out
    BlockAnswered,    // value: block offset, value2: paddedSize; the answer's first byte is
                      // good (before BlockWritten; STC shows a "y" for it)
    ImageTooLarge,    // value: image bytes, value2: the flash the part reports (nothing erased)
    ReadStart,        // value: bytes to read
    BlockRead,        // value: bytes read so far, value2: bytes to read
    ReadEnd,          // value: bytes read
    FrameEndWrong,    // value: the end byte of a frame from the target that is not 0x16 (STC)
    FrameCut,         // value: bytes of a frame that came, value2: its announced size; the
                      // rest did not come in time (STC)
};

struct Note {
    Note(NoteKind k, std::uint32_t v = 0, std::uint32_t v2 = 0) : kind(k), value(v), value2(v2) {}
    NoteKind kind;
    std::uint32_t value = 0;
    std::uint32_t value2 = 0;
    std::vector<std::uint8_t> bytes;
};

class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void note(const Note& note) = 0;
};

// Events that nobody listens to.
class NoEvents : public RunEvents {
public:
    void note(const Note&) override {}
};

} // namespace isp
