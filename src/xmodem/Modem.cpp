#include "xmodem/Modem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace xmodem {

namespace {

constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, BS = 0x08, NAK = 0x15, CAN = 0x18,
                       SUB = 0x1A, WANTCRC = 'C';

// Full answer time-outs of silence after the transfer's last word (EOT of XMODEM, the
// closing block 0 of YMODEM) after which the transfer counts as complete.
constexpr int kSilentEnd = 2;
// Pause before a block is sent again.
constexpr int kSettleMs = 20;

using isp::ByteLink;
using isp::LinkStatus;

// Looks for a cancel in bytes that are not a block (see holdsCancel), fed one by one.
class CancelScan {
public:
    void feed(std::uint8_t byte)
    {
        if (byte == CAN) {
            if (backspaces_ > 0)
                run_ = 0;
            backspaces_ = 0;
            if (++run_ >= 5)
                found_ = true;
        } else if (byte == BS && run_ >= 2) {
            if (++backspaces_ >= 2)
                found_ = true;
        } else {
            run_ = 0;
            backspaces_ = 0;
        }
    }
    // Found, or the bytes so far end in a cancel.
    bool cancel() const { return found_ || run_ >= 2; }

private:
    int run_ = 0;         // CAN in a row just now
    int backspaces_ = 0;  // backspaces after that run
    bool found_ = false;
};

Outcome fromLink(LinkStatus status)
{
    return status == LinkStatus::Failed ? Outcome::LinkFailed : Outcome::Stopped;
}

// What both directions share: the link, the figures, the cancel on the way out.
class Session {
public:
    Session(ByteLink& link, const Observer& observer, const Options& options)
        : link_(link), observer_(observer), options_(options)
    {
    }

    ByteLink& link() { return link_; }
    const Options& options() const { return options_; }
    Result result;

    // Ends the transfer with outcome; the other end is told with the cancel sequence
    // unless it cancelled itself or the port is gone.
    Result end(Outcome outcome)
    {
        if (outcome == Outcome::Stopped || outcome == Outcome::TooManyErrors || outcome == Outcome::DiskFull
            || outcome == Outcome::NoAnswer || outcome == Outcome::BadName) {
            const auto seq = cancelSequence();
            link_.write(seq);
        }
        result.outcome = outcome;
        return result;
    }
    Result endLink(LinkStatus status) { return end(fromLink(status)); }

    // One byte within timeoutMs.
    LinkStatus getByte(int timeoutMs, std::uint8_t& byte)
    {
        const LinkStatus status = link_.waitFor(1, timeoutMs);
        if (status == LinkStatus::Ok)
            byte = link_.take();
        return status;
    }

    // Two CAN in a row cancel; one alone is line noise. Called with every byte read
    // where an answer or a block is expected.
    bool cancelled(std::uint8_t byte)
    {
        const bool second = byte == CAN && lastWasCan_;
        lastWasCan_ = byte == CAN;
        return second;
    }

    // Drops every byte received so far (and what the port has ready) unread as an
    // answer; true when a CAN pair is among them: a cancel counts wherever it came.
    bool dropInput()
    {
        link_.waitFor(link_.available() + 1, 0);
        bool cancel = false;
        while (link_.available() > 0)
            cancel = cancelled(link_.take()) || cancel;
        link_.discardInput();
        return cancel;
    }

    // Reads and drops bytes until the line has been quiet for the character time; scan
    // (going on from the broken block before) tells whether they held a cancel.
    LinkStatus purge(CancelScan& scan)
    {
        for (;;) {
            while (link_.available() > 0)
                scan.feed(link_.take());
            const LinkStatus status = link_.waitFor(1, options_.charTimeoutMs);
            if (status == LinkStatus::TimedOut)
                return LinkStatus::Ok;
            if (status != LinkStatus::Ok)
                return status;
        }
    }

