// The send panel alone: bare parent widgets, a receive window, and a channel that
// records what is written instead of a port — no main window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "RecordingDialogs.h"
#include "display/RxMemo.h"
#include "display/RxTextDecoder.h"
#include "services/Channel.h"
#include "services/globals.h"
#include "transmit/SendPanel.h"

namespace {

class FakeChannel : public Channel {
public:
    int mode = ChannelSerial;
    bool open_ = true;
    bool holding = false;       // a serial write waits for a held line
    Written::Result next = Written::Whole;
    bool reopens = true;
    QByteArray written;
    int opened = 0, reopened = 0;

    int kind() const override { return mode; }
    bool ready() const override { return open_; }
    bool busy() const override { return holding; }
    Written write(const QByteArray& bytes) override
    {
        Written w;
        w.result = next;
        if (next == Written::Whole)
            w.count = bytes.size();
        if (w.count > 0)
            written += bytes;
        return w;
    }
    void open() override
    {
        ++opened;
        open_ = true;
    }
    bool reopen() override
    {
        ++reopened;
        open_ = reopens;
        return reopens;
    }
};

class SendPanelAlone : public ::testing::Test {
protected:
    QWidget window;
    QWidget *column = new QWidget(&window), *row = new QWidget(&window), *buttons = new QWidget(&window);
    RxMemo* memo = new RxMemo(&window);
    RecordingDialogs dialogs;
    FakeChannel channel;
    RxTextDecoder encoding{RxTextDecoder::UTF8};
    QStringList printed;
    bool timeStamps = false, looping = false, stopRequested = false;
    int loopStops = 0, saves = 0;
    QList<bool> fileSendStates;
    std::unique_ptr<SendPanel> panel;

    void SetUp() override
    {
        textModeText = QStringLiteral("abcdefg");
        hexModeText = QStringLiteral("12 FF 00 30");
        panel.reset(new SendPanel(channel, encoding, memo,
                                  SendPanel::Host{
                                      [] { return false; },
                                      [this](const QString& line) { printed << line; },
                                      [](const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); },
                                      [this] { return timeStamps; },
                                      [this] { return looping; },
                                      [this] { ++loopStops, looping = false; },
                                      [this] { stopRequested = true; },
                                      [this] { ++saves; },
                                      [this](bool on) { fileSendStates << on; },
                                  }));
        panel->makeClearButton(buttons);
        panel->makeOptionsPanel(column);
        panel->makeSendBox(row);
    }

