#pragma once
// The port as a programmer engine sees it: write bytes, wait for received bytes, set the
// line. Engines are written against this class only, so the same engine runs inside the
// main window (which reads the receive histories through readCursor) and in a
// command-line flasher (which reads the port itself).
//
// Nothing here throws: every operation reports how it went. After a write or a setting
// has failed the link is broken; an implementation must not touch the port again and
// answers every later write with Failed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "isp/Run.h"

namespace isp {

enum class Parity { None, Odd, Even };

enum class LinkStatus {
    Ok,
    TimedOut,  // the wait's time limit passed first
    Stopped,   // the user asked to stop (stop button, Ctrl+C, window closing)
    Failed,    // the port failed or is gone; the link is broken from now on
};

class ByteLink {
public:
    static constexpr int kNoTimeLimit = -1;

    virtual ~ByteLink() = default;

    // Sends all bytes as one buffer.
    virtual LinkStatus write(const std::uint8_t* data, std::size_t size) = 0;
    LinkStatus write(const std::vector<std::uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    LinkStatus write(std::initializer_list<std::uint8_t> bytes) { return write(bytes.begin(), bytes.size()); }

    // Received bytes not yet taken.
    virtual std::size_t available() const = 0;
    // The next received byte; only when available() is at least 1.
    virtual std::uint8_t take() = 0;
    // Forgets every byte received so far and not yet taken (the run frame's
    // "readCursor = receivedByteCount").
    virtual void discardInput() = 0;

    // Sleeps until available() >= n (Ok), the user asks to stop (Stopped), the link
    // breaks (Failed) or, with timeoutMs >= 0, that many milliseconds pass (TimedOut).
    // Never polls in a busy loop and returns as soon as the n-th byte is there. Bytes
    // already available count: a wait for bytes that are there returns Ok at once,
    // even when a stop is pending.
    virtual LinkStatus waitFor(std::size_t n, int timeoutMs = kNoTimeLimit) = 0;

    // Sleeps ms milliseconds (the window keeps running meanwhile); a stop request does
    // not shorten it, the caller checks stopRequested() afterwards where it matters.
    virtual void pause(int ms) = 0;
    // Lets pending work run (the window processes its events) and tells whether the
    // user asked to stop.
    virtual bool stopRequested() = 0;

    // Line settings. Failed when the port refuses (the caller decides whether that ends
    // the run). Lines that a device does not have (a pseudo-terminal) are not an error.
    virtual LinkStatus setSpeed(int bitsPerSecond) = 0;
    virtual LinkStatus setParity(Parity parity) = 0;
    virtual LinkStatus setDtr(bool on) = 0;
    virtual LinkStatus setRts(bool on) = 0;

    // Milliseconds of a monotonic clock (for the run's "Used" figure).
    virtual std::uint32_t nowMs() const = 0;
};

// The reset pulse that starts every run: DTR on, RTS on, 50 ms, DTR on, 50 ms,
// DTR off; RTS stays on. With the usual wiring (DTR to reset, RTS to BOOT0) the target
// restarts into its boot loader. Ok, or the first failure. holdMs replaces the two
// 50 ms where a caller keeps the reset shorter.
LinkStatus resetPulse(ByteLink& link, int holdMs = 50);

// How a link operation ends an engine's step: nothing (Ok), or the run's outcome.
std::optional<Outcome> fromStatus(LinkStatus status);

} // namespace isp
