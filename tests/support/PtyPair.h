#pragma once
// Two linked pseudo-terminals made by socat in a temporary folder: the program
// under test opens devicePath(), the test plays the device on the peer side.
// Bytes written to one side come out of the other unchanged (both ends raw).
//
//   PtyPair pty;                       // throws std::runtime_error if socat fails
//   port.setPort(pty.devicePath());
//   pty.writePeer("hello");
//   QByteArray got = pty.readPeer(5, 2000);
//   pty.kill();                        // the device goes away (hang-up)
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString devicePath() const; // a symlink to the pty the program opens
    QString peerPath() const;   // a symlink to the other pty
    int peerFd() const { return m_peerFd; } // the peer, opened raw and non-blocking; -1 after kill()
    bool running() const { return m_pid > 0; }

    // Reads from the peer until expectedBytes arrived or timeoutMs passed, processing
    // Qt events meanwhile so the program's side keeps running. Returns what arrived.
    QByteArray readPeer(int expectedBytes, int timeoutMs);
    // Writes all bytes to the peer, processing Qt events while the way is full.
    // Throws std::runtime_error when the bytes do not get through within timeoutMs.
    void writePeer(const QByteArray& data, int timeoutMs = 30000);
    // Discards whatever is waiting on the peer side.
    void drainPeer();

    // Ends socat: both ptys hang up, as when a USB adapter is pulled.
    void kill();
    // After kill(): a new pair under the same two paths, as when the adapter is
    // plugged in again.
    void restart();

    // Processes Qt events for ms milliseconds (no-op without an application object).
    static void pump(int ms);

private:
    void start();
    void stop();

    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    int m_peerFd = -1;
};