    void retry(RetryReason reason, std::uint32_t block, int attempt)
    {
        ++result.retries;
        if (observer_.retry)
            observer_.retry(reason, block, attempt);
    }
    void progress(std::uint64_t done, std::uint64_t total)
    {
        if (observer_.progress)
            observer_.progress(done, total);
    }
    void fileStarted(const std::string& name, std::uint64_t size)
    {
        if (observer_.fileStarted)
            observer_.fileStarted(name, size);
    }

    std::uint32_t now() const { return link_.nowMs(); }

private:
    ByteLink& link_;
    const Observer& observer_;
    const Options& options_;
    bool lastWasCan_ = false;
};

// ---- Sending ----

class Sender {
public:
    Sender(Session& s) : s_(s) {}

    // The receiver's next byte within timeoutMs: Ok, TimedOut, or something that ends the
    // transfer (a broken link, a stop, a cancel from the other end), `failure` saying which.
    LinkStatus answer(int timeoutMs, std::uint8_t& byte, Outcome& failure)
    {
        const LinkStatus status = s_.getByte(timeoutMs, byte);
        if (status == LinkStatus::Ok && s_.cancelled(byte)) {
            failure = Outcome::CancelledByPeer;
            return LinkStatus::Failed;
        }
        if (status != LinkStatus::Ok && status != LinkStatus::TimedOut)
            failure = fromLink(status);
        return status;
    }

    // Waits for the receiver's 'C' (CRC-16) or NAK (checksum) within timeoutMs.
    // Ok, or the transfer's outcome.
    bool waitStart(int timeoutMs, Outcome& failure)
    {
        const std::uint32_t start = s_.now();
        for (;;) {
            const int passed = int(s_.now() - start);
            const int left = std::max(0, timeoutMs - passed);
            std::uint8_t byte = 0;
            const LinkStatus status = answer(left, byte, failure);
            if (status == LinkStatus::TimedOut)
                failure = Outcome::NoAnswer;
            if (status != LinkStatus::Ok)
                return false;
            if (byte == WANTCRC || byte == NAK) {
                crc_ = byte == WANTCRC;
                return true;
            }
            if (left == 0) {
                failure = Outcome::NoAnswer;
                return false;
            }
        }
    }

    enum class Sent { Acked, Failed, Smaller };

    // Sends one block until it is acknowledged. firstAfterStart: a repeated 'C' asks for
    // it again (the receiver is still waiting for its first block).
    // lastWord: the block ends the transfer (the closing block 0); see sendEot.
    // smallerAfter: after the receiver refused the block this many times (0: never) the
    // caller sends the data again in smaller blocks. Only refusals count: a receiver late
    // with its answer says nothing about the line.
    Sent sendBlock(const std::vector<std::uint8_t>& frame, std::uint32_t blockNo, bool firstAfterStart,
                   Outcome& failure, bool lastWord = false, int smallerAfter = 0)
    {
        int silent = 0;
        int refusals = 0;
        for (int attempt = 1;; ++attempt) {
            if (s_.link().stopRequested()) {
                failure = Outcome::Stopped;
                return Sent::Failed;
            }
            // Whatever came before the block is no answer to it.
            if (s_.dropInput()) {
                failure = Outcome::CancelledByPeer;
                return Sent::Failed;
            }
            const std::uint32_t sent = s_.now();
            const LinkStatus written = s_.link().write(frame);
            if (written != LinkStatus::Ok) {
                failure = fromLink(written);
                return Sent::Failed;
            }
            RetryReason reason = RetryReason::Timeout;
            if (awaitAnswer(firstAfterStart, lastWord, reason, failure)) {
                lastRoundTripMs_ = int(s_.now() - sent);
                return Sent::Acked;
            }
            if (failure != Outcome::Done)
                return Sent::Failed;
            silent = reason == RetryReason::Timeout && s_.link().available() == 0 ? silent + 1 : 0;
            if (lastWord && silent >= kSilentEnd)
                return Sent::Acked;
            if (attempt >= s_.options().maxRetries) {
                failure = Outcome::TooManyErrors;
                return Sent::Failed;
            }
            // The last word met by silence is no retry: the receiver may have quit.
            if (!(lastWord && silent > 0))
                s_.retry(reason, blockNo, attempt);
            // A receiver may answer a broken block before its rest has arrived, and empty
            // its input right after its NAK (lrzsz does): a block sent again at once
            // would run into that rest and break again, every time. So the block goes
            // again only after the line had time to carry a whole block (the last
            // block's round trip).
            s_.link().pause(std::clamp(lastRoundTripMs_ + kSettleMs, kSettleMs, 3000));
            if (reason == RetryReason::Nak && smallerAfter > 0 && ++refusals >= smallerAfter)
                return Sent::Smaller;
        }
    }

