// The send path against a pseudo-terminal peer: what the peer reads for each kind of
// send string, the echo, the failures and their recovery.
#include <functional>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"
#include "network/NetworkChannels.h"

namespace {

// Each test runs on a form wired to a pseudo-terminal. Time stamps are on because a send writes
// its echo line only with them, as the test without time stamps shows.
class SendTest : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->receive->timeStampsBox->setChecked(true);
    }

    // Toggles the port, so it opens only when it starts closed, as it does after fixture setup.
    void openPort()
    {
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
    }

    // Sends one request and returns what the peer got before a marker written after it,
    // so "nothing sent" is told apart from "not arrived yet".
    QByteArray sendAndRead(const QString& text, bool hex, int expected)
    {
        form->sendPanel->send(text, hex);
        // A failed send may leave the port closed. Returning a tag then makes the comparison fail
        // with a readable value, and the test does not wait on the peer.
        if (!form->ComPort->Connected())
            return "<port closed>";
        form->ComPort->WriteStr("~");
        QByteArray got = pty->readPeer(expected + 1, 3000);
        // A missing marker means the read stopped early or more bytes came than expected.
        if (!got.endsWith('~'))
            return got + "<no marker>";
        got.chop(1);
        return got;
    }

    // The combo indices are the values used: the kind index is the checksum kind, and the tail
    // index is how many trailing bytes stay outside the sum and after it.
    void setChecksum(int kind, const QString& start, int tail)
    {
        form->sendPanel->checksumKindBox->setCurrentIndex(kind);
        form->sendPanel->checksumStartEdit->setText(start);
        form->sendPanel->checksumEndBox->setCurrentIndex(tail);
    }
};

QByteArray hx(const char* s)
{
    return QByteArray::fromHex(s);
}

} // namespace

