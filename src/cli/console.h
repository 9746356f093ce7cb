#pragma once
// What the flasher prints: step lines on standard output, errors on standard error with
// the program's name, and the block phase as one progress line that rewrites itself on
// a terminal (percentage, bytes, speed) or as a few plain lines when the output goes to
// a file, a pipe or a build log.
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>

namespace cli {

class Console {
public:
    // stepsToStandardError: the step lines and the progress go to standard error too
    // (standard output then carries data, such as the flash of --read -).
    explicit Console(const char* program, bool stepsToStandardError = false);

    bool terminal() const { return terminal_; }

    // A line of its own (ends an open progress line first).
    void line(const std::string& text);
    // The first part of a line that something else finishes ("erasing... done").
    void begin(const std::string& text);
    void finish(const std::string& text);
    void error(const std::string& text);

    // Progress of a phase that moves `total` bytes; done bytes so far.
    void progress(const char* what, std::uint32_t done, std::uint32_t total);
    // Ends the progress line with its last figures.
    void endProgress();

private:
    void closeOpenLine();
    std::string progressText(std::uint32_t done, std::uint32_t total) const;

    const char* program_;
    std::FILE* out_;
    bool terminal_;
    bool lineOpen_ = false;     // a begin() or a progress line waits for its end
    bool progressOn_ = false;
    const char* what_ = "";
    std::uint32_t done_ = 0, total_ = 0;
    int plainStep_ = 0;         // the last quarter printed as a plain line
    std::chrono::steady_clock::time_point started_, shown_;
};

} // namespace cli