    // EOT until it is acknowledged. lastWord: nothing follows the EOT (XMODEM). A
    // receiver that has acknowledged every block may acknowledge the end and quit at
    // once, and a program that empties its terminal's queues as it quits (lrzsz does)
    // can lose that last ACK on the way out; so when the end meets nothing but silence
    // for kSilentEnd answer times, the transfer counts as complete.
    bool sendEot(Outcome& failure, bool lastWord)
    {
        int silent = 0;
        for (int attempt = 1;; ++attempt) {
            if (s_.dropInput()) {
                failure = Outcome::CancelledByPeer;
                return false;
            }
            const LinkStatus written = s_.link().write({EOT});
            if (written != LinkStatus::Ok) {
                failure = fromLink(written);
                return false;
            }
            RetryReason reason = RetryReason::Timeout;
            // The first EOT gets the whole answer time: a receiver may take an EOT only
            // after a pause in which nothing follows it (lrzsz waits up to a second), and
            // an EOT sent again within that pause reads to it as noise.
            if (awaitAnswer(false, lastWord && attempt > 1, reason, failure))
                return true;
            if (failure != Outcome::Done)
                return false;
            silent = reason == RetryReason::Timeout ? silent + 1 : 0;
            if (lastWord && silent >= kSilentEnd)
                return true;
            if (attempt >= s_.options().maxRetries) {
                failure = Outcome::TooManyErrors;
                return false;
            }
            // A NAK for the first EOT is the usual answer of a careful receiver; the last
            // word met by silence is no retry either.
            if (!(attempt == 1 && reason == RetryReason::Nak) && !(lastWord && silent > 0))
                s_.retry(reason, 0, attempt);
        }
    }

    // Sends one file's data in numbered blocks; true when all are acknowledged.
    bool sendData(const SourceFile& file, std::size_t bigBlock, bool lastWord, Outcome& failure)
    {
        const std::size_t size = file.data.size();
        std::size_t offset = 0;
        std::uint32_t blockNo = 1;
        bool first = true;
        // After 1024-byte blocks were refused, 128-byte blocks for a while: 32 of them, then
        // 1024 bytes are tried again, and each time they fail again twice as many.
        bool small = false;
        int smallLeft = 0, fallbacks = 0;
        s_.progress(0, size);
        while (offset < size) {
            const std::size_t left = size - offset;
            const std::size_t blockSize = (bigBlock == 1024 && crc_ && !small && left > 128) ? 1024 : 128;
            const std::size_t take = std::min(left, blockSize);
            const auto frame = frameBlock(std::uint8_t(blockNo), file.data.data() + offset, take, blockSize, crc_);
            const Sent sent = sendBlock(frame, blockNo, first, failure, false, blockSize == 1024 ? kFallbackTries : 0);
            if (sent == Sent::Smaller) {
                small = true;  // the same block number, its first 128 bytes
                smallLeft = 32 << std::min(fallbacks++, 10);
                continue;
            }
            if (sent == Sent::Failed)
                return false;
            if (small && --smallLeft == 0)
                small = false;
            first = false;
            offset += take;
            ++blockNo;
            s_.result.bytes += take;
            s_.progress(offset, size);
        }
        return sendEot(failure, lastWord);
    }

