// The receive path of the real window: renderings, packets, split characters, trim,
// HEX switch, clear, refresh timer, receive options.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/ByteRender.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"

namespace {
// Fixture for the receive path: it builds the form and routes the receive view's tick source to
// the member `tick`, so each test sets the gap between chunks itself instead of waiting on a
// clock.
class ReceiveTest : public FormFixture {
protected:
    // Value returned by the tick source. Tests raise it before a chunk to set the gap the packet
    // split compares against the time-out.
    quint32 tick = 1000;

    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        // The lambda reads `tick` on every call, so later changes to the member take effect
        // without installing a new source.
        form->receive->rxTickSource = [this] { return tick; };
        form->receive->clearWindow();  // start from an empty window
    }
    // Feeds bytes straight into displayCOMdata with their full size as the count, with no port
    // involved.
    void rx(const QByteArray& bytes) { form->receive->displayCOMdata(bytes, int(bytes.size())); }
    QString window() const { return form->receive->receiveBox->toPlainText(); }
    // Panel numbers are 1-based here: panel(3) reads panels[2].
    QString panel(int number) const { return form->status->panels[number - 1]->text(); }
};

// Counts how often a widget is shown.
struct ShowCounter : QObject {
    // Number of Show events seen on the watched widget.
    int shows = 0;
    // Adds one only for QEvent::Show and returns false, so every event still reaches the widget
    // unchanged.
    bool eventFilter(QObject*, QEvent* e) override
    {
        shows += e->type() == QEvent::Show;
        return false;
    }
};

const QRegularExpression kHeaderCn(QStringLiteral("^\r\n\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]收←◆"));
} // namespace

TEST_F(ReceiveTest, TextAndHexForms)
{
    form->receive->timeStampsBox->setChecked(false);
    // Seven bytes including a NUL, a lone CR and a lone LF. The text form shows NUL as
    // backslash-zero, drops the lone CR and turns the LF into CR LF, which gives "A\\0BC\r\nD".
    const QByteArray bytes("A\0B\rC\nD", 7);
    rx(bytes);
    EXPECT_EQ(window(), QStringLiteral("A\\0BC\r\nD"));
    form->receive->hexDisplayBox->setChecked(true);  // from code: new data in HEX, no redraw
    rx(QByteArray("\r\n"));
    EXPECT_EQ(window(), QStringLiteral("A\\0BC\r\nD0D 0A "));
    // Nine bytes in all, seven from the first chunk and two from the second, whatever mode each
    // chunk was shown in.
    EXPECT_EQ(form->rx.receivedByteCount, 9);
    EXPECT_EQ(form->rx.rxRawHistory, bytes + "\r\n");
    // The hex history also covers the chunk that was shown as text, so every history is filled
    // whatever the display mode is.
    EXPECT_EQ(form->rx.rxHexHistory, QStringLiteral("41 00 42 0D 43 0A 44 0D 0A "));
    EXPECT_EQ(form->rx.rxTextHistory, QStringLiteral("A\\0BC\r\nD\r\n"));
}

TEST_F(ReceiveTest, HeaderOnlyWhenTheGapPassesTheTimeout)
{
    // A time-out of 20 means a chunk gets a header only when its gap since the last stamped chunk
    // is above 20.
    form->receive->timeoutEdit->setText(QStringLiteral("20"));
    tick = 5000;
    rx("HI");  // 5000 ms after tick 0
    EXPECT_TRUE(kHeaderCn.match(window()).hasMatch()) << qPrintable(window());
    EXPECT_TRUE(window().endsWith(QStringLiteral("收←◆HI")));

    const struct {
        quint32 step;
        bool header;
    } steps[] = {{5, false}, {20, false}, {21, true}, {100, true}, {0, false}};
    for (const auto& s : steps) {
        // Only the widget is cleared, so the histories and the last tick stay, and each round
        // inspects just the new chunk's text.
        form->receive->receiveBox->clear();
        tick += s.step;
        rx("HI");
        EXPECT_EQ(kHeaderCn.match(window()).hasMatch(), s.header) << "gap " << s.step;
        EXPECT_TRUE(window().endsWith(QStringLiteral("HI")));
    }

    form->language->setEnglish(true);
    form->receive->receiveBox->clear();
    tick += 1000;
    rx("HI");
    // In English the header carries "IN" in place of the Chinese mark.
    EXPECT_TRUE(window().endsWith(QStringLiteral("]IN←◆HI"))) << qPrintable(window());
    form->language->setEnglish(false);

    // Without packet split: no header, the tick is not taken, and the chunk still counts.
    form->receive->timeStampsBox->setChecked(false);
    // The tick of the last stamped chunk, kept so the next step can prove a chunk without time
    // stamps leaves it alone.
    const quint32 last = form->receive->lastRxTick();
    form->receive->receiveBox->clear();
    tick += 1000;
    rx("HI");
    EXPECT_EQ(window(), QStringLiteral("HI"));
    EXPECT_EQ(form->receive->lastRxTick(), last);
    // A time-out that is not a number counts as 1.
    form->receive->timeStampsBox->setChecked(true);
    form->receive->timeoutEdit->setText(QStringLiteral("x"));
    tick += 1;
    // Worked case: the gap is 1001 from `last`, which is above 1, so "a" takes the tick. The next
    // gap is then 2, which is still above 1, so "b" gets a header. A time-out of 20 would have
    // given no header for "b".
    rx("a");  // gap 1001 from `last`
    form->receive->receiveBox->clear();
    tick += 2;
    rx("b");
    EXPECT_TRUE(kHeaderCn.match(window()).hasMatch());
}

