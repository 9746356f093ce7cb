#pragma once
// A byte link to a target that answers with whatever the fuzzer gives: the received
// bytes arrive in bursts as the engine waits for them, time passes only on paper, and
// the user may stop or the port may fail at a point the input chooses. The link holds
// the engine to its side of the contract: it never takes a byte that has not arrived,
// never writes after the link failed, and ends.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "isp/ByteLink.h"

namespace fuzz {

class FakeLink : public isp::ByteLink {
public:
    // cutSeed: how the stream is cut into bursts; with bit 0 set a burst may run past
    // what the engine waits for (bytes it will then discard), else it never does, like
    // a target that answers only what it is asked.
    // stopAt / failAt: the operation (counted over every call) at which the user asks to
    // stop or the port fails; 0 for never.
    FakeLink(std::vector<std::uint8_t> stream, std::uint32_t cutSeed, unsigned stopAt, unsigned failAt)
        : stream_(std::move(stream)), cuts_(cutSeed), overshoot_(cutSeed & 1), stopAt_(stopAt), failAt_(failAt)
    {
    }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        step();
        FUZZ_CHECK(!failureTold_);   // the engine stops at the first failure it is told of
        if (failed_)
            return failure();
        written_ += size;
        (void)data;
        return isp::LinkStatus::Ok;
    }
    std::size_t available() const override { return arrived_ - taken_; }
    std::uint8_t take() override
    {
        FUZZ_CHECK(taken_ < arrived_);   // never a byte that has not arrived
        return stream_[taken_++];
    }
    void discardInput() override { taken_ = arrived_; }

    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        step();
        if (available() >= n)
            return isp::LinkStatus::Ok;
        if (failed_)
            return failure();
        // The next burst arrives, unless the line has gone quiet for good.
        while (available() < n && arrived_ < stream_.size()) {
            std::size_t burst = 1 + cuts_.next(8);
            if (!overshoot_)
                burst = std::min(burst, n - available());
            arrived_ = std::min(stream_.size(), arrived_ + burst);
            now_ += 1;
        }
        if (available() >= n)
            return isp::LinkStatus::Ok;
        if (stopping_)
            return isp::LinkStatus::Stopped;
        if (timeoutMs == kNoTimeLimit) {
            // Nothing more will come: only the user can end this wait, and does.
            stopping_ = true;
            return isp::LinkStatus::Stopped;
        }
        now_ += std::uint32_t(timeoutMs);
        // A user who has watched a quiet line long enough presses Stop.
        if (++quietWaits_ > kPatience)
            stopping_ = true;
        return isp::LinkStatus::TimedOut;
    }
    void pause(int ms) override
    {
        step();
        now_ += std::uint32_t(ms);
    }
    bool stopRequested() override
    {
        step();
        return stopping_;
    }

    isp::LinkStatus setSpeed(int) override { return setting(); }
    isp::LinkStatus setParity(isp::Parity) override { return setting(); }
    isp::LinkStatus setDtr(bool) override { return setting(); }
    isp::LinkStatus setRts(bool) override { return setting(); }
    std::uint32_t nowMs() const override { return now_; }

    bool failureTold() const { return failureTold_; }
    bool stopping() const { return stopping_; }
    std::size_t taken() const { return taken_; }

private:
    // Counts operations: the stop and the failure happen at their chosen one, and an
    // engine that keeps going on a quiet line long after it should have given up is
    // caught instead of running until the fuzzer's time limit.
    void step()
    {
        ++operations_;
        if (operations_ == stopAt_)
            stopping_ = true;
        if (operations_ == failAt_)
            failed_ = true;
        FUZZ_CHECK(operations_ < kMaxOperations);
    }
    isp::LinkStatus setting()
    {
        step();
        return failed_ ? failure() : isp::LinkStatus::Ok;
    }
    isp::LinkStatus failure()
    {
        failureTold_ = true;
        return isp::LinkStatus::Failed;
    }

    // A whole run at its largest (an image of a few kilobytes, every synchronisation
    // tick of the longest wait) stays far below this.
    static constexpr unsigned kMaxOperations = 200000;
    // Waits that ran out on a quiet line before the user stops (an STC part is waited
    // for until the user gives up).
    static constexpr unsigned kPatience = 1000;

    std::vector<std::uint8_t> stream_;
    Cuts cuts_;
    bool overshoot_;   // bursts may bring more than the wait asked for
    unsigned stopAt_, failAt_;
    unsigned operations_ = 0, quietWaits_ = 0;
    std::size_t arrived_ = 0, taken_ = 0, written_ = 0;
    std::uint32_t now_ = 0;
    bool stopping_ = false, failed_ = false, failureTold_ = false;
};

} // namespace fuzz
