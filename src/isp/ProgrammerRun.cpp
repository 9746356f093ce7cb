// The run frame every programmer shares: checks and preparations before the first
// protocol byte, the link the engine talks through, the bookkeeping of the blocks, the
// outcome's lines and the restoration of the window and the port.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

#include "display/ReceiveHistory.h"
#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"
#include "isp/isptexts.h"
#include "serial/TComPort.h"
#include "services/Dialogs.h"

namespace {

// Repaints of the window during the block phase. A repaint takes a millisecond or more;
// one that falls on the moment an answer arrives delays the next block by that much,
// block after block. So while blocks go out, the window is repainted only right after a
// block has been written, when the line is busy for a while anyway, and at most every
// kPaintEveryMs. The counters and the progress bar wait for that moment too: setting
// them costs a few hundred microseconds, and a block's answer is followed at once by
// the next block's command. When no block has gone out for kPaintEveryMs (the target
// stopped answering, a slow erase of a page), nothing is racing the paint: a timer lets
// it through, so the window never freezes while the run waits. A layout of the whole
// window (asked for by every label whose text changes) costs about as much as a paint
// and waits with it.
class IspPaintGate : public QObject {
public:
    static constexpr qint64 kPaintEveryMs = 40;
    // Blocks of at least this many bytes keep the line busy long enough for a repaint.
    static constexpr std::size_t kBusyBytes = 64;

    explicit IspPaintGate(QWidget* window) : window_(window)
    {
        quiet_.setSingleShot(true);
        QObject::connect(&quiet_, &QTimer::timeout, this, [this] { lineQuiet(); });
    }
    ~IspPaintGate() override { stop(); }

    void start()
    {
        if (active_)
            return;
        active_ = true;
        sincePaint_.start();
        sinceBlock_.start();
        // On the application: a layout request reaches the window's layout before the
        // window's own filters.
        QCoreApplication::instance()->installEventFilter(this);
    }

    void stop()
    {
        if (!active_)
            return;
        active_ = false;
        quiet_.stop();
        QCoreApplication::instance()->removeEventFilter(this);
        if (layoutHeld_) {
            layoutHeld_ = false;
            QCoreApplication::postEvent(window_, new QEvent(QEvent::LayoutRequest));
        }
        if (held_) {
            held_ = false;
            QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    }

    // Work for the next moment the line is busy (replaces what was waiting).
    void whenBusy(std::function<void()> work) { pending_ = std::move(work); }
    // Does the waiting work now.
    void flushPending()
    {
        if (!pending_)
            return;
        const std::function<void()> work = std::move(pending_);
        pending_ = nullptr;
        work();
    }

    // A block has just been written.
    void blockWent() { sinceBlock_.restart(); }

    // The line is busy with a block just written: the waiting work, then a paint of what
    // is pending, if it is time.
    void lineBusy()
    {
        sinceBlock_.restart();
        flushPending();
        if (!active_ || !held_ || sincePaint_.elapsed() < kPaintEveryMs)
            return;
        paintHeld();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || passing_)
            return false;
        // A label whose text changes (the status line's counters) asks the whole window
        // to lay itself out again, which takes about as long as a paint and then holds
        // the next answer up the same way: it waits with the paint.
        if (event->type() == QEvent::LayoutRequest) {
            layoutHeld_ = true;
            held_ = true;
            if (!quiet_.isActive())
                quiet_.start(int(kPaintEveryMs));
            return true;
        }
        if (event->type() == QEvent::UpdateRequest) {
            held_ = true;
            if (!quiet_.isActive())
                quiet_.start(int(kPaintEveryMs));
            return true;
        }
        return false;
    }

private:
    void paintHeld()
    {
        held_ = false;
        quiet_.stop();
        sincePaint_.restart();
        passing_ = true;
        if (layoutHeld_) {
            layoutHeld_ = false;
            QEvent layout(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(window_, &layout);
        }
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &update);
        passing_ = false;
    }

