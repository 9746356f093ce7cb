#include "serial/TComPort.h"

#ifndef TCOMPORT_WITHOUT_WIDGETS
#include "serial/SetupDialog.h"
#endif

#include <QPointer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kBaudRates[TComPort::BaudRateCount] = {
    0,      110,    300,    600,    1200,   2400,   4800,   9600,    14400,   19200,   38400,   56000,   57600,
    115200, 128000, 230400, 256000, 460800, 500000, 512000, 600000, 750000, 921600, 1000000, 1500000, 2000000,
};

// Modem lines are polled: most USB adapters do not support waiting for a change,
// and a timer on the window's thread cannot deadlock with Close().
constexpr int kLinePollMs = 50;
// Read wake-ups that nobody consumes are retried after this pause instead of at
// once, so a port without a reader does not keep the thread busy.
constexpr int kIdleBackoffMs = 20;
constexpr int kIdleWakesBeforeBackoff = 3;
// The tty layer keeps at most this many received bytes waiting for the reader (its line
// discipline's buffer), however large the input buffer setting is; whatever arrives
// beyond that waits in the driver, which throttles the line or drops bytes.
constexpr int kTtyQueueBytes = 4096;
// Wake-ups in a row that find the queue 80 % full: the reader is falling behind the
// line, not just meeting one burst.
constexpr int kFullWakesBehind = 3;

void signalEventFd(int fd)
{
    const quint64 one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drainEventFd(int fd)
{
    quint64 value = 0;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// Write time-out: 100 ms per byte plus 1000 ms.
int writeTimeoutMs(int length)
{
    const qint64 ms = 1000 + qint64(length) * 100;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

[[noreturn]] void raise(const QString& what, int err)
{
    throw EComPort(QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))), err);
}

} // namespace

EComPort::EComPort(const QString& what, int code)
    : std::runtime_error(what.toStdString()), m_code(code)
{
}

// ---- flow-control presets ------------------------------------------------------

TComPort::FlowPreset TComPort::FlowControl::preset() const
{
    const bool xonXoff = xonXoffIn || xonXoffOut;
    if (controlRTS == RtsControl::Handshake && outCTSFlow && !xonXoff)
        return FlowPreset::Hardware;
    if (controlRTS == RtsControl::Disable && !outCTSFlow && xonXoffIn && xonXoffOut)
        return FlowPreset::Software;
    if (controlRTS != RtsControl::Disable || outCTSFlow || xonXoff)
        return FlowPreset::Custom;
    return FlowPreset::None;
}

void TComPort::FlowControl::setPreset(FlowPreset p)
{
    if (p == FlowPreset::Custom)
        return;
    controlRTS = RtsControl::Disable;
    outCTSFlow = false;
    xonXoffIn = false;
    xonXoffOut = false;
    if (p == FlowPreset::Hardware) {
        controlRTS = RtsControl::Handshake;
        outCTSFlow = true;
    } else if (p == FlowPreset::Software) {
        xonXoffIn = true;
        xonXoffOut = true;
    }
}

// ---- rate table ----------------------------------------------------------------

int TComPort::baudRateAt(int position)
{
    return position >= 0 && position < BaudRateCount ? kBaudRates[position] : -1;
}

QString TComPort::baudRateText(int position)
{
    if (position == 0)
        return QStringLiteral("Custom");
    const int bps = baudRateAt(position);
    return bps > 0 ? QString::number(bps) : QString();
}

// ---- the reading thread ----------------------------------------------------------

// Reads the device into `buffer` while it has room; tells the owner's thread through
// `announce` (an eventfd) once per batch the owner has not seen yet. `wake` brings the
// thread back from its wait: to stop, or because the owner made room.
struct TComPort::Reader {
    int device = -1;
    int announce = -1;
    int wake = -1;
    std::mutex lock;
    QByteArray buffer;        // read, not yet taken by ReadStr
    bool announced = false;   // an announcement is on its way to the owner
    bool gone = false;        // the device hung up (or failed); the thread has ended
    bool stop = false;
    std::thread thread;

