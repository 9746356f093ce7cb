// The XMODEM/YMODEM engine without a window: the check values, the framing, a scripted
// peer on a link whose time passes on paper (retries, cancel, silence, stop), the header
// parser against any bytes, and both directions of the engine against itself over a
// socket pair with a fault on the line.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <thread>

#include <sys/socket.h>

#include "xmodem/FdLink.h"
#include "xmodem/Modem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The protocol's control bytes. Scripts use them to answer the engine, and decode uses them to
// recognise what it wrote: SOH opens a 128-byte block and STX a 1024-byte one.
constexpr std::uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// The same seed gives the same bytes on every run, so a failing case replays with identical data.
// A size of zero gives an empty vector, which the guard on the last byte allows for.
Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = std::uint8_t(gen());
    if (!b.empty() && b.back() == 0x1A)
        b.back() = 0x1B;  // XMODEM cannot tell a final 0x1A from its padding
    return b;
}

// A peer that answers each write from a script; time passes on paper.
class ScriptLink : public isp::ByteLink {
public:
    // Called with the bytes of each write. What it returns is queued as input at once, so the
    // engine's next read sees the answer as if the peer replied instantly. Left empty, the peer
    // never says anything.
    std::function<Bytes(const Bytes& written)> respond;
    // Holds one entry per write call, kept whole. decode and endsWithCancel read each entry as one
    // frame or one answer.
    std::vector<Bytes> writes;
    int stopAtWrite = -1;  // stopRequested() turns true from this write on

    // Appends to the input queue. Tests use it to preload the peer's first word before send or
    // receive starts.
    void feed(const Bytes& b) { in_.insert(in_.end(), b.begin(), b.end()); }

    // Records the write first, then queues the script's answer. It always returns Ok, so the line
    // itself never fails.
    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        writes.emplace_back(data, data + size);
        if (respond)
            feed(respond(writes.back()));
        return isp::LinkStatus::Ok;
    }
    std::size_t available() const override { return in_.size(); }
    // The engine is expected to check available or waitFor before reading. The expectation reports
    // any read made while the queue is empty.
    std::uint8_t take() override
    {
        EXPECT_FALSE(in_.empty());
        const std::uint8_t b = in_.front();
        in_.pop_front();
        return b;
    }
    // Empties the queue at once, including any answer a script has already returned for an earlier
    // write.
    void discardInput() override { in_.clear(); }
    // Input only grows during write, so a wait either succeeds immediately or times out in full.
    // On a timeout the clock moves forward by the whole timeout without real sleeping: a 300 ms
    // wait on an empty queue takes the clock from 1000 to 1300 and returns TimedOut. A negative
    // timeout, or a 1000th quiet wait, returns Stopped so that an engine which never gives up
    // cannot hang the test.
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        if (in_.size() >= n)
            return isp::LinkStatus::Ok;
        if (stopRequested())
            return isp::LinkStatus::Stopped;
        ++quietWaits;
        EXPECT_LT(quietWaits, 1000) << "the engine waits forever on a quiet line";
        if (timeoutMs < 0 || quietWaits >= 1000)
            return isp::LinkStatus::Stopped;
        now_ += std::uint32_t(timeoutMs);
        return isp::LinkStatus::TimedOut;
    }
    // Moves the clock forward only; no real time passes.
    void pause(int ms) override { now_ += std::uint32_t(ms); }
    // With stopAtWrite at 3, this is false after zero, one or two writes and true once the third
    // write is recorded. At -1 it is never true.
    bool stopRequested() override { return stopAtWrite >= 0 && int(writes.size()) >= stopAtWrite; }
    // Line settings are accepted and ignored, since there is no real port.
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
    // Paper time. It grows only through waitFor timeouts and pause.
    std::uint32_t nowMs() const override { return now_; }

    // Counts every timed-out wait over the link's life. It is never reset.
    int quietWaits = 0;

private:
    std::deque<std::uint8_t> in_;
    std::uint32_t now_ = 1000;
};

// Keeps every file in memory, in the order begin was called. write and finish act on the last file
// begun, so begin must come before them.
class MemorySink : public xmodem::Sink {
public:
    bool begin(const std::string& name, std::uint64_t size) override
    {
        files.push_back({name, size, {}, false});
        return true;
    }
    bool write(const std::uint8_t* data, std::size_t size) override
    {
        // With a limit of 200 and 128 bytes already held, another 128 would make 256, which is
        // over 200. So false is returned and nothing is appended; the engine turns that into
        // DiskFull.
        if (limit >= 0 && files.back().data.size() + size > std::size_t(limit))
            return false;
        files.back().data.insert(files.back().data.end(), data, data + size);
        return true;
    }
    bool finish(bool ok) override
    {
        // Only records the verdict. It always succeeds here; FailingFinish below overrides it.
        files.back().complete = ok;
        return true;
    }
    // size is the value the engine passed to begin. complete turns true only through finish(true).
    struct File {
        std::string name;
        std::uint64_t size;
        Bytes data;
        bool complete;
    };
    std::vector<File> files;
    // -1 means no limit.
    long limit = -1;  // bytes the "disk" holds
};

// True only when the very last write is exactly the engine's cancel sequence, written in one call.
// A cancel followed by any other write does not count.
bool endsWithCancel(const ScriptLink& link)
{
    return !link.writes.empty() && link.writes.back() == xmodem::cancelSequence();
}