    // A paint has been held for a while. While blocks flow, the next one brings it; once
    // none has gone out for kPaintEveryMs, it goes now.
    void lineQuiet()
    {
        if (!active_ || !held_)
            return;
        const qint64 quietFor = sinceBlock_.elapsed();
        if (quietFor < kPaintEveryMs) {
            quiet_.start(int(kPaintEveryMs - quietFor));
            return;
        }
        flushPending();
        paintHeld();
    }

    QWidget* window_;
    std::function<void()> pending_;
    QElapsedTimer sincePaint_;
    QElapsedTimer sinceBlock_;  // since the last block went out
    QTimer quiet_;
    bool active_ = false;
    bool held_ = false;
    bool layoutHeld_ = false;  // a layout request waits with the paint
    bool passing_ = false;
};


// The engine's port: writes go to the serial port, received bytes are read from
// rxRawHistory (the receive path fills it while the waits let the window run). A short
// answer is taken from the port directly into `early_` instead, and goes through the
// receive path (display, log, counters) later, while the line is busy with a block: the
// receive path costs more than the answer's own time on the line, and a block's command
// and address wait for their answers one after the other.
class IspPortLink : public isp::ByteLink {
public:
    // run: the pages the run belongs to; a wait ends as stopped once they are gone.
    // What goes out is told through the pages' bytesWritten.
    IspPortLink(const ProgrammerPages::Host& host, quint32& readCursor, IspPaintGate& paints, ProgrammerPages* run)
        : host_(host), readCursor_(readCursor), paints_(paints), run_(run), pages_(run)
    {
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(host.port, &TComPort::AfterClose, &wake_, [this] { portClosed_ = true; });
    }

