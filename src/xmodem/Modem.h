#pragma once
// XMODEM (checksum and CRC-16), XMODEM-1K and YMODEM batch transfers over a byte link.
// No widgets: the engine talks through isp::ByteLink (write, wait with a time limit,
// stop), reads the files to send from memory and hands what it receives to a Sink, so the
// same engine runs over the main window's serial port and, in the tests, over a
// pseudo-terminal or a fake link.
//
// Sending: the receiver chooses checksum (NAK) or CRC-16 ('C'); XMODEM sends 128-byte
// blocks, XMODEM-1K 1024-byte blocks (128 for a short tail), YMODEM sends block 0 with
// the file's name and size, its data in 1024-byte blocks, and after the last file an
// empty block 0. Padding is 0x1A; a YMODEM receiver cuts it by the size.
//
// Receiving: XMODEM asks for CRC-16 three times, then for checksums; it accepts 128- and
// 1024-byte blocks and drops the 0x1A padding at the end of the last block (XMODEM does
// not carry the size). YMODEM writes exactly the size given in block 0.
//
// Every wait has the protocol's time limit; a block is tried up to maxRetries times, a
// 1024-byte block the receiver refused kFallbackTries times goes again as 128-byte blocks
// (and so do the next 32, 64, ... blocks before 1024 bytes are tried again). A sender takes what a receiver may send after a lost or
// late byte: a 'C' or NAK for a block it has already seen, a repeated ACK, silence where
// it should ask for the next block. Two CAN in a row end the transfer wherever they come
// (in a broken block too). Stop (the link's stopRequested or a Stopped wait) sends the
// cancel sequence. A received file is written out and closed, every error checked,
// before its last block or EOT is acknowledged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "isp/ByteLink.h"