// Checks crc16 against the CRC-16/XMODEM check value for "123456789", and checks that empty input
// gives 0. The 8-bit checksum of 128 bytes of 0xFF is 128 × 255 = 32640, truncated to 8 bits:
// 0x80.
TEST(ModemChecks, CrcAndChecksumKnownValues)
{
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(xmodem::crc16(p, check.size()), 0x31C3);  // CRC-16/XMODEM check value
    EXPECT_EQ(xmodem::crc16(p, 0), 0);
    const Bytes ones(128, 0xFF);
    EXPECT_EQ(xmodem::checksum8(ones.data(), ones.size()), std::uint8_t(128 * 0xFF));
}

// A frame is the start byte, the block number and its complement, then the data padded with 0x1A
// up to the block size, then the check. That gives 133 bytes with a CRC and 132 with a checksum.
// Block 1 has complement 0xFE and block 255 has 0x00.
TEST(ModemChecks, BlockFraming)
{
    const Bytes data = {'A', 'B', 'C'};
    const Bytes crcFrame = xmodem::frameBlock(1, data.data(), data.size(), 128, true);
    ASSERT_EQ(crcFrame.size(), 3u + 128 + 2);
    EXPECT_EQ(crcFrame[0], SOH);
    EXPECT_EQ(crcFrame[1], 1);
    EXPECT_EQ(crcFrame[2], 0xFE);
    EXPECT_EQ(crcFrame[3], 'A');
    EXPECT_EQ(crcFrame[6], 0x1A);  // padding
    // Index 130 is the last of the 128 data bytes (3 + 127).
    EXPECT_EQ(crcFrame[130], 0x1A);
    const std::uint16_t c = xmodem::crc16(crcFrame.data() + 3, 128);
    // The CRC goes high byte first.
    EXPECT_EQ(crcFrame[131], c >> 8);
    EXPECT_EQ(crcFrame[132], c & 0xFF);

    const Bytes sumFrame = xmodem::frameBlock(255, data.data(), data.size(), 128, false);
    ASSERT_EQ(sumFrame.size(), 3u + 128 + 1);
    EXPECT_EQ(sumFrame[2], 0x00);
    EXPECT_EQ(sumFrame.back(), xmodem::checksum8(sumFrame.data() + 3, 128));

    const Bytes big = xmodem::frameBlock(2, data.data(), data.size(), 1024, true);
    EXPECT_EQ(big.size(), 3u + 1024 + 2);
    EXPECT_EQ(big[0], STX);
}

// Decodes the frames a sender wrote into what a receiver keeps.
struct Decoded {
    // The number of each frame, in the order written, repeated copies included.
    std::vector<int> numbers;
    // The payloads of every block numbered above 0, one after another, repeated copies and padding
    // included.
    Bytes data;
    // Counts writes that are a lone EOT.
    int eots = 0;
};
// Sorts each write by its first byte, and takes the block size from SOH or STX. Block 0, the
// YMODEM header, is recorded in numbers but its payload is left out of data. Other writes, such as
// a cancel sequence, are ignored.
Decoded decode(const std::vector<Bytes>& writes)
{
    Decoded d;
    for (const Bytes& w : writes) {
        if (w.size() == 1 && w[0] == EOT) {
            ++d.eots;
        } else if (!w.empty() && (w[0] == SOH || w[0] == STX)) {
            d.numbers.push_back(w[1]);
            const std::size_t size = w[0] == STX ? 1024 : 128;
            if (w[1] != 0)
                d.data.insert(d.data.end(), w.begin() + 3, w.begin() + 3 + std::ptrdiff_t(size));
        }
    }
    return d;
}

// 300 bytes fill three 128-byte blocks. The first copy of block 2 is refused, so the blocks go out
// as 1, 2, 2, 3, and exactly one retry is reported, with reason Nak, for block 2.
TEST(ModemSend, NakedBlockIsSentAgainAndCounted)
{
    ScriptLink link;
    int blockWrites = 0;
    // EOT is checked first because a one-byte write has no block number to read. Answering it with
    // ACK ends the transfer.
    link.respond = [&](const Bytes& w) -> Bytes {
        if (w.size() == 1 && w[0] == EOT)
            return {ACK};
        if (w[0] == SOH && w[1] == 2 && ++blockWrites == 1)
            return {NAK};  // block 2 arrives damaged once
        return {ACK};
    };
    // The receiver's opening 'C' asks for CRC mode.
    link.feed({'C'});
    const Bytes data = randomBytes(300, 1);
    std::vector<std::pair<xmodem::RetryReason, std::uint32_t>> retries;
    xmodem::Observer obs;
    obs.retry = [&](xmodem::RetryReason r, std::uint32_t b, int) { retries.emplace_back(r, b); };
    const auto result = xmodem::send(link, xmodem::Protocol::Xmodem, {{"f", data, 0}}, obs);
    EXPECT_EQ(result.outcome, xmodem::Outcome::Done);
    const Decoded d = decode(link.writes);
    EXPECT_EQ(d.numbers, (std::vector<int>{1, 2, 2, 3}));
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_EQ(retries[0].first, xmodem::RetryReason::Nak);
    EXPECT_EQ(retries[0].second, 2u);
    Bytes expected = data;
    // 300 bytes padded to three blocks: 384 bytes.
    expected.resize(384, 0x1A);
    Bytes sent;  // blocks 1, 2 (second copy), 3
    // d.data holds four 128-byte payloads. Bytes 128 to 255 belong to the refused first copy of
    // block 2, so they are skipped.
    sent.insert(sent.end(), d.data.begin(), d.data.begin() + 128);
    sent.insert(sent.end(), d.data.begin() + 256, d.data.end());
    EXPECT_EQ(sent, expected);
    // bytes counts the file's bytes, without padding or resent copies.
    EXPECT_EQ(result.bytes, 300u);
}