    // After the receiver acknowledged block 0 or a file's EOT: waits for its ask for
    // what comes next ('C' or NAK). That ask may be lost or broken on the line, and a
    // receiver that got block 0 twice (its ACK was lost) asks only once, before the
    // second: silence or noise for timeoutMs means go on. False only for a cancel, a
    // stop or a broken link.
    bool waitNext(int timeoutMs, Outcome& failure)
    {
        const std::uint32_t start = s_.now();
        for (;;) {
            const int left = std::max(0, timeoutMs - int(s_.now() - start));
            std::uint8_t byte = 0;
            const LinkStatus status = answer(left, byte, failure);
            if (status == LinkStatus::TimedOut)
                return true;
            if (status != LinkStatus::Ok)
                return false;
            // A NAK is a CRC receiver's ask repeated after a time-out, no change to checksums.
            if (byte == WANTCRC)
                crc_ = true;
            if (byte == WANTCRC || byte == NAK || left == 0)
                return true;
        }
    }

    bool crc() const { return crc_; }

private:
    // Reads the answer to what was just written: true on ACK; false with failure Done
    // to try again (reason set), or with the transfer's outcome.
    // lastWord: the answer to the transfer's last word is waited for endTimeoutMs.
    bool awaitAnswer(bool cIsNak, bool lastWord, RetryReason& reason, Outcome& failure)
    {
        failure = Outcome::Done;
        const std::uint32_t start = s_.now();
        const int limit = lastWord ? std::min(s_.options().endTimeoutMs, s_.options().ackTimeoutMs)
                                   : s_.options().ackTimeoutMs;
        for (;;) {
            const int left = std::max(0, limit - int(s_.now() - start));
            std::uint8_t byte = 0;
            const LinkStatus status = answer(left, byte, failure);
            if (status == LinkStatus::TimedOut)
                reason = RetryReason::Timeout;
            if (status != LinkStatus::Ok)
                return false;
            if (byte == ACK)
                return true;
            if (byte == NAK || (cIsNak && byte == WANTCRC)) {
                reason = RetryReason::Nak;
                return false;
            }
            if (left == 0) {
                reason = RetryReason::Timeout;
                return false;
            }
        }
    }

    Session& s_;
    bool crc_ = true;
    int lastRoundTripMs_ = 0;
};

// ---- Receiving ----

enum class Got { Block, Eot, Cancel, Timeout, Bad, Stopped, Failed };

class Receiver {
public:
    Receiver(Session& s, Sink& sink) : s_(s), sink_(sink) {}

    bool crc = true;
    bool fileOpen = false;  // the sink has begun a file not yet finished

    // The file is complete: the sink writes it out and closes it (every error counts).
    bool finishFile(Outcome& failure)
    {
        fileOpen = false;
        if (!sink_.finish(true)) {
            failure = Outcome::DiskFull;
            return false;
        }
        return true;
    }

    // Reads one block: the header byte within firstMs, the rest with the character time.
    Got readBlock(int firstMs, std::uint8_t& number, std::vector<std::uint8_t>& data, RetryReason& reason)
    {
        scan_ = CancelScan();
        std::uint8_t head = 0;
        const std::uint32_t start = s_.now();
        for (;;) {
            const int left = std::max(0, firstMs - int(s_.now() - start));
            const LinkStatus status = s_.getByte(left, head);
            if (status == LinkStatus::TimedOut)
                return Got::Timeout;
            if (status == LinkStatus::Stopped)
                return Got::Stopped;
            if (status == LinkStatus::Failed)
                return Got::Failed;
            if (s_.cancelled(head))
                return Got::Cancel;
            if (head == SOH || head == STX)
                break;
            if (head == EOT)
                return Got::Eot;
            if (left == 0)
                return Got::Timeout;
            // Anything else starts no block: line noise, skipped.
        }
        const std::size_t size = head == STX ? 1024 : 128;
        const std::size_t need = 2 + size + (crc ? 2 : 1);
        ByteLink& link = s_.link();
        for (;;) {
            const std::size_t before = link.available();
            const LinkStatus status = link.waitFor(need, s_.options().charTimeoutMs);
            if (status == LinkStatus::Ok)
                break;
            if (status == LinkStatus::Stopped)
                return Got::Stopped;
            if (status == LinkStatus::Failed)
                return Got::Failed;
            if (link.available() == before) {
                // A sender stopped half-way through the block may have ended it with
                // its cancel sequence.
                while (link.available() > 0)
                    scan_.feed(link.take());
                if (scan_.cancel())
                    return Got::Cancel;
                reason = RetryReason::Timeout;
                return Got::Bad;
            }
        }
        number = link.take();
        const std::uint8_t complement = link.take();
        data.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = link.take();
        bool good;
        std::uint8_t check[2] = {link.take(), 0};
        if (crc) {
            check[1] = link.take();
            good = crc16(data.data(), size) == std::uint16_t((check[0] << 8) | check[1]);
        } else {
            good = checksum8(data.data(), size) == check[0];
        }
        if (std::uint8_t(number ^ complement) != 0xFF || !good) {
            // Not a block: its bytes (and what came after) may hold a cancel sequence
            // that arrived in the middle of it. A good block is data, whatever it holds.
            scan_.feed(number);
            scan_.feed(complement);
            for (std::uint8_t b : data)
                scan_.feed(b);
            for (int i = 0; i < (crc ? 2 : 1); ++i)
                scan_.feed(check[i]);
            while (link.available() > 0)
                scan_.feed(link.take());
            if (scan_.cancel())
                return Got::Cancel;
            reason = std::uint8_t(number ^ complement) != 0xFF ? RetryReason::BadNumber : RetryReason::BadCheck;
            return Got::Bad;
        }
        return Got::Block;
    }