TEST_F(SendTest, PeerReadsTheEncodedBytes)
{
    openPort();
    struct Case {
        const char* name;
        QString text;
        bool hex;
        bool crlf;
        QByteArray bytes;
    } cases[] = {
        {"hex plain", "AA55", true, false, hx("aa55")},
        {"hex spaced", "AA 55", true, false, hx("aa55")},
        {"hex split digits", "A A 5 5", true, false, hx("aa55")},
        {"hex lower with line break", "aa\r\n55", true, false, hx("aa55")},
        {"hex odd digit dropped", "AA 5", true, false, hx("aa")},
        {"hex blanks only", "  \r\n \r\n", true, false, {}},
        {"hex never adds CR LF", "AA", true, true, hx("aa")},
        {"escapes", "a\\tb\\x41\\\\", false, false, hx("610962415c")},
        {"incomplete \\x", "\\x4", false, false, {}},
        {"unknown escape", "\\q", false, false, hx("5c71")},
        {"trailing backslash", "abc\\", false, false, hx("6162635c")},
        {"text CR LF", "ab", false, true, hx("61620d0a")},
        {"empty text CR LF", "", false, true, hx("0d0a")},
        {"empty text", "", false, false, {}},
        {"send box line break", "a\r\nb", false, false, hx("610d0a62")},
    };
    // sentByteCount must add up every byte the peer got, CR LF included, and nothing for the empty
    // cases.
    qint32 counted = 0;
    for (const auto& c : cases) {
        // CR LF is appended only to text; the hex case with the box checked still sends one byte.
        form->sendPanel->newLineBox->setChecked(c.crlf);
        EXPECT_EQ(sendAndRead(c.text, c.hex, int(c.bytes.size())).toHex(' '), c.bytes.toHex(' ')) << c.name;
        counted += qint32(c.bytes.size());
    }
    EXPECT_EQ(form->sentByteCount, counted);
    // Neither empty sends nor unusual escapes may raise a dialog.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SendTest, TypedTextFollowsTheTextEncoding)
{
    openPort();
    // Typed text uses the receive view's encoding: 中 is D6 D0 in GBK and E4 B8 AD in UTF-8, while
    // \x41 stays the single byte 41 either way.
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    EXPECT_EQ(sendAndRead(QStringLiteral("中\\x41"), false, 3).toHex(' '), hx("d6d041").toHex(' '));
    form->receive->setTextEncoding(ReceiveView::EncodingUTF8);
    EXPECT_EQ(sendAndRead(QStringLiteral("中\\x41"), false, 4).toHex(' '), hx("e4b8ad41").toHex(' '));
}

// GBK has no Thai letters and no emoji: such text goes out not at all, rather than with "?" in
// place of the character, and the message names the character and the encoding.
TEST_F(SendTest, CharactersTheEncodingLacksStopTheSendWithAMessage)
{
    openPort();
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    const struct {
        QString text;
        QString character;
        bool english;
    } cases[] = {
        {QStringLiteral("aกb"), QStringLiteral("ก"), true},
        {QStringLiteral("中文😀x"), QStringLiteral("😀"), false},
    };
    for (const auto& c : cases) {
        form->language->setEnglish(c.english);
        // Timed send is switched on before each case, so the check below shows that the refused
        // send turned it off.
        form->sendPanel->timedSendBox->setChecked(true);
        dialogs.clear();
        // An empty result means only the marker reached the peer, so no byte went out, not even
        // the text before the missing character.
        EXPECT_EQ(sendAndRead(c.text, false, 0), QByteArray()) << qPrintable(c.text);
        ASSERT_EQ(dialogs.count(QStringLiteral("message")), 1) << qPrintable(c.text);
        const QString message = dialogs.lastMessage();
        // Either curly or straight quotes around the character are accepted.
        EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(c.character))
                    || message.contains(QStringLiteral("\"%1\"").arg(c.character))) << qPrintable(message);
        EXPECT_TRUE(message.contains(QStringLiteral("GBK"))) << qPrintable(message);
        // Only the English message is checked for its closing words.
        EXPECT_EQ(message.contains(QStringLiteral("Nothing was sent")), c.english) << qPrintable(message);
        EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
    }
    EXPECT_EQ(form->sentByteCount, 0);

    // A multi-string row goes the same way.
    dialogs.clear();
    form->multi->rowData(3)->setText(QStringLiteral("ก5"));
    form->multi->rowHex(3)->setChecked(false);
    // Row 3 is sent as text, not hex, so the Thai letter meets GBK.
    form->multi->sendRow(3);
    form->ComPort->WriteStr("~");
    // Reading the marker first shows the row sent nothing: neither "5" nor the letter.
    EXPECT_EQ(pty->readPeer(1, 3000), QByteArray("~"));
    EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1);

    // The code page's euro sign is a GBK character (0x80).
    dialogs.clear();
    EXPECT_EQ(sendAndRead(QStringLiteral("€"), false, 1).toHex(' '), hx("80").toHex(' '));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // UTF-8 has every character.
    form->receive->setTextEncoding(ReceiveView::EncodingUTF8);
    dialogs.clear();
    EXPECT_EQ(sendAndRead(QStringLiteral("€"), false, 3).toHex(' '), hx("e282ac").toHex(' '));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SendTest, ChecksumIsInsertedInFrontOfTheTail)
{
    openPort();
    // With CR LF covered, Add8 over "ab" is 0x61+0x62+0x0D+0x0A = 218 = 0xDA, placed after CR LF.
    // With tail 2, only 0x61+0x62 = 195 = 0xC3 is summed, and it goes before CR LF.
    struct Case {
        int kind;
        const char* start;
        int tail;
        QString text;
        bool hex;
        bool crlf;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {1, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("374b"), "37 4B "},
        {2, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("c331"), "C3 31 "},
        {3, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("2639f4cb"), "2639F4CB"},
        {4, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("23"), "23 "},
        {5, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("dd"), "DD "},
        {6, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("31"), "31 "},
        {7, "1", 0, "123456789", false, false, QByteArray("123456789") + hx("01dd"), "01 DD "},
        {1, "1", 0, "01 03 00 00 00 01", true, false, hx("010300000001840a"), "84 0A "},
        {6, "3", 1, "AA 55 06 FF 00 30 88 99 AB EE", true, false, hx("aa5506ff00308899ab73ee"), "73 "},
        // CR LF covered and the sum after it; with tail -2 the sum goes in front of it.
        {5, "1", 0, "ab", false, true, hx("61620d0ada"), "DA "},
        {5, "1", 2, "ab", false, true, hx("6162c30d0a"), "C3 "},
        {6, "abc", 0, "\\x0F\\xF0", false, false, hx("0ff0ff"), "FF "},  // start not a number: 1
    };
    // The settings carry over between cases, so each case sets kind, start, tail and CR LF in
    // full.
    for (const auto& c : cases) {
        setChecksum(c.kind, QString::fromLatin1(c.start), c.tail);
        form->sendPanel->newLineBox->setChecked(c.crlf);
        EXPECT_EQ(sendAndRead(c.text, c.hex, int(c.bytes.size())).toHex(' '), c.bytes.toHex(' '))
            << c.kind << " " << c.text.toStdString();
        // lastChecksumEdit shows the checksum in displayText's format, with CRC32 written without
        // spaces.
        EXPECT_EQ(form->sendPanel->lastChecksumEdit->text(), c.shown);
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SendTest, EmptyCoveredRangeWarnsAndSendsTheDataUnchanged)
{
    openPort();
    // The same Chinese warning is expected under both language settings.
    const QString warning = QStringLiteral("警告!\r\n需校验的数据长度小于等于0字节!\r\n起始校验字节位置或末尾校验位置设置有误,\r\n本次校验结果无效!");
    // For the 3 data bytes: start 50 lies beyond them, tail 4 is longer than them, start 0 is
    // invalid, and start 3 with tail 1 leaves 3 − 2 − 1 = 0 bytes.
    struct Case {
        const char* start;
        int tail;
    } cases[] = {{"50", 0}, {"1", 4}, {"0", 0}, {"3", 1}};
    for (bool english : {false, true}) {
        form->language->setEnglish(english);
        for (const auto& c : cases) {
            dialogs.clear();
            // A stale value is set first, so the check below proves the warning clears the shown
            // checksum.
            form->sendPanel->lastChecksumEdit->setText(QStringLiteral("old"));
            setChecksum(1, QString::fromLatin1(c.start), c.tail);
            // The frame still goes out unchanged, without a checksum.
            EXPECT_EQ(sendAndRead(QStringLiteral("AA 55 01"), true, 3), hx("aa5501")) << c.start;
            EXPECT_EQ(dialogs.messages(), QStringList{warning}) << c.start;
            EXPECT_TRUE(form->sendPanel->lastChecksumEdit->text().isEmpty());
        }
    }
}

// A timer tick that sends while the warning box is open (the box runs its own event
// loop) must not open a second box on top of it.
TEST_F(SendTest, SendsDuringTheWarningBoxDoNotOpenMoreBoxes)
{
    openPort();
    // Sends again from inside each message box, as a timer tick would while the box waits.
    struct ReenteringDialogs : RecordingDialogs {
        TForm1* form = nullptr;
        int depth = 0;
        int messageBox(QWidget* w, const QString& text, const QString& caption, Buttons b, Icon i) override
        {
            const int answer = RecordingDialogs::messageBox(w, text, caption, b, i);
            // depth caps the nesting, so sends that keep opening boxes end after three.
            if (depth < 3) {
                ++depth;
                form->sendPanel->send(QStringLiteral("01 02"), true);
            }
            return answer;
        }
    } reentering;
    reentering.form = form.get();
    // Xor8 from byte 9 on a two-byte frame gives an empty range, so each send raises the range
    // warning.
    setChecksum(6, QStringLiteral("9"), 0);
    form->sendPanel->send(QStringLiteral("01 02"), true);
    Dialogs::setInstance(&dialogs);
    // Only the outer send showed a box; the nested send went out without one.
    EXPECT_EQ(reentering.count(QStringLiteral("message")), 1);
    form->ComPort->WriteStr("~");
    // The send inside the box and the one that opened it, both without checksum.
    EXPECT_EQ(pty->readPeer(5, 3000).toHex(' '), (hx("01020102") + "~").toHex(' '));
}

TEST_F(SendTest, InvalidHexStopsTimedAndLoopSendAndSendsNothing)
{
    openPort();
    struct Case {
        bool english;
        QString message;
    } cases[] = {
        {true, QStringLiteral("Input valid HEX data，Input(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa")},
        {false, QStringLiteral("不是有效HEX字符组合，请输入(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格.")},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        form->language->setEnglish(c.english);
        // stopRequested is cleared first, so the later check shows that this send set it.
        form->stopRequested = false;
        form->sendPanel->timedSendBox->setChecked(true);
        // Both timers run on a one-minute interval, too long to fire during the case. If either is
        // still active afterward, the send left it running.
        form->sendPanel->timedSendTimer->start(60000);
        form->multi->loopSendBox->setChecked(true);
        form->multi->loopTimer->start(60000);
        // Length before the send, to prove that no echo line was added.
        const int memoBefore = int(form->receive->receiveBox->textLength());
        // The comma at index 2 makes the text invalid, so nothing reaches the peer.
        EXPECT_EQ(sendAndRead(QStringLiteral("AA,55"), true, 0), QByteArray());
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
        EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        EXPECT_FALSE(form->multi->loopSendBox->isChecked());
        EXPECT_FALSE(form->multi->loopTimer->isActive());
        EXPECT_TRUE(form->stopRequested);
        EXPECT_EQ(form->sentByteCount, 0);
        EXPECT_EQ(form->receive->receiveBox->textLength(), memoBefore);  // no echo
    }
}

TEST_F(SendTest, EchoLineInBothDisplayModesAndLanguages)
{
    openPort();
    // An echo line is CR LF, a [hh:mm:ss.mmm] stamp, the language's arrow, the data and a closing
    // □.
    struct Case {
        bool english;
        bool hexDisplay;
        QString text;
        bool hex;
        QString data;
    } cases[] = {
        {false, true, "AA 55 06", true, "AA 55 06 "},
        {true, true, "AA 55 06", true, "AA 55 06 "},
        {false, false, "a\\0b\\r\\nc\\rd", false, "a\\0b\r\ncd"},
        {true, false, "Hi\\n", false, "Hi\r\n"},
    };
    // In hex display the bytes show as upper-case pairs, each followed by a space. In text display
    // a NUL shows as \0, CR LF stays, and a lone CR is left out.
    for (const auto& c : cases) {
        // Cleared so that the pattern, anchored at both ends, must match the whole box.
        form->receive->receiveBox->clear();
        form->language->setEnglish(c.english);
        form->receive->hexDisplayBox->setChecked(c.hexDisplay);
        sendAndRead(c.text, c.hex, 3);
        const QString arrow = c.english ? QStringLiteral("OUT→◇") : QStringLiteral("发→◇");
        const QRegularExpression line(QStringLiteral("^\\r\\n\\[(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)\\]")
                                      + QRegularExpression::escape(arrow + c.data + QStringLiteral("□")) + "$");
        const QString memo = form->receive->receiveBox->toPlainText();
        const auto m = line.match(memo);
        EXPECT_TRUE(m.hasMatch()) << memo.toStdString();
        // The hour and minute are range-checked so the stamp reads as a time of day.
        EXPECT_LT(m.captured(1).toInt(), 24);
        EXPECT_LT(m.captured(2).toInt(), 60);
    }
}

TEST_F(SendTest, WithoutTimeStampsTheDataIsSentAndCountedButNotEchoed)
{
    openPort();
    // With time stamps off, the send writes no echo line but still counts its bytes.
    form->receive->timeStampsBox->setChecked(false);
    form->receive->receiveBox->clear();
    EXPECT_EQ(sendAndRead(QStringLiteral("12 34"), true, 2), hx("1234"));
    EXPECT_EQ(form->sentByteCount, 2);
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().isEmpty());
}