// A NAK as the first word marks a receiver that only knows checksums. Even with Xmodem1k, every
// frame must then be 3 + 128 + 1 bytes; only the one-byte EOT is shorter.
TEST(ModemSend, ChecksumReceiverGets128ByteBlocksEvenFor1K)
{
    ScriptLink link;
    link.respond = [](const Bytes&) -> Bytes { return {ACK}; };
    link.feed({NAK});
    const Bytes data = randomBytes(2000, 2);
    const auto result = xmodem::send(link, xmodem::Protocol::Xmodem1k, {{"f", data, 0}});
    EXPECT_EQ(result.outcome, xmodem::Outcome::Done);
    for (const Bytes& w : link.writes)
        if (w.size() > 1)
            EXPECT_EQ(w.size(), 3u + 128 + 1);
}

TEST(ModemSend, YmodemBatchHeaderDataEmptyBlockZero)
{
    ScriptLink link;
    link.respond = [](const Bytes& w) -> Bytes {
        // Any frame numbered 0, whether a named header or the closing empty one, is answered with
        // ACK and then a request for what follows.
        if (w.size() > 1 && w[1] == 0)
            return {ACK, 'C'};  // block 0 acknowledged, ask for the data (or the next file)
        if (w.size() == 1 && w[0] == EOT)
            return {ACK, 'C'};
        return {ACK};
    };
    link.feed({'C'});
    const Bytes a = randomBytes(1500, 3);
    const auto result =
        xmodem::send(link, xmodem::Protocol::Ymodem, {{"dir/a.bin", a, 0}, {"empty.bin", {}, 0}});
    ASSERT_EQ(result.outcome, xmodem::Outcome::Done);
    // The empty file still counts as a file sent: its header and EOT go out, but no data blocks.
    EXPECT_EQ(result.files, 2);
    const Decoded d = decode(link.writes);
    // header a, 1024 + 128 + 128... blocks, header empty, (no data), final empty header
    ASSERT_GE(d.numbers.size(), 4u);
    EXPECT_EQ(d.numbers.front(), 0);
    // One EOT per file, the empty one included.
    EXPECT_EQ(d.eots, 2);
    const Bytes& first = link.writes.front();
    // The header's payload starts after the 3-byte frame head. No directory reaches the parsed
    // name.
    const auto h = xmodem::parseYmodemHeader(first.data() + 3, 128);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.name, "a.bin");
    EXPECT_EQ(h.size, 1500u);
    // The last block is the empty block 0.
    const Bytes& last = link.writes.back();
    ASSERT_EQ(last.size(), 3u + 128 + 2);
    EXPECT_EQ(last[1], 0);
    // The closing block 0 holds only zero bytes between its head and its CRC.
    EXPECT_TRUE(std::all_of(last.begin() + 3, last.end() - 2, [](std::uint8_t b) { return b == 0; }));
    // The first 1500 bytes of data belong to a.bin; the empty file adds no blocks after them.
    Bytes got(d.data.begin(), d.data.begin() + 1500);
    EXPECT_EQ(got, a);
}