    // YMODEM: reads block 0 (asking with 'C'). Ok with the header, or an outcome.
    bool readHeader(YmodemHeader& header, Outcome& failure)
    {
        crc = true;
        int errors = 0;
        for (int tries = 0;; ++tries) {
            if (tries >= s_.options().startTries) {
                failure = s_.result.files ? Outcome::TooManyErrors : Outcome::NoAnswer;
                return false;
            }
            if (!writeByte(WANTCRC, failure))
                return false;
            std::uint8_t number = 0;
            std::vector<std::uint8_t> data;
            RetryReason reason = RetryReason::Timeout;
            const Got got = readBlock(s_.options().startIntervalMs, number, data, reason);
            switch (got) {
            case Got::Block:
                if (number != 0) {
                    // A data block: the sender missed our ACK of a header; drop it.
                    if (!writeByte(ACK, failure))
                        return false;
                    continue;
                }
                header = parseYmodemHeader(data.data(), data.size());
                return true;
            case Got::Eot:
                // The sender repeats the EOT we acknowledged.
                if (!writeByte(ACK, failure))
                    return false;
                continue;
            case Got::Cancel:
                failure = Outcome::CancelledByPeer;
                return false;
            case Got::Stopped:
                failure = Outcome::Stopped;
                return false;
            case Got::Failed:
                failure = Outcome::LinkFailed;
                return false;
            case Got::Bad:
                s_.retry(reason, 0, ++errors);
                if (!purgeOk(failure))
                    return false;
                if (errors >= s_.options().maxRetries) {
                    failure = Outcome::TooManyErrors;
                    return false;
                }
                continue;
            case Got::Timeout:
                continue;
            }
        }
    }