TEST_F(ReceiveTest, CharactersSplitBetweenChunksAppearOnce)
{
    form->receive->timeStampsBox->setChecked(false);
    struct Case {
        int encoding;
        QList<QByteArray> chunks;
    };
    // GBK writes 中 as D6 D0 and UTF-8 writes it as E4 B8 AD. Each case cuts the character between
    // chunks, with or without neighbouring ASCII bytes.
    const Case cases[] = {
        {ReceiveView::EncodingGBK, {"\xD6", "\xD0"}},
        {ReceiveView::EncodingGBK, {"x\xD6", "\xD0y"}},
        {ReceiveView::EncodingUTF8, {"\xE4", "\xB8\xAD"}},
        {ReceiveView::EncodingUTF8, {"x\xE4\xB8", "\xAD", "y"}},
    };
    for (const Case& c : cases) {
        form->receive->clearWindow();
        form->receive->setTextEncoding(c.encoding);
        QByteArray all;
        for (const QByteArray& chunk : c.chunks) {
            rx(chunk);
            all += chunk;
        }
        // The cases that begin with 'x' also end with 'y', so their text is x中y; the others are
        // the bare character.
        const QString expected = all.startsWith('x') ? QStringLiteral("x中y") : QStringLiteral("中");
        EXPECT_EQ(window(), expected);
        EXPECT_EQ(form->rx.rxTextHistory, expected);
        // The raw history keeps every byte unchanged and in order, whatever the text decoder holds
        // back.
        EXPECT_EQ(form->rx.rxRawHistory, all);
    }
    // With HEX display the text history still gets whole characters, ready for a switch.
    form->receive->clearWindow();
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    form->receive->hexDisplayBox->setChecked(true);
    rx("\xD6");
    rx("\xD0");
    // The HEX window shows each byte as it arrives, while the text history waits for the second
    // byte of the pair.
    EXPECT_EQ(window(), QStringLiteral("D6 D0 "));
    EXPECT_EQ(form->rx.rxTextHistory, QStringLiteral("中"));
    form->receive->hexDisplayBox->setChecked(false);

    // Typed text goes out in the same encoding.
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    EXPECT_EQ(form->receive->textToBytes(QStringLiteral("中")), QByteArray("\xD6\xD0"));
    // Triggering the UTF-8 item switches the encoding and unticks the GBK item, so only one
    // encoding item is ticked at a time.
    form->receive->encodingUtf8Item->trigger();
    EXPECT_EQ(form->receive->textEncoding(), ReceiveView::EncodingUTF8);
    EXPECT_TRUE(form->receive->encodingUtf8Item->isChecked());
    EXPECT_FALSE(form->receive->encodingGbkItem->isChecked());
    EXPECT_EQ(form->receive->textToBytes(QStringLiteral("中")), QByteArray("\xE4\xB8\xAD"));
}