    void run()
    {
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            bool full;
            {
                std::lock_guard<std::mutex> g(lock);
                if (stop)
                    return;
                full = buffer.size() >= TComPort::kThreadBufferBytes;
            }
            pollfd fds[2] = {{device, short(full ? 0 : POLLIN), 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                finish(true);
                return;
            }
            if (fds[1].revents & POLLIN)
                drainEventFd(wake);
            if (full || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            // Everything the driver holds, up to the buffer's room.
            bool got = false, lost = false;
            for (;;) {
                qsizetype room;
                {
                    std::lock_guard<std::mutex> g(lock);
                    room = TComPort::kThreadBufferBytes - buffer.size();
                }
                if (room <= 0)
                    break;
                const ssize_t n = ::read(device, chunk.data(), size_t(std::min<qsizetype>(room, chunk.size())));
                if (n > 0) {
                    std::lock_guard<std::mutex> g(lock);
                    buffer.append(chunk.constData(), n);
                    got = true;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                lost = true;  // end of file or an error: the device has gone
                break;
            }
            if (!got && !lost && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
                lost = true;
            if (lost) {
                finish(true);
                return;
            }
            if (got)
                finish(false);
        }
    }

    // Announces what was read (and a hang-up) unless an announcement is pending.
    void finish(bool hungUp)
    {
        bool tell;
        {
            std::lock_guard<std::mutex> g(lock);
            if (hungUp)
                gone = true;
            tell = !announced;
            announced = true;
        }
        if (tell)
            signalEventFd(announce);
    }
};

// ---- life ------------------------------------------------------------------------

TComPort::TComPort(QObject* parent)
    : QObject(parent), m_linePoll(new QTimer(this))
{
    m_linePoll->setInterval(kLinePollMs);
    connect(m_linePoll, &QTimer::timeout, this, &TComPort::pollLines);
}

TComPort::~TComPort()
{
    // No AfterClose here: the owner is usually being destroyed itself.
    if (Connected())
        closeSilently();
}

// ---- settings --------------------------------------------------------------------

void TComPort::setPort(const QString& devicePath)
{
    if (devicePath == m_port)
        return;
    m_port = devicePath;
    if (Connected()) {
        Close();
        Open();
    }
}

template <typename T>
void TComPort::changeSetting(T& field, const T& value)
{
    if (field == value)
        return;
    const T old = field;
    field = value;
    if (!Connected())
        return;
    try {
        applyLineSettings();
    } catch (...) {
        // The driver kept the settings it had; so does the component.
        field = old;
        throw;
    }
}

void TComPort::setBaudRate(int position)
{
    if (position < 0 || position >= BaudRateCount)
        raise(QStringLiteral("baud rate position %1 out of range").arg(position), EINVAL);
    changeSetting(m_baudPosition, position);
}

void TComPort::setCustomBaudRate(int bps)
{
    if (bps <= 0)
        raise(QStringLiteral("invalid baud rate %1").arg(bps), EINVAL);
    if (m_baudPosition != 0) {
        m_customBaudRate = bps; // not in use: nothing to apply
        return;
    }
    changeSetting(m_customBaudRate, bps);
}

int TComPort::effectiveBaudRate() const
{
    return m_baudPosition == 0 ? m_customBaudRate : baudRateAt(m_baudPosition);
}

void TComPort::setDataBits(int bits)
{
    if (bits < 5 || bits > 8)
        raise(QStringLiteral("invalid number of data bits %1").arg(bits), EINVAL);
    changeSetting(m_dataBits, bits);
}

void TComPort::setStopBits(StopBits s) { changeSetting(m_stopBits, s); }
void TComPort::setParity(Parity p) { changeSetting(m_parity, p); }
void TComPort::setParityCheck(bool on) { changeSetting(m_parityCheck, on); }

void TComPort::setFlowControl(const FlowControl& fc)
{
    if (fc == m_flow)
        return;
    const FlowControl old = m_flow;
    m_flow = fc;
    if (!Connected())
        return;
    try {
        applyLineSettings();
        applyLineControls(fc.controlDTR != old.controlDTR, fc.controlRTS != old.controlRTS);
    } catch (...) {
        m_flow = old;
        try {
            applyLineSettings(); // back to what the component reports
        } catch (const EComPort&) {
        }
        throw;
    }
}

void TComPort::setFlowPreset(FlowPreset p)
{
    FlowControl fc = m_flow;
    fc.setPreset(p);
    setFlowControl(fc);
}

TComPort::Setup TComPort::setup() const
{
    Setup s;
    s.port = m_port;
    s.baudRate = m_baudPosition;
    s.dataBits = m_dataBits;
    s.stopBits = m_stopBits;
    s.parity = m_parity;
    s.flow = flowPreset();
    return s;
}

void TComPort::takeSetup(const Setup& s)
{
    // A new port is opened with the new settings in one go, rather than the old
    // port being reconfigured first.
    const bool reopen = Connected() && s.port != m_port;
    if (reopen)
        Close();
    std::optional<EComPort> first;
    auto attempt = [&first](auto&& set) {
        try {
            set();
        } catch (const EComPort& e) {
            if (!first)
                first = e;
        }
    };
    attempt([&] { setBaudRate(s.baudRate); });
    attempt([&] { setDataBits(s.dataBits); });
    attempt([&] { setStopBits(s.stopBits); });
    attempt([&] { setParity(s.parity); });
    attempt([&] { setFlowPreset(s.flow); });
    m_port = s.port;
    if (reopen)
        Open();
    if (first)
        throw *first;
}

void TComPort::applyLineSettings()
{
    comport::LineSettings s;
    s.baud = effectiveBaudRate();
    s.dataBits = m_dataBits;
    // Linux, like the 16550 it models, has one "more than one stop bit" setting:
    // the UART sends 1.5 stop bits with 5 data bits and 2 otherwise. So 1.5 is
    // that setting. A receiver only checks the first stop bit, so a device that
    // expects 1.5 accepts 2, and no driver refuses it.
    s.twoStopBits = m_stopBits != StopBits::One;
    s.parity = int(m_parity);
    s.parityCheck = m_parityCheck;
    // Linux ties CTS output flow and RTS input flow together in one flag.
    s.rtsCts = m_flow.outCTSFlow || m_flow.controlRTS == RtsControl::Handshake;
    s.xonXoffOut = m_flow.xonXoffOut;
    s.xonXoffIn = m_flow.xonXoffIn;
    s.xonChar = m_flow.xonChar;
    s.xoffChar = m_flow.xoffChar;
    if (const int err = comport::applyLineSettings(m_fd, s))
        raise(QStringLiteral("%1 refused the settings (%2 bps)").arg(m_port).arg(s.baud), err);
}

void TComPort::applyLineControls(bool dtr, bool rts)
{
    auto drive = [this](comport::ModemLine line, bool on) {
        const int err = comport::setModemLine(m_fd, line, on);
        if (err && !comport::isUnsupportedError(err))
            raise(QStringLiteral("%1: cannot set %2").arg(m_port, line == comport::LineDTR ? "DTR" : "RTS"), err);
    };
    // "Disable" holds the line low until the program drives it. DTR handshake has
    // no Linux counterpart: the line is simply held high. With RTS handshake the
    // driver moves RTS itself; toggle raises it only while a write is sent.
    if (dtr)
        drive(comport::LineDTR, m_flow.controlDTR != DtrControl::Disable);
    if (rts)
        drive(comport::LineRTS,
              m_flow.controlRTS == RtsControl::Enable || m_flow.controlRTS == RtsControl::Handshake);
}

// ---- open and close --------------------------------------------------------------

namespace {
TComPort::DeviceGuard& deviceGuard()
{
    static TComPort::DeviceGuard guard;
    return guard;
}
} // namespace

void TComPort::setDeviceGuard(DeviceGuard guard) { deviceGuard() = std::move(guard); }

void TComPort::Open()
{
    if (Connected())
        return;
    if (deviceGuard() && !deviceGuard()(m_port))
        raise(QStringLiteral("%1 may not be opened here").arg(m_port), EACCES);
    int fd = -1;
    if (const int err = comport::openDevice(m_port, &fd))
        raise(QStringLiteral("cannot open %1").arg(m_port.isEmpty() ? QStringLiteral("(no port)") : m_port), err);
    m_fd = fd;
    try {
        applyLineSettings();
        applyLineControls(true, true);
    } catch (...) {
        comport::closeDevice(m_fd);
        m_fd = -1;
        throw;
    }
    // A fresh start: nothing left over from an earlier user of the device.
    comport::discardQueues(m_fd);

    ++m_generation;
    m_hungUp = false;
    m_idleWakes = 0;
    m_fullWakes = 0;
    m_carry.clear();
    if (m_readsOnThread) {
        int err = 0;
        if (!startReader(err)) {
            comport::closeDevice(m_fd);
            m_fd = -1;
            raise(QStringLiteral("%1: cannot start reading").arg(m_port), err);
        }
    } else {
        m_rxNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_rxNotifier, &QSocketNotifier::activated, this, &TComPort::onReadable);
    }
    startWatchingLines();

    const unsigned lines = m_lines;
    QPointer<TComPort> self(this);
    emit AfterOpen();
    if (!self)
        return;
    emit CTSChange((lines & comport::LineCTS) != 0);
    if (!self)
        return;
    emit DSRChange((lines & comport::LineDSR) != 0);
    if (!self)
        return;
    emit RLSDChange((lines & comport::LineRLSD) != 0);
}

void TComPort::Close()
{
    if (!Connected())
        return;
    closeSilently();
    emit AfterClose();
}

void TComPort::closeSilently()
{
    // A write waiting for the line ends with the port (its notifier must not watch a
    // descriptor that is about to be closed).
    if (m_txWaiting && m_txLoop) {
        if (m_txRoom)
            m_txRoom->setEnabled(false);
        m_txLoop->quit();
    }
    if (m_rxNotifier) {
        // Close() may run inside the notifier's own activation: delete it later.
        m_rxNotifier->setEnabled(false);
        m_rxNotifier->deleteLater();
        m_rxNotifier = nullptr;
    }
    stopReader();
    m_carry.clear();
    m_linePoll->stop();
    comport::closeDevice(m_fd);
    m_fd = -1;
    m_hungUp = false;
    ++m_generation;
}

// ---- received data ---------------------------------------------------------------

void TComPort::onReadable()
{
    if (!Connected() || m_hungUp || !m_rxNotifier)
        return;
    // One batch at a time: no new announcement while the handlers of this one run,
    // even if they process events.
    m_rxNotifier->setEnabled(false);
    const int gen = m_generation;

    int count = 0;
    const int err = comport::inputCount(m_fd, &count);
    if (err || (count == 0 && m_carry.isEmpty() && comport::hungUp(m_fd))) {
        deviceGone();
        return;
    }
    count += int(std::min<qsizetype>(m_carry.size(), INT_MAX - count));

    const qint64 readBefore = m_bytesRead;
    if (count > 0) {
        QPointer<TComPort> self(this);
        emit RxChar(count);
        if (!self)
            return;
        // Here the queue the reader can see is the tty layer's, never the input buffer
        // setting.
        if (!noteFullness(count, qMin(inputBufferSize(), kTtyQueueBytes), gen))
            return;
    }
    if (gen != m_generation || !Connected())
        return; // closed (or closed and reopened) by a handler

    if (m_bytesRead != readBefore) {
        m_idleWakes = 0;
        m_rxNotifier->setEnabled(true);
    } else if (++m_idleWakes < kIdleWakesBeforeBackoff) {
        m_rxNotifier->setEnabled(true);
    } else {
        QTimer::singleShot(kIdleBackoffMs, this, [this, gen] { resumeReading(gen); });
    }
}

// The device has gone (a USB adapter pulled, the other end of a pty closed): the port
// closes by itself at once, as after a refused line change, and the owner hears that
// the device was lost.
void TComPort::deviceGone()
{
    m_hungUp = true;
    QPointer<TComPort> self(this);
    m_txLost = m_txWaiting;
    Close();
    if (self)
        emit DeviceLost();
}

// "Receive buffer 80 % full": the reader is falling behind the line when a wake-up finds
// `queue` 80 % full, wake-up after wake-up. False when a handler destroyed the port.
bool TComPort::noteFullness(qsizetype count, qsizetype queue, int generation)
{
    m_fullWakes = count >= queue / 10 * 8 ? m_fullWakes + 1 : 0;
    if (m_fullWakes < kFullWakesBehind || generation != m_generation)
        return true;
    m_fullWakes = 0;
    QPointer<TComPort> self(this);
    emit Rx80Full();
    return !self.isNull();
}

bool TComPort::startReader(int& err)
{
    auto reader = std::make_unique<Reader>();
    reader->device = m_fd;
    reader->announce = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader->announce < 0 || reader->wake < 0) {
        err = errno;
        for (int fd : {reader->announce, reader->wake})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    // Bytes an earlier thread read and nobody has taken yet come first.
    reader->buffer.swap(m_carry);
    m_carry.clear();
    m_rxNotifier = new QSocketNotifier(qintptr(reader->announce), QSocketNotifier::Read, this);
    connect(m_rxNotifier, &QSocketNotifier::activated, this, &TComPort::onThreadRead);
    Reader* r = reader.get();
    reader->thread = std::thread([r] { r->run(); });
    m_reader = std::move(reader);
    if (!m_reader->buffer.isEmpty())
        m_reader->finish(false);
    return true;
}

bool TComPort::switchReading(bool onThread)
{
    if (!Connected() || m_hungUp) {
        m_readsOnThread = onThread;
        return true;
    }
    if (onThread == (m_reader != nullptr)) {
        m_readsOnThread = onThread;
        return true;
    }
    if (!m_rxNotifier || !m_rxNotifier->isEnabled())
        return false;  // a batch is being handled
    // The old notifier is deleted later: this may run inside its own activation.
    const auto dropNotifier = [this] {
        m_rxNotifier->setEnabled(false);
        m_rxNotifier->deleteLater();
        m_rxNotifier = nullptr;
    };
    if (onThread) {
        int err = 0;
        QSocketNotifier* old = m_rxNotifier;
        m_rxNotifier = nullptr;
        if (!startReader(err)) {
            m_rxNotifier = old;
            return false;
        }
        old->setEnabled(false);
        old->deleteLater();
    } else {
        dropNotifier();
        // The thread ends; what it read and nobody took yet is read first from now on.
        bool gone = false;
        {
            std::lock_guard<std::mutex> g(m_reader->lock);
            m_reader->stop = true;
        }
        signalEventFd(m_reader->wake);
        m_reader->thread.join();
        m_carry += m_reader->buffer;
        gone = m_reader->gone;
        ::close(m_reader->announce);
        ::close(m_reader->wake);
        m_reader.reset();
        m_rxNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_rxNotifier, &QSocketNotifier::activated, this, &TComPort::onReadable);
        if (!m_carry.isEmpty() || gone) {
            const int gen = m_generation;
            QTimer::singleShot(0, this, [this, gen] {
                if (gen == m_generation && m_rxNotifier && m_rxNotifier->isEnabled())
                    onReadable();
            });
        }
    }
    m_readsOnThread = onThread;
    return true;
}

void TComPort::stopReader()
{
    if (!m_reader)
        return;
    {
        std::lock_guard<std::mutex> g(m_reader->lock);
        m_reader->stop = true;
    }
    signalEventFd(m_reader->wake);
    m_reader->thread.join();
    ::close(m_reader->announce);
    ::close(m_reader->wake);
    m_reader.reset();
}

bool TComPort::waitReceived(int timeoutMs)
{
    if (!Connected() || m_hungUp || !m_rxNotifier || !m_rxNotifier->isEnabled())
        return false;
    if (!m_reader && !m_carry.isEmpty())
        return true;
    pollfd fd = {m_reader ? m_reader->announce : m_fd, POLLIN, 0};
    const int r = ::poll(&fd, 1, qMax(0, timeoutMs));
    return r > 0 && (fd.revents & POLLIN);
}

void TComPort::announceReceived()
{
    if (!Connected() || m_hungUp || !m_rxNotifier || !m_rxNotifier->isEnabled())
        return;
    if (m_reader)
        onThreadRead();
    else
        onReadable();
}

QByteArray TComPort::takeReceived()
{
    QByteArray bytes;
    if (!Connected() || m_hungUp || !m_rxNotifier || !m_rxNotifier->isEnabled())
        return bytes;
    if (m_reader) {
        // The announcement goes with the bytes: drained first, then a new one allowed, so
        // that whatever the thread adds from here on is announced again.
        drainEventFd(m_reader->announce);
        bool gone;
        {
            std::lock_guard<std::mutex> g(m_reader->lock);
            gone = m_reader->gone;
            if (!gone)
                m_reader->announced = false;
        }
        if (gone) {
            // The hang-up is the event loop's to report: its announcement goes back.
            signalEventFd(m_reader->announce);
            return bytes;
        }
    }
    try {
        ReadStr(bytes, kThreadBufferBytes);
    } catch (const EComPort&) {
        bytes.clear();
    }
    return bytes;
}

// What the reading thread gathered, announced on the owner's thread as the notifier
// announces the device's own readiness.
void TComPort::onThreadRead()
{
    if (!Connected() || m_hungUp || !m_reader || !m_rxNotifier)
        return;
    drainEventFd(m_reader->announce);
    const int gen = m_generation;
    qsizetype count;
    bool gone;
    {
        std::lock_guard<std::mutex> g(m_reader->lock);
        m_reader->announced = false;
        count = m_reader->buffer.size();
        gone = m_reader->gone;
    }
    if (count == 0 && gone) {
        deviceGone();
        return;
    }
    if (count == 0)
        return;
    // One batch at a time: no new announcement while the handlers of this one run,
    // even if they process events.
    m_rxNotifier->setEnabled(false);
    const qint64 readBefore = m_bytesRead;
    QPointer<TComPort> self(this);
    emit RxChar(int(std::min<qsizetype>(count, INT_MAX)));
    if (!self)
        return;
    // Here what piles up for the reader is measured against the input buffer setting.
    if (!noteFullness(count, inputBufferSize(), gen))
        return;
    if (gen != m_generation || !Connected())
        return;
    m_rxNotifier->setEnabled(true);
    announceAgain(m_bytesRead != readBefore, gen);
}

// Bytes left in the thread's buffer (a handler took part of them, or none) are
// announced again: at once while someone takes them, after a pause when nobody does.
void TComPort::announceAgain(bool consumed, int generation)
{
    bool left, gone;
    {
        std::lock_guard<std::mutex> g(m_reader->lock);
        left = !m_reader->buffer.isEmpty();
        gone = m_reader->gone;
    }
    if (!left && !gone)
        return;
    if (consumed)
        m_idleWakes = 0;
    const int pause = (consumed || ++m_idleWakes < kIdleWakesBeforeBackoff) ? 0 : kIdleBackoffMs;
    QTimer::singleShot(pause, this, [this, generation] {
        if (generation == m_generation && m_reader)
            onThreadRead();
    });
}

void TComPort::resumeReading(int generation)
{
    if (generation == m_generation && Connected() && !m_hungUp && m_rxNotifier)
        m_rxNotifier->setEnabled(true);
}

int TComPort::InputCount()
{
    if (!Connected())
        raise(QStringLiteral("port not open"), EBADF);
    int count = 0;
    if (const int err = comport::inputCount(m_fd, &count))
        raise(QStringLiteral("%1: cannot read the input queue").arg(m_port), err);
    if (m_reader) {
        std::lock_guard<std::mutex> g(m_reader->lock);
        count += int(m_reader->buffer.size());
    }
    return count + int(m_carry.size());
}

int TComPort::ReadStr(QByteArray& text, int count)
{
    text.clear();
    if (count <= 0)
        return 0;
    if (!Connected())
        raise(QStringLiteral("port not open"), EBADF);
    if (m_reader) {
        bool wasFull;
        {
            std::lock_guard<std::mutex> g(m_reader->lock);
            QByteArray& buffer = m_reader->buffer;
            wasFull = buffer.size() >= kThreadBufferBytes;
            if (count >= buffer.size()) {
                text.swap(buffer);
            } else {
                text = buffer.left(count);
                buffer.remove(0, count);
            }
        }
        if (wasFull)
            signalEventFd(m_reader->wake);  // room again: the thread reads on
        m_bytesRead += text.size();
        return int(text.size());
    }
    int total = 0;
    if (!m_carry.isEmpty()) {
        const qsizetype n = std::min<qsizetype>(count, m_carry.size());
        text = m_carry.left(n);
        m_carry.remove(0, n);
        total = int(n);
    }
    constexpr int kChunk = 64 * 1024;
    while (total < count) {
        const int want = qMin(count - total, kChunk);
        text.resize(total + want);
        int got = 0;
        if (const int err = comport::readSome(m_fd, text.data() + total, want, &got)) {
            text.resize(total);
            m_bytesRead += total;
            raise(QStringLiteral("%1: read failed").arg(m_port), err);
        }
        total += got;
        // The line discipline hands over at most its own small buffer per read while the
        // driver may hold much more behind it: only a read that finds nothing ends.
        if (got == 0)
            break;
    }
    text.resize(total);
    m_bytesRead += total;
    return total;
}

// ---- writing -----------------------------------------------------------------------

int TComPort::Write(const char* buf, int length)
{
    if (length <= 0)
        return 0;
    if (!Connected())
        raise(QStringLiteral("port not open"), EBADF);
    if (m_txWaiting) {
        // A write is already waiting further down the stack (this one comes from a
        // handler that ran meanwhile): its bytes follow in the same queue, in order,
        // and that write waits for them too, with their share of the time-out.
        m_txQueue.append(buf, length);
        m_txDeadline += writeTimeoutMs(length) - 1000;
        return length;
    }
    const bool toggle = m_flow.controlRTS == RtsControl::Toggle;
    if (toggle)
        comport::setModemLine(m_fd, comport::LineRTS, true);
    m_txQueue = QByteArray(buf, length);
    m_txCancelled = false;
    m_txLost = false;
    int handedOver = 0;
    const int err = waitForWrite(length, &handedOver);
    const int gen = m_generation;
    if (toggle && Connected())
        comport::setModemLine(m_fd, comport::LineRTS, false);
    if (err == ECANCELED)
        return handedOver; // stopped: what the driver had not sent yet was discarded
    if (err == ETIMEDOUT)
        raise(QStringLiteral("%1: write timed out after %2 of %3 bytes").arg(m_port).arg(handedOver).arg(length), err);
    if (err) {
        // The device is gone (or refuses to write): the port closes by itself.
        Close();
        raise(QStringLiteral("%1: write failed").arg(m_port), err);
    }
    QMetaObject::invokeMethod(
        this, [this, gen] {
            if (gen == m_generation && Connected())
                emit TxEmpty();
        },
        Qt::QueuedConnection);
    return length;
}

void TComPort::cancelWrite()
{
    if (!m_txWaiting)
        return;
    m_txCancelled = true;
    if (m_txLoop)
        m_txLoop->quit();
}

int TComPort::pushQueued(int* handedOver)
{
    while (!m_txQueue.isEmpty()) {
        int written = 0;
        const int err = comport::writeSome(m_fd, m_txQueue.constData(), int(qMin<qsizetype>(m_txQueue.size(), INT_MAX)),
                                           &written);
        if (err)
            return err;
        if (written == 0)
            break; // the driver's queue is full: wait for room
        m_txQueue.remove(0, written);
        *handedOver += written;
    }
    return 0;
}

int TComPort::waitForWrite(int length, int* handedOver)
{
    // The bytes are handed to the driver as it takes them and the call returns once it
    // has sent them. Where the line is slow or held (flow control, a receiver that
    // stopped reading), the wait runs the window's event loop, so the window stays
    // responsive and cancelWrite() (the stop buttons) or Close() can end it.
    QElapsedTimer clock;
    clock.start();
    m_txDeadline = writeTimeoutMs(length);
    *handedOver = 0;
    if (const int err = pushQueued(handedOver))
        return err;
    if (m_txQueue.isEmpty() && comport::waitSent(m_fd, 0) == 0)
        return 0; // all sent already: no wait at all

    const int gen = m_generation;
    QEventLoop loop;
    QSocketNotifier room(qintptr(m_fd), QSocketNotifier::Write);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2); // the driver tells nothing when its queue has drained: look
    int result = -1;
    auto finish = [&](int r) {
        result = r;
        room.setEnabled(false);
        loop.quit();
    };
    auto step = [&] {
        if (result >= 0)
            return;
        if (m_txCancelled || gen != m_generation || !Connected()) {
            room.setEnabled(false);
            tick.stop();
            loop.quit();
            return;
        }
        if (const int err = pushQueued(handedOver))
            return finish(err);
        room.setEnabled(!m_txQueue.isEmpty());
        if (m_txQueue.isEmpty()) {
            const int drained = comport::waitSent(m_fd, 0);
            if (drained != ETIMEDOUT)
                return finish(drained);
        }
        if (comport::hungUp(m_fd))
            return finish(EIO);
        if (clock.elapsed() >= m_txDeadline)
            finish(ETIMEDOUT);
    };
    QObject::connect(&room, &QSocketNotifier::activated, &loop, step);
    QObject::connect(&tick, &QTimer::timeout, &loop, step);
    room.setEnabled(!m_txQueue.isEmpty());
    tick.start();
    QPointer<TComPort> self(this);
    m_txWaiting = true;
    m_txLoop = &loop;
    m_txRoom = &room;
    for (;;) {
        loop.exec();
        if (!self)
            return ECANCELED; // the component went away with its owner
        // Bytes queued by a handler after the own ones had gone: wait for them too.
        if (result == 0 && !m_txQueue.isEmpty() && !m_txCancelled && gen == m_generation && Connected()) {
            result = -1;
            room.setEnabled(true);
            continue;
        }
        break;
    }
    m_txWaiting = false;
    m_txLoop = nullptr;
    m_txRoom = nullptr;