// Each case sets the receiver's first word, its script and a stop point. The test checks the
// outcome and whether the engine's last write was its cancel sequence. A cancel is sent on
// silence, repeated errors and a user stop, but not when the peer cancelled and not on success.
TEST(ModemSend, HowItEnds)
{
    struct Case {
        const char* what;
        Bytes start;                       // what the receiver says first
        std::function<Bytes(const Bytes&)> respond;
        int stopAtWrite;
        xmodem::Outcome outcome;
        bool cancelSent;
    };
    const std::vector<Case> cases = {
        {"silent receiver", {}, nullptr, -1, xmodem::Outcome::NoAnswer, true},
        {"receiver cancels", {'C'}, [](const Bytes&) -> Bytes { return {CAN, CAN}; }, -1,
         xmodem::Outcome::CancelledByPeer, false},
        {"every block refused", {'C'}, [](const Bytes&) -> Bytes { return {NAK}; }, -1,
         xmodem::Outcome::TooManyErrors, true},
        {"no acknowledgements", {'C'}, nullptr, -1, xmodem::Outcome::TooManyErrors, true},
        {"user stops", {'C'}, [](const Bytes&) -> Bytes { return {ACK}; }, 3, xmodem::Outcome::Stopped, true},
        {"a single CAN is noise", {'C'}, [](const Bytes& w) -> Bytes {
             // A lone CAN before the ACK must not end a transfer. One-byte writes such as EOT get
             // a plain ACK.
             return w.size() == 1 ? Bytes{ACK} : Bytes{CAN, ACK};
         }, -1, xmodem::Outcome::Done, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLink link;
        link.respond = c.respond;
        link.stopAtWrite = c.stopAtWrite;
        link.feed(c.start);
        // 5000 bytes in 1K blocks, so each case reaches several blocks before it ends.
        const auto result = xmodem::send(link, xmodem::Protocol::Xmodem1k, {{"f", randomBytes(5000, 4), 0}});
        EXPECT_EQ(result.outcome, c.outcome) << xmodem::outcomeName(result.outcome);
        EXPECT_EQ(endsWithCancel(link), c.cancelSent);
    }
}

// What a receiver may legitimately send after a lost or broken byte, scripted: the
// sender goes on and the data arrives whole.
TEST(ModemSend, TakesWhatAReceiverMaySendAfterALostByte)
{
    struct Case {
        const char* what;
        // The answer to block 0's first copy, to its later copies, and to EOT.
        Bytes block0First, block0Again, eot;
        // How many named block-0 frames the engine writes in all.
        int block0Copies;
    };
    const std::vector<Case> cases = {
        // Its ACK of block 0 was lost: the 'C' after it reads as a request for block 0;
        // the copy is acknowledged, and no 'C' follows (it was sent already).
        {"ACK of block 0 lost", {'C'}, {ACK}, {ACK, 'C'}, 2},
        {"ACK of block 0 broken", {0xF9, 'C'}, {ACK}, {ACK, 'C'}, 2},
        // The 'C' after the ACK was lost: silence, then the data anyway.
        {"C after block 0 lost", {ACK}, {ACK}, {ACK, 'C'}, 1},
        {"C after block 0 broken", {ACK, 0xBC}, {ACK}, {ACK, 'C'}, 1},
        {"a repeated ACK", {ACK, ACK, 'C'}, {ACK}, {ACK, 'C'}, 1},
        // The 'C' after the last EOT was lost: the closing block 0 goes anyway.
        {"C after the EOT lost", {ACK, 'C'}, {ACK}, {ACK}, 1},
    };
    // 3000 bytes need several blocks, so the transfer goes past block 0 in every case.
    const Bytes data = randomBytes(3000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLink link;
        int block0 = 0;
        // EOT gets the case's EOT answer. A named block 0 gets the first or the later answer.
        // Everything else, the closing empty block 0 included, gets ACK.
        link.respond = [&](const Bytes& w) -> Bytes {
            if (w.size() == 1 && w[0] == EOT)
                return c.eot;
            // w[3] is the first payload byte, the start of the name; in the closing block 0 it is
            // zero.
            if (w.size() > 3 && w[1] == 0 && w[3] != 0)  // block 0 with a name
                return ++block0 == 1 ? c.block0First : c.block0Again;
            return {ACK};
        };
        link.feed({'C'});
        const auto result = xmodem::send(link, xmodem::Protocol::Ymodem, {{"f.bin", data, 0}});
        EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
        EXPECT_EQ(block0, c.block0Copies);
        const Decoded d = decode(link.writes);
        // d.data includes the padding of the last block, so it can only be longer than the file.
        ASSERT_GE(d.data.size(), data.size());
        EXPECT_EQ(Bytes(d.data.begin(), d.data.begin() + std::ptrdiff_t(data.size())), data);
        EXPECT_EQ(link.writes.back().size(), 3u + 128 + 2);  // the closing block 0 went out
        EXPECT_FALSE(endsWithCancel(link));
    }
}

// A receiver may quit without answering the transfer's last word (YMODEM's closing
// block 0, XMODEM's EOT): the transfer is done, and that silence is no retry.
TEST(ModemSend, AnUnansweredLastWordIsNoRetry)
{
    // XMODEM's EOT and YMODEM's closing empty block 0 get no answer. Both must still end as Done,
    // with no retry in the result or in the observer.
    for (const auto protocol : {xmodem::Protocol::Xmodem, xmodem::Protocol::Ymodem}) {
        SCOPED_TRACE(int(protocol));
        ScriptLink link;
        const bool ymodem = protocol == xmodem::Protocol::Ymodem;
        link.respond = [&](const Bytes& w) -> Bytes {
            if (w.size() == 1 && w[0] == EOT)
                return ymodem ? Bytes{ACK, 'C'} : Bytes{};
            if (ymodem && w.size() > 3 && w[1] == 0)
                return w[3] != 0 ? Bytes{ACK, 'C'} : Bytes{};  // the closing block 0: silence
            return {ACK};
        };
        link.feed({'C'});
        int retries = 0;
        xmodem::Observer obs;
        obs.retry = [&](xmodem::RetryReason, std::uint32_t, int) { ++retries; };
        const auto result = xmodem::send(link, protocol, {{"f.bin", randomBytes(700, 16), 0}}, obs);
        EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
        EXPECT_EQ(result.retries, 0);
        EXPECT_EQ(retries, 0);
    }
}

// A 1024-byte block that fails again and again goes as 128-byte blocks, and so does the
// rest of the file, under the same block numbers.
TEST(ModemSend, RepeatedlyFailing1KBlockFallsBackTo128)
{
    // Every 1029-byte frame, a 1K block with CRC, is refused and everything else is acknowledged,
    // so a 1K block never gets through.
    ScriptLink link;
    link.respond = [](const Bytes& w) -> Bytes { return w.size() == 3u + 1024 + 2 ? Bytes{NAK} : Bytes{ACK}; };
    link.feed({'C'});
    const Bytes data = randomBytes(2500, 12);
    int retries = 0;
    xmodem::Observer obs;
    obs.retry = [&](xmodem::RetryReason, std::uint32_t, int) { ++retries; };
    const auto result = xmodem::send(link, xmodem::Protocol::Xmodem1k, {{"f", data, 0}}, obs);
    EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
    const Decoded d = decode(link.writes);
    // The 2500 bytes take 20 blocks of 128 (19 × 128 = 2432, and the 20th holds the last 68),
    // numbered again from 1.
    std::vector<int> expected(xmodem::kFallbackTries, 1);  // the 1 KB block 1, refused
    for (int n = 1; n <= 20; ++n)
        expected.push_back(n);                               // 2500 bytes in 128-byte blocks
    EXPECT_EQ(d.numbers, expected);
    EXPECT_EQ(retries, xmodem::kFallbackTries);
    // Skips the payloads of the refused 1K copies. The resize then drops the padding of block 20.
    Bytes sent(d.data.begin() + 1024 * xmodem::kFallbackTries, d.data.end());
    sent.resize(data.size());
    EXPECT_EQ(sent, data);
}

// Two CAN that arrive while the sender is not waiting for an answer (between a refused
// block and its next copy) still cancel.
TEST(ModemSend, CancelBetweenAnswersIsSeen)
{
    // The first block's answer is a NAK with two CAN queued behind it. The engine must see the
    // cancel before writing the block again, so only one write is made.
    ScriptLink link;
    link.respond = [](const Bytes&) -> Bytes { return {NAK, CAN, CAN}; };
    link.feed({'C'});
    const auto result = xmodem::send(link, xmodem::Protocol::Xmodem, {{"f", randomBytes(500, 13), 0}});
    EXPECT_EQ(result.outcome, xmodem::Outcome::CancelledByPeer) << xmodem::outcomeName(result.outcome);
    EXPECT_EQ(link.writes.size(), 1u);
}

// The cases show what counts as a cancel: a run of at least two CAN that ends the bytes, possibly
// followed by backspaces; five CAN in a row even with data after them; lrzsz's full sequence or
// the engine's own, anywhere. A CAN pair followed by data, or CANs that are not next to each
// other, count as data.
TEST(ModemCancel, WhatCountsAsACancelInsideABrokenBlock)
{
    struct Case {
        Bytes bytes;
        bool cancel;
    };
    // Ten CAN followed by ten backspaces (0x08), as lrzsz sends them.
    const Bytes lrzsz = [] {
        Bytes b(10, CAN);
        b.insert(b.end(), 10, 0x08);
        return b;
    }();
    // Returns a followed by b, a being a copy.
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {with({1, 2, 3}, lrzsz), true},                       // at the end
        {with(with({1, 2, 3}, lrzsz), {7, 7, 7, 7}), true},   // buffered data after it
        {with({1, 2}, xmodem::cancelSequence()), true},
        {{9, CAN, CAN}, true},                                // two CAN, then nothing
        {{9, CAN, CAN, 0x08}, true},
        {{9, CAN, CAN, CAN, CAN, CAN, 9}, true},              // five in a row
        {{9, CAN, CAN, 9, 9}, false},                         // two CAN inside data
        {{9, CAN, CAN, 0x08, 9}, false},
        {{CAN, 9, CAN, 9}, false},
        {{}, false},
    };
    // The trace shows the index, since the byte vectors do not print.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(xmodem::holdsCancel(cases[i].bytes.data(), cases[i].bytes.size()), cases[i].cancel);
    }
}