namespace xmodem {

enum class Protocol {
    Xmodem,     // 128-byte blocks; checksum or CRC-16 as the receiver asks
    Xmodem1k,   // 1024-byte blocks
    Ymodem,     // batch: block 0 with name and size, 1024-byte blocks
};

// How a transfer ended.
enum class Outcome {
    Done,
    NoAnswer,        // the other end never started (no 'C'/NAK, or no first block)
    TooManyErrors,   // a block failed maxRetries times, or the block numbers lost step
    CancelledByPeer, // the other end sent CAN CAN
    Stopped,         // the user stopped; the cancel sequence went out
    LinkFailed,      // the port failed
    DiskFull,        // the sink could not write (disk full, or cannot create the file)
    BadName,         // YMODEM: the name in block 0 cannot be a file in the folder
};

// What is wrong with a YMODEM file name (Result::nameProblem).
enum class NameProblem {
    None,
    NoEnd,        // no NUL ends the name inside block 0
    NoFile,       // empty, or a folder ("sub/")
    Dots,         // "." or ".."
    ControlByte,  // a byte below 0x20 or DEL
    Folder,       // the folder cannot hold it (too long, ...); Result::nameReason says why
};

const char* outcomeName(Outcome outcome);

// Why a block (or the start) is tried again; shown in the receive window.
enum class RetryReason {
    Timeout,       // nothing (or not all of a block) arrived in time
    BadCheck,      // the block's checksum or CRC is wrong
    BadNumber,     // the block number and its complement do not match
    Nak,           // the receiver refused the block (sending)
    Garbage,       // a byte that starts no block or answer
    Duplicate,     // the sender sent the last block again (our ACK got lost; receiving)
};

struct Observer {
    // A file begins: its name (empty for XMODEM) and size (0 when unknown).
    std::function<void(const std::string& name, std::uint64_t size)> fileStarted;
    // Bytes of the current file transferred so far, of total (0 when unknown).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // A block (number, counted from 1 for the first data block) is tried again.
    std::function<void(RetryReason reason, std::uint32_t block, int attempt)> retry;
};

// Refusals (NAK) of a 1024-byte block before it goes as 128-byte blocks.
constexpr int kFallbackTries = 3;

struct Options {
    int startTimeoutMs = 60000;  // a sender waits this long for the receiver's first 'C' or NAK
    int ackTimeoutMs = 10000;    // a sender waits this long for a block's answer
    int endTimeoutMs = 1000;     // ... and this long for the answer to its last word (YMODEM's
                                 // closing block 0, XMODEM's EOT sent again: the first EOT gets
                                 // ackTimeoutMs); silence twice ends it as done
    int blockTimeoutMs = 10000;  // a receiver waits this long for the next block to begin
    int charTimeoutMs = 1000;    // within a block, between two bytes
    int startTries = 10;         // a receiver's 'C'/NAK before it gives up (3 s apart)
    int startIntervalMs = 3000;
    int maxRetries = 10;         // tries of one block
    bool checksumOnly = false;   // receiving XMODEM: ask for checksums from the start
};

struct SourceFile {
    std::string name;                 // YMODEM: the name sent in block 0 (no folder)
    std::vector<std::uint8_t> data;
    std::uint32_t mtime = 0;          // seconds since 1970; 0 when unknown
};

// Where received files go.
class Sink {
public:
    virtual ~Sink() = default;
    // A file begins. size is 0 when unknown (XMODEM). false: cannot create it.
    virtual bool begin(const std::string& name, std::uint64_t size) = 0;
    // YMODEM, before begin: empty when the folder can hold a file of this name, else
    // the system's reason (a name too long for it, ...).
    virtual std::string refuseName(const std::string& name) { (void)name; return {}; }
    // The file's next bytes. false: cannot write them (disk full).
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // The file is complete (ok: written out and closed, every error reported; false
    // drops it) or the transfer broke off (the partial file is dropped). Called once per
    // begin, before the end of the file is acknowledged.
    virtual bool finish(bool ok) = 0;
};

// The result of a transfer and its figures.
struct Result {
    Outcome outcome = Outcome::Done;
    std::uint64_t bytes = 0;      // file bytes transferred (all files)
    int files = 0;                // files completed
    int retries = 0;
    NameProblem nameProblem = NameProblem::None;  // BadName: what is wrong with the name
    std::string name;                             // BadName: the name as it came
    std::string nameReason;                       // NameProblem::Folder: the system's reason
};

// CRC-16/XMODEM (polynomial 0x1021, start 0) and the 8-bit sum.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);
std::uint8_t checksum8(const std::uint8_t* data, std::size_t size);

// One block on the line: SOH or STX, number, complement, data padded with pad to 128 or
// 1024 bytes, checksum or CRC-16 (high byte first).
std::vector<std::uint8_t> frameBlock(std::uint8_t number, const std::uint8_t* data, std::size_t size,
                                     std::size_t blockSize, bool crc, std::uint8_t pad = 0x1A);

// YMODEM block 0: "name NUL size [mtime-octal] NUL", zeros after.
std::vector<std::uint8_t> ymodemHeader(const std::string& name, std::uint64_t size, std::uint32_t mtime);

struct YmodemHeader {
    bool valid = false;        // a name ended by NUL inside the block, a safe file name
    bool end = false;          // the empty block 0 that ends the batch
    NameProblem problem = NameProblem::None;  // why not valid
    std::string raw;           // the name as sent (up to the NUL, or the whole block)
    std::string name;          // without folders
    bool sizeKnown = false;
    std::uint64_t size = 0;
};
// Reads block 0's data (128 or 1024 bytes, any content).
YmodemHeader parseYmodemHeader(const std::uint8_t* data, std::size_t size);

// The cancel sequence: eight CAN, then eight backspaces to wipe them from a terminal.
std::vector<std::uint8_t> cancelSequence();
// True when bytes that cannot be taken as a block (it failed its check, or stopped short)
// hold a cancel: two or more CAN followed by two backspaces (lrzsz's and our sequence,
// with whatever the sender still had buffered after it), five or more CAN in a row, or
// two or more CAN at the end (then nothing but backspaces). Two CAN alone in the middle
// of a broken block may be its data.
bool holdsCancel(const std::uint8_t* data, std::size_t size);

Result send(isp::ByteLink& link, Protocol protocol, const std::vector<SourceFile>& files,
            const Observer& observer = {}, const Options& options = {});

// Protocol::Xmodem and Xmodem1k receive the same way (one file, any block size).
Result receive(isp::ByteLink& link, Protocol protocol, Sink& sink, const Observer& observer = {},
               const Options& options = {});

} // namespace xmodem