    if (result >= 0 && !m_txCancelled)
        return result;
    // Ended from outside: by the device going away, by Close(), by cancelWrite() or by
    // the application quitting.
    if (m_txLost) {
        m_txLost = false;
        m_txQueue.clear();
        return EIO;
    }
    if (gen == m_generation && Connected()) {
        // Nothing more goes out: what the driver still holds is dropped.
        int pending = 0;
        comport::outputCount(m_fd, &pending);
        comport::discardOutput(m_fd);
        *handedOver = qMax(0, *handedOver - pending);
    }
    m_txQueue.clear();
    m_txCancelled = false;
    return ECANCELED;
}

int TComPort::WriteStr(const QByteArray& text)
{
    return Write(text.constData(), int(qMin<qsizetype>(text.size(), INT_MAX)));
}

// ---- modem lines ---------------------------------------------------------------------

void TComPort::SetDTR(bool on) { setLine(comport::LineDTR, on); }
void TComPort::SetRTS(bool on) { setLine(comport::LineRTS, on); }

void TComPort::setLine(comport::ModemLine line, bool on)
{
    if (!Connected())
        return;
    const int err = comport::setModemLine(m_fd, line, on);
    if (!err)
        return;
    // A live device without modem lines (a pty) just has nothing to change.
    if (comport::isUnsupportedError(err) && !comport::hungUp(m_fd))
        return;
    Close();
}