// A sender stopped half-way through a block puts its cancel sequence in the middle of
// it (and whatever it still had buffered after): the receiver ends as cancelled at once.
// A good block holding CAN CAN is data.
TEST(ModemReceive, CancelInsideABlockEndsTheTransfer)
{
    // Three 1K blocks of data; bytes 100 and 101, inside block 1, are both CAN.
    Bytes data = randomBytes(1024 * 3, 14);
    data[100] = data[101] = CAN;  // block 1 holds a CAN pair: data
    // Frames the nth 1K block of data with a CRC.
    auto block = [&](int n) { return xmodem::frameBlock(std::uint8_t(n), data.data() + (n - 1) * 1024, 1024, 1024, true); };
    for (const bool restAfter : {false, true}) {
        SCOPED_TRACE(restAfter ? "the rest of the block after the cancel" : "silence after the cancel");
        ScriptLink link;
        int n = 0;
        // The first write, the receiver's 'C', gets block 1 whole. Every later write gets block 2
        // cut after 400 of its 1029 bytes (the 3-byte head and 397 data bytes), then lrzsz's
        // cancel sequence, and, in one pass, the rest of the frame.
        link.respond = [&](const Bytes&) -> Bytes {
            ++n;
            if (n <= 1)
                return block(1);
            const Bytes whole = block(2);
            Bytes cut(whole.begin(), whole.begin() + 400);
            cut.insert(cut.end(), 10, CAN);
            cut.insert(cut.end(), 10, 0x08);
            if (restAfter)
                cut.insert(cut.end(), whole.begin() + 400, whole.end());
            return cut;
        };
        MemorySink sink;
        const auto result = xmodem::receive(link, xmodem::Protocol::Xmodem, sink);
        EXPECT_EQ(result.outcome, xmodem::Outcome::CancelledByPeer) << xmodem::outcomeName(result.outcome);
        // The cut block is not refused first: the cancel is seen in the same read.
        EXPECT_EQ(result.retries, 0);
        EXPECT_FALSE(endsWithCancel(link));  // no cancel sent back
        ASSERT_EQ(sink.files.size(), 1u);
        // The file begun for block 1 is left incomplete.
        EXPECT_FALSE(sink.files[0].complete);
    }
}

