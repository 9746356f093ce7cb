#pragma once
// The serial-port component: settings, open/close, reads, writes, modem lines and
// the events the main window binds. Everything runs on the thread that owns the
// object (the window's thread); no other thread is involved.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

#include "serial/comport_sys.h"

class QSocketNotifier;
class QTimer;
class QWidget;

// A port error. code() is the system error number (errno) behind it.
class EComPort : public std::runtime_error {
public:
    EComPort(const QString& what, int code);
    int code() const { return m_code; }

private:
    int m_code;
};

class TComPort : public QObject {
    Q_OBJECT
public:
    enum class StopBits { One, OneAndHalf, Two };
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class DtrControl { Disable, Enable, Handshake };
    enum class RtsControl { Disable, Enable, Handshake, Toggle };
    enum class FlowPreset { Hardware, Software, None, Custom };

    struct FlowControl {
        bool outCTSFlow = false, outDSRFlow = false;
        DtrControl controlDTR = DtrControl::Disable;
        RtsControl controlRTS = RtsControl::Disable;
        bool xonXoffOut = false, xonXoffIn = false, dsrSensitivity = false, txContinueOnXoff = false;
        char xonChar = 0x11, xoffChar = 0x13;

        FlowPreset preset() const;
        void setPreset(FlowPreset);
        bool operator==(const FlowControl&) const = default;
    };

    // Flags of LineError (the same bit values as the Win32 CE_ flags).
    enum LineErrorFlag { RxOverflow = 0x01, Overrun = 0x02, RxParity = 0x04, Frame = 0x08, Break = 0x10 };

    // The six values of the setup dialog.
    struct Setup {
        QString port;
        int baudRate = 13;
        int dataBits = 8;
        StopBits stopBits = StopBits::One;
        Parity parity = Parity::None;
        FlowPreset flow = FlowPreset::None;
    };

    static constexpr int BaudRateCount = 26;
    static constexpr int MinCustomBaudRate = 110;
    static constexpr int MaxCustomBaudRate = 50000000;
    static int baudRateAt(int position);       // 0 -> 0 (custom), 1 -> 110 ... 25 -> 2000000; -1 outside
    static QString baudRateText(int position); // "Custom", "110", ...; empty outside

    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override; // closes the port, without emitting AfterClose

    // A device path such as "/dev/ttyUSB0" (or a pty, or a symlink to one).
    // Open and changed: Close() then Open().
    QString Port() const { return m_port; }
    void setPort(const QString& devicePath);

    int BaudRate() const { return m_baudPosition; } // position 0..25 in the rate table
    void setBaudRate(int position);
    int CustomBaudRate() const { return m_customBaudRate; } // used at position 0
    void setCustomBaudRate(int bps);
    int effectiveBaudRate() const; // bits per second the line runs at
    int DataBits() const { return m_dataBits; }
    void setDataBits(int bits); // 5..8
    StopBits stopBits() const { return m_stopBits; }
    void setStopBits(StopBits);
    Parity parity() const { return m_parity; }
    void setParity(Parity);
    bool parityCheck() const { return m_parityCheck; }
    void setParityCheck(bool);
    FlowControl flowControl() const { return m_flow; }
    void setFlowControl(const FlowControl&);
    FlowPreset flowPreset() const { return m_flow.preset(); }
    void setFlowPreset(FlowPreset);

    Setup setup() const;
    // Takes the values of the setup dialog. A changed port while open is closed and
    // the new one opened with the new settings. Throws EComPort like the setters.
    void takeSetup(const Setup&);

    bool Connected() const { return m_fd >= 0; }
    int handle() const { return m_fd; } // the device's descriptor, -1 while closed
    // The device reported a hang-up (gone, or its other end closed): nothing more will be
    // received, though the port stays open until a write or a line change finds it gone.
    bool hungUp() const { return Connected() && m_hungUp; }

    void Open();  // throws EComPort (errno as code); the port stays closed on failure

    // A check every Open() passes first: a path it refuses is not opened at all and
    // raises EACCES. Test programs install one that admits pseudo-terminals only, so
    // no test can reach a real serial device of the machine. Empty: no check.
    using DeviceGuard = std::function<bool(const QString& path)>;
    static void setDeviceGuard(DeviceGuard guard);
    void Close(); // nothing when closed

    int InputCount();                         // bytes waiting; throws EComPort
    // Bytes read, at most count: everything the driver has up to count, however it is
    // split into reads. Throws EComPort.
    int ReadStr(QByteArray& text, int count);
    // Writes all bytes and returns once the driver has sent them, within 100 ms per
    // byte plus 1000 ms (else EComPort ETIMEDOUT, port stays open). A gone device
    // closes the port (AfterClose) and raises; a closed port raises EBADF.
    // While the line is slow or held, the call waits in a nested event loop: the
    // window stays responsive and its handlers run meanwhile. cancelWrite() or Close()
    // during the wait ends it at once: what the driver has not sent yet is discarded,
    // nothing more is written, and the call returns the number of bytes that went out
    // (fewer than `length`, no error). A Write made by a handler during such a wait
    // queues its bytes behind the waiting ones and returns at once.
    int Write(const char* buf, int length);
    int WriteStr(const QByteArray& text);
    // Ends a waiting Write (the stop buttons). Nothing when no write waits.
    void cancelWrite();
    // A Write is waiting for the line.
    bool writing() const { return m_txWaiting; }
    // A refusal closes the port silently; a live device without the line
    // (a pty) is not an error.
    void SetDTR(bool on);
    void SetRTS(bool on);