// The chunk that passes the limit cuts window and histories back to the newest 100000
// bytes, all three histories describing the same bytes.
TEST_F(ReceiveTest, TrimAtTheDisplayLimit)
{
    form->receive->timeStampsBox->setChecked(false);
    // A 200K limit: a chunk that takes the count above 200000 trims everything back to the newest
    // 100000 bytes.
    form->receive->limit200kItem->trigger();
    ASSERT_EQ(form->receive->displayLimit(), 200000);
    QByteArray all;
    // Numbered lines are built up past 150000 bytes and then cut to exactly 150000, so the next
    // chunk lands the count on the limit.
    for (int i = 0; all.size() < 150000; ++i)
        all += QByteArray("line ") + QByteArray::number(i) + "\n";
    all.truncate(150000);
    rx(all);
    const QByteArray more(50000, 'z');
    rx(more);  // exactly at the limit: not above it yet
    all += more;
    ASSERT_EQ(form->rx.receivedByteCount, 200000);
    ASSERT_EQ(form->rx.rxRawHistory.size(), 200000);
    const QByteArray last = QByteArray("tail\n").repeated(12000);
    // 60000 more bytes take the raw history to 260000, which is above 200000, so only the newest
    // 100000 are kept.
    rx(last);
    all += last;
    // The received count follows the trimmed history rather than the total number of bytes that
    // came in.
    EXPECT_EQ(form->rx.receivedByteCount, 100000);
    EXPECT_EQ(form->rx.rxRawHistory, all.right(100000));
    EXPECT_EQ(form->rx.rxHexHistory, bytesToHexText(all.right(100000)));
    // All the bytes are ASCII here, so reading the text form as Latin-1 gives the expected text
    // history.
    EXPECT_EQ(form->rx.rxTextHistory, QString::fromLatin1(displayFormBytes(all.right(100000))));
    EXPECT_EQ(window(), form->rx.rxTextHistory);  // text mode shows the trimmed text history
    // The refresh timer writes the received count to panel 3 as "R:" followed by the number.
    form->Rfreues100msTimer();
    EXPECT_EQ(panel(3), QStringLiteral("R:100000"));

    form->receive->hexDisplayBox->setChecked(true);
    // 100000 bytes on top of the 100000 kept bytes land exactly on the limit, so no trim yet; the
    // single "x" then passes it.
    rx(QByteArray(100000, 'q'));
    EXPECT_EQ(form->rx.receivedByteCount, 200000);
    rx("x");
    EXPECT_EQ(form->rx.receivedByteCount, 100000);
    EXPECT_EQ(window(), form->rx.rxHexHistory);
    // Each of the 100000 kept bytes takes three characters in the hex history, for example "71 ",
    // which gives 300000.
    EXPECT_EQ(form->rx.rxHexHistory.size(), 300000);
    EXPECT_TRUE(window().endsWith(QStringLiteral("71 78 ")));
}