TEST_F(SendTest, ClosedPortIsOpenedBeforeSending)
{
    // Each language starts with the port closed. The send opens the port, logs the opening line
    // first, then sends the byte.
    for (bool english : {true, false}) {
        form->language->setEnglish(english);
        form->receive->receiveBox->clear();
        ASSERT_FALSE(form->ComPort->Connected());
        EXPECT_EQ(sendAndRead(QStringLiteral("5A"), true, 1), hx("5a"));
        EXPECT_TRUE(form->receive->receiveBox->toPlainText().startsWith(
            english ? QStringLiteral("\r\nopen the port...\r\n") : QStringLiteral("\r\n正在打开串口...\r\n")));
        EXPECT_TRUE(form->sendPanel->sendButton->isEnabled());
        form->port->openOrClose();  // close again
    }
}

TEST_F(SendTest, GoneDeviceRunsTheRepairAndEndsInTheReopenFailure)
{
    struct Case {
        bool english;
        QStringList lines;
    } cases[] = {
        {true, {"\r\nCOM is Error,auto repair...", "\r\nClose the port...", "\r\nOpen the port...\r\n",
                "\r\nUnable to open the serial port,Please check it!\r\n"}},
        {false, {"\r\n串口号故障!自动修复中...", "\r\n关闭串口...", "\r\n打开串口...\r\n", "\r\n无法打开串口,请检查!\r\n"}},
    };
    for (const auto& c : cases) {
        // A fresh pseudo-terminal for each round, since the previous one was killed.
        pty = std::make_unique<PtyPair>();
        form->port->portList->setEditText(pty->devicePath());
        openPort();
        form->language->setEnglish(c.english);
        form->sentByteCount = 0;
        // Timed send is running so the failure can be seen to stop it.
        form->sendPanel->timedSendBox->setChecked(true);
        form->sendPanel->timedSendTimer->start(60000);
        form->receive->receiveBox->clear();
        dialogs.clear();
        // Killing the peer makes the device vanish under the open port before the send.
        pty->kill();

        form->sendPanel->send(QStringLiteral("AA 55"), true);

        const QString memo = form->receive->receiveBox->toPlainText();
        // The memo must end with the repair lines in order: the error, the close, the reopen and
        // the failure to open.
        EXPECT_TRUE(memo.endsWith(c.lines.join(QString()))) << memo.toStdString();
        // No echo arrow appears, so nothing was reported as sent.
        EXPECT_FALSE(memo.contains(QStringLiteral("→◇")));
        EXPECT_EQ(form->sentByteCount, 0);
        EXPECT_FALSE(form->ComPort->Connected());
        EXPECT_FALSE(form->sendPanel->sendButton->isEnabled());
        EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
        EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
        EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        EXPECT_TRUE(form->stopRequested);
        // The port may have noticed the hang-up first: then the automatic open tried
        // and showed its box; either way nothing else was shown.
        EXPECT_LE(dialogs.count(QStringLiteral("message")), 1);
    }
}

