// The receive display: received chunks into the window and the histories, the
// renderings, the refresh timer, the receive options.
#include <QApplication>
#include <QCheckBox>
#include <chrono>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTime>

#include "app/TForm1.h"
#include "services/EventHook.h"
#include "display/ReceiveSaving.h"
#include "display/RxMemo.h"
#include "transmit/SendPanel.h"
#include "display/StatusColours.h"
#include "isp/ProgrammerPages.h"
#include "waveform/TForm2.h"

namespace {
// The trim keeps the newest bytes of this many.
constexpr int kTrimKeep = 100000;
// Conversions of this many bytes or more show ProgressBar1.
constexpr qsizetype kProgressFrom = 10000;

const char* const kHexSwitchWarning =
    "注意！！！！！！！！\r\n已显示的时间戳和发送数据的显示可能会丢失！\r\n时间戳显示将会从新的数据开始。\r\n\r\n"
    "按“是”切换显示方式且时间戳丢失，按“取消”返回原状态.";
const char* const kTimeoutNoteEn =
    "\r\nNOTE:\"ShowPacket time\" must be lesser than Packet interval time.\r\n"
    "Between ◇ and □,It's Transmitted data.After ◆,It's Received data.\r\n";
const char* const kTimeoutNoteCn =
    "\r\n提示:‘超时换行时间’必须比收到的数据包之间的间隔时间短一些，才能正确显示。\r\n"
    "◇和□之间是发送的数据包,◆之后是接收的数据包.";

// Shows ProgressBar1 while a long conversion runs.
class ConversionProgress {
public:
    ConversionProgress(QProgressBar* bar, qsizetype n) : bar_(n >= kProgressFrom ? bar : nullptr), n_(n)
    {
        if (bar_) {
            // Nothing is painted until the conversion ends (no events run meanwhile), and
            // a progress bar repaints itself synchronously on every step: keep it quiet.
            bar_->setUpdatesEnabled(false);
            bar_->setValue(0);
            bar_->show();
        }
    }
    // After the i-th byte.
    void at(qsizetype i)
    {
        if (bar_)
            bar_->setValue(int(i * 100 / (n_ + 1)));
    }
    ~ConversionProgress()
    {
        if (bar_) {
            bar_->hide();
            bar_->setUpdatesEnabled(true);
        }
    }

private:
    QProgressBar* bar_;
    qsizetype n_;
};

// The text form of bytes, converted in slices so that the bar moves.
QByteArray displayFormWithProgress(QProgressBar* bar, const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    if (n < kProgressFrom)
        return displayFormBytes(bytes);
    ConversionProgress progress(bar, n);
    QByteArray out;
    const qsizetype slice = std::max<qsizetype>(n / 100, 1);
    for (qsizetype i = 0; i < n; i += slice) {
        const qsizetype len = std::min(slice, n - i);
        out += displayFormBytes(QByteArray::fromRawData(bytes.constData() + i, len));
        progress.at(i + len);
    }
    return out;
}

QColor buttonFace() { return QApplication::palette().color(QPalette::Window); }

int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}
} // namespace

// ---------------------------------------------------------------------------