    bool broken() const { return broken_; }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        if (broken_)
            return isp::LinkStatus::Failed;
        try {
            portClosed_ = false;
            // Fewer bytes than asked: something ended a write that waited for the line.
            // Only the stop button (or the window closing) is the user's stop; a port
            // closed under the write, by whatever handler, is a failed port.
            const int went = host_.port->Write(reinterpret_cast<const char*>(data), int(size));
            if (went > 0)
                emit pages_->bytesWritten(QByteArray(reinterpret_cast<const char*>(data), went));
            if (went < int(size)) {
                if (host_.closing() || (host_.stopRequested() && !portClosed_))
                    return isp::LinkStatus::Stopped;
                broken_ = true;
                return isp::LinkStatus::Failed;
            }
        } catch (const std::exception&) {
            // The component closes a port whose device is gone; a timed-out write leaves it
            // open. Either way nothing more is written in this run.
            broken_ = true;
            return isp::LinkStatus::Failed;
        }
        wasOpen_ = true;
        if (size >= IspPaintGate::kBusyBytes) {
            // The line is busy with the block for a while: the moment for everything the
            // window has to do, so that none of it stands between an answer and the next
            // command. Not at every block: whatever the window does takes the processor
            // from the reading thread and, on a small machine, from the device's own
            // driver, which delays the block's answer.
            paints_.blockWent();
            if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventsEveryMs) {
                showEarly();
                paints_.lineBusy();
                runEvents();
            }
        }
        return isp::LinkStatus::Ok;
    }

    std::size_t available() const override { return inHistory() + std::size_t(early_.size() - earlyTaken_); }

    // The history's bytes first: early ones came after them (the history only grows while
    // the window's events run, and early bytes are shown before that).
    std::uint8_t take() override
    {
        if (inHistory() > 0)
            return std::uint8_t(host_.history->rxRawHistory.at(qsizetype(readCursor_++)));
        if (earlyTaken_ < early_.size())
            return std::uint8_t(early_.at(earlyTaken_++));
        return 0;
    }

    void discardInput() override
    {
        readCursor_ = quint32(host_.history->rxRawHistory.size());
        earlyTaken_ = early_.size();
    }

    // The bytes taken from the port directly go through the receive path now, in order;
    // those the engine has read count as read there.
    void showEarly()
    {
        if (early_.isEmpty() || !host_.showReceived)
            return;
        const QByteArray bytes = std::move(early_);
        early_.clear();
        // The history's bytes were all read before any early one: the cursor moves past
        // the read ones as they join it (a trim of the window moves it back with the cut).
        if (earlyTaken_ > 0)
            readCursor_ = quint32(host_.history->rxRawHistory.size()) + quint32(earlyTaken_);
        earlyTaken_ = 0;
        host_.showReceived(bytes);
    }

    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        const auto start = std::chrono::steady_clock::now();
        QPointer<QObject> alive(run_);
        const auto quickUntil = start + std::chrono::milliseconds(kQuickWaitMs);
        for (;;) {
            if (!alive)
                return isp::LinkStatus::Stopped;
            if (available() >= n)
                return isp::LinkStatus::Ok;
            if (broken_)
                return isp::LinkStatus::Failed;
            // A port that was open and is gone (device pulled, closed under the run) will
            // never bring the answer.
            if (wasOpen_ && (!host_.port->Connected() || host_.port->hungUp())) {
                broken_ = true;
                return isp::LinkStatus::Failed;
            }
            if (host_.stopRequested() || host_.closing())
                return isp::LinkStatus::Stopped;
            int left = -1;
            if (timeoutMs >= 0) {
                const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start).count();
                if (passed >= timeoutMs)
                    return isp::LinkStatus::TimedOut;
                left = int(timeoutMs - passed);
            }
            // A short answer comes within a moment: it is taken from the port at once
            // instead of after a round of the window's events, which costs more than the
            // answer's own time on the line. The window's events run at every longer
            // wait, and at every block (stopRequested()).
            const auto quickLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       quickUntil - std::chrono::steady_clock::now()).count();
            if (quickLeft > 0) {
                if (host_.port->waitReceived(left >= 0 ? std::min(left, int(quickLeft)) : int(quickLeft))) {
                    if (host_.showReceived)
                        early_ += host_.port->takeReceived();
                    else
                        host_.port->announceReceived();
                    continue;
                }
            }
            // A longer wait: the answers so far and the last block's figures are shown.
            showEarly();
            paints_.flushPending();
            if (left >= 0)
                wake_.start(left);
            // Sleeps until something happens: received bytes, a click, a timer.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    void pause(int ms) override
    {
        showEarly();
        if (ms > 0)
            host_.delay(quint32(ms));
    }

    // Asked at every block: the window's events (a click on stop) run with the blocks
    // (write()), and here only when none have run for a while (small blocks, a slow line).
    bool stopRequested() override
    {
        if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventsEveryMs) {
            showEarly();
            runEvents();
        }
        return host_.stopRequested() || host_.closing();
    }

    isp::LinkStatus setSpeed(int bitsPerSecond) override
    {
        TComPort* port = host_.port;
        for (int i = 1; i < TComPort::BaudRateCount; ++i)
            if (TComPort::baudRateAt(i) == bitsPerSecond)
                return guarded([&] { port->setBaudRate(i); });
        return guarded([&] {
            port->setCustomBaudRate(bitsPerSecond);
            port->setBaudRate(0);
        });
    }

    isp::LinkStatus setParity(isp::Parity parity) override
    {
        const TComPort::Parity p = parity == isp::Parity::Even  ? TComPort::Parity::Even
                                   : parity == isp::Parity::Odd ? TComPort::Parity::Odd
                                                                : TComPort::Parity::None;
        return guarded([&] { host_.port->setParity(p); });
    }

    isp::LinkStatus setDtr(bool on) override
    {
        return guarded([&] { host_.port->SetDTR(on); });
    }

    isp::LinkStatus setRts(bool on) override
    {
        return guarded([&] { host_.port->SetRTS(on); });
    }

    std::uint32_t nowMs() const override
    {
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count());
    }