TEST_F(SendTest, PortThatCannotBeOpenedShowsItsErrorThenTheRepairLines)
{
    form->language->setEnglish(true);
    // A path in the test folder that was never created, so the open fails.
    form->port->portList->setEditText(QDir(folder.path()).filePath(QStringLiteral("no-such-tty")));
    form->receive->receiveBox->clear();
    form->sendPanel->send(QStringLiteral("AA"), true);
    // The memo holds exactly the opening line, then the repair lines, then the failure.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(),
              QStringLiteral("\r\nopen the port...\r\n\r\nCOM is Error,auto repair...\r\nClose the port..."
                             "\r\nOpen the port...\r\n\r\nUnable to open the serial port,Please check it!\r\n"));
    // One box, the port error; the repair adds no second one.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("Current Serial port Error!!!")));
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_FALSE(form->sendPanel->sendButton->isEnabled());
}

TEST_F(SendTest, NetworkChannelNotConnectedDoesNothing)
{
    // A TCP client with no connection: the send counts nothing, opens no serial port and shows no
    // box or echo.
    form->ChannelMode = ChannelTcpClient;
    form->network->setConnected(false);
    form->receive->receiveBox->clear();
    form->sendPanel->send(QStringLiteral("AA"), true);
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().isEmpty());
}