// GBK: a second byte looks like a first one, so a trim that cuts a character in two
// must not start the kept text on its second half (which would pair every following
// byte wrongly: "中" D6 D0 read from D0 on gives "兄" D0 D6).
TEST_F(ReceiveTest, TrimInGbkKeepsWholeCharacters)
{
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    form->receive->timeStampsBox->setChecked(false);
    form->receive->limit200kItem->trigger();
    const QString zhong = QString::fromUtf8("中");
    // True only for non-empty text made entirely of 中.
    auto onlyZhong = [&](const QString& text) { return !text.isEmpty() && text.count(zhong) == text.size(); };
    struct Case {
        const char* lead;   // bytes before the characters: shifts where the cut falls
        int chunk;          // odd sizes split characters between chunks
    } cases[] = {{"", 4096}, {"", 4097}, {"A", 4097}, {"AB", 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lead '") + c.lead + "' chunk " + std::to_string(c.chunk));
        form->receive->clearWindow();
        // 400000 pairs make 800000 bytes, several times the limit, so trims happen again and again
        // with the cut landing at different offsets.
        QByteArray stream = QByteArray(c.lead) + QByteArray("\xD6\xD0").repeated(400000);
        int trims = 0;
        qint32 before = 0;
        for (qsizetype at = 0; at < stream.size(); at += c.chunk) {
            rx(stream.mid(at, c.chunk));
            // A drop in the count is the only sign that this chunk caused a trim.
            if (form->rx.receivedByteCount < before) {
                ++trims;
                const QString text = form->rx.rxTextHistory;
                // One leading 'B', a byte of the "AB" lead, is let through; every other character
                // kept must be 中.
                ASSERT_TRUE(onlyZhong(text.mid(text.startsWith(QLatin1Char('B')) ? 1 : 0)))
                    << "trim " << trims << " kept " << text.left(8).toStdString();
                // 100000 kept bytes make 50000 pairs, or one fewer when the cut fell inside a pair
                // and its loose half was dropped.
                EXPECT_GE(text.size(), 49999);
                EXPECT_EQ(window(), text);
            }
            before = form->rx.receivedByteCount;
        }
        EXPECT_GE(trims, 5);
    }
}

TEST_F(ReceiveTest, HexSwitchAsksAndRefusesOnNoOrCancel)
{
    // The form must be shown for mouse clicks to reach the check box.
    form->show();
    // A tick far past the last one makes this chunk get a header, so the window holds time stamps
    // and switching to HEX asks first.
    tick = 100000;
    rx("AB");  // with a time stamp, so the window holds "←"
    const QString before = window();
    ASSERT_TRUE(before.contains(QStringLiteral("←")));
    for (int answer : {int(Dialogs::No), int(Dialogs::Cancel)}) {
        dialogs.clear();
        // The scripted answer to the next message box; both No and Cancel must leave the box
        // unticked and the window as it was.
        dialogs.messageAnswers = {answer};
        QTest::mouseClick(form->receive->hexDisplayBox, Qt::LeftButton);
        ASSERT_EQ(dialogs.count(QStringLiteral("message")), 1);
        EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("警告"));
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("注意！！！！！！！！\r\n")));
        EXPECT_FALSE(form->receive->hexDisplayBox->isChecked());
        EXPECT_EQ(window(), before);
    }
    dialogs.clear();
    dialogs.messageAnswers = {Dialogs::Yes};
    QTest::mouseClick(form->receive->hexDisplayBox, Qt::LeftButton);
    EXPECT_TRUE(form->receive->hexDisplayBox->isChecked());
    // With Yes, the window is redrawn from the hex history, and the header disappears because the
    // hex history holds only the bytes.
    EXPECT_EQ(window(), QStringLiteral("41 42 "));
    // Back to text without time stamps in the window: no question.
    dialogs.clear();
    // The window now holds no time stamps, so going back to text redraws from the text history
    // without asking.
    QTest::mouseClick(form->receive->hexDisplayBox, Qt::LeftButton);
    EXPECT_EQ(dialogs.count(QStringLiteral("message")), 0);
    EXPECT_EQ(window(), QStringLiteral("AB"));
    // With the keyboard the box toggles without redrawing.
    form->receive->hexDisplayBox->setFocus();
    // A keyboard toggle only changes the box state; the window keeps its text rendering.
    QTest::keyClick(form->receive->hexDisplayBox, Qt::Key_Space);
    EXPECT_TRUE(form->receive->hexDisplayBox->isChecked());
    EXPECT_EQ(window(), QStringLiteral("AB"));
}

TEST_F(ReceiveTest, ClearResetsCountersHistoriesAndWindow)
{
    rx("data");
    // A non-zero sent count, set so the test can show that Clear also resets it.
    form->sentByteCount = 17;
    form->receive->clearButton->click();
    EXPECT_EQ(window(), QString());
    EXPECT_TRUE(form->rx.rxRawHistory.isEmpty());
    EXPECT_TRUE(form->rx.rxHexHistory.isEmpty());
    EXPECT_TRUE(form->rx.rxTextHistory.isEmpty());
    form->Rfreues100msTimer();
    // After Clear the timer writes zero for both counts: sent in panel 2 and received in panel 3.
    EXPECT_EQ(panel(2), QStringLiteral("S:0"));
    EXPECT_EQ(panel(3), QStringLiteral("R:0"));
}