    // Receives one file's data blocks up to EOT. size: bytes to keep (YMODEM), or 0 with
    // sizeKnown false to keep all but the last block's padding.
    bool readData(bool ymodem, bool sizeKnown, std::uint64_t size, Outcome& failure)
    {
        const Options& o = s_.options();
        std::uint8_t expected = 1;
        std::uint32_t blockNo = 1;
        bool started = false;
        int startTries = 0;
        int errors = 0;
        std::uint64_t kept = 0;
        std::vector<std::uint8_t> held;  // the newest block when the size is unknown
        bool holding = false;
        s_.progress(0, size);

        // The first ask: 'C' (three times unless checksums were chosen, then NAK for
        // XMODEM); YMODEM stays with CRC-16.
        auto askStart = [&]() {
            const bool useCrc = ymodem || (!o.checksumOnly && startTries < 3);
            crc = useCrc;
            return writeByte(useCrc ? WANTCRC : NAK, failure);
        };
        if (!askStart())
            return false;
        for (;;) {
            if (s_.link().stopRequested()) {
                failure = Outcome::Stopped;
                return false;
            }
            std::uint8_t number = 0;
            std::vector<std::uint8_t> data;
            RetryReason reason = RetryReason::Timeout;
            const Got got = readBlock(started ? o.blockTimeoutMs : o.startIntervalMs, number, data, reason);
            switch (got) {
            case Got::Block:
                if (number == expected) {
                    started = true;
                    errors = 0;
                    if (sizeKnown) {
                        const std::uint64_t keep = std::min<std::uint64_t>(data.size(), size - kept);
                        if (keep && !sink_.write(data.data(), std::size_t(keep))) {
                            failure = Outcome::DiskFull;
                            return false;
                        }
                        kept += keep;
                        s_.result.bytes += keep;
                        s_.progress(kept, size);
                    } else {
                        if (holding && !sink_.write(held.data(), held.size())) {
                            failure = Outcome::DiskFull;
                            return false;
                        }
                        if (holding) {
                            kept += held.size();
                            s_.result.bytes += held.size();
                            s_.progress(kept, 0);
                        }
                        held.swap(data);
                        holding = true;
                    }
                    ++expected;
                    ++blockNo;
                    if (!writeByte(ACK, failure))
                        return false;
                } else if (started && number == std::uint8_t(expected - 1)) {
                    // Our ACK got lost: the same block again.
                    s_.retry(RetryReason::Duplicate, blockNo - 1, 1);
                    if (!writeByte(ACK, failure))
                        return false;
                } else if (!started && ymodem && number == 0) {
                    // The sender missed our ACK of block 0: acknowledge it again, ask again.
                    if (!writeByte(ACK, failure) || !writeByte(WANTCRC, failure))
                        return false;
                } else {
                    // The block numbers have lost step: nothing can be trusted any more.
                    failure = Outcome::TooManyErrors;
                    return false;
                }
                break;
            case Got::Eot:
                if (holding) {
                    std::size_t n = held.size();
                    while (n > 0 && held[n - 1] == SUB)
                        --n;
                    if (n && !sink_.write(held.data(), n)) {
                        failure = Outcome::DiskFull;
                        return false;
                    }
                    kept += n;
                    s_.result.bytes += n;
                }
                // The sender hears the file arrived only once it is on the disk whole.
                if (!finishFile(failure) || !writeByte(ACK, failure))
                    return false;
                s_.progress(kept, sizeKnown ? size : kept);
                return true;
            case Got::Cancel:
                failure = Outcome::CancelledByPeer;
                return false;
            case Got::Stopped:
                failure = Outcome::Stopped;
                return false;
            case Got::Failed:
                failure = Outcome::LinkFailed;
                return false;
            case Got::Timeout:
                if (!started) {
                    if (++startTries >= o.startTries) {
                        failure = ymodem ? Outcome::TooManyErrors : Outcome::NoAnswer;
                        return false;
                    }
                    if (!askStart())
                        return false;
                    break;
                }
                [[fallthrough]];
            case Got::Bad:
                ++errors;
                s_.retry(reason, blockNo, errors);
                if (errors >= o.maxRetries) {
                    failure = Outcome::TooManyErrors;
                    return false;
                }
                if (got == Got::Bad && !purgeOk(failure))
                    return false;
                if (!writeByte(started || !crc ? NAK : WANTCRC, failure))
                    return false;
                break;
            }
        }
    }

private:
    bool writeByte(std::uint8_t byte, Outcome& failure)
    {
        const LinkStatus status = s_.link().write({byte});
        if (status != LinkStatus::Ok) {
            failure = fromLink(status);
            return false;
        }
        return true;
    }
    bool purgeOk(Outcome& failure)
    {
        const LinkStatus status = s_.purge(scan_);
        if (status != LinkStatus::Ok) {
            failure = fromLink(status);
            return false;
        }
        if (scan_.cancel()) {
            failure = Outcome::CancelledByPeer;
            return false;
        }
        return true;
    }