private:
    template <typename F> isp::LinkStatus guarded(F f)
    {
        if (broken_)
            return isp::LinkStatus::Failed;
        try {
            f();
        } catch (const std::exception&) {
            return isp::LinkStatus::Failed;
        }
        return isp::LinkStatus::Ok;
    }

    void runEvents()
    {
        QCoreApplication::processEvents();
        sinceEvents_.start();
    }

    // Unread bytes of the history (a cleared receive window empties it under the run:
    // reading starts again there).
    std::size_t inHistory() const
    {
        const quint32 have = quint32(host_.history->rxRawHistory.size());
        if (readCursor_ > have)
            readCursor_ = have;
        return have - readCursor_;
    }

    const ProgrammerPages::Host& host_;
    quint32& readCursor_;
    IspPaintGate& paints_;
    QObject* run_;
    QElapsedTimer sinceEvents_;  // since the window's events last ran
    static constexpr qint64 kEventsEveryMs = 20;
    QByteArray early_;          // taken from the port, not yet through the receive path
    qsizetype earlyTaken_ = 0;  // of which the engine has read so many
    ProgrammerPages* pages_;
    QTimer wake_;
    // How long a wait looks at the port alone before it runs the window's events.
    static constexpr int kQuickWaitMs = 2;
    bool broken_ = false;
    bool wasOpen_ = false;     // a write has gone through: the port was there
    bool portClosed_ = false;  // the port closed during the current write
};

// The notes every programmer shares: the block bookkeeping, the second connection, the
// start of the program. Others go to the target's own view.
class IspFrameEvents : public isp::RunEvents {
public:
    IspFrameEvents(const ProgrammerPages::Host& host, IspPortLink& link, IspPaintGate& paints,
                   QPushButton* startButton, quint32 blockSize, const ProgrammerPages::NoteView& view)
        : host_(host), link_(link), paints_(paints), startButton_(startButton), blockSize_(blockSize), view_(view)
    {
    }

    quint32 paddedSize = 0;
    quint32 startTick = 0, endTick = 0;
    quint32 blocks = 0;
    bool blockPhaseDone = false;

    void note(const isp::Note& n) override
    {
        using Control = ProgrammerPages::Control;
        // Lines and marks go after the answers that came before them (STC's "y" takes the
        // place of its block's answer); a written block's figures wait with the answers.
        if (n.kind != isp::NoteKind::BlockWritten)
            link_.showEarly();
        switch (n.kind) {
        case isp::NoteKind::BlockPhaseStart:
            paddedSize = n.value;
            paints_.start();
            startTick = link_.nowMs();
            break;
        case isp::NoteKind::BlockWritten: {
            ++blocks;
            // The main counter grows by the block's data bytes.
            host_.countSent(blockSize_);
            // Shown while the next block is on the line (or when the run ends).
            const ProgrammerPages::Host* host = &host_;
            const quint32 offset = n.value;
            const quint32 total = n.value2 ? n.value2 : 1;
            paints_.whenBusy([host, offset, total] {
                host->showFigures(offset);
                host->setProgress(int(quint64(offset) * 100 / total + 1));
            });
            break;
        }
        case isp::NoteKind::BlockPhaseEnd:
            endTick = link_.nowMs();
            blockPhaseDone = true;
            paints_.flushPending();
            paints_.stop();
            host_.setProgress(100);
            host_.showProgress(false);
            host_.enable(Control::SendFile, true);
            host_.enable(Control::OpenPort, true);
            break;
        case isp::NoteKind::SyncWriteFailed:
            host_.print(isptext::sendSyncError());
            break;
        case isp::NoteKind::Reconnecting:
            host_.print(isptext::startConnecting(host_.english()));
            break;
        case isp::NoteKind::StartingProgram:
            if (startButton_)
                startButton_->setEnabled(true);
            break;
        default:
            if (view_)
                view_(n);
            break;
        }
    }

private:
    const ProgrammerPages::Host& host_;
    IspPortLink& link_;
    IspPaintGate& paints_;
    QPushButton* startButton_;
    quint32 blockSize_;
    const ProgrammerPages::NoteView& view_;
};

} // namespace

isp::Outcome ProgrammerPages::runProgrammer(const IspTargetProfile& target, QPushButton* startButton, int speedIndex,
                                            const EngineRun& engine, const NoteView& showNote)
{
    if (runActive_) {
        // Both start buttons stay reachable; two runs would share the port and the histories.
        host_.print(isptext::runActive(english()));
        return isp::Outcome::Busy;
    }
    lastRun = RunFigures();
    lastRun.outcome = runProgrammerSteps(target, startButton, speedIndex, engine, showNote);
    return lastRun.outcome;
}

