#pragma once
// Base of the simulated programming targets: a device on a pseudo-terminal, played by a
// thread of its own, with the time of a real serial line.
//
// The program under test opens devicePath() (the pty's slave side); the simulator holds
// the master side. With a baud rate set, every byte takes 11 bit times on the line in
// each direction (start, 8 data, parity, stop), as on a real UART with even parity: a
// byte the program writes reaches the target only when its last bit would have, and an
// answer reaches the program one byte time per byte after the target sends it. So the
// program sees the timing of a real line, and a benchmark against it measures the
// program's own overhead on top of the wire time.
//
// A pty has no DTR/RTS (and no parity): the target restarts when the program opens the
// port and whenever the test calls reset().
//
// Derived classes implement onByte() and onReset(); both run on the simulator thread
// with lock() held, and answer with send(). Test-side accessors of derived classes take
// lock() too. Plain POSIX and the C++ library: no Qt, usable in any test or benchmark.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ispsim {

using Clock = std::chrono::steady_clock;

class SimTarget {
public:
    SimTarget();
    virtual ~SimTarget();  // derived classes call stop() in their destructor
    SimTarget(const SimTarget&) = delete;
    SimTarget& operator=(const SimTarget&) = delete;

    // The path the program opens (/dev/pts/N).
    std::string devicePath() const { return path_; }

    // Line time: 11 bits per byte each way at this rate; 0 delivers at once.
    void setBaud(int bitsPerSecond);
    int baud() const;
    // Answers leave on the microsecond and the program's reply is taken the moment it
    // comes: the thread stays awake for the last kSpinAhead before each answer and for
    // kSpinAhead after the last one (costs CPU; for benchmarks, which run the simulator
    // in a process of its own).
    void setPreciseTiming(bool on);
    static constexpr std::chrono::microseconds kSpinAhead{300};

    // Starts and stops the simulator thread (stop() is idempotent).
    void start();
    void stop();

    // Restarts the target as a reset pulse would; bytes in flight are lost.
    void reset();
    // Times the target restarted (port openings and reset() calls).
    int resetCount() const;
    // Every byte the program has written since start(), as it arrived.
    std::vector<std::uint8_t> received() const;
    // Bytes the target has sent since start().
    std::uint64_t sentCount() const;
    // Blocks until pred() holds or timeoutMs passes (pred may call the locking accessors).
    template <typename Pred> bool waitUntil(Pred pred, int timeoutMs);

protected:
    // A byte from the program has arrived (its stop bit is over) at `at`.
    virtual void onByte(std::uint8_t byte) = 0;
    // The target restarts: back to its power-on state.
    virtual void onReset() = 0;

    // Sends bytes to the program. They start on the line when the current byte has
    // arrived (or `delay` later: the target's own processing time, e.g. an erase) and
    // when the line is free, and each takes one byte time. Only inside onByte/onReset.
    void send(const std::uint8_t* data, std::size_t size, std::chrono::microseconds delay = {});
    void send(std::initializer_list<std::uint8_t> bytes, std::chrono::microseconds delay = {})
    {
        send(bytes.begin(), bytes.size(), delay);
    }
    // Drops every answer not yet delivered (a reset, or a fault).
    void dropPendingAnswers();
    // When the byte being handled arrived (line time). Only inside onByte/onReset.
    Clock::time_point now() const { return now_; }
    // The device goes away (a pulled USB adapter): the pty closes after this byte, the
    // program's next write fails. Only inside onByte/onReset.
    void disconnect() { disconnect_ = true; }

    std::mutex& lock() const { return mutex_; }
    // The bit rate the program has set on the port now (0 if unknown). Only inside
    // onByte/onReset.
    int lineRate() const;

private:
    struct Timed {
        std::uint8_t byte;
        Clock::time_point at;
    };
    void run();
    void readAvailable(Clock::time_point now);
    void deliverDue(Clock::time_point now);
    void restart();
    Clock::duration byteTime() const;

    mutable std::mutex mutex_;
    std::string path_;
    int master_ = -1;
    int wake_[2] = {-1, -1};  // a pipe that wakes the thread for stop and reset
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    bool resetAsked_ = false;
    bool disconnect_ = false;
    bool precise_ = false;
    int baud_ = 0;
    int resets_ = 0;
    std::deque<Timed> inbound_;    // read from the pty, not yet arrived on the line
    std::deque<Timed> outbound_;   // answers, each with the time it reaches the program
    Clock::time_point inLineFree_{}, outLineFree_{};
    Clock::time_point now_{};      // arrival time of the byte being handled
    Clock::time_point listenUntil_{};  // precise timing: awake for the reply until then
    std::vector<std::uint8_t> received_;
    std::uint64_t sent_ = 0;
};

template <typename Pred>
bool SimTarget::waitUntil(Pred pred, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred())
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace ispsim
