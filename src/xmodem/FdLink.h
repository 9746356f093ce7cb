#pragma once
// A byte link over a file descriptor (a pseudo-terminal or serial device opened raw),
// for command-line use, the benchmark and the tests: waits sleep in poll(). A fault can
// be put on the line: the n-th byte in one direction is dropped or inverted, once or
// every so many bytes from there, as a noisy cable would, so retries can be shown
// against a real peer.
#include <cstdint>
#include <deque>
#include <string>

#include "isp/ByteLink.h"

namespace xmodem {

class FdLink : public isp::ByteLink {
public:
    enum class Fault { None, Drop, Corrupt };
    enum class Direction { Out, In };

    // Takes ownership of fd only when own is true.
    explicit FdLink(int fd, bool own = false);
    ~FdLink() override;
    // Opens a device path raw (8N1, no echo), non-blocking; fd() < 0 when it cannot.
    static int openRaw(const std::string& path);

    int fd() const { return fd_; }

    // The byte at index (counted from 0 over the direction) is dropped or inverted, once,
    // or with every > 0 also every that many bytes after it.
    void injectFault(Fault fault, Direction direction, std::uint64_t index, std::uint64_t every = 0);
    bool faultDone() const { return faultDone_; }
    // The byte the fault hit last, as it was sent.
    std::uint8_t faultByte() const { return faultByte_; }
    // Stop requested from outside (a test, a signal handler's flag).
    void requestStop() { stop_ = true; }
    std::uint64_t bytesWritten() const { return written_; }
    std::uint64_t bytesRead() const { return read_; }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override;
    std::size_t available() const override { return buffer_.size(); }
    std::uint8_t take() override;
    void discardInput() override;
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override;
    void pause(int ms) override;
    bool stopRequested() override { return stop_; }
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
    std::uint32_t nowMs() const override;

private:
    bool readSome();  // false: the descriptor failed or hung up
    bool faultAt(Direction direction, std::uint64_t position);  // the byte there is hit

    int fd_;
    bool own_;
    bool failed_ = false;
    bool stop_ = false;
    std::deque<std::uint8_t> buffer_;
    Fault fault_ = Fault::None;
    Direction faultDir_ = Direction::Out;
    std::uint64_t faultAt_ = 0;
    std::uint64_t faultEvery_ = 0;
    bool faultDone_ = false;
    std::uint8_t faultByte_ = 0;
    std::uint64_t written_ = 0, read_ = 0;
};

} // namespace xmodem