void TForm1::setupDisplay()
{
    timeoutCRLF->setChecked(true);
    timeoutText->setToolTip(QStringLiteral("超时时间必须比包间隔时间短"));
    Label1->setEnabled(true);

    connect(Refresh100msTimer, &QTimer::timeout, this, &TForm1::Rfreues100msTimer);
    Refresh100msTimer->start();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    // The redraw of the HEX switch belongs to mouse clicks only; a key toggles the box
    // for new data without redrawing.
    EventHook::install(CheckBox5, [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonRelease) {
            // The box toggles (and emits clicked) while it handles this very release;
            // a release that toggles nothing must not count for a later click.
            checkBox5MouseRelease_ = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            QMetaObject::invokeMethod(CheckBox5, [this] { checkBox5MouseRelease_ = false; }, Qt::QueuedConnection);
        } else if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            checkBox5MouseRelease_ = false;
        return false;
    });
    connect(CheckBox5, &QCheckBox::clicked, this, [this] {
        if (!checkBox5MouseRelease_)
            return;
        checkBox5MouseRelease_ = false;
        CheckBox5MouseUp();
    });

    EventHook::install(timeoutText, [this](QEvent* e) {
        if (e->type() == QEvent::KeyPress)
            return timeoutTextKeyPress(static_cast<QKeyEvent*>(e));
        if (e->type() == QEvent::FocusOut) {
            // Only when the focus moves to another control, not when a box or another
            // window takes it (the note's own box would otherwise ask again).
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                timeoutTextExit();
        }
        return false;
    });

    connect(N200K, &QAction::triggered, this, &TForm1::N200KClick);
    connect(N500K, &QAction::triggered, this, &TForm1::N500KClick);
    connect(N1M, &QAction::triggered, this, &TForm1::N1MClick);
    connect(N2M, &QAction::triggered, this, &TForm1::N2MClick);
    connect(N5M, &QAction::triggered, this, &TForm1::N5MClick);

    // Text encoding: two check items in the Display menu, above its help item.
    QAction* before = N14;
    const QList<QAction*> items = N3->actions();
    const qsizetype at = items.indexOf(N14);
    if (at > 0 && items[at - 1]->isSeparator())
        before = items[at - 1];
    QAction* separator = new QAction(N3);
    separator->setSeparator(true);
    N3->insertAction(before, separator);
    EncodingGBKItem = new QAction(QStringLiteral("GBK"), N3);
    EncodingGBKItem->setObjectName(QStringLiteral("EncodingGBK"));
    EncodingUTF8Item = new QAction(QStringLiteral("UTF-8"), N3);
    EncodingUTF8Item->setObjectName(QStringLiteral("EncodingUTF8"));
    for (QAction* a : {EncodingGBKItem, EncodingUTF8Item}) {
        a->setCheckable(true);
        N3->insertAction(before, a);
    }
    connect(EncodingGBKItem, &QAction::triggered, this, [this] { setTextEncoding(EncodingGBK); });
    connect(EncodingUTF8Item, &QAction::triggered, this, [this] { setTextEncoding(EncodingUTF8); });
    setTextEncoding(textEncoding);
}

// ---- Text encoding ----

void TForm1::setTextEncoding(int encoding)
{
    if (encoding != EncodingGBK && encoding != EncodingUTF8) {
        encoding = textEncoding;  // unknown: keep the current choice, ticks included
    }
    textEncoding = encoding;
    rxDecoder_.setEncoding(encoding == EncodingGBK ? RxTextDecoder::GBK : RxTextDecoder::UTF8);
    if (EncodingGBKItem)
        EncodingGBKItem->setChecked(encoding == EncodingGBK);
    if (EncodingUTF8Item)
        EncodingUTF8Item->setChecked(encoding == EncodingUTF8);
}

QString TForm1::decodeBytes(const QByteArray& bytes) const { return rxDecoder_.decode(bytes); }
QByteArray TForm1::textToBytes(const QString& text) const { return rxDecoder_.encode(text); }

// ---- Renderings ----

QString TForm1::bytesToDisplayText(const QByteArray& bytes)
{
    return rxDecoder_.decode(displayFormWithProgress(ProgressBar1, bytes));
}

// ---- Received chunks ----

