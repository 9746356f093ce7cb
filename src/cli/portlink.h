#pragma once
// The programmer engines' link over a TComPort that this program reads itself: no
// window, no receive display. Waits sleep in poll() on the port's descriptor and on the
// stop pipe, so the process uses no CPU while the target works and reacts to each byte
// as soon as it is there.
#include <cstdint>
#include <vector>

#include "isp/ByteLink.h"

class TComPort;

namespace cli {

// TIOCSBRK (on) or TIOCCBRK on the descriptor: 0 or the errno.
int setBreak(int fd, bool on);
// Whether a break was set on a port in this process (the release ends it).
bool breakWasSet();

class PortLink : public isp::ByteLink {
public:
    // stopFd: readable once the user asks to stop (-1: never).
    PortLink(TComPort& port, int stopFd);

    bool broken() const { return broken_; }
    // A DTR, RTS or break change the port refused (a pty has no modem lines) since the last clear.
    bool linesRefused() const { return linesRefused_; }
    void clearLinesRefused() { linesRefused_ = false; }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override;
    using isp::ByteLink::write;
    std::size_t available() const override { return buffer_.size() - head_; }
    std::uint8_t take() override;
    void discardInput() override;
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs = kNoTimeLimit) override;
    void pause(int ms) override;
    bool stopRequested() override;
    isp::LinkStatus setSpeed(int bitsPerSecond) override;
    isp::LinkStatus setParity(isp::Parity parity) override;
    isp::LinkStatus setDtr(bool on) override;
    isp::LinkStatus setRts(bool on) override;
    // A break on TX (on) or its end; a port without one counts as a refused line change.
    isp::LinkStatus setBreak(bool on);
    std::uint32_t nowMs() const override;

private:
    // Reads whatever the port holds into the buffer; false when the port has failed.
    bool readWaiting();
    template <typename F> isp::LinkStatus guarded(F f);
    isp::LinkStatus setLine(unsigned line, bool on);

    TComPort& port_;
    int stopFd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;
    bool broken_ = false;
    bool linesRefused_ = false;
};

} // namespace cli
