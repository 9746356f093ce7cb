// Timed send: the interval checks, sending on a pty peer, and waiting for a TCP link.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "network/NetworkChannels.h"

namespace {

// Time stamps, hex sending and the added new line are off, so every tick puts exactly the send
// box's text on the wire.
class TimedSendTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        form->receive->timeStampsBox->setChecked(false);
        form->sendPanel->hexSendBox->setChecked(false);
        form->sendPanel->newLineBox->setChecked(false);
        form->sendPanel->sendBox->setPlainText(QStringLiteral("ab"));
    }
};

} // namespace

TEST_F(TimedSendTest, IntervalMustBeANumberAboveZero)
{
    // The interval is checked when the box is ticked, and the message language follows
    // setEnglish().
    struct Case {
        QString interval;
        bool english;
        QString message;   // empty: timed send starts
        int timerInterval;
    } cases[] = {
        {"", true, "Set interVal!", 0},
        {"", false, "请设置时钟间隔!", 0},
        {"0", true, "Please enter a number", 0},
        {"0", false, "请设置非0数据!", 0},
        {"-5", true, "Please enter a number", 0},
        {"250", true, "", 250},
        {"abc", true, "", 1},  // not a number counts as 1 ms
    };
    for (const Case& c : cases) {
        dialogs.clear();
        form->language->setEnglish(c.english);
        form->sendPanel->intervalEdit->setText(c.interval);
        // Ticking the box is what runs the check and starts the timer.
        form->sendPanel->timedSendBox->setChecked(true);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages().isEmpty()) << c.interval.toStdString();
            EXPECT_TRUE(form->sendPanel->timedSendTimer->isActive());
            EXPECT_EQ(form->sendPanel->timedSendTimer->interval(), c.timerInterval);
            EXPECT_FALSE(form->sendPanel->intervalEdit->isEnabled());
        } else {
            EXPECT_EQ(dialogs.messages(), QStringList{c.message}) << c.interval.toStdString();
            // A refused interval unticks the box again, so the timer never runs.
            EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
            EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        }
        form->sendPanel->timedSendBox->setChecked(false);
        EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        // Unticking always stops the timer and unlocks the interval field, which stays locked
        // while timed sending runs.
        EXPECT_TRUE(form->sendPanel->intervalEdit->isEnabled());
    }
}

TEST_F(TimedSendTest, IntervalFieldTakesDigitsOnly)
{
    form->sendPanel->intervalEdit->setText(QStringLiteral("1000"));
    // Letters, spaces and minus signs are rejected, so the text stays as it was.
    QTest::keyClicks(form->sendPanel->intervalEdit, QStringLiteral("x -"));
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("1000"));
    QTest::keyClick(form->sendPanel->intervalEdit, Qt::Key_Backspace);
    QTest::keyClick(form->sendPanel->intervalEdit, Qt::Key_5);
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("1005"));

    // An empty field first becomes "1".
    form->sendPanel->intervalEdit->clear();
    // Even a rejected key turns an empty field into "1", and a digit typed afterwards is appended
    // to it, giving "15".
    QTest::keyClick(form->sendPanel->intervalEdit, Qt::Key_X);
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("1"));
    form->sendPanel->intervalEdit->clear();
    QTest::keyClick(form->sendPanel->intervalEdit, Qt::Key_5);
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("15"));
}

TEST_F(TimedSendTest, SendsTheSendBoxOnEveryTickWhileThePortIsOpen)
{
    PtyPair pty;
    form->port->portList->setEditText(pty.devicePath());
    form->port->openOrClose();
    ASSERT_TRUE(form->ComPort->Connected());
    form->sendPanel->intervalEdit->setText(QStringLiteral("20"));
    form->sendPanel->timedSendBox->setChecked(true);
    // At a 20 ms interval, six bytes means three ticks of "ab" within the 3 s limit.
    EXPECT_EQ(pty.readPeer(6, 3000), "ababab");

    // The box is read anew at every tick.
    form->sendPanel->sendBox->setPlainText(QStringLiteral("cd"));
    QByteArray got;
    // Ticks of the old text may still be in flight when the box changes, so the test polls until
    // two ticks of the new text have arrived at the end.
    waitFor([&] {
        got += pty.readPeer(2, 50);
        return got.endsWith("cdcd");
    });
    EXPECT_TRUE(got.endsWith("cdcd")) << got.toStdString();

    // A closed port is neither written nor opened by the ticks; they go on.
    form->ComPort->Close();
    // Bytes already sent before the close are discarded, so any later data would stand out.
    pty.drainPeer();
    pump(100);
    EXPECT_TRUE(form->sendPanel->timedSendTimer->isActive());
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(TimedSendTest, WaitsForTheTcpClientToConnect)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    form->port->tcpClientItem->trigger();
    ASSERT_EQ(form->ChannelMode, ChannelTcpClient);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.serverPort()));
    form->sendPanel->intervalEdit->setText(QStringLiteral("20"));
    form->sendPanel->timedSendBox->setChecked(true);

    // Ticks before the link exists send nothing, count nothing and do not stop the timer or untick
    // the box.
    pump(150);
    EXPECT_TRUE(form->sendPanel->timedSendTimer->isActive());
    EXPECT_TRUE(form->sendPanel->timedSendBox->isChecked());
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_FALSE(peer.hasPendingConnections());

    form->network->Connect->click();
    ASSERT_TRUE(waitFor([&] { return form->network->connected() && peer.hasPendingConnections(); }));
    QTcpSocket* side = peer.nextPendingConnection();
    QByteArray got;
    ASSERT_TRUE(waitFor([&] {
        got += side->readAll();
        return got.size() >= 4;
    }));
    // The received data begins with whole ticks, so nothing from before the connection was
    // buffered and sent late.
    EXPECT_TRUE(got.startsWith("abab")) << got.toStdString();
}
