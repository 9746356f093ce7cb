// The session log through the whole window: a pty port and a TCP channel on loopback,
// the send box and the peer, both directions in the file in the order they happened;
// a programmer run's bytes both ways.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "../isp/Stm32WindowFixture.h"
#include "FormFixture.h"
#include "LogRecords.h"
#include "network/NetworkChannels.h"
#include "sessionlog/SessionLog.h"

namespace {

QList<LogRecord> records(TForm1& form, bool hex = false)
{
    form.sessionLog->flush();
    return readRecords(form.sessionLog->files(), hex);
}

class SessionLogWindow : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }
};

TEST_F(SessionLogWindow, SendBoxAndPeerBytesAreLoggedInOrderWithTheirTimes)
{
    // The items sit in "小工具", the window's controls are untouched.
    ASSERT_TRUE(form->menus.toolsMenu->actions().contains(form->sessionLog->logMenu->menuAction()));
    form->sessionLog->onItem->trigger();
    ASSERT_TRUE(form->sessionLog->logging());
    EXPECT_TRUE(form->sessionLog->currentFile().startsWith(folder.path()));
    dialogs.clear();

    form->sendPanel->sendBox->setPlainText(QStringLiteral("hello\\r\\n"));
    form->sendPanel->sendButton->click();
    ASSERT_EQ(pty->readPeer(7, 3000), QByteArray("hello\r\n"));
    pty->writePeer(QByteArray("re\tply\0", 7));
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 7; }));
    form->sendPanel->hexSendBox->setChecked(true);
    form->sendPanel->sendBox->setPlainText(QStringLiteral("AA 55"));
    form->sendPanel->sendButton->click();
    ASSERT_EQ(pty->readPeer(2, 3000), QByteArray("\xAA\x55"));
    pty->writePeer("end");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.endsWith("end"); }));

    const QList<LogRecord> log = records(*form);
    QByteArrayList order;
    for (const LogRecord& r : log) {
        if (order.isEmpty() || order.last() != r.direction)
            order << r.direction;
        EXPECT_TRUE(r.time.isValid()) << r.data.toStdString();
    }
    EXPECT_EQ(order, (QByteArrayList{"TX", "RX", "TX", "RX"}));
    EXPECT_EQ(joined(log, "TX"), QByteArray("hello\r\n\xAA\x55"));
    EXPECT_EQ(joined(log, "RX"), QByteArray("re\tply\0end", 10));
    EXPECT_EQ(log.first().data, "hello\\r\\n");
    for (int i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].time, log[i].time);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// HEX and the log's settings through the settings file: saved, and read back at the
// next start, which begins a new session file of its own.
TEST_F(SessionLogWindow, HexLogAndItsSettingsSurviveARestart)
{
    form->sessionLog->hexItem->trigger();
    form->sessionLog->sizeItems[0]->trigger();
    form->sessionLog->onItem->trigger();
    pty->writePeer("AB");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 2; }));
    EXPECT_EQ(records(*form, true).value(0).data, "41 42");
    const QStringList first = form->sessionLog->files();
    ASSERT_EQ(first.size(), 1);
    form->settings->save();
    // Still waiting in memory when the window closes.
    pty->writePeer("CD");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 4; }));

    form.reset();
    createForm();
    EXPECT_TRUE(form->sessionLog->logging());
    EXPECT_TRUE(form->sessionLog->hexItem->isChecked());
    EXPECT_EQ(form->sessionLog->fileMegabytes(), 1);
    EXPECT_TRUE(form->sessionLog->onItem->isChecked());
    EXPECT_NE(form->sessionLog->currentFile(), first.value(0));
    // Written and closed with the window that made it.
    EXPECT_EQ(joined(readRecords(first, true), "RX"), QByteArray("ABCD"));
}

class SessionLogNetwork : public FormFixture {};

TEST_F(SessionLogNetwork, ATcpChannelOnLoopbackIsLoggedBothWays)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    createForm();
    form->port->tcpClientItem->trigger();
    ASSERT_EQ(form->ChannelMode, ChannelTcpClient);
    form->sessionLog->onItem->trigger();
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.serverPort()));
    form->network->Connect->click();
    ASSERT_TRUE(waitFor([&] { return form->network->connected() && peer.hasPendingConnections(); }));
    QTcpSocket* peerSide = peer.nextPendingConnection();

    form->sendPanel->send(QStringLiteral("net\\\\out"), false);
    QByteArray got;
    ASSERT_TRUE(waitFor([&] {
        got += peerSide->readAll();
        return got.size() >= 7;
    }));
    EXPECT_EQ(got, QByteArray("net\\out"));
    peerSide->write("net in\n");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 7; }));

    const QList<LogRecord> log = records(*form);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.first().direction, "TX");
    EXPECT_EQ(log.first().data, "net\\\\out");
    EXPECT_EQ(log.last().direction, "RX");
    EXPECT_EQ(joined(log, "TX"), QByteArray("net\\out"));
    EXPECT_EQ(joined(log, "RX"), QByteArray("net in\n"));
}

// A programmer run writes past the send path: its bytes are logged as sent, and the
// target's answers as received, byte for byte.
TEST_F(Stm32WindowFixture, SessionLogHoldsAProgrammerRunBothWays)
{
    form->sessionLog->hexItem->trigger();
    form->sessionLog->onItem->trigger();
    useImage(ispsim::randomImage(300));
    ASSERT_EQ(run(), isp::Outcome::Finished);
    const QList<LogRecord> log = records(*form, true);
    const std::vector<std::uint8_t> wire = sim->received();
    EXPECT_EQ(joined(log, "TX"), QByteArray(reinterpret_cast<const char*>(wire.data()), qsizetype(wire.size())));
    // The window may have cut its history during the run; the log keeps everything.
    EXPECT_FALSE(form->rx.rxRawHistory.isEmpty());
    EXPECT_TRUE(joined(log, "RX").endsWith(form->rx.rxRawHistory));
}

} // namespace