TEST_F(ReceiveTest, RefreshTimerWritesStatusAndColours)
{
    const QColor face = QApplication::palette().color(QPalette::Window);
    auto barColour = [&] { return form->status->bar->palette().color(QPalette::Window); };
    const std::pair<qint32, QColor> cases[] = {
        {200000, face}, {200001, QColor(255, 235, 205)}, {500000, face}, {2000001, QColor(255, 99, 71)}};
    for (const auto& [count, colour] : cases) {
        form->rx.receivedByteCount = count;
        form->Rfreues100msTimer();
        EXPECT_EQ(barColour(), colour) << count;
    }

    // In TCP client mode, panel 4 shows the network status text and panel 5 joins the CTS, DSR and
    // RLSD texts in that order.
    form->ChannelMode = ChannelTcpClient;
    form->network->setStatus(QStringLiteral("TCP client to 127.0.0.1:5000"));
    form->port->ctsText = QStringLiteral("CTS=1 ");
    form->port->dsrText = QStringLiteral("DSR=0 ");
    form->port->rlsdText = QStringLiteral("RLSD=1 ");
    form->Rfreues100msTimer();
    EXPECT_EQ(panel(4), form->network->statusText());
    EXPECT_EQ(panel(5), QStringLiteral("CTS=1 DSR=0 RLSD=1 "));

    // In serial mode with the port closed, panel 4 holds the closed-state text and ends with the
    // port settings. The same state text is also stored on the port object.
    form->ChannelMode = ChannelSerial;
    form->Rfreues100msTimer();
    EXPECT_TRUE(panel(4).contains(QStringLiteral(" 已关闭  ")));
    EXPECT_TRUE(panel(4).endsWith(QStringLiteral("bps,8,1,None,None"))) << qPrintable(panel(4));
    EXPECT_EQ(form->port->portStateText, QStringLiteral(" 已关闭  "));

    form->receive->hexDisplayBox->setChecked(true);
    form->receive->timeStampsBox->setChecked(false);
    form->Rfreues100msTimer();
    // A ticked HEX box is painted yellow, while the unticked time-stamp box keeps the normal
    // colour.
    EXPECT_EQ(form->receive->hexDisplayBox->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(form->receive->timeStampsBox->palette().color(QPalette::Window), face);
    // With time stamps off, the time-out label is disabled.
    EXPECT_FALSE(form->receive->timeoutLabel->isEnabled());
}

TEST_F(ReceiveTest, ProgressBarFromTenThousandBytes)
{
    form->show();
    ShowCounter counter;
    // Counts how often the progress bar is shown while text is being rendered.
    form->ProgressBar1->installEventFilter(&counter);
    EXPECT_EQ(form->receive->bytesToDisplayText(QByteArray(9999, 'a')).size(), 9999);
    // 9999 bytes is below the threshold, so the bar is never shown.
    EXPECT_EQ(counter.shows, 0);
    const QString text = form->receive->bytesToDisplayText(QByteArray(10000, '\n'));
    // Each of the 10000 LF bytes becomes CR LF, which doubles the length to 20000.
    EXPECT_EQ(text.size(), 20000);
    EXPECT_EQ(counter.shows, 1);
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    // Worked value: 10000 * 100 / 10001 in integer division is 99, the last progress value set
    // before the bar is hidden.
    EXPECT_EQ(form->ProgressBar1->value(), 10000 * 100 / 10001);
}

TEST_F(ReceiveTest, DisplayLimitMenuAndFullReceiveBuffer)
{
    form->receive->limit2mItem->trigger();
    EXPECT_EQ(form->receive->displayLimit(), 2000000);
    // The limit items act as a group: ticking 2M unticks every other item.
    for (QAction* a : {form->receive->limit200kItem, form->receive->limit500kItem, form->receive->limit1mItem, form->receive->limit5mItem})
        EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(form->receive->limit2mItem->isChecked());
    form->receive->limit2mItem->trigger();  // a second click keeps it ticked
    EXPECT_TRUE(form->receive->limit2mItem->isChecked());
    // A reader that falls behind forces the limit down to 200K and moves the tick to that item.
    form->receive->portFallingBehind();
    EXPECT_EQ(form->receive->displayLimit(), 200000);
    EXPECT_TRUE(form->receive->limit200kItem->isChecked());
    EXPECT_FALSE(form->receive->limit2mItem->isChecked());
}

TEST_F(ReceiveTest, TimeoutFieldTakesDigitsAndWarnsWhenLongerThanTheInterval)
{
    form->show();
    QLineEdit* field = form->receive->timeoutEdit;
    field->setFocus();
    field->setText(QStringLiteral("20"));
    // Of the keys a, 5 and -, only the digit is accepted, so "20" becomes "205".
    QTest::keyClicks(field, QStringLiteral("a5-"));
    EXPECT_EQ(field->text(), QStringLiteral("205"));
    field->clear();
    QTest::keyClick(field, Qt::Key_7);
    EXPECT_EQ(field->text(), QStringLiteral("17"));

    const struct {
        QString interval, timeout;
        bool note;
    } cases[] = {{"10", "20", true}, {"1000", "20", false}, {"", "20", true}, {"20", "20", false}};
    for (const auto& c : cases) {
        dialogs.clear();
        form->sendPanel->intervalEdit->setText(c.interval);
        field->setText(c.timeout);
        form->receive->timeoutLeft();
        EXPECT_EQ(dialogs.count(QStringLiteral("message")), c.note ? 1 : 0) << qPrintable(c.interval);
        // The note never changes what was typed in the field.
        EXPECT_EQ(field->text(), c.timeout);
    }
    dialogs.clear();
    form->sendPanel->intervalEdit->setText(QStringLiteral("1"));
    // Focus changes only take effect in an active window, and leaving the field is what runs the
    // check.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    field->setFocus();
    // At this point the field still holds "20" from the last case, which is longer than an
    // interval of 1, so exactly one note appears.
    form->sendPanel->intervalEdit->setFocus();  // leaving the field checks it
    QApplication::processEvents();
    ASSERT_EQ(dialogs.count(QStringLiteral("message")), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("\r\n提示:")));
}

