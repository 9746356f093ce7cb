/*
 * Writes step lines and progress to stdout or stderr, while errors always go to stderr prefixed
 * with the program name. lineOpen_ marks a line left without its newline, either by begin or by a
 * progress line on a terminal. Other output first calls closeOpenLine so text never joins an
 * unfinished line. On a terminal, progress is redrawn in place at a limited rate; otherwise it
 * prints at quarter steps, and endProgress prints the final state and ends the line.
 */
#include "cli/console.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "cli/clitext.h"

namespace cli {

namespace {
// A terminal's progress line is redrawn at most this often.
constexpr auto kRedraw = std::chrono::milliseconds(100);
} // namespace

Console::Console(const char* program, bool stepsToStandardError)
    : program_(program), out_(stepsToStandardError ? stderr : stdout), terminal_(::isatty(::fileno(out_)) == 1)
{
}

void Console::closeOpenLine()
{
    if (!lineOpen_)
        return;
    std::fputc('\n', out_);
    lineOpen_ = false;
    progressOn_ = false;
}

void Console::line(const std::string& text)
{
    closeOpenLine();
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void Console::begin(const std::string& text)
{
    closeOpenLine();
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    lineOpen_ = true;
}

void Console::finish(const std::string& text)
{
    // Text started by begin is finished on the same line. When nothing was begun, or a progress
    // line took over, the text gets a line of its own.
    if (!lineOpen_ || progressOn_) {
        line(text);
        return;
    }
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    lineOpen_ = false;
}

void Console::error(const std::string& text)
{
    closeOpenLine();
    // out_ is flushed first so that its text comes out before the error written to stderr.
    std::fflush(out_);
    std::fprintf(stderr, "%s: %s\n", program_, text.c_str());
    std::fflush(stderr);
}

std::string Console::progressText(std::uint32_t done, std::uint32_t total) const
{
    // For example, 3000 of 4000 bytes gives 75. A total of 0 shows 100 and avoids dividing by
    // zero.
    const unsigned percent = total ? unsigned(std::uint64_t(done) * 100 / total) : 100;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double kbps = seconds > 0 ? double(done) / 1024.0 / seconds : 0.0;
    return format("%s %3u%%  %u/%u %s  %.1f KB/s", what_, percent, done, total, tr("bytes", "字节"), kbps);
}

void Console::progress(const char* what, std::uint32_t done, std::uint32_t total)
{
    const auto now = std::chrono::steady_clock::now();
    // A new label restarts the timing, the redraw clock and the quarter count.
    if (!progressOn_ || std::strcmp(what, what_) != 0) {
        closeOpenLine();
        progressOn_ = true;
        lineOpen_ = terminal_;
        what_ = what;
        started_ = now;
        shown_ = {};
        plainStep_ = 0;
    }
    done_ = done;
    total_ = total;
    if (terminal_) {
        // The update where done reaches total is always drawn.
        if (now - shown_ < kRedraw && done < total)
            return;
        shown_ = now;
        // \r and clear to the end: the line is drawn again in place.
        std::fprintf(out_, "\r%s\033[K", progressText(done, total).c_str());
        std::fflush(out_);
        return;
    }
    // Plain output: a line at each quarter, so a log shows that the run moves on.
    const int step = total ? int(std::uint64_t(done) * 4 / total) : 4;
    // Step 4 is left to endProgress. For example, 2500 of 4000 gives step 2, which prints once.
    if (step > plainStep_ && step < 4) {
        plainStep_ = step;
        std::fprintf(out_, "%s\n", progressText(done, total).c_str());
        std::fflush(out_);
    }
}

void Console::endProgress()
{
    if (!progressOn_)
        return;
    const std::string text = progressText(done_, total_);
    if (terminal_)
        std::fprintf(out_, "\r%s\033[K\n", text.c_str());
    else
        std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    progressOn_ = false;
    lineOpen_ = false;
}

} // namespace cli