quint32 TForm1::rxTick() const
{
    if (rxTickSource)
        return rxTickSource();
    // Milliseconds of the monotonic clock, like the system tick counter.
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

QByteArray TForm1::readReceivedChunk(const QByteArray& data, int count)
{
    if (!data.isEmpty() || ChannelMode != ChannelSerial)
        return data;
    QByteArray bytes;
    if (count > 0 && ComPort && ComPort->Connected()) {
        try {
            ComPort->ReadStr(bytes, count);
        } catch (const EComPort&) {
            // A read that fails yields nothing; the port's own handling reports the loss.
            bytes.clear();
        }
    }
    return bytes;
}

void TForm1::displayCOMdata(const QByteArray& data, int count)
{
    const QByteArray chunk = readReceivedChunk(data, count);
    if (chunk.isEmpty())
        return;

    saving->received(chunk);

    // Count what actually arrived: a short read gives a shorter chunk.
    rx.receivedByteCount = qint32(quint32(rx.receivedByteCount) + quint32(chunk.size()));
    if (rx.rxRawHistory.isEmpty())
        rxRawCutInside_ = 0;  // cleared (by the window or a programmer): starts on a character
    rx.rxRawHistory += chunk;

    const QString hex = bytesToHexText(chunk);
    rx.rxHexHistory += hex;

    // The text form goes through the decoder in both display modes, so that the text
    // history never shows half a character either.
    const QString text = rxDecoder_.decodeChunk(displayFormWithProgress(ProgressBar1, chunk));
    rx.rxTextHistory += text;

    QString show = CheckBox5->isChecked() ? hex : text;

    if (timeoutCRLF->isChecked()) {
        const quint32 now = rxTick();
        const quint32 gap = now - lastRxTick;
        lastRxTick = now;
        const int timeout = numberOr(timeoutText->text(), 1);
        if (qint64(timeout) < qint64(gap))
            show.prepend(packetHeader(language->english(), QTime::currentTime()));
    }

    Memo->appendText(show);

    if (quint32(rx.receivedByteCount) > quint32(displayLimit))
        trimDisplay();
}

void TForm1::trimDisplay()
{
    qsizetype cut = rx.rxRawHistory.size() - kTrimKeep;
    const bool underRun = programmer && programmer->runActive();
    if (underRun) {
        // A programmer run reads rxRawHistory by position: only bytes it has taken may go,
        // and its position moves with the cut. A run that has taken little so far waits
        // until a cut is worth rebuilding the window for.
        cut = qMin(cut, qsizetype(programmer->readCursor));
        if (cut < kTrimKeep)
            return;
        programmer->readCursor -= quint32(cut);
    }
    // Cut in place: the histories keep their memory for the bytes still to come.
    if (cut > 0) {
        if (rxDecoder_.encoding() == RxTextDecoder::GBK) {
            // A GBK second byte looks like a first one, so where the characters start
            // can only be told by walking from a known start up to the cut.
            qsizetype i = rxRawCutInside_;
            while (i < cut)
                i += static_cast<unsigned char>(rx.rxRawHistory[i]) < 0x80 ? 1 : 2;
            rxRawCutInside_ = int(i - cut);
        } else {
            rxRawCutInside_ = 0;
        }
        rx.rxRawHistory.remove(0, cut);
    }
    // Three characters per byte: the HEX history keeps the same bytes.
    const qsizetype keptBytes = rx.rxRawHistory.size();
    if (rx.rxHexHistory.size() > 3 * keptBytes)
        rx.rxHexHistory.remove(0, rx.rxHexHistory.size() - 3 * keptBytes);
    // The text history is rebuilt from the kept bytes, so that all three describe the
    // same newest bytes. Bytes held back for the next chunk are not in it yet.
    QByteArray kept = rx.rxRawHistory;
    const qsizetype held = rxDecoder_.pendingBytes().size();
    if (held > 0 && kept.endsWith(rxDecoder_.pendingBytes()))
        kept.chop(held);
    if (rxDecoder_.encoding() == RxTextDecoder::GBK) {
        kept.remove(0, qMin<qsizetype>(rxRawCutInside_, kept.size()));
    } else {
        // The cut may fall inside a character: start at the next whole one.
        qsizetype skip = 0;
        while (skip < kept.size() && skip < 3 && (static_cast<unsigned char>(kept[skip]) & 0xC0) == 0x80)
            ++skip;
        kept.remove(0, skip);
    }
    rx.rxTextHistory.resize(0);
    rx.rxTextHistory.append(rxDecoder_.decode(displayFormBytes(kept)));
    // "R:" restarts at what is kept (under a run that may be more than 100000).
    rx.receivedByteCount = underRun ? qint32(keptBytes) : kTrimKeep;

    // The text history stands for the window in text mode: the same bytes, shown as
    // received (zero bytes as "\0", line ends as lines), without the time stamps.
    Memo->setPlainText(CheckBox5->isChecked() ? rx.rxHexHistory : rx.rxTextHistory);
    Memo->moveCaretToEnd();
}

// ---- Commands ----

void TForm1::Button1Click()
{
    Memo->clear();
    sentByteCount = 0;
    rx.receivedByteCount = 0;
    rx.rxHexHistory.clear();
    rx.rxTextHistory.clear();
    rx.rxRawHistory.clear();
    Memo->setFocus();
}

void TForm1::CheckBox5MouseUp()
{
    if (timeoutCRLF->isChecked()
        && (Memo->contains(QStringLiteral("→")) || Memo->contains(QStringLiteral("←")))) {
        const int answer = dialogs().messageBox(this, QString::fromUtf8(kHexSwitchWarning),
                                                QStringLiteral("警告"), Dialogs::YesNoCancel,
                                                Dialogs::Warning);
        if (answer != Dialogs::Yes) {
            CheckBox5->setChecked(!CheckBox5->isChecked());
            return;
        }
    }
    Memo->clear();
    Memo->appendText(CheckBox5->isChecked() ? rx.rxHexHistory : rx.rxTextHistory);
    Memo->moveCaretToEnd();
}

bool TForm1::timeoutTextKeyPress(QKeyEvent* key)
{
    const QString typed = key->text();
    if (typed.isEmpty() || (key->modifiers() & Qt::ControlModifier))
        return false;  // not a typed character (arrows, Delete, shortcuts)
    const QChar c = typed.at(0);
    const bool swallow = !(c.unicode() >= '0' && c.unicode() <= '9') && c.unicode() != 8;
    if (timeoutText->text().isEmpty())
        timeoutText->setText(QStringLiteral("1"));
    return swallow;
}

void TForm1::timeoutTextExit()
{
    const int interval = numberOr(sendPanel->intervalEdit->text(), 0);
    const int timeout = numberOr(timeoutText->text(), 0);
    if (interval < timeout)
        dialogs().showMessage(this, QString::fromUtf8(language->english() ? kTimeoutNoteEn : kTimeoutNoteCn));
}

void TForm1::selectDisplayLimit(QAction* item, qint32 limit)
{
    for (QAction* a : {N200K, N500K, N1M, N2M, N5M})
        a->setChecked(a == item);
    displayLimit = limit;
    chosenDisplayLimit_ = limit;
}

void TForm1::N200KClick() { selectDisplayLimit(N200K, 200000); }
void TForm1::N500KClick() { selectDisplayLimit(N500K, 500000); }
void TForm1::N1MClick() { selectDisplayLimit(N1M, 1000000); }
void TForm1::N2MClick() { selectDisplayLimit(N2M, 2000000); }
void TForm1::N5MClick() { selectDisplayLimit(N5M, 5000000); }
void TForm1::ComPortRx80Full()
{
    constexpr qint32 relief = 200000;
    if (displayLimit == relief)
        return;
    const qint32 chosen = chosenDisplayLimit_;
    selectDisplayLimit(N200K, relief);
    chosenDisplayLimit_ = chosen;
    reliefNotePending_ = true;
}

void TForm1::tellReliefWhenQuiet()
{
    const bool quiet = rx.receivedByteCount == receivedAtLastTick_;
    receivedAtLastTick_ = rx.receivedByteCount;
    if (!reliefNotePending_ || !quiet)
        return;
    reliefNotePending_ = false;
    winprint(language->english()
                 ? QStringLiteral("\r\nData arrived faster than the window could show it: the display limit was "
                                  "lowered to 200K (the saved limit stays %1).\r\n").arg(chosenDisplayLimit_)
                 : QStringLiteral("\r\n数据来得比窗口显示得快: 显示缓冲上限已暂时降为200K (保存的上限仍为%1).\r\n")
                       .arg(chosenDisplayLimit_));
}

// ---- Refresh timer ----

void TForm1::Rfreues100msTimer()
{
    ++refreshTick;
    if (refreshTick == 5 || refreshTick == 10)
        if (Form2)
            Form2->refreshIfLive();
    if (refreshTick >= 10)
        refreshTick = 0;
    refreshStatusBar();
    refreshOptionColours();
    tellReliefWhenQuiet();
}

void TForm1::refreshStatusBar()
{
    // The port's state word and missing mark follow the device whichever channel is chosen.
    const QString serialLine = port ? port->refreshState() : QString();
    const QString channel = ChannelMode != ChannelSerial ? netStatusText : serialLine;
    StatusPanels[3]->setText(channel);
    StatusPanels[2]->setText(QStringLiteral("R:") + QString::number(rx.receivedByteCount));
    StatusPanels[1]->setText(QStringLiteral("S:") + QString::number(sentByteCount));
    const QString lines = port ? port->lineStates() : QString();
    StatusPanels[4]->setText(lines);
    StatusPanels[4]->setToolTip(lines.trimmed());

    const QColor colour = receivedCountColour(rx.receivedByteCount);
    paintControl(StatusBar1, colour.isValid() ? colour : buttonFace(), {QPalette::Window});
}

void TForm1::refreshOptionColours()
{
    const QColor face = buttonFace();
    const QColor yellow = optionOnColour();
    for (QCheckBox* box : {CheckBox5, timeoutCRLF, saving->receiveToFileBox()})
        paintControl(box, box && box->isChecked() ? yellow : face, {QPalette::Window, QPalette::Button});
    sendPanel->paintOptionColours(yellow, face);

    Label1->setEnabled(timeoutCRLF->isChecked());
}
