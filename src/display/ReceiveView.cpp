// The receive display: received chunks into the window and the histories, the
// renderings, the receive options, the Display menu's items and their settings entries.
#include "display/ReceiveView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>

#include <algorithm>
#include <chrono>

#include "display/ByteRender.h"
#include "display/ReceiveHistory.h"
#include "display/RxMemo.h"
#include "display/StatusColours.h"
#include "serial/TComPort.h"
#include "services/Dialogs.h"
#include "services/EventHook.h"
#include "services/named.h"

namespace {
// The trim keeps the newest bytes of this many.
constexpr int kTrimKeep = 100000;
// Conversions of this many bytes or more show the progress bar.
constexpr qsizetype kProgressFrom = 10000;
// A wake-up of the port reads up to kGatherBytes; what it read is shown in pieces of
// kPieceBytes.
constexpr int kGatherBytes = 1024 * 1024;
constexpr qsizetype kPieceBytes = 8192;
static_assert(kPieceBytes < kProgressFrom);

const char* const kHexSwitchWarning =
    "注意！！！！！！！！\r\n已显示的时间戳和发送数据的显示可能会丢失！\r\n时间戳显示将会从新的数据开始。\r\n\r\n"
    "按“是”切换显示方式且时间戳丢失，按“取消”返回原状态.";
const char* const kTimeoutNoteEn =
    "\r\nNOTE:\"ShowPacket time\" must be lesser than Packet interval time.\r\n"
    "Between ◇ and □,It's Transmitted data.After ◆,It's Received data.\r\n";
const char* const kTimeoutNoteCn =
    "\r\n提示:‘超时换行时间’必须比收到的数据包之间的间隔时间短一些，才能正确显示。\r\n"
    "◇和□之间是发送的数据包,◆之后是接收的数据包.";

// Shows the progress bar while a long conversion runs.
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

QString yesNo(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

bool isYes(const QString& value)
{
    return value == QLatin1String("Y");
}

} // namespace

ReceiveView::ReceiveView(ReceiveHistory& history, TComPort* port, Host host, QObject* parent)
    : QObject(parent), rx_(history), port_(port), host_(std::move(host))
{
}

QWidget* ReceiveView::dialogParent() const
{
    return receiveBox->window();
}

// ---- Building ----

RxMemo* ReceiveView::makeReceiveWindow(QWidget* parent)
{
    receiveBox = named(new RxMemo(parent), "Memo");
    return receiveBox;
}

QPushButton* ReceiveView::makeClearButton(QWidget* row)
{
    clearButton = named(new QPushButton(QStringLiteral("清除窗口"), row), "Button1");
    connect(clearButton, &QPushButton::clicked, this, &ReceiveView::clearWindow);
    return clearButton;
}

QCheckBox* ReceiveView::makeHexBox(QWidget* panel)
{
    hexDisplayBox = named(new QCheckBox(QStringLiteral("HEX显示"), panel), "CheckBox5");
    // The redraw of the HEX switch belongs to mouse clicks only; a key toggles the box
    // for new data without redrawing.
    EventHook::install(hexDisplayBox, [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonRelease) {
            // The box toggles (and emits clicked) while it handles this very release;
            // a release that toggles nothing must not count for a later click.
            hexBoxMouseRelease_ = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
            QMetaObject::invokeMethod(hexDisplayBox, [this] { hexBoxMouseRelease_ = false; }, Qt::QueuedConnection);
        } else if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            hexBoxMouseRelease_ = false;
        return false;
    });
    connect(hexDisplayBox, &QCheckBox::clicked, this, [this] {
        if (!hexBoxMouseRelease_)
            return;
        hexBoxMouseRelease_ = false;
        hexSwitchedByMouse();
    });
    return hexDisplayBox;
}

void ReceiveView::makeTimeStampControls(QWidget* panel)
{
    timeStampsBox = named(new QCheckBox(QStringLiteral("加时间戳和分包显示,"), panel), "timeoutCRLF");
    timeoutLabel = named(new QLabel(QStringLiteral("超时时间:"), panel), "Label1");
    timeoutEdit = named(new QLineEdit(QStringLiteral("20"), panel), "timeoutText");
    timeoutEdit->setFixedWidth(40);
    timeoutUnitLabel = named(new QLabel(QStringLiteral("ms"), panel), "Label9");

    timeStampsBox->setChecked(true);
    // Read once per change, not once per received chunk.
    connect(timeoutEdit, &QLineEdit::textChanged, this, [this](const QString& text) { timeoutMs_ = numberOr(text, 1); });
    timeoutEdit->setToolTip(QStringLiteral("超时时间必须比包间隔时间短"));
    timeoutLabel->setEnabled(true);
    EventHook::install(timeoutEdit, [this](QEvent* e) {
        if (e->type() == QEvent::KeyPress)
            return timeoutKeyPress(static_cast<QKeyEvent*>(e));
        if (e->type() == QEvent::FocusOut) {
            // Only when the focus moves to another control, not when a box or another
            // window takes it (the note's own box would otherwise ask again).
            const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                timeoutLeft();
        }
        return false;
    });
}