// The range warning under timed or loop send at a short interval: that send mode goes
// off before the box shows, so one box comes and the user can act on it.
TEST_F(SendTest, RangeWarningSwitchesTimedAndLoopSendOffWithOneBox)
{
    openPort();
    // Start 50 lies beyond the two-byte frame, so each send raises the range warning.
    setChecksum(1, QStringLiteral("50"), 0);
    struct Mode {
        const char* name;
        std::function<void()> start;
        std::function<bool()> running;
    } modes[] = {
        {"timed send",
         [&] {
             form->sendPanel->hexSendBox->setChecked(true);
             form->sendPanel->sendBox->setPlainText(QStringLiteral("AA 55"));
             // A 10 ms interval lets the timer fire many times during the pump below.
             form->sendPanel->intervalEdit->setText(QStringLiteral("10"));
             form->sendPanel->timedSendBox->setChecked(true);
         },
         [&] { return form->sendPanel->timedSendBox->isChecked() || form->sendPanel->timedSendTimer->isActive(); }},
        {"loop send",
         [&] {
             // Every row gets order 0, then row 0 alone gets order 1.
             for (int row = 0; row < MultiStringPage::RowCount; ++row)
                 form->multi->rowOrder(row)->setText(QStringLiteral("0"));
             form->multi->rowHex(0)->setChecked(true);
             form->multi->rowData(0)->setText(QStringLiteral("AA 55"));
             form->multi->rowOrder(0)->setText(QStringLiteral("1"));
             form->multi->rowDelay(0)->setText(QStringLiteral("10"));
             form->multi->loopTimer->setInterval(10);
             form->multi->loopSendBox->setChecked(true);
         },
         [&] { return form->multi->loopSendBox->isChecked() || form->multi->loopTimer->isActive(); }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        dialogs.clear();
        mode.start();
        // 400 ms of events allows dozens of 10 ms ticks. Only one box may come of them, and the
        // mode must be off afterward.
        FormFixture::pump(400);
        EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1);
        EXPECT_FALSE(mode.running());
        // Frames already sent are drained, so the next mode starts with an empty peer.
        pty->drainPeer();
    }
}