isp::Outcome ProgrammerPages::runProgrammerSteps(const IspTargetProfile& target, QPushButton* startButton,
                                                 int speedIndex, const EngineRun& engine, const NoteView& showNote)
{
    const Host& host = host_;
    TComPort* port = host.port;
    ReceiveHistory& rx = *host.history;
    if (!host.serialChosen()) {
        host.print(QString::fromUtf8(target.wrongChannelText));
        return isp::Outcome::WrongChannel;
    }
    runActive_ = true;
    struct Active {
        ProgrammerPages& pages;
        ~Active()
        {
            pages.runActive_ = false;
            pages.host_.releaseSettings();
        }
    } active{*this};

    startButton->setEnabled(false);
    host.receiveWindow->clear();

    const bool savedPortOpen = port->Connected();
    const int savedBaudIndex = host.baudIndex();
    const int savedPortBaud = port->BaudRate();
    const bool savedTimeStamps = host.timeStamps();
    // Saves during the run (the window closed, a row edited) keep the user's values.
    host.holdSettings();
    host.setTimeStamps(false);
    host.stopSending();

    auto setParityNone = [&host, port] {
        try {
            port->setParity(TComPort::Parity::None);
        } catch (const std::exception&) {
        }
        host.showParityIndex(0);
    };
    auto restoreBaud = [&host, port, savedBaudIndex, savedPortBaud] {
        host.showBaudIndex(savedBaudIndex);
        try {
            port->setBaudRate(savedPortBaud);
        } catch (const std::exception&) {
        }
    };

    if (!port->Connected())
        host.openPort();  // reports its own failure; the run goes on and fails at its first write

    try {
        port->setBaudRate(speedIndex);
        host.showBaudIndex(speedIndex);
        port->setParity(TComPort::Parity::Even);
        host.showParityIndex(2);
    } catch (const std::exception&) {
        host.print(isptext::setBaudrateError());
    }

    const bool en = english();
    std::string text;
    const isp::HexFileStatus read = isp::readHexFile(host.hexFile().toLocal8Bit().toStdString(), text);
    if (read == isp::HexFileStatus::CannotOpen) {
        dialogs().messageBox(window(), isptext::cannotOpen(en));
        startButton->setEnabled(true);
        host.setProgress(1);
        host.showProgress(false);
        host.enable(Control::SendFile, false);
        host.enable(Control::Send, true);
        host.enable(Control::OpenPort, true);
        setParityNone();
        restoreBaud();
        host.setTimeStamps(savedTimeStamps);
        return isp::Outcome::CannotOpen;
    }

    const int shownIndex = host.baudIndex();
    const QString rate = shownIndex == 0 ? QString::number(port->CustomBaudRate()) : TComPort::baudRateText(shownIndex);
    host.print(host.hexFile() + QStringLiteral("\r\nSize:") + QString::number(quint64(text.size()))
               + QStringLiteral("Bytes,Baudrate: ") + rate + QStringLiteral("bps"));
    host.receiveWindow->flushLayout();
    host.receiveWindow->viewport()->repaint();

    IspPaintGate paints(window());
    IspPortLink link(host, readCursor, paints, this);
    IspFrameEvents events(host, link, paints, startButton, target.blockSize, showNote);
    isp::Outcome outcome = isp::Outcome::NotHex;

    // Step E: every outcome from here on ends with the window and the port as they were.
    auto restoreWindow = [&] {
        host.setProgress(1);
        host.showProgress(false);
        host.enable(Control::SendFile, target.button4AfterRun);
        host.enable(Control::Send, true);
        host.enable(Control::OpenPort, true);
        startButton->setEnabled(true);
        setParityNone();
        restoreBaud();
        host.setTimeStamps(savedTimeStamps);
        try {
            if (savedPortOpen)
                port->Open();
            else
                port->Close();
        } catch (const std::exception&) {
            // The device is gone: the port stays closed. "发送" stays usable: a send opens
            // the port again once the device is back.
            try {
                port->Close();
            } catch (const std::exception&) {
            }
        }
        host.linesFollowPort();
    };

    isp::HexResult hex;
    if (read == isp::HexFileStatus::TooLarge) {
        host.print(isptext::notHex(en));
        host.print(en ? QStringLiteral("The file is larger than %1 MB.\r\n").arg(isp::kMaxHexFileBytes >> 20)
                      : QStringLiteral("文件大于%1MB.\r\n").arg(isp::kMaxHexFileBytes >> 20));
        restoreWindow();
        return outcome;
    }
    hex = isp::parseHexImage(text, target.flavour);
    std::string().swap(text);
    if (!hex.ok()) {
        const QString detail = QString::fromUtf8(isp::hexErrorText(hex, target.flavour, en).c_str());
        if (hex.error == isp::HexError::NotHex) {
            host.print(isptext::notHex(en));
            host.print(detail + QStringLiteral("\r\n"));
        } else {
            outcome = isp::Outcome::ImageRefused;
            host.print(QStringLiteral("\r\n") + detail + QStringLiteral("\r\n"));
        }
        restoreWindow();
        return outcome;
    }

    host.setStopRequested(false);
    host.setProgress(0);
    host.showProgress(true);
    host.enable(Control::SendFile, false);
    host.enable(Control::Send, false);
    host.enable(Control::OpenPort, false);
    rx.receivedByteCount = 0;
    rx.rxRawHistory.clear();
    rx.rxHexHistory.clear();

    if (isp::resetPulse(link) != isp::LinkStatus::Ok)
        host.print(isptext::cpuResetError());
    try {
        port->setStopBits(TComPort::StopBits::One);
    } catch (const std::exception&) {
        host.print(isptext::cpuResetError());
    }

    if (target.pauseAfterResetMs > 0)
        host.delay(quint32(target.pauseAfterResetMs));
    host.print(isptext::startConnecting(en));
    rx.receivedByteCount = 0;
    rx.rxRawHistory.clear();
    rx.rxHexHistory.clear();
    readCursor = 0;

    // The run takes the answers from the port itself: without the reading thread between
    // them, an answer is there one wake-up sooner, three times a block.
    const bool readerThread = port->readsOnThread();
    if (readerThread)
        port->switchReading(false);
    outcome = engine(link, hex.image, events);
    link.showEarly();
    if (readerThread)
        port->switchReading(true);
    paints.flushPending();  // the last block's figures, when the run ended among the blocks

    const bool english = host.english();
    switch (outcome) {
    case isp::Outcome::Finished:
        // The report: speed, parity and time stamps back first, then the lines.
        restoreBaud();
        setParityNone();
        host.setTimeStamps(savedTimeStamps);
        host.print(isptext::programmed(english, events.paddedSize, events.endTick - events.startTick));
        host.print(english ? isptext::runningEnglish() : QString::fromUtf8(target.runningLineChinese));
        if (target.linesOffAfterFinish) {
            try {
                port->SetRTS(false);
                port->SetDTR(false);
            } catch (const std::exception&) {
            }
            host.untickLines();
        }
        break;
    case isp::Outcome::CannotConnect:
        host.print(isptext::cannotConnect(english));
        break;
    case isp::Outcome::DataCheckError:
        host.print(isptext::dataCheckError(english));
        break;
    case isp::Outcome::UserAbort:
        host.setStopRequested(false);
        host.print(isptext::userAbort(english));
        break;
    case isp::Outcome::SerialError:
    default:
        // The port failed under the run: give it up, say so, write nothing more.
        host.stopSending();
        host.setStopRequested(true);
        try {
            port->Close();
        } catch (const std::exception&) {
        }
        host.enable(Control::SendFile, false);
        host.enable(Control::Send, false);
        // The window behind the box shows the port closed.
        host.linesFollowPort();
        host.refreshStatus();
        dialogs().messageBox(window(), isptext::serialPortError(english));
        break;
    case isp::Outcome::VerifyError:
        break;  // the engine's mismatch note has said where
    case isp::Outcome::ImageRefused:
        break;  // the loader refuses such images first; nothing was written
    }
    restoreWindow();

    lastRun.paddedSize = events.paddedSize;
    lastRun.usedMs = events.blockPhaseDone ? events.endTick - events.startTick : 0;
    lastRun.blocks = events.blocks;
    return outcome;
}
