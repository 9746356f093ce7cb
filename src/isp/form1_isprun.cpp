// The run frame every programmer shares: checks and preparations before the first
// protocol byte, the link the engine talks through, the bookkeeping of the blocks, the
// outcome's lines and the restoration of the window and the port.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

#include "app/TForm1.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"
#include "display/RxMemo.h"
#include "isp/isptexts.h"

// Repaints of the window during the block phase. A repaint takes a millisecond or more;
// one that falls on the moment an answer arrives delays the next block by that much,
// block after block. So while blocks go out, the window is repainted only right after a
// block has been written, when the line is busy for a while anyway, and at most every
// kPaintEveryMs. The counters and the progress bar wait for that moment too: setting
// them costs a few hundred microseconds, and a block's answer is followed at once by
// the next block's command. When no block has gone out for kPaintEveryMs (the target
// stopped answering, a slow erase of a page), nothing is racing the paint: a timer lets
// it through, so the window never freezes while the run waits.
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
        window_->installEventFilter(this);
    }

    void stop()
    {
        if (!active_)
            return;
        active_ = false;
        quiet_.stop();
        window_->removeEventFilter(this);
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
        if (watched == window_ && event->type() == QEvent::UpdateRequest && !passing_) {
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
    bool passing_ = false;
};

// The engine's port: writes go to ComPort, received bytes are read from rxRawHistory
// (the receive path fills it while the waits let the window run).
class IspWindowLink : public isp::ByteLink {
public:
    IspWindowLink(TForm1& form, IspPaintGate& paints) : form_(form), paints_(paints)
    {
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        QObject::connect(form.ComPort, &TComPort::AfterClose, &wake_, [this] { portClosed_ = true; });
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
            if (form_.ComPort->Write(reinterpret_cast<const char*>(data), int(size)) < int(size)) {
                if (form_.closing_ || (form_.stopRequested && !portClosed_))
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
        if (size >= IspPaintGate::kBusyBytes)
            paints_.lineBusy();
        return isp::LinkStatus::Ok;
    }

    std::size_t available() const override
    {
        const quint32 have = quint32(form_.rx.rxRawHistory.size());
        // A cleared receive window empties the history under the run: start again there.
        if (form_.readCursor > have)
            form_.readCursor = have;
        return have - form_.readCursor;
    }

    std::uint8_t take() override
    {
        if (available() == 0)
            return 0;
        return std::uint8_t(form_.rx.rxRawHistory.at(qsizetype(form_.readCursor++)));
    }

    void discardInput() override { form_.readCursor = quint32(form_.rx.rxRawHistory.size()); }

    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        const auto start = std::chrono::steady_clock::now();
        QPointer<TForm1> alive(&form_);
        for (;;) {
            if (!alive)
                return isp::LinkStatus::Stopped;
            if (available() >= n)
                return isp::LinkStatus::Ok;
            if (broken_)
                return isp::LinkStatus::Failed;
            // A port that was open and is gone (device pulled, closed under the run) will
            // never bring the answer.
            if (wasOpen_ && (!form_.ComPort->Connected() || form_.ComPort->hungUp())) {
                broken_ = true;
                return isp::LinkStatus::Failed;
            }
            if (form_.stopRequested || form_.closing_)
                return isp::LinkStatus::Stopped;
            if (timeoutMs >= 0) {
                const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start).count();
                if (passed >= timeoutMs)
                    return isp::LinkStatus::TimedOut;
                wake_.start(int(timeoutMs - passed));
            }
            // Sleeps until something happens: received bytes, a click, a timer.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    void pause(int ms) override
    {
        if (ms > 0)
            form_.delayMs(quint32(ms));
    }

    bool stopRequested() override
    {
        QCoreApplication::processEvents();
        return form_.stopRequested || form_.closing_;
    }

    isp::LinkStatus setSpeed(int bitsPerSecond) override
    {
        for (int i = 1; i < TComPort::BaudRateCount; ++i)
            if (TComPort::baudRateAt(i) == bitsPerSecond)
                return guarded([&] { form_.ComPort->setBaudRate(i); });
        return guarded([&] {
            form_.ComPort->setCustomBaudRate(bitsPerSecond);
            form_.ComPort->setBaudRate(0);
        });
    }

    isp::LinkStatus setParity(isp::Parity parity) override
    {
        const TComPort::Parity p = parity == isp::Parity::Even  ? TComPort::Parity::Even
                                   : parity == isp::Parity::Odd ? TComPort::Parity::Odd
                                                                : TComPort::Parity::None;
        return guarded([&] { form_.ComPort->setParity(p); });
    }

    isp::LinkStatus setDtr(bool on) override
    {
        return guarded([&] { form_.ComPort->SetDTR(on); });
    }

    isp::LinkStatus setRts(bool on) override
    {
        return guarded([&] { form_.ComPort->SetRTS(on); });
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

    TForm1& form_;
    IspPaintGate& paints_;
    QTimer wake_;
    bool broken_ = false;
    bool wasOpen_ = false;     // a write has gone through: the port was there
    bool portClosed_ = false;  // the port closed during the current write
};

// The notes every programmer shares: the block bookkeeping, the second connection, the
// start of the program. Others go to the target's own view.
class IspFrameEvents : public isp::RunEvents {
public:
    IspFrameEvents(TForm1& form, IspWindowLink& link, IspPaintGate& paints, QPushButton* startButton,
                   const TForm1::IspNoteView& view)
        : form_(form), link_(link), paints_(paints), startButton_(startButton), view_(view)
    {
    }

    quint32 paddedSize = 0;
    quint32 startTick = 0, endTick = 0;
    quint32 blocks = 0;
    bool blockPhaseDone = false;

    void note(const isp::Note& n) override
    {
        switch (n.kind) {
        case isp::NoteKind::BlockPhaseStart:
            paddedSize = n.value;
            paints_.start();
            startTick = link_.nowMs();
            break;
        case isp::NoteKind::BlockWritten: {
            ++blocks;
            // The main counter grows by the block's data bytes.
            form_.sentByteCount = qint32(quint32(form_.sentByteCount) + form_.ispBlockSize_);
            // Shown while the next block is on the line (or when the run ends).
            TForm1* form = &form_;
            const quint32 offset = n.value;
            const quint32 total = n.value2 ? n.value2 : 1;
            paints_.whenBusy([form, offset, total] {
                form->StatusPanels[1]->setText(QStringLiteral("S:") + QString::number(form->sentByteCount));
                form->StatusPanels[0]->setText(QStringLiteral("File:") + QString::number(offset));
                form->ProgressBar1->setValue(int(quint64(offset) * 100 / total + 1));
            });
            break;
        }
        case isp::NoteKind::BlockPhaseEnd:
            endTick = link_.nowMs();
            blockPhaseDone = true;
            paints_.flushPending();
            paints_.stop();
            form_.ProgressBar1->setValue(100);
            form_.ProgressBar1->hide();
            form_.fileSend->sendButton->setEnabled(true);
            form_.Button_Open->setEnabled(true);
            break;
        case isp::NoteKind::SyncWriteFailed:
            form_.winprint(isptext::sendSyncError());
            break;
        case isp::NoteKind::Reconnecting:
            form_.winprint(isptext::startConnecting(form_.languageIsEnglish));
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
    TForm1& form_;
    IspWindowLink& link_;
    IspPaintGate& paints_;
    QPushButton* startButton_;
    const TForm1::IspNoteView& view_;
};

isp::Outcome TForm1::runProgrammer(const IspTargetProfile& target, QPushButton* startButton, int speedIndex,
                                   const IspEngineRun& engine, const IspNoteView& showNote)
{
    if (ispRunActive_) {
        // Both start buttons stay reachable; two runs would share the port and the histories.
        winprint(isptext::runActive(languageIsEnglish));
        return isp::Outcome::Busy;
    }
    lastIspRun = IspRunFigures();
    lastIspRun.outcome = runProgrammerSteps(target, startButton, speedIndex, engine, showNote);
    return lastIspRun.outcome;
}

isp::Outcome TForm1::runProgrammerSteps(const IspTargetProfile& target, QPushButton* startButton, int speedIndex,
                                        const IspEngineRun& engine, const IspNoteView& showNote)
{
    if (ChannelMode != ChannelSerial) {
        winprint(QString::fromUtf8(target.wrongChannelText));
        return isp::Outcome::WrongChannel;
    }
    ispRunActive_ = true;
    struct Active {
        TForm1& form;
        ~Active()
        {
            form.ispRunActive_ = false;
            form.settingsBeforeRun.reset();
        }
    } active{*this};

    startButton->setEnabled(false);
    Memo->clear();

    const bool savedPortOpen = ComPort->Connected();
    const int savedBaudIndex = ComComboBox2->currentIndex();
    const int savedPortBaud = ComPort->BaudRate();
    const bool savedTimeStamps = timeoutCRLF->isChecked();
    // Saves during the run (the window closed, a row edited) keep the user's values.
    settingsBeforeRun = SettingsBeforeRun{baudRateSetting(), savedTimeStamps};
    timeoutCRLF->setChecked(false);
    stopTimedAndLoopSend();

    auto setParityNone = [this] {
        try {
            ComPort->setParity(TComPort::Parity::None);
        } catch (const std::exception&) {
        }
        ComComboBox5->setCurrentIndex(0);
    };
    auto restoreBaud = [this, savedBaudIndex, savedPortBaud] {
        ComComboBox2->setCurrentIndex(savedBaudIndex);
        try {
            ComPort->setBaudRate(savedPortBaud);
        } catch (const std::exception&) {
        }
    };

    if (!ComPort->Connected())
        Button_OpenClick();  // reports its own failure; the run goes on and fails at its first write

    try {
        ComPort->setBaudRate(speedIndex);
        ComComboBox2->setCurrentIndex(speedIndex);
        ComPort->setParity(TComPort::Parity::Even);
        ComComboBox5->setCurrentIndex(2);
    } catch (const std::exception&) {
        winprint(isptext::setBaudrateError());
    }

    const bool en = languageIsEnglish;
    std::string text;
    const isp::HexFileStatus read = isp::readHexFile(fileSend->pathEdit->text().toLocal8Bit().toStdString(), text);
    if (read == isp::HexFileStatus::CannotOpen) {
        dialogs().messageBox(this, isptext::cannotOpen(en));
        startButton->setEnabled(true);
        ProgressBar1->setValue(1);
        ProgressBar1->hide();
        fileSend->sendButton->setEnabled(false);
        sendPanel->setSendEnabled(true);
        Button_Open->setEnabled(true);
        setParityNone();
        restoreBaud();
        timeoutCRLF->setChecked(savedTimeStamps);
        return isp::Outcome::CannotOpen;
    }

    const int shownIndex = ComComboBox2->currentIndex();
    const QString rate = shownIndex == 0 ? QString::number(ComPort->CustomBaudRate()) : TComPort::baudRateText(shownIndex);
    winprint(fileSend->pathEdit->text() + QStringLiteral("\r\nSize:") + QString::number(quint64(text.size()))
             + QStringLiteral("Bytes,Baudrate: ") + rate + QStringLiteral("bps"));
    Memo->flushLayout();
    Memo->viewport()->repaint();

    IspPaintGate paints(this);
    IspWindowLink link(*this, paints);
    IspFrameEvents events(*this, link, paints, startButton, showNote);
    ispBlockSize_ = target.blockSize;
    isp::Outcome outcome = isp::Outcome::NotHex;

    // Step E: every outcome from here on ends with the window and the port as they were.
    auto restoreWindow = [&] {
        ProgressBar1->setValue(1);
        ProgressBar1->hide();
        fileSend->sendButton->setEnabled(target.button4AfterRun);
        sendPanel->setSendEnabled(true);
        Button_Open->setEnabled(true);
        startButton->setEnabled(true);
        setParityNone();
        restoreBaud();
        timeoutCRLF->setChecked(savedTimeStamps);
        try {
            if (savedPortOpen)
                ComPort->Open();
            else
                ComPort->Close();
        } catch (const std::exception&) {
            // The device is gone: the port stays closed. "发送" stays usable: a send opens
            // the port again once the device is back.
            try {
                ComPort->Close();
            } catch (const std::exception&) {
            }
        }
        lineBoxesFollowPort();
    };

    isp::HexResult hex;
    if (read == isp::HexFileStatus::TooLarge) {
        winprint(isptext::notHex(en));
        winprint(en ? QStringLiteral("The file is larger than %1 MB.\r\n").arg(isp::kMaxHexFileBytes >> 20)
                    : QStringLiteral("文件大于%1MB.\r\n").arg(isp::kMaxHexFileBytes >> 20));
        restoreWindow();
        return outcome;
    }
    hex = isp::parseHexImage(text, target.flavour);
    std::string().swap(text);
    if (!hex.ok()) {
        const QString detail = QString::fromUtf8(isp::hexErrorText(hex, target.flavour, en).c_str());
        if (hex.error == isp::HexError::NotHex) {
            winprint(isptext::notHex(en));
            winprint(detail + QStringLiteral("\r\n"));
        } else {
            outcome = isp::Outcome::ImageRefused;
            winprint(QStringLiteral("\r\n") + detail + QStringLiteral("\r\n"));
        }
        restoreWindow();
        return outcome;
    }

    stopRequested = false;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    fileSend->sendButton->setEnabled(false);
    sendPanel->setSendEnabled(false);
    Button_Open->setEnabled(false);
    rx.receivedByteCount = 0;
    rx.rxRawHistory.clear();
    rx.rxHexHistory.clear();

    if (isp::resetPulse(link) != isp::LinkStatus::Ok)
        winprint(isptext::cpuResetError());
    try {
        ComPort->setStopBits(TComPort::StopBits::One);
    } catch (const std::exception&) {
        winprint(isptext::cpuResetError());
    }

    if (target.pauseAfterResetMs > 0)
        delayMs(quint32(target.pauseAfterResetMs));
    winprint(isptext::startConnecting(en));
    rx.receivedByteCount = 0;
    rx.rxRawHistory.clear();
    rx.rxHexHistory.clear();
    readCursor = 0;

    outcome = engine(link, hex.image, events);
    paints.flushPending();  // the last block's figures, when the run ended among the blocks

    const bool english = languageIsEnglish;
    switch (outcome) {
    case isp::Outcome::Finished:
        // The report: speed, parity and time stamps back first, then the lines.
        restoreBaud();
        setParityNone();
        timeoutCRLF->setChecked(savedTimeStamps);
        winprint(isptext::programmed(english, events.paddedSize, events.endTick - events.startTick));
        winprint(english ? isptext::runningEnglish() : QString::fromUtf8(target.runningLineChinese));
        if (target.linesOffAfterFinish) {
            try {
                ComPort->SetRTS(false);
                ComPort->SetDTR(false);
            } catch (const std::exception&) {
            }
            CheckBox2->setChecked(false);
            CheckBox1->setChecked(false);
        }
        break;
    case isp::Outcome::CannotConnect:
        winprint(isptext::cannotConnect(english));
        break;
    case isp::Outcome::DataCheckError:
        winprint(isptext::dataCheckError(english));
        break;
    case isp::Outcome::UserAbort:
        stopRequested = false;
        winprint(isptext::userAbort(english));
        break;
    case isp::Outcome::SerialError:
    default:
        // The port failed under the run: give it up, say so, write nothing more.
        stopTimedAndLoopSend();
        stopRequested = true;
        try {
            ComPort->Close();
        } catch (const std::exception&) {
        }
        fileSend->sendButton->setEnabled(false);
        sendPanel->setSendEnabled(false);
        // The window behind the box shows the port closed.
        lineBoxesFollowPort();
        refreshStatusBar();
        dialogs().messageBox(this, isptext::serialPortError(english));
        break;
    case isp::Outcome::VerifyError:
        break;  // the engine's mismatch note has said where
    case isp::Outcome::ImageRefused:
        break;  // the loader refuses such images first; nothing was written
    }
    restoreWindow();

    lastIspRun.paddedSize = events.paddedSize;
    lastIspRun.usedMs = events.blockPhaseDone ? events.endTick - events.startTick : 0;
    lastIspRun.blocks = events.blocks;
    return outcome;
}
