#pragma once
// The operating-system side of TComPort: plain functions on a device handle that
// answer 0 or an errno value. TComPort itself holds the state, the Qt plumbing and
// the error rules; a backend for another system replaces this file's implementation.

#include <QString>

namespace comport {

// How the line is framed and paced, as the driver sees it.
struct LineSettings {
    int baud = 115200;          // bits per second, any whole number the driver takes
    int dataBits = 8;           // 5..8
    bool twoStopBits = false;   // one stop bit, or two (also used for 1.5, see TComPort.cpp)
    int parity = 0;             // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool parityCheck = false;   // the driver checks received parity
    bool rtsCts = false;        // hardware flow control on RTS/CTS
    bool xonXoffOut = false;    // output stops on XOFF, resumes on XON
    bool xonXoffIn = false;     // the driver sends XOFF/XON when its input queue fills
    char xonChar = 0x11;
    char xoffChar = 0x13;
    bool operator==(const LineSettings&) const = default;
};

// Modem line bits used by modemLines() and setModemLine().
enum ModemLine : unsigned {
    LineDTR = 0x01, LineRTS = 0x02, LineCTS = 0x04, LineDSR = 0x08, LineRLSD = 0x10, LineRI = 0x20,
};

// Interrupt counters of the driver; a change in one means the event happened.
struct LineCounters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0;
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    bool operator==(const LineCounters&) const = default;
};

// Opens the device for reading and writing, non-blocking, without becoming its
// controlling terminal, and takes it exclusively (EBUSY when another has it).
int openDevice(const QString& path, int* fd);
// Releases exclusivity, discards both queues and closes.
void closeDevice(int fd);

// termios2 based; the raw mode is set as well. EINVAL when the driver does not
// take the settings (it then keeps the ones it had).
int applyLineSettings(int fd, const LineSettings& s);
int readLineSettings(int fd, LineSettings* s);

int discardQueues(int fd);
int inputCount(int fd, int* count);
// Reads what is waiting, at most len bytes. *got 0 with result 0: nothing waiting
// (or end of file after a hang-up).
int readSome(int fd, char* buf, int len, int* got);
// Writes all bytes and waits until the driver has sent them, within timeoutMs.
// ETIMEDOUT when the time runs out; *written tells how far it came.
int writeAll(int fd, const char* buf, int len, int timeoutMs, int* written);
int waitSent(int fd, int timeoutMs);
// Hands what the driver takes at once to it; *written 0 when its queue is full.
int writeSome(int fd, const char* buf, int len, int* written);
// Bytes the driver still holds to send; discarding them.
int outputCount(int fd, int* count);
int discardOutput(int fd);

int modemLines(int fd, unsigned* lines);
int setModemLine(int fd, ModemLine line, bool on);
int lineCounters(int fd, LineCounters* c);

// The device reports a hang-up (the other end of a pty, or a USB adapter, has gone).
bool hungUp(int fd);
// Errors that mean the device is no longer there.
bool isGoneError(int err);
// Errors a driver gives for a request it does not support (a pty has no modem lines).
bool isUnsupportedError(int err);

} // namespace comport