// The end of a received file is acknowledged only once the sink has finished it: a
// finish that fails (the final write-out on a full disk) cancels instead.
TEST(ModemReceive, TheEndIsAcknowledgedOnlyAfterTheFileIsFinished)
{
    // finish fails exactly when the file is good, and every call is recorded.
    class FailingFinish : public MemorySink {
    public:
        bool finish(bool ok) override
        {
            calls.push_back(ok);
            return !ok;
        }
        std::vector<bool> calls;
    };
    const Bytes data = randomBytes(300, 15);
    for (const auto protocol : {xmodem::Protocol::Xmodem, xmodem::Protocol::Ymodem}) {
        SCOPED_TRACE(int(protocol));
        ScriptLink link;
        int n = 0;
        const bool ymodem = protocol == xmodem::Protocol::Ymodem;
        // For YMODEM, the first write gets a header for a 300-byte f.bin and the second, the ACK
        // of block 0, gets nothing. So the third write, the engine's 'C', gets block 1. For
        // XMODEM, write n gets block n. After block 3 every write gets EOT.
        link.respond = [&](const Bytes&) -> Bytes {
            ++n;
            if (ymodem && n == 1) {
                const auto h = xmodem::ymodemHeader("f.bin", data.size(), 0);
                return xmodem::frameBlock(0, h.data(), h.size(), h.size(), true);
            }
            // With YMODEM, write 3 maps to block 1 and write 5 to block 3.
            const int block = ymodem ? n - 2 : n;  // YMODEM: the ACK of block 0 and its 'C'
            if (ymodem && n == 2)
                return {};
            if (block >= 1 && block <= 3)
                return xmodem::frameBlock(std::uint8_t(block), data.data() + (block - 1) * 128,
                                          std::min<std::size_t>(128, data.size() - std::size_t(block - 1) * 128), 128, true);
            return {EOT};
        };
        FailingFinish sink;
        const auto result = xmodem::receive(link, protocol, sink);
        EXPECT_EQ(result.outcome, xmodem::Outcome::DiskFull) << xmodem::outcomeName(result.outcome);
        // finish is called once, with true; no finish(false) follows the failure.
        EXPECT_EQ(sink.calls, std::vector<bool>{true});  // finished once, not dropped again
        EXPECT_TRUE(endsWithCancel(link));
        // The EOT got no ACK: after the last data block's ACK only the cancel went out.
        ASSERT_GE(link.writes.size(), 2u);
        // The second-to-last write is the ACK of block 3; only the cancel follows it.
        EXPECT_EQ(link.writes[link.writes.size() - 2], Bytes{ACK});
        int acks = 0;
        for (const Bytes& w : link.writes)
            acks += w == Bytes{ACK};
        // One ACK per data block, plus the one for block 0 with YMODEM; the EOT gets none.
        EXPECT_EQ(acks, ymodem ? 4 : 3);
    }
}

TEST(ModemReceive, CorruptedBlockIsNakedThenTakenByteExact)
{
    ScriptLink link;
    const Bytes data = randomBytes(700, 5);
    std::vector<Bytes> frames;
    // 700 bytes make six frames: five of 128 bytes and one holding the last 60.
    for (std::size_t off = 0, n = 1; off < data.size(); off += 128, ++n)
        frames.push_back(xmodem::frameBlock(std::uint8_t(n), data.data() + off, std::min<std::size_t>(128, data.size() - off),
                                            128, true));
    std::size_t next = 0;
    bool damaged = false;
    // Answers only one-byte writes ('C', ACK, NAK) and sends the frames in order. next moves on
    // only after an undamaged frame, so the damaged one is followed by its good copy.
    link.respond = [&](const Bytes& w) -> Bytes {
        if (w.size() != 1)
            return {};
        if (next == frames.size())
            return {EOT};
        Bytes f = frames[next];
        if (w[0] == ACK || w[0] == 'C')
            ;
        if (next == 2 && !damaged) {
            damaged = true;
            // Byte 50 of frame index 2 is data byte 47 of block 3, so the retry reported is
            // BadCheck for block 3.
            f[50] ^= 0x40;
            return f;  // answered with NAK, sent again
        }
        ++next;
        return f;
    };
    MemorySink sink;
    int retries = 0;
    xmodem::Observer obs;
    obs.retry = [&](xmodem::RetryReason r, std::uint32_t block, int) {
        ++retries;
        EXPECT_EQ(r, xmodem::RetryReason::BadCheck);
        EXPECT_EQ(block, 3u);
    };
    const auto result = xmodem::receive(link, xmodem::Protocol::Xmodem, sink, obs);
    ASSERT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
    EXPECT_EQ(retries, 1);
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_TRUE(sink.files[0].complete);
    EXPECT_EQ(sink.files[0].data, data);
    // The receiver opens by asking for CRC mode.
    EXPECT_EQ(link.writes.front(), Bytes{'C'});
}