void TComPort::startWatchingLines()
{
    m_lines = 0;
    m_haveCounters = false;
    unsigned lines = 0;
    if (comport::modemLines(m_fd, &lines) != 0)
        return; // no modem lines (a pty): nothing to watch
    m_lines = lines;
    m_haveCounters = comport::lineCounters(m_fd, &m_counters) == 0;
    m_linePoll->start();
}

void TComPort::pollLines()
{
    if (!Connected()) {
        m_linePoll->stop();
        return;
    }
    unsigned lines = 0;
    if (comport::modemLines(m_fd, &lines) != 0) {
        m_linePoll->stop(); // gone; a write or a line change will close the port
        return;
    }
    const unsigned changed = lines ^ m_lines;
    bool cts = changed & comport::LineCTS;
    bool dsr = changed & comport::LineDSR;
    bool rlsd = changed & comport::LineRLSD;
    bool ring = (changed & comport::LineRI) && (lines & comport::LineRI);
    bool brk = false;
    int errors = 0;
    comport::LineCounters c;
    if (m_haveCounters && comport::lineCounters(m_fd, &c) == 0) {
        // Counters also catch pulses shorter than the poll interval.
        const comport::LineCounters& o = m_counters;
        cts = cts || c.cts != o.cts;
        dsr = dsr || c.dsr != o.dsr;
        rlsd = rlsd || c.dcd != o.dcd;
        ring = ring || c.rng != o.rng;
        brk = c.brk != o.brk;
        if (c.bufOverrun != o.bufOverrun)
            errors |= RxOverflow;
        if (c.overrun != o.overrun)
            errors |= Overrun;
        if (c.parity != o.parity && m_parityCheck)
            errors |= RxParity;
        if (c.frame != o.frame)
            errors |= Frame;
        if (brk)
            errors |= Break;
        m_counters = c;
    }
    m_lines = lines;

    // The order of one batch: line error, break, ring, CTS, DSR, RLSD.
    QPointer<TComPort> self(this);
    auto alive = [&self] { return !self.isNull(); };
    if (errors)
        emit LineError(errors);
    if (alive() && brk)
        emit RxBreak();
    if (alive() && ring)
        emit Ring();
    if (alive() && cts)
        emit CTSChange((lines & comport::LineCTS) != 0);
    if (alive() && dsr)
        emit DSRChange((lines & comport::LineDSR) != 0);
    if (alive() && rlsd)
        emit RLSDChange((lines & comport::LineRLSD) != 0);
}

// ---- setup dialog ----------------------------------------------------------------------

// Programs without widgets (the command-line flasher) build the component without it.
#ifndef TCOMPORT_WITHOUT_WIDGETS
bool TComPort::ShowSetupDialog(QWidget* parent)
{
    SetupDialog dialog(parent);
    dialog.setValues(setup());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    takeSetup(dialog.values());
    return true;
}
#endif