// A reader that keeps finding the tty's queue 80 % full is falling behind the line: the
// display limit drops to 200K. A trickle leaves the limit alone.
TEST_F(ReceiveTest, FallingBehindTheLineLowersTheDisplayLimit)
{
    PtyPair pty;
    form->receive->timeStampsBox->setChecked(false);
    form->receive->limit2mItem->trigger();
    form->ComPort->setPort(pty.devicePath());
    form->ComPort->Open();
    // 20 writes of eight bytes each make 160 bytes, with the event loop pumped between writes so
    // the reader keeps up.
    for (int i = 0; i < 20; ++i) {
        pty.writePeer("trickle\n");
        pump(5);
    }
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 160; }));
    EXPECT_EQ(form->receive->displayLimit(), 2000000);
    EXPECT_TRUE(form->receive->limit2mItem->isChecked());

    // The peer pours bytes in (from a thread of its own, as a device does) faster than
    // a busy window takes them.
    QByteArray flood = QByteArray(63, 'x') + '\n';
    flood = flood.repeated(1 << 16);  // 4 MiB in lines
    std::atomic<bool> stop{false};
    // The writer thread stands in for the device. When write returns nothing, for instance because
    // the tty queue is full, it sleeps 1 ms and tries again, until every byte is written or `stop`
    // is set.
    std::thread device([&] {
        for (qsizetype at = 0; at < flood.size() && !stop;) {
            const ssize_t n = ::write(pty.peerFd(), flood.constData() + at, size_t(flood.size() - at));
            if (n > 0)
                at += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QTimer busy;
    // A zero-interval timer that sleeps 10 ms on every tick keeps the GUI thread busy, so reads
    // lag behind the writer.
    QObject::connect(&busy, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    busy.start(0);
    const bool lowered = waitFor([&] { return form->receive->limit200kItem->isChecked(); }, 20000);
    busy.stop();
    // `stop` is set before join, so the thread can finish without writing the whole flood. The
    // join must happen before the locals the thread uses by reference go out of scope.
    stop = true;
    device.join();
    ASSERT_TRUE(lowered);
    EXPECT_EQ(form->receive->displayLimit(), 200000);
    EXPECT_FALSE(form->receive->limit2mItem->isChecked());
    form->ComPort->Close();
}

// Bytes written to a pty reach the window through the serial component.
TEST_F(ReceiveTest, SerialChunksReachTheWindow)
{
    PtyPair pty;
    form->receive->timeStampsBox->setChecked(false);
    form->ComPort->setPort(pty.devicePath());
    form->ComPort->Open();
    QByteArray sent;
    for (int i = 0; i < 200; ++i)
        sent += "row " + QByteArray::number(i) + " 中文\n";
    pty.writePeer(sent);
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= sent.size(); }, 10000));
    EXPECT_EQ(form->rx.rxRawHistory, sent);
    EXPECT_EQ(form->rx.receivedByteCount, sent.size());
    // The window is expected to match the text form of all the bytes read as UTF-8.
    EXPECT_EQ(window(), QString::fromUtf8(displayFormBytes(sent)));
    form->ComPort->Close();
}