    static void pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// What goes out for a typed text or HEX string under the send options: CR LF for text
// only, the checksum before a frame tail, escapes read.
TEST_F(SendPanelAlone, TheBytesThatGoOutFollowTheOptions)
{
    struct Case {
        const char* name;
        QString text;
        bool hex;
        bool crlf;
        int checksum;   // kind index, 0 none
        int tail;
        QByteArray expected;
    } cases[] = {
        {"plain text", QStringLiteral("AB"), false, false, 0, 0, QByteArray("AB")},
        {"text with CR LF", QStringLiteral("AB"), false, true, 0, 0, QByteArray("AB\r\n")},
        {"escapes read", QStringLiteral("A\\x01"), false, false, 0, 0, QByteArray("A\x01", 2)},
        {"HEX ignores CR LF", QStringLiteral("01 02"), true, true, 0, 0, QByteArray("\x01\x02", 2)},
        {"XOR8 before a one-byte tail", QStringLiteral("AA 55 06 FF 00 30 88 99 AB EE"), true, false, 6, 1,
         QByteArray::fromHex("AA5506FF00308899AB73EE")},
    };
    for (const Case& c : cases) {
        channel.written.clear();
        panel->newLineBox->setChecked(c.crlf);
        panel->checksumKindBox->setCurrentIndex(c.checksum);
        panel->checksumEndBox->setCurrentIndex(c.tail);
        panel->checksumStartEdit->setText(c.checksum == 6 ? QStringLiteral("3") : QStringLiteral("1"));
        panel->send(c.text, c.hex);
        EXPECT_EQ(channel.written.toHex(' '), c.expected.toHex(' ')) << c.name;
    }
    EXPECT_EQ(panel->lastChecksumEdit->text().trimmed(), QStringLiteral("73"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A closed serial port is opened first; sent bytes are echoed only with time stamps on.
TEST_F(SendPanelAlone, AClosedPortIsOpenedAndTheEchoFollowsTheTimeStamps)
{
    channel.open_ = false;
    panel->send(QStringLiteral("hi"), false);
    EXPECT_EQ(channel.opened, 1);
    EXPECT_EQ(channel.written, QByteArray("hi"));
    EXPECT_FALSE(printed.filter(QStringLiteral("OUT")).size() + printed.filter(QStringLiteral("发→")).size());

    timeStamps = true;
    panel->send(QStringLiteral("01 0A"), true);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_TRUE(printed.last().contains(QStringLiteral("发→◇01 0A□"))) << printed.last().toStdString();

    // A network channel that is not connected is not opened, and nothing goes.
    channel.mode = ChannelTcpClient;
    channel.open_ = false;
    channel.written.clear();
    panel->send(QStringLiteral("x"), false);
    EXPECT_EQ(channel.opened, 1);
    EXPECT_TRUE(channel.written.isEmpty());
}

// Bad HEX and a failed write stop the timed and loop sends; a failed serial write
// reopens the port, and a port that stays shut disables the send buttons.
TEST_F(SendPanelAlone, BadInputAndFailedWritesStopTheRepeatingSends)
{
    looping = true;
    panel->send(QStringLiteral("0G"), true);
    EXPECT_TRUE(channel.written.isEmpty());
    EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1);
    EXPECT_TRUE(stopRequested);
    EXPECT_EQ(loopStops, 1);

    channel.next = Channel::Written::Failed;
    channel.reopens = false;
    panel->send(QStringLiteral("x"), false);
    EXPECT_EQ(channel.reopened, 1);
    EXPECT_FALSE(panel->sendButton->isEnabled());
    EXPECT_EQ(fileSendStates, QList<bool>{false});
    EXPECT_TRUE(printed.join(QString()).contains(QStringLiteral("无法打开串口")));

    channel.reopens = true;
    panel->send(QStringLiteral("x"), false);
    EXPECT_TRUE(panel->sendButton->isEnabled());
    EXPECT_EQ(fileSendStates, (QList<bool>{false, true}));
}

// The timed send sends the box on every tick, skips ticks while a write waits for the
// line, and refuses an interval of 0.
TEST_F(SendPanelAlone, TimedSendSkipsTicksWhileTheLineIsHeld)
{
    panel->setSendBoxText(QStringLiteral("t"));
    panel->intervalEdit->setText(QStringLiteral("20"));
    panel->timedSendBox->setChecked(true);
    pump(110);
    const qsizetype ticks = channel.written.size();
    EXPECT_GE(ticks, 2);
    channel.holding = true;
    pump(100);
    EXPECT_EQ(channel.written.size(), ticks);
    panel->timedSendBox->setChecked(false);

    panel->intervalEdit->setText(QStringLiteral("0"));
    panel->timedSendBox->setChecked(true);
    EXPECT_FALSE(panel->timedSendBox->isChecked());
    EXPECT_FALSE(panel->timedSendTimer->isActive());
    EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1);
}

// Typing into the receive window sends each key at once in key mode, the whole line on
// Enter in line mode.
TEST_F(SendPanelAlone, TypingInTheReceiveWindowSendsKeysOrLines)
{
    auto type = [this](const QString& text, int key = 0) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(memo, &press);
    };
    type(QStringLiteral("a"), Qt::Key_A);
    EXPECT_EQ(channel.written, QByteArray("a"));

    panel->lineModeItem->trigger();
    EXPECT_FALSE(panel->keyModeItem->isChecked());
    EXPECT_EQ(saves, 1);
    channel.written.clear();
    type(QStringLiteral("o"), Qt::Key_O);
    type(QStringLiteral("k"), Qt::Key_K);
    EXPECT_TRUE(channel.written.isEmpty());
    type(QStringLiteral("\r"), Qt::Key_Return);
    EXPECT_EQ(channel.written, QByteArray("ok\r"));
}

// The panel's settings entries go out and come back as the file stores them, and the
// send box keeps a text for each mode.
TEST_F(SendPanelAlone, ItsSettingsEntriesComeBackAsSaved)
{
    panel->hexSendBox->setChecked(true);
    panel->setSendBoxText(QStringLiteral("AA BB"));
    panel->intervalEdit->setText(QStringLiteral("250"));
    panel->checksumKindBox->setCurrentIndex(3);
    panel->checksumEndBox->setCurrentIndex(2);
    panel->crAddsLfItem->setChecked(true);
    panel->rememberSendBoxText();
    std::map<int, QString> saved;
    panel->saveSettings(saved);
    EXPECT_EQ(saved[1054], QStringLiteral("AA BB"));
    EXPECT_EQ(saved[1053], QStringLiteral("abcdefg"));
    EXPECT_EQ(saved[1055], QStringLiteral("H"));

    SendPanel other(channel, encoding, memo, SendPanel::Host{});
    QWidget c2, r2, b2;
    other.makeClearButton(&b2);
    other.makeOptionsPanel(&c2);
    other.makeSendBox(&r2);
    for (const auto& [key, value] : saved) {
        ini::Entry e;
        e.key = key;
        e.field[1] = value;
        EXPECT_TRUE(other.applySetting(e)) << key;
    }
    std::map<int, QString> again;
    other.saveSettings(again);
    EXPECT_EQ(again, saved);
    EXPECT_EQ(other.sendBoxText(), QStringLiteral("AA BB"));

    ini::Entry foreign;
    foreign.key = 1058;
    EXPECT_FALSE(other.applySetting(foreign));
}

} // namespace