    // Modal "Setup" dialog; on OK takes the six values (may throw EComPort like
    // takeSetup). Returns true on OK.
    bool ShowSetupDialog(QWidget* parent);

    // Received bytes are read by a thread of the port's own into a buffer of
    // kThreadBufferBytes, and announced on the owner's thread (RxChar with what the buffer
    // holds). The owner's thread then never waits in the driver: a tty read or poll
    // that finds the line discipline's buffer empty waits for the driver's worker, for
    // tens of milliseconds on a busy machine. Off by default (the command-line flasher
    // waits on handle() itself); set before Open().
    void setReadsOnThread(bool on) { m_readsOnThread = on; }
    // The same, switched on an open port (a programmer run takes its short answers itself,
    // and the thread adds a wake-up between the device and it to every answer). Bytes the
    // thread holds are announced first and none is lost; false (nothing changes) while a
    // batch is being handled or when the thread cannot be started.
    bool switchReading(bool onThread);
    bool readsOnThread() const { return m_readsOnThread; }
    // For a caller that waits for an answer outside the event loop for a moment (a
    // programmer run between two short answers): sleeps at most timeoutMs until received
    // bytes are there to announce (true), and announceReceived() then announces them at
    // once (RxChar), as the event loop would. False also while a batch is being handled.
    bool waitReceived(int timeoutMs);
    void announceReceived();
    // Or such a caller takes the bytes itself, without RxChar (and shows them later): what
    // has arrived so far; empty when nothing has, while a batch is being handled, and once
    // the device is gone (the event loop then reports that as usual).
    QByteArray takeReceived();
    static constexpr int kThreadBufferBytes = 1024 * 1024;

    int inputBufferSize() const { return 100000; }
    int outputBufferSize() const { return 1024; }

signals:
    void AfterOpen();
    void AfterClose();
    void RxChar(int count);
    // The device went away while open (hang-up): the port has closed by itself
    // (AfterClose ran just before).
    void DeviceLost();
    void Ring();
    void CTSChange(bool on);
    void DSRChange(bool on);
    void RLSDChange(bool on);
    void Rx80Full();
    void RxBreak();
    void LineError(int flags);
    void TxEmpty();

private:
    void applyLineSettings();                   // throws
    void applyLineControls(bool dtr, bool rts); // drives DTR/RTS as their control says; throws
    void setLine(comport::ModemLine line, bool on);
    template <typename T> void changeSetting(T& field, const T& value);
    void onReadable();
    void onThreadRead();
    void announceAgain(bool consumed, int generation);
    void stopReader();
    void deviceGone();
    bool noteFullness(qsizetype count, qsizetype queue, int generation);
    void resumeReading(int generation);
    void pollLines();
    void startWatchingLines();
    void closeSilently();
    int waitForWrite(int length, int* handedOver);
    int pushQueued(int* handedOver);

    QString m_port;
    int m_baudPosition = 13;
    int m_customBaudRate = 9600;
    int m_dataBits = 8;
    StopBits m_stopBits = StopBits::One;
    Parity m_parity = Parity::None;
    bool m_parityCheck = false;
    FlowControl m_flow;

    int m_fd = -1;
    int m_generation = 0;                 // counts opens; tells stale callbacks apart
    QSocketNotifier* m_rxNotifier = nullptr;
    bool m_readsOnThread = false;
    struct Reader;                         // the reading thread and its buffer
    std::unique_ptr<Reader> m_reader;
    QByteArray m_carry;                   // read by a thread that has since been stopped: read first
    bool startReader(int& err);           // the thread and its notifier; false with errno
    QTimer* m_linePoll = nullptr;
    bool m_hungUp = false;                // the device reported a hang-up; reading stopped
    int m_idleWakes = 0;                  // read wake-ups in a row that nobody consumed
    int m_fullWakes = 0;                  // read wake-ups in a row that found the queue 80 % full
    qint64 m_bytesRead = 0;               // total read through ReadStr
    unsigned m_lines = 0;                 // last seen modem lines
    bool m_haveCounters = false;          // the driver keeps interrupt counters
    comport::LineCounters m_counters;

    // The write in progress.
    QByteArray m_txQueue;                 // bytes not yet taken by the driver
    bool m_txWaiting = false;             // a Write waits in its event loop
    bool m_txCancelled = false;           // cancelWrite() asked it to end
    bool m_txLost = false;                // the device went away during the wait
    qint64 m_txDeadline = 0;              // ms from the start of the waiting write
    class QEventLoop* m_txLoop = nullptr;
    QSocketNotifier* m_txRoom = nullptr;  // tells when the driver takes more
};
