// tarvic-bench ymodem [--bytes N] [--baud B]
//
// Sends N bytes (1 MB) with the YMODEM engine to lrzsz's rb over a line that takes one
// byte time of B bps (115200, 10 bits a byte) for every byte in each direction: the
// engine writes to a socket pair, a relay thread passes each byte on to a pseudo-terminal
// only when the line would have carried it, and rb reads the terminal's other side. Prints
//   ymodem bytes=N wire_ms=W run_ms=T ratio=R
// W is the time the bytes the engine put on the line (blocks with their headers and
// CRCs, block 0, EOT, the closing block) take at that speed; T the whole transfer from
// the first wait for 'C' to the last acknowledgement; R = T / W.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench.h"
#include "xmodem/FdLink.h"
#include "xmodem/Modem.h"

namespace {

using Clock = std::chrono::steady_clock;

// One direction of the paced line: bytes read from `from` reach `to` one byte time apart.
struct Direction {
    int from, to;
    std::deque<std::pair<Clock::time_point, std::uint8_t>> due;  // when each byte has crossed
    Clock::time_point lineFree{};
};

void relay(int a, int b, std::chrono::nanoseconds byteTime, std::atomic<bool>& stop)
{
    Direction dirs[2] = {{a, b, {}, {}}, {b, a, {}, {}}};
    std::uint8_t buf[4096];
    while (!stop) {
        const auto now = Clock::now();
        for (Direction& d : dirs) {
            for (;;) {
                const ssize_t n = ::read(d.from, buf, sizeof buf);
                if (n <= 0)
                    break;
                for (ssize_t i = 0; i < n; ++i) {
                    d.lineFree = std::max(d.lineFree, now) + byteTime;
                    d.due.emplace_back(d.lineFree, buf[i]);
                }
            }
            std::uint8_t out[4096];
            std::size_t count = 0;
            while (!d.due.empty() && d.due.front().first <= now && count < sizeof out) {
                out[count++] = d.due.front().second;
                d.due.pop_front();
            }
            std::size_t done = 0;
            while (done < count) {
                const ssize_t w = ::write(d.to, out + done, count - done);
                if (w > 0)
                    done += std::size_t(w);
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        // Sleep until the next byte crosses, or something arrives.
        auto next = Clock::now() + std::chrono::milliseconds(5);
        for (Direction& d : dirs)
            if (!d.due.empty())
                next = std::min(next, d.due.front().first);
        const auto wait = std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0), next - Clock::now());
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const timespec ts{long(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        ::ppoll(p, 2, &ts, nullptr);
    }
}

int ymodemBench(int argc, char** argv)
{
    std::size_t bytes = 1 << 20;
    int baud = 115200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--bytes"))
            bytes = std::size_t(std::atoll(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--baud"))
            baud = std::atoi(argv[i + 1]);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("rb")).isEmpty()) {
        std::fprintf(stderr, "ymodem: lrzsz (rb) is not installed\n");
        return 1;
    }
    const std::chrono::nanoseconds byteTime(1000000000LL * 10 / baud);

    QTemporaryDir dir;
    // rb on a pseudo-terminal of its own; the relay holds the master side.
    const int device = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (device < 0 || ::grantpt(device) != 0 || ::unlockpt(device) != 0)
        return 1;
    termios tio{};
    ::tcgetattr(device, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(device, TCSANOW, &tio);
    const std::string peer = ::ptsname(device);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
        return 1;
    std::atomic<bool> stop{false};
    std::thread line(relay, pair[1], device, byteTime, std::ref(stop));

    const std::string cwd = QFile::encodeName(dir.path()).toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int fd = ::open(peer.c_str(), O_RDWR | O_NOCTTY);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        ::execlp("rb", "rb", "-t", "50", static_cast<char*>(nullptr));
        ::_exit(127);
    }

    std::mt19937 gen(1);
    xmodem::SourceFile file;
    file.name = "bench.bin";
    file.data.resize(bytes);
    for (auto& b : file.data)
        b = std::uint8_t(gen());
    xmodem::FdLink link(pair[0], true);
    const auto start = Clock::now();
    const auto result = xmodem::send(link, xmodem::Protocol::Ymodem, {file});
    const auto end = Clock::now();
    int status = 0;
    ::waitpid(pid, &status, 0);
    stop = true;
    line.join();
    ::close(pair[1]);
    ::close(device);

    QFile got(QDir(dir.path()).filePath(QStringLiteral("bench.bin")));
    const bool exact = got.open(QIODevice::ReadOnly)
                       && got.readAll() == QByteArray(reinterpret_cast<const char*>(file.data.data()), qsizetype(bytes));
    if (result.outcome != xmodem::Outcome::Done || !exact) {
        std::fprintf(stderr, "ymodem: transfer %s, file %s\n", xmodem::outcomeName(result.outcome),
                     exact ? "exact" : "differs");
        return 1;
    }
    const double wireMs = double(link.bytesWritten()) * double(byteTime.count()) / 1e6;
    const double runMs = std::chrono::duration<double, std::milli>(end - start).count();
    std::printf("ymodem bytes=%zu wire_ms=%.0f run_ms=%.0f ratio=%.3f\n", bytes, wireMs, runMs, runMs / wireMs);
    return 0;
}

} // namespace

TARVIC_BENCH("ymodem", ymodemBench);