void ReceiveView::makeMenuItems(QMenu* displayMenu)
{
    fontItem = menuItem(displayMenu, "SpeedButton2", QStringLiteral("字体/大小/..."));
    backgroundItem = menuItem(displayMenu, "SpeedButton1", QStringLiteral("背景颜色"));
    displayMenu->addSeparator();
    limitMenu = named(displayMenu->addMenu(QStringLiteral("显示缓冲上限")), "N29");
    // Menus are reached by their object names like controls are.
    limitMenu->menuAction()->setObjectName(limitMenu->objectName());
    auto* limits = new QActionGroup(this);
    limit200kItem = menuItem(limitMenu, "N200K", QStringLiteral("200K"), true);
    limit500kItem = menuItem(limitMenu, "N500K", QStringLiteral("500K"), true);
    limit1mItem = menuItem(limitMenu, "N1M", QStringLiteral("1M"), true);
    limit2mItem = menuItem(limitMenu, "N2M", QStringLiteral("2M"), true);
    limit5mItem = menuItem(limitMenu, "N5M", QStringLiteral("5M"), true);
    const std::pair<QAction*, qint32> limitItems[] = {{limit200kItem, 200000},
                                                      {limit500kItem, 500000},
                                                      {limit1mItem, 1000000},
                                                      {limit2mItem, 2000000},
                                                      {limit5mItem, 5000000}};
    for (const auto& [a, limit] : limitItems) {
        limits->addAction(a);
        connect(a, &QAction::triggered, this, [this, a = a, limit = limit] { selectDisplayLimit(a, limit); });
    }
    limit500kItem->setChecked(true);

    connect(fontItem, &QAction::triggered, this, &ReceiveView::chooseFont);
    connect(backgroundItem, &QAction::triggered, this, &ReceiveView::chooseBackground);
}

void ReceiveView::makeEncodingItems(QMenu* displayMenu, QAction* help)
{
    // Two check items in the Display menu, above its help item.
    QAction* before = help;
    const QList<QAction*> items = displayMenu->actions();
    const qsizetype at = items.indexOf(help);
    if (at > 0 && items[at - 1]->isSeparator())
        before = items[at - 1];
    QAction* separator = new QAction(displayMenu);
    separator->setSeparator(true);
    displayMenu->insertAction(before, separator);
    encodingGbkItem = new QAction(QStringLiteral("GBK"), displayMenu);
    encodingGbkItem->setObjectName(QStringLiteral("EncodingGBK"));
    encodingUtf8Item = new QAction(QStringLiteral("UTF-8"), displayMenu);
    encodingUtf8Item->setObjectName(QStringLiteral("EncodingUTF8"));
    for (QAction* a : {encodingGbkItem, encodingUtf8Item}) {
        a->setCheckable(true);
        displayMenu->insertAction(before, a);
    }
    connect(encodingGbkItem, &QAction::triggered, this, [this] { setTextEncoding(EncodingGBK); });
    connect(encodingUtf8Item, &QAction::triggered, this, [this] { setTextEncoding(EncodingUTF8); });
    setTextEncoding(textEncoding_);
}

// ---- Text encoding ----

void ReceiveView::setTextEncoding(int encoding)
{
    if (encoding != EncodingGBK && encoding != EncodingUTF8) {
        encoding = textEncoding_;  // unknown: keep the current choice, ticks included
    }
    textEncoding_ = encoding;
    decoder_.setEncoding(encoding == EncodingGBK ? RxTextDecoder::GBK : RxTextDecoder::UTF8);
    textMarks_.clear();
    if (encodingGbkItem)
        encodingGbkItem->setChecked(encoding == EncodingGBK);
    if (encodingUtf8Item)
        encodingUtf8Item->setChecked(encoding == EncodingUTF8);
}