    Session& s_;
    Sink& sink_;
    CancelScan scan_;  // the bytes of the last broken block and what was purged after it
};

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::NoAnswer: return "no-answer";
    case Outcome::TooManyErrors: return "too-many-errors";
    case Outcome::CancelledByPeer: return "cancelled-by-peer";
    case Outcome::Stopped: return "stopped";
    case Outcome::LinkFailed: return "link-failed";
    case Outcome::DiskFull: return "disk-full";
    case Outcome::BadName: return "bad-name";
    }
    return "?";
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint16_t(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

std::uint8_t checksum8(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = std::uint8_t(sum + data[i]);
    return sum;
}

std::vector<std::uint8_t> frameBlock(std::uint8_t number, const std::uint8_t* data, std::size_t size,
                                     std::size_t blockSize, bool crc, std::uint8_t pad)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(blockSize + 5);
    frame.push_back(blockSize == 1024 ? STX : SOH);
    frame.push_back(number);
    frame.push_back(std::uint8_t(0xFF - number));
    size = std::min(size, blockSize);
    frame.insert(frame.end(), data, data + size);
    frame.resize(3 + blockSize, pad);
    const std::uint8_t* body = frame.data() + 3;
    if (crc) {
        const std::uint16_t c = crc16(body, blockSize);
        frame.push_back(std::uint8_t(c >> 8));
        frame.push_back(std::uint8_t(c & 0xFF));
    } else {
        frame.push_back(checksum8(body, blockSize));
    }
    return frame;
}

std::vector<std::uint8_t> ymodemHeader(const std::string& name, std::uint64_t size, std::uint32_t mtime)
{
    std::string text = baseName(name);
    text.push_back('\0');
    text += std::to_string(size);
    if (mtime) {
        char octal[16];
        std::snprintf(octal, sizeof octal, " %o", unsigned(mtime));
        text += octal;
    }
    text.push_back('\0');
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.resize(data.size() <= 128 ? 128 : 1024, 0);
    return data;
}

YmodemHeader parseYmodemHeader(const std::uint8_t* data, std::size_t size)
{
    YmodemHeader header;
    if (!data || size == 0) {
        header.problem = NameProblem::NoEnd;
        return header;
    }
    if (data[0] == 0) {
        header.end = true;
        header.valid = true;
        return header;
    }
    const std::uint8_t* nul = std::find(data, data + size, std::uint8_t(0));
    header.raw.assign(reinterpret_cast<const char*>(data), std::size_t(nul - data));
    if (nul == data + size) {
        header.problem = NameProblem::NoEnd;
        return header;
    }
    header.name = baseName(header.raw);
    if (header.name.empty()) {
        header.problem = NameProblem::NoFile;
        return header;
    }
    if (header.name == "." || header.name == "..") {
        header.problem = NameProblem::Dots;
        return header;
    }
    for (unsigned char c : header.name)
        if (c < 0x20 || c == 0x7F) {
            header.problem = NameProblem::ControlByte;
            return header;
        }
    // The size: decimal digits up to the first space or NUL.
    const std::uint8_t* p = nul + 1;
    const std::uint8_t* end = data + size;
    std::uint64_t value = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9' && digits < 15) {
        value = value * 10 + std::uint64_t(*p - '0');
        ++digits;
        ++p;
    }
    if (digits > 0 && digits < 15 && (p == end || *p == ' ' || *p == 0)) {
        header.sizeKnown = true;
        header.size = value;
    }
    header.valid = true;
    return header;
}

std::vector<std::uint8_t> cancelSequence()
{
    // Eight CAN, then eight backspaces to wipe them from a terminal.
    std::vector<std::uint8_t> seq(16, 0x08);
    std::fill_n(seq.begin(), 8, CAN);
    return seq;
}

bool holdsCancel(const std::uint8_t* data, std::size_t size)
{
    CancelScan scan;
    for (std::size_t i = 0; i < size; ++i)
        scan.feed(data[i]);
    return scan.cancel();
}

