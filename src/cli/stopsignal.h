#pragma once
// Ctrl+C and termination requests, turned into a readable pipe: the handler only writes
// a byte (safe in a signal handler), the link's waits watch the pipe next to the port
// and end with "stopped", so the run winds down through its normal path and the port is
// put back before the program goes. A second request does not cut that short: the
// program then goes when the port is back, or about a second later at the latest.
namespace cli {

// Catches SIGINT, SIGTERM and SIGHUP. False when the pipe cannot be made.
bool installStopSignals();
// Readable once a stop was asked for; -1 before install.
int stopFd();
bool stopAsked();
// The signal that asked (0: none).
int stopSignal();
// The waits of the release sequence, in ms: a second request allows for them on top of
// its bound.
void setReleaseWaitMs(int ms);
// Ends the program by the signal that asked, with its default action, so that a
// calling shell or make sees the interruption as such.
[[noreturn]] void dieByStopSignal();

} // namespace cli