QString ReceiveView::decodeBytes(const QByteArray& bytes) const { return decoder_.decode(bytes); }
QByteArray ReceiveView::textToBytes(const QString& text) const { return decoder_.encode(text); }

// ---- Renderings ----

QString ReceiveView::bytesToDisplayText(const QByteArray& bytes)
{
    return decoder_.decode(displayFormWithProgress(host_.progressBar(), bytes));
}

QString ReceiveView::shownForm(const QByteArray& bytes)
{
    return hexDisplayBox->isChecked() ? bytesToHexText(bytes) : bytesToDisplayText(bytes);
}

// ---- Received chunks ----

quint32 ReceiveView::rxTick() const
{
    if (rxTickSource)
        return rxTickSource();
    // Milliseconds of the monotonic clock, like the system tick counter.
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

QByteArray ReceiveView::readReceivedChunk(int count)
{
    QByteArray bytes;
    if (count > 0 && host_.serialChannel() && port_ && port_->Connected()) {
        try {
            // Everything there is, not just what was announced: a fast device is read in
            // few large reads instead of many wake-ups.
            port_->ReadStr(bytes, std::max(count, kGatherBytes));
        } catch (const EComPort&) {
            // A read that fails keeps what came before it; the port's own handling
            // reports the loss.
        }
    }
    return bytes;
}

void ReceiveView::displayCOMdata(const QByteArray& data, int count)
{
    if (!data.isEmpty()) {
        showReceived(data);
        return;
    }
    const QByteArray read = readReceivedChunk(count);
    if (!read.isEmpty())
        showReceived(read);
}

void ReceiveView::showReceived(const QByteArray& chunk)
{
    if (!host_.runReadCursor() && chunk.size() >= kTrimKeep
        && qint64(quint32(rx_.receivedByteCount)) + chunk.size() > qint64(quint32(displayLimit_))) {
        // The trim this chunk causes keeps only bytes of the chunk itself: the window and
        // the text forms are made once, by the trim, from those bytes.
        passThrough(chunk);
        trimDisplay();
        return;
    }
    // What arrived together is shown in pieces the size a port delivers at a time, so
    // that a large read never turns into a long conversion with the progress bar.
    if (chunk.size() <= kPieceBytes) {
        showChunk(chunk);
    } else {
        for (qsizetype at = 0; at < chunk.size(); at += kPieceBytes)
            showChunk(chunk.mid(at, std::min<qsizetype>(kPieceBytes, chunk.size() - at)));
    }
    if (quint32(rx_.receivedByteCount) > quint32(displayLimit_))
        trimDisplay();
}

// What every received chunk goes through first: the host and the features get it, it is
// counted and added to the raw history.
void ReceiveView::takeChunk(const QByteArray& chunk)
{
    host_.arrived(chunk);
    emit chunkReceived(chunk);

    if (!marksFollowHistories())
        textMarks_.clear();
    // Count what actually arrived: a short read gives a shorter chunk.
    rx_.receivedByteCount = qint32(quint32(rx_.receivedByteCount) + quint32(chunk.size()));
    if (rx_.rxRawHistory.isEmpty())
        rxRawCutInside_ = 0;  // cleared (by the window or a programmer): starts on a character
    rx_.rxRawHistory += chunk;
}

void ReceiveView::passThrough(const QByteArray& chunk)
{
    takeChunk(chunk);
    rx_.rxHexHistory.appendLater(chunk.size());
    // What the decoder holds back depends only on the bytes after the last one that
    // always starts a character in either encoding: a control character, which cannot
    // end a GBK pair (the text form turns NUL into "\0" and drops CR, so not those).
    qsizetype from = chunk.size() - 1;
    for (; from >= 0; --from) {
        const auto c = static_cast<unsigned char>(chunk[from]);
        if (c < 0x20 && c != '\0' && c != '\r')
            break;
    }
    if (from >= 0) {
        decoder_.clearPending();
        decoder_.skipChunk(displayFormBytes(chunk.mid(from)));
    } else {
        decoder_.skipChunk(displayFormBytes(chunk));
    }
    textMarks_.clear();
    markHistories();
    lastRxTick_ = rxTick();
}

void ReceiveView::showChunk(const QByteArray& chunk)
{
    takeChunk(chunk);

    // The HEX text is made only when it is shown; otherwise when someone reads it.
    const bool hexShown = hexDisplayBox->isChecked();
    QStringView hex;
    if (hexShown)
        hex = rx_.rxHexHistory.appendNow(chunk.size());
    else
        rx_.rxHexHistory.appendLater(chunk.size());

    // The text form goes through the decoder in both display modes, so that the text
    // history never shows half a character either.
    // (Pieces are smaller than a conversion that shows the progress bar.)
    const qsizetype textAt = rx_.rxTextHistory.size();
    decoder_.appendChunk(rx_.rxTextHistory, chunk);
    // A mark every few KiB is enough: a trim decodes at most that much again.
    if (!decoder_.hasPending() && (textMarks_.empty() || rx_.rxRawHistory.size() - textMarks_.back().raw >= 4096))
        textMarks_.push_back({rx_.rxRawHistory.size(), rx_.rxTextHistory.size()});
    markHistories();

    if (timeStampsBox->isChecked()) {
        const quint32 now = rxTick();
        const quint32 gap = now - lastRxTick_;
        lastRxTick_ = now;
        if (qint64(timeoutMs_) < qint64(gap))
            receiveBox->appendText(packetHeader(host_.english(), QTime::currentTime()));
    }

    receiveBox->appendText(hexShown ? hex : QStringView(rx_.rxTextHistory).sliced(textAt));
}

void ReceiveView::trimDisplay()
{
    qsizetype cut = rx_.rxRawHistory.size() - kTrimKeep;
    const bool marksValid = marksFollowHistories();
    quint32* runCursor = host_.runReadCursor();
    const bool underRun = runCursor != nullptr;
    if (underRun) {
        // A programmer run reads rxRawHistory by position: only bytes it has taken may go,
        // and its position moves with the cut. A run that has taken little so far waits
        // until a cut is worth rebuilding the window for.
        cut = qMin(cut, qsizetype(*runCursor));
        if (cut < kTrimKeep)
            return;
        *runCursor -= quint32(cut);
    }
    // Cut in place: the histories keep their memory for the bytes still to come.
    if (cut > 0) {
        if (decoder_.encoding() == RxTextDecoder::GBK) {
            // A GBK second byte looks like a first one, so where the characters start
            // can only be told by walking from a known start up to the cut.
            qsizetype i = rxRawCutInside_;
            while (i < cut)
                i += static_cast<unsigned char>(rx_.rxRawHistory[i]) < 0x80 ? 1 : 2;
            rxRawCutInside_ = int(i - cut);
        } else {
            rxRawCutInside_ = 0;
        }
        rx_.rxRawHistory.remove(0, cut);
    }
    // Three characters per byte: the HEX history keeps the same bytes.
    const qsizetype keptBytes = rx_.rxRawHistory.size();
    rx_.rxHexHistory.keepLast(keptBytes);
    // The text history is rebuilt from the kept bytes, so that all three describe the
    // same newest bytes. Bytes held back for the next chunk are not in it yet.
    QByteArray kept = rx_.rxRawHistory;
    const qsizetype held = decoder_.pendingBytes().size();
    if (held > 0 && kept.endsWith(decoder_.pendingBytes()))
        kept.chop(held);
    qsizetype skip = 0;
    if (decoder_.encoding() == RxTextDecoder::GBK) {
        skip = qMin<qsizetype>(rxRawCutInside_, kept.size());
    } else {
        // The cut may fall inside a character: start at the next whole one.
        while (skip < kept.size() && skip < 3 && (static_cast<unsigned char>(kept[skip]) & 0xC0) == 0x80)
            ++skip;
    }
    kept.remove(0, skip);
    const qsizetype removed = std::max<qsizetype>(cut, 0);
    if (!marksValid)
        textMarks_.clear();
    const QString text = keptText(kept, removed + skip);
    rx_.rxTextHistory.resize(0);
    rx_.rxTextHistory.append(text);
    // The marks now count from the new starts.
    for (TextMark& m : textMarks_)
        m.raw -= removed;
    markHistories();
    // "R:" restarts at what is kept (under a run that may be more than 100000).
    rx_.receivedByteCount = underRun ? qint32(keptBytes) : kTrimKeep;

    // The text history stands for the window in text mode: the same bytes, shown as
    // received (zero bytes as "\0", line ends as lines), without the time stamps.
    receiveBox->keepEnd(hexDisplayBox->isChecked() ? rx_.rxHexHistory.text() : rx_.rxTextHistory);
}

bool ReceiveView::marksFollowHistories() const
{
    return rx_.rxRawHistory.constData() == markedRaw_ && rx_.rxRawHistory.size() == markedRawSize_
           && rx_.rxTextHistory.constData() == markedText_ && rx_.rxTextHistory.size() == markedTextSize_;
}

void ReceiveView::markHistories()
{
    markedRaw_ = rx_.rxRawHistory.constData();
    markedRawSize_ = rx_.rxRawHistory.size();
    markedText_ = rx_.rxTextHistory.constData();
    markedTextSize_ = rx_.rxTextHistory.size();
}

// The text form of the bytes kept by a trim, which were at `keptAt` of the history before
// the cut. From the first mark on, the text history already holds it: only the bytes
// before that mark are decoded. Leaves in textMarks_ the marks after `keptAt`, their
// text offsets counted in the returned text. textMarks_ must follow the histories as
// they were before the cut (or be empty).
QString ReceiveView::keptText(const QByteArray& kept, qsizetype keptAt)
{
    const auto first = std::find_if(textMarks_.begin(), textMarks_.end(),
                                    [&](const TextMark& m) { return m.raw >= keptAt; });
    if (first == textMarks_.end() || first->raw - keptAt > kept.size()) {
        textMarks_.clear();
        return decoder_.decode(displayFormBytes(kept));
    }
    const qsizetype headBytes = first->raw - keptAt;
    QString text = decoder_.decode(displayFormBytes(kept.left(headBytes)));
    const qsizetype textShift = first->text - text.size();
    text += QStringView(rx_.rxTextHistory).mid(first->text);
    textMarks_.erase(textMarks_.begin(), first);
    for (TextMark& m : textMarks_)
        m.text -= textShift;
    return text;
}

// ---- Commands ----

void ReceiveView::clearWindow()
{
    receiveBox->clear();
    host_.clearSentCount();
    rx_.receivedByteCount = 0;
    rx_.rxHexHistory.clear();
    rx_.rxTextHistory.clear();
    rx_.rxRawHistory.clear();
    receiveBox->setFocus();
}

void ReceiveView::hexSwitchedByMouse()
{
    if (timeStampsBox->isChecked()
        && (receiveBox->contains(QStringLiteral("→")) || receiveBox->contains(QStringLiteral("←")))) {
        const int answer = dialogs().messageBox(dialogParent(), QString::fromUtf8(kHexSwitchWarning),
                                                QStringLiteral("警告"), Dialogs::YesNoCancel,
                                                Dialogs::Warning);
        if (answer != Dialogs::Yes) {
            hexDisplayBox->setChecked(!hexDisplayBox->isChecked());
            return;
        }
    }
    receiveBox->clear();
    receiveBox->appendText(hexDisplayBox->isChecked() ? rx_.rxHexHistory.text() : rx_.rxTextHistory);
    receiveBox->moveCaretToEnd();
}

bool ReceiveView::timeoutKeyPress(QKeyEvent* key)
{
    const QString typed = key->text();
    if (typed.isEmpty() || (key->modifiers() & Qt::ControlModifier))
        return false;  // not a typed character (arrows, Delete, shortcuts)
    const QChar c = typed.at(0);
    const bool swallow = !(c.unicode() >= '0' && c.unicode() <= '9') && c.unicode() != 8;
    if (timeoutEdit->text().isEmpty())
        timeoutEdit->setText(QStringLiteral("1"));
    return swallow;
}

void ReceiveView::timeoutLeft()
{
    const int interval = numberOr(host_.timedSendInterval(), 0);
    const int timeout = numberOr(timeoutEdit->text(), 0);
    if (interval < timeout)
        dialogs().showMessage(dialogParent(), QString::fromUtf8(host_.english() ? kTimeoutNoteEn : kTimeoutNoteCn));
}

void ReceiveView::chooseFont()
{
    QFont font = receiveBox->textFont();
    QColor color = receiveBox->textColor();
    // Whatever the dialog ends with becomes the window's font.
    dialogs().chooseFont(dialogParent(), font, color);
    receiveBox->setTextFont(font);
    receiveBox->setTextColor(color);
    host_.save();
}

void ReceiveView::chooseBackground()
{
    QColor color = receiveBox->backgroundColor();
    if (!dialogs().chooseColor(dialogParent(), color))
        return;
    receiveBox->setBackgroundColor(color);
    host_.save();
}

void ReceiveView::resetLook()
{
    QFont font(QStringLiteral("宋体"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(9);
    receiveBox->setTextFont(font);
    receiveBox->setTextColor(Qt::black);
    receiveBox->setBackgroundColor(Qt::white);
}

// ---- Display limit ----

void ReceiveView::selectDisplayLimit(QAction* item, qint32 limit)
{
    for (QAction* a : {limit200kItem, limit500kItem, limit1mItem, limit2mItem, limit5mItem})
        a->setChecked(a == item);
    displayLimit_ = limit;
    chosenDisplayLimit_ = limit;
}

void ReceiveView::portFallingBehind()
{
    constexpr qint32 relief = 200000;
    if (displayLimit_ == relief)
        return;
    const qint32 chosen = chosenDisplayLimit_;
    selectDisplayLimit(limit200kItem, relief);
    chosenDisplayLimit_ = chosen;
    reliefNotePending_ = true;
}

void ReceiveView::tellReliefWhenQuiet()
{
    const bool quiet = rx_.receivedByteCount == receivedAtLastTick_;
    receivedAtLastTick_ = rx_.receivedByteCount;
    if (!reliefNotePending_ || !quiet)
        return;
    reliefNotePending_ = false;
    ++reliefNotesTold_;
    receiveBox->appendText(host_.english()
                 ? QStringLiteral("\r\nData arrived faster than the window could show it: the display limit was "
                                  "lowered to 200K (the saved limit stays %1).\r\n").arg(chosenDisplayLimit_)
                 : QStringLiteral("\r\n数据来得比窗口显示得快: 显示缓冲上限已暂时降为200K (保存的上限仍为%1).\r\n")
                       .arg(chosenDisplayLimit_));
}

// ---- Refresh ----

void ReceiveView::refresh()
{
    const QColor face = buttonFace();
    const QColor yellow = optionOnColour();
    for (QCheckBox* box : {hexDisplayBox, timeStampsBox})
        paintControl(box, box->isChecked() ? yellow : face, {QPalette::Window, QPalette::Button});
    timeoutLabel->setEnabled(timeStampsBox->isChecked());
    tellReliefWhenQuiet();
}

// ---- Settings entries ----

void ReceiveView::saveSettings(std::map<int, QString>& s) const
{
    const std::optional<bool> beforeRun = host_.timeStampsBeforeRun ? host_.timeStampsBeforeRun() : std::nullopt;
    s[1059] = yesNo(hexDisplayBox->isChecked());
    s[1064] = yesNo(beforeRun ? *beforeRun : timeStampsBox->isChecked());
    s[1065] = timeoutEdit->text();
    s[1066] = QString::number(ini::colorValue(receiveBox->backgroundColor()));
    s[1067] = QString::number(chosenDisplayLimit_);
    const QFont font = receiveBox->textFont();
    s[1088] = font.family();
    s[1089] = QString::number(font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF()));
    s[1090] = QString::number(ini::colorValue(receiveBox->textColor()));
    s[ini::TextEncodingKey] = textEncoding_ == EncodingGBK ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
}

bool ReceiveView::applySetting(const ini::Entry& e)
{
    const QString& value = e.field[1];
    switch (e.key) {
    case 1059:
        hexDisplayBox->setChecked(isYes(value));
        return true;
    case 1064:
        timeStampsBox->setChecked(isYes(value));
        return true;
    case 1065:
        timeoutEdit->setText(value);
        return true;
    case 1066:
        receiveBox->setBackgroundColor(ini::colorFromValue(ini::toInt(value, 16777215), Qt::white));
        return true;
    case 1067: {
        const int limit = ini::toInt(value, 0);
        QAction* item = limit500kItem;
        const std::pair<int, QAction*> items[] = {{200000, limit200kItem},
                                                  {500000, limit500kItem},
                                                  {1000000, limit1mItem},
                                                  {2000000, limit2mItem},
                                                  {5000000, limit5mItem}};
        for (const auto& [v, a] : items)
            if (v == limit)
                item = a;
        selectDisplayLimit(item, limit);
        return true;
    }
    case 1088:
        if (!value.isEmpty()) {
            QFont font = receiveBox->textFont();
            font.setFamily(value);
            receiveBox->setTextFont(font);
        }
        return true;
    case 1089: {
        const int size = ini::toInt(value, 9);
        if (size > 0) {
            QFont font = receiveBox->textFont();
            font.setPointSize(size);
            receiveBox->setTextFont(font);
        }
        return true;
    }
    case 1090:
        receiveBox->setTextColor(ini::colorFromValue(ini::toInt(value, 0), Qt::black));
        return true;
    case ini::TextEncodingKey:
        if (value == QLatin1String("GBK"))
            setTextEncoding(EncodingGBK);
        else if (value == QLatin1String("UTF-8"))
            setTextEncoding(EncodingUTF8);
        return true;
    default:
        return false;
    }
}