Result send(isp::ByteLink& link, Protocol protocol, const std::vector<SourceFile>& files, const Observer& observer,
            const Options& options)
{
    Session s(link, observer, options);
    Sender sender(s);
    Outcome failure = Outcome::Done;
    const std::size_t bigBlock = protocol == Protocol::Xmodem ? 128 : 1024;
    if (protocol != Protocol::Ymodem) {
        static const SourceFile none;
        const SourceFile& file = files.empty() ? none : files.front();
        if (!sender.waitStart(options.startTimeoutMs, failure))
            return s.end(failure);
        s.fileStarted(file.name, file.data.size());
        if (!sender.sendData(file, bigBlock, true, failure))
            return s.end(failure);
        ++s.result.files;
        return s.end(Outcome::Done);
    }
    using Sent = Sender::Sent;
    // The first file waits for the receiver to start; every later block 0 follows the
    // receiver's ask after the EOT, or its silence.
    if (!sender.waitStart(options.startTimeoutMs, failure))
        return s.end(failure);
    for (const SourceFile& file : files) {
        if (s.result.files > 0 && !sender.waitNext(options.ackTimeoutMs, failure))
            return s.end(failure);
        const auto header = ymodemHeader(file.name, file.data.size(), file.mtime);
        s.fileStarted(baseName(file.name), file.data.size());
        if (sender.sendBlock(frameBlock(0, header.data(), header.size(), header.size(), sender.crc()), 0, true,
                             failure)
            != Sent::Acked)
            return s.end(failure);
        if (!sender.waitNext(options.ackTimeoutMs, failure))
            return s.end(failure);
        if (!sender.sendData(file, bigBlock, false, failure))
            return s.end(failure);
        ++s.result.files;
    }
    // The empty block 0 ends the batch.
    if (!files.empty() && !sender.waitNext(options.ackTimeoutMs, failure))
        return s.end(failure);
    const std::vector<std::uint8_t> empty(128, 0);
    if (sender.sendBlock(frameBlock(0, empty.data(), empty.size(), 128, sender.crc()), 0, true, failure, true)
        != Sent::Acked)
        return s.end(failure);
    return s.end(Outcome::Done);
}

Result receive(isp::ByteLink& link, Protocol protocol, Sink& sink, const Observer& observer, const Options& options)
{
    Session s(link, observer, options);
    Receiver receiver(s, sink);
    Outcome failure = Outcome::Done;
    if (protocol != Protocol::Ymodem) {
        if (!sink.begin(std::string(), 0))
            return s.end(Outcome::DiskFull);
        receiver.fileOpen = true;
        s.fileStarted(std::string(), 0);
        if (!receiver.readData(false, false, 0, failure)) {
            if (receiver.fileOpen)
                sink.finish(false);
            return s.end(failure);
        }
        ++s.result.files;
        return s.end(Outcome::Done);
    }
    for (;;) {
        YmodemHeader header;
        if (!receiver.readHeader(header, failure))
            return s.end(failure);
        if (header.end) {
            const LinkStatus status = link.write({ACK});
            if (status != LinkStatus::Ok)
                return s.endLink(status);
            return s.end(Outcome::Done);
        }
        // The name is checked before anything of the file is acknowledged.
        std::string refused;
        if (header.valid)
            refused = sink.refuseName(header.name);
        if (!header.valid || !refused.empty()) {
            s.result.nameProblem = header.valid ? NameProblem::Folder : header.problem;
            s.result.name = header.valid ? header.name : header.raw;
            s.result.nameReason = refused;
            return s.end(Outcome::BadName);
        }
        if (!sink.begin(header.name, header.size))
            return s.end(Outcome::DiskFull);
        receiver.fileOpen = true;
        s.fileStarted(header.name, header.size);
        const LinkStatus status = link.write({ACK});
        if (status != LinkStatus::Ok) {
            sink.finish(false);
            return s.endLink(status);
        }
        if (!receiver.readData(true, header.sizeKnown, header.size, failure)) {
            if (receiver.fileOpen)
                sink.finish(false);
            return s.end(failure);
        }
        ++s.result.files;
    }
}

} // namespace xmodem