// The three 'C' requests go unanswered. Only the NAK after the third one gets a checksum frame,
// and setting asks to 99 keeps later NAKs unanswered. The ACK of that block gets EOT.
TEST(ModemReceive, FallsBackToChecksumsAfterThreeC)
{
    ScriptLink link;
    const Bytes data = randomBytes(128, 6);
    int asks = 0;
    link.respond = [&](const Bytes& w) -> Bytes {
        if (w == Bytes{'C'}) {
            ++asks;
            return {};  // an old sender does not know CRC-16
        }
        if (w == Bytes{NAK} && asks == 3) {
            asks = 99;
            return xmodem::frameBlock(1, data.data(), data.size(), 128, false);
        }
        if (w == Bytes{ACK})
            return {EOT};
        return {};
    };
    MemorySink sink;
    const auto result = xmodem::receive(link, xmodem::Protocol::Xmodem, sink);
    ASSERT_EQ(result.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(result.outcome);
    EXPECT_EQ(sink.files[0].data, data);
}

TEST(ModemReceive, HowItEnds)
{
    const Bytes data = randomBytes(1000, 7);
    // Frames the nth 128-byte block of data with a CRC.
    auto block = [&](int n) {
        return xmodem::frameBlock(std::uint8_t(n), data.data() + (n - 1) * 128, 128, 128, true);
    };
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&, int)> respond;  // written, write count
        long diskLimit;
        xmodem::Outcome outcome;
        bool cancelSent;
    };
    // Disk full: block 1 fits under the 200-byte limit, but block 2 would make 256. Duplicate:
    // block 1 twice, then block 2, then EOT, so the kept data is the first 256 bytes.
    const std::vector<Case> cases = {
        {"silent sender", [](const Bytes&, int) -> Bytes { return {}; }, -1, xmodem::Outcome::NoAnswer, true},
        {"sender cancels", [&](const Bytes&, int n) -> Bytes { return n == 1 ? block(1) : Bytes{CAN, CAN, CAN}; }, -1,
         xmodem::Outcome::CancelledByPeer, false},
        {"always damaged", [&](const Bytes&, int) -> Bytes {
             Bytes b = block(1);
             b[10] ^= 1;
             return b;
         }, -1, xmodem::Outcome::TooManyErrors, true},
        {"block numbers out of step", [&](const Bytes&, int n) -> Bytes { return n == 1 ? block(1) : block(3); }, -1,
         xmodem::Outcome::TooManyErrors, true},
        {"disk full", [&](const Bytes&, int n) -> Bytes { return n <= 4 ? block(n) : Bytes{EOT}; }, 200,
         xmodem::Outcome::DiskFull, true},
        {"duplicate block is acknowledged and dropped",
         [&](const Bytes&, int n) -> Bytes { return n == 1 ? block(1) : n == 2 ? block(1) : n == 3 ? block(2) : Bytes{EOT}; },
         -1, xmodem::Outcome::Done, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLink link;
        int count = 0;
        // The count starts at 1 with the receiver's first word.
        link.respond = [&](const Bytes& w) { return c.respond(w, ++count); };
        MemorySink sink;
        sink.limit = c.diskLimit;
        const auto result = xmodem::receive(link, xmodem::Protocol::Xmodem, sink);
        EXPECT_EQ(result.outcome, c.outcome) << xmodem::outcomeName(result.outcome);
        EXPECT_EQ(endsWithCancel(link), c.cancelSent);
        // Every case, the silent one included, expects exactly one file begun, so the XMODEM
        // receiver begins its file before any block arrives.
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_EQ(sink.files[0].complete, c.outcome == xmodem::Outcome::Done);
        if (c.outcome == xmodem::Outcome::Done)
            EXPECT_EQ(sink.files[0].data, Bytes(data.begin(), data.begin() + 256));
    }
}

// Each write is answered with the next block. From the fifth write on, a stop is requested: the
// engine ends Stopped, with its cancel sequence as the last write, and the file stays incomplete.
TEST(ModemReceive, StopSendsTheCancelSequence)
{
    ScriptLink link;
    const Bytes data = randomBytes(128 * 20, 8);
    int n = 0;
    link.respond = [&](const Bytes&) -> Bytes {
        ++n;
        return xmodem::frameBlock(std::uint8_t(n), data.data() + (n - 1) * 128, 128, 128, true);
    };
    link.stopAtWrite = 5;
    MemorySink sink;
    const auto result = xmodem::receive(link, xmodem::Protocol::Xmodem, sink);
    EXPECT_EQ(result.outcome, xmodem::Outcome::Stopped);
    EXPECT_TRUE(endsWithCancel(link));
    EXPECT_FALSE(sink.files[0].complete);
}

