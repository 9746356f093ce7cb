#include "cli/stopsignal.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_requests = 0;
volatile sig_atomic_t g_releaseWaitMs = 0;

// After a second request the release still runs, its waits in full, and this much more.
constexpr unsigned kReleaseBoundSeconds = 1;

void onAlarm(int);

void onSignal(int sig)
{
    if (g_signal != 0) {
        // A second request while the first winds down: the port is being put back (RTS
        // off, so BOOT0 is low at the next reset). Going now would leave it as it is;
        // instead the program goes by the first signal once that is done, or at the
        // latest after the release's waits and the bound. A third request insists:
        // the program goes at once.
        g_requests = g_requests + 1;
        if (g_requests >= 3)
            onAlarm(SIGALRM);
        ::alarm(kReleaseBoundSeconds + unsigned(g_releaseWaitMs + 999) / 1000);
        return;
    }
    g_requests = 1;
    g_signal = sig;
    const char c = 1;
    const int saved = errno;
    (void)!::write(g_pipe[1], &c, 1);
    errno = saved;
}

// The bound after a second request has passed: go by the signal that asked first.
void onAlarm(int)
{
    const int sig = g_signal ? int(g_signal) : SIGINT;
    ::signal(sig, SIG_DFL);
    // Called from a handler of that very signal (a third request), it is blocked there.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}
} // namespace

bool installStopSignals()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    struct sigaction alarmAction {};
    alarmAction.sa_handler = onAlarm;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    return true;
}

int stopFd() { return g_pipe[0]; }

void setReleaseWaitMs(int ms) { g_releaseWaitMs = ms > 0 ? ms : 0; }

bool stopAsked() { return g_signal != 0; }

int stopSignal() { return g_signal; }

void dieByStopSignal()
{
    const int sig = g_signal ? int(g_signal) : SIGINT;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
}

} // namespace cli