TEST(ModemHeader, ParsesNameAndSize)
{
    struct Case {
        std::string block;
        bool valid, end;
        std::string name;
        bool sizeKnown;
        std::uint64_t size;
    };
    using namespace std::string_literals;
    // A header is the name, a NUL, then a decimal size and other fields. Only the last part of a
    // path is kept. A missing or non-numeric size leaves sizeKnown false, and an empty name marks
    // the end of the batch. A name ending in a slash, a name of "..", or one with a control byte
    // is invalid. Twenty nines are more than 2^64 − 1 (also 20 digits), so that size stays unknown
    // while the header is valid.
    const std::vector<Case> cases = {
        {"fw.bin\0"s "1234 14357 100644\0"s, true, false, "fw.bin", true, 1234},
        {"a/b/../c.bin\0"s "7\0"s, true, false, "c.bin", true, 7},
        {"noSize\0\0"s, true, false, "noSize", false, 0},
        {"x\0"s "12abc\0"s, true, false, "x", false, 0},
        {"\0"s, true, true, "", false, 0},
        {"dir/\0"s "5\0"s, false, false, "", false, 0},
        {"..\0"s "5\0"s, false, false, "", false, 0},
        {"bad\x01name\0"s "5\0"s, false, false, "", false, 0},
        {"x\0"s "99999999999999999999\0"s, true, false, "x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Bytes b(c.block.begin(), c.block.end());
        // Padded with NUL to 128 bytes, as a header block is.
        b.resize(128, 0);
        const auto h = xmodem::parseYmodemHeader(b.data(), b.size());
        EXPECT_EQ(h.valid, c.valid);
        EXPECT_EQ(h.end, c.end);
        if (c.valid && !c.end) {
            EXPECT_EQ(h.name, c.name);
            EXPECT_EQ(h.sizeKnown, c.sizeKnown);
            EXPECT_EQ(h.size, c.size);
        }
    }
    // A name that fills the block without its NUL.
    const Bytes full(128, 'n');
    // With no NUL the name never ends, so the header is invalid; a null, empty buffer is invalid
    // too.
    EXPECT_FALSE(xmodem::parseYmodemHeader(full.data(), full.size()).valid);
    EXPECT_FALSE(xmodem::parseYmodemHeader(nullptr, 0).valid);
}

TEST(ModemHeader, AnyBytesNeverCrash)
{
    // The fixed seed makes the 20000 buffers the same on every run. Each buffer is 0 to 1099 bytes
    // long, and about a quarter of its bytes come from digits, space, NUL, slash and dot, so that
    // runs of them reach the parser's branches.
    std::mt19937 gen(42);
    for (int i = 0; i < 20000; ++i) {
        Bytes b(std::size_t(gen() % 1100));
        for (auto& x : b)
            x = std::uint8_t(gen() % 4 == 0 ? "0123456789 \0/."[gen() % 14] : gen());
        const auto h = xmodem::parseYmodemHeader(b.data(), b.size());
        // Whatever the bytes, a valid header that is not the end marker has a name, and that name
        // holds no slash.
        if (h.valid && !h.end) {
            EXPECT_FALSE(h.name.empty());
            EXPECT_EQ(h.name.find('/'), std::string::npos);
        }
    }
}

// Both ends of the engine, each in its own thread, over a socket pair; a fault on the line.
struct Duplex {
    int fds[2] = {-1, -1};
    // Both ends are non-blocking. If socketpair fails, the fds stay -1.
    Duplex() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
};

TEST(ModemBothEnds, FaultOnTheLineEndsByteExact)
{
    struct Case {
        xmodem::Protocol protocol;
        xmodem::FdLink::Fault fault;
        xmodem::FdLink::Direction direction;
        std::uint64_t at;
        std::size_t size;
    };
    using F = xmodem::FdLink::Fault;
    using D = xmodem::FdLink::Direction;
    // Each case sets the protocol, the fault and the number of bytes the fault waits for. The last
    // case has no fault and an empty file.
    const std::vector<Case> cases = {
        {xmodem::Protocol::Xmodem, F::Corrupt, D::Out, 500, 1000},
        {xmodem::Protocol::Xmodem1k, F::Drop, D::Out, 2000, 5000},
        {xmodem::Protocol::Ymodem, F::Corrupt, D::Out, 100, 3000},     // in block 0
        {xmodem::Protocol::Ymodem, F::Drop, D::In, 3, 3000},           // an ACK is lost
        {xmodem::Protocol::Ymodem, F::None, D::Out, 0, 0},
    };
    // Shorter waits than the defaults, so each lost byte costs about a second at most. Other
    // fields keep their defaults.
    xmodem::Options fast;
    fast.charTimeoutMs = 200;
    fast.ackTimeoutMs = 1000;
    fast.blockTimeoutMs = 1000;
    fast.startIntervalMs = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.protocol)) + " fault " + std::to_string(int(c.fault)));
        Duplex d;
        xmodem::FdLink sendLink(d.fds[0], true), receiveLink(d.fds[1], true);
        // The fault sits on the sender's link: Out hits what it writes, In hits the answers it
        // reads.
        sendLink.injectFault(c.fault, c.direction, c.at);
        const Bytes data = randomBytes(c.size, unsigned(c.size));
        MemorySink sink;
        xmodem::Result received;
        // The receiver runs in its own thread and writes into received by reference. join comes
        // before anything reads it.
        std::thread receiver([&] { received = xmodem::receive(receiveLink, c.protocol, sink, {}, fast); });
        const auto sent = xmodem::send(sendLink, c.protocol, {{"file.bin", data, 0}}, {}, fast);
        receiver.join();
        EXPECT_EQ(sent.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(sent.outcome);
        EXPECT_EQ(received.outcome, xmodem::Outcome::Done) << xmodem::outcomeName(received.outcome);
        if (c.fault != F::None) {
            EXPECT_TRUE(sendLink.faultDone());
            // The fault must have fired and cost at least one retry, on either side.
            EXPECT_GE(sent.retries + received.retries, 1);
        }
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_EQ(sink.files[0].data, data);
        if (c.protocol == xmodem::Protocol::Ymodem)
            EXPECT_EQ(sink.files[0].name, "file.bin");
    }
}

} // namespace
