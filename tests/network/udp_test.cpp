// UDP channel with real loopback peers, one of them on 127.0.0.2.
#include <QNetworkDatagram>

#include "NetFixture.h"
#include "network/NetworkChannels.h"

namespace {

// Fixture for the UDP channel. nextDatagram() waits for one datagram and returns its payload.
class UdpTest : public NetFixture {
protected:
    static QByteArray nextDatagram(QUdpSocket& s)
    {
        // Returns an empty array if nothing arrives within waitFor's limit, so the caller's
        // comparison fails instead of the test hanging.
        if (!waitFor([&] { return s.hasPendingDatagrams(); }))
            return {};
        return s.receiveDatagram().data();
    }
};

TEST_F(UdpTest, LocalPortThatIsNoNumberStartsOn8080)
{
    {
        // The probe lives in an inner block, so it releases 8080 before the channel tries to bind
        // that port.
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 8080))
            GTEST_SKIP() << "UDP port 8080 on 127.0.0.1 is in use on this machine; the 8080 default cannot be checked";
    }
    createOn(ChannelUdp);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    // Port 9 needs no listening peer, because this test only checks the start.
    form->network->remotePort->setText(QStringLiteral("9"));
    form->network->localPort->setText(QStringLiteral("abc"));
    form->network->Connect->click();

    // No dialog here, unlike the TCP server, where "abc" gives a message.
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(form->network->NMUDP->localPort(), 8080);
    EXPECT_EQ(form->network->statusText(), QStringLiteral("UDP【●Start】Local(") + host() + QStringLiteral(")IP")
                                       + form->network->localIP->currentText() + QStringLiteral(":8080<->RemoteIP127.0.0.1:9"));
    EXPECT_TRUE(form->network->connected());
    EXPECT_FALSE(form->network->Connect->isEnabled());
}

TEST_F(UdpTest, RepliesGoToTheLastSenderOnTheUnchangedRemotePort)
{
    // Two peers on one port number: 127.0.0.1 is where sends go first, 127.0.0.2 sends later.
    QUdpSocket peerA, peerB;
    ASSERT_TRUE(peerA.bind(QHostAddress::LocalHost, 0));
    const quint16 peerPort = peerA.localPort();
    if (!peerB.bind(QHostAddress(QStringLiteral("127.0.0.2")), peerPort))
        GTEST_SKIP() << "cannot bind 127.0.0.2 on this machine";

    createOn(ChannelUdp, false);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peerPort));
    form->network->localPort->setText(QStringLiteral("0"));
    form->network->Connect->click();
    ASSERT_TRUE(form->network->connected());
    const quint16 ownPort = form->network->NMUDP->localPort();
    EXPECT_EQ(form->network->statusText(), QStringLiteral("UDP【●已开始】本地(%1)IP%2:%3<->远程IP127.0.0.1:%4")
                                       .arg(host(), form->network->localIP->currentText())
                                       .arg(ownPort)
                                       .arg(peerPort));

    send(QStringLiteral("first"));
    // The first send goes to the address in the remote IP field, which is peerA.
    EXPECT_EQ(nextDatagram(peerA), "first");

    // peerB sends to the channel's own port, with a NUL inside the payload.
    peerB.writeDatagram(QByteArray("x\0y", 3), QHostAddress::LocalHost, ownPort);
    ASSERT_TRUE(waitFor([&] { return received().size() == 3; }));
    EXPECT_EQ(received(), QByteArray("x\0y", 3));
    // A received datagram rewrites the remote IP field with the sender's address.
    EXPECT_EQ(form->network->remoteIP->text(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(form->network->connected());   // the address field does not drop the channel

    send(QStringLiteral("second"));
    // The wait's result is ignored here; a missing reply shows up in the data check that follows.
    const QNetworkDatagram reply = [&] {
        waitFor([&] { return peerB.hasPendingDatagrams(); });
        return peerB.receiveDatagram();
    }();
    EXPECT_EQ(reply.data(), "second");
    // The reply comes from the channel's bound port, not from a temporary one.
    EXPECT_EQ(reply.senderPort(), ownPort);
    // Only the address follows the sender; the remote port field keeps its text.
    EXPECT_EQ(form->network->remotePort->text(), QString::number(peerPort));
    pump(50);
    // After 50 ms peerA has nothing, so the reply went only to the last sender.
    EXPECT_FALSE(peerA.hasPendingDatagrams());
    // "first" (5 bytes) plus "second" (6 bytes) make 11.
    EXPECT_EQ(form->sentByteCount, 11);
}

TEST_F(UdpTest, StoppingReleasesThePort)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    createOn(ChannelUdp);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.localPort()));
    form->network->localPort->setText(QStringLiteral("0"));
    form->network->Connect->click();
    const quint16 ownPort = form->network->NMUDP->localPort();

    form->network->disConnect->click();
    EXPECT_FALSE(form->network->connected());
    EXPECT_TRUE(form->network->Connect->isEnabled());
    send(QStringLiteral("after"));
    // Once stopped, a send counts nothing.
    EXPECT_EQ(form->sentByteCount, 0);
    // Nobody holds the port any more.
    QUdpSocket again;
    // This bind succeeds only if the channel's socket has let go of ownPort.
    EXPECT_TRUE(again.bind(QHostAddress::LocalHost, ownPort));
}

TEST_F(UdpTest, RemoteHostThatCannotBeFoundStopsTheChannel)
{
    createOn(ChannelUdp);
    form->network->remoteIP->setText(QString());
    form->network->remotePort->setText(QStringLiteral("7"));
    form->network->localPort->setText(QStringLiteral("0"));
    form->network->Connect->click();
    ASSERT_TRUE(form->network->connected());
    // Time stamps are on, so any echo of the sent data would carry "OUT→". The box is cleared, so
    // only new text is checked.
    form->receive->timeStampsBox->setChecked(true);
    form->receive->receiveBox->clear();

    send(QStringLiteral("x"));
    // A longer 10 s limit, because failing to find the host can take a while.
    ASSERT_TRUE(waitFor([&] { return !form->network->connected(); }, 10000));
    // Nothing went out: nothing is counted or echoed as sent.
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_FALSE(form->receive->receiveBox->toPlainText().contains(QStringLiteral("OUT→")));
    // The empty address shows as nothing before ":7".
    EXPECT_EQ(form->network->statusText(), QStringLiteral("UDP〖RemoteIPError〗-本地IP=%1:%2->RemoteIP=:7")
                                       .arg(form->network->localIP->currentText())
                                       .arg(form->network->NMUDP->localPort()));
    EXPECT_TRUE(form->network->Connect->isEnabled());
}

// A remote port out of range is named in a message and nothing starts; a datagram the
// system refuses leaves one line in the receive window.
TEST_F(UdpTest, RemotePortOutOfRangeAndRefusedDatagramsAreReported)
{
    createOn(ChannelUdp);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->localPort->setText(QStringLiteral("0"));
    // The remote port must be 1 to 65535, so 0 is refused here, whereas a local port may be 0. All
    // three values give the same message.
    for (const char* bad : {"70000", "-5", "0"}) {
        // Cleared each round, so the list holds only this attempt's messages.
        dialogs.clear();
        form->network->remotePort->setText(QLatin1String(bad));
        form->network->Connect->click();
        EXPECT_FALSE(form->network->connected()) << bad;
        // The socket is not open, so the port check comes before any bind.
        EXPECT_FALSE(form->network->NMUDP->isOpen()) << bad;
        EXPECT_EQ(dialogs.messages(),
                  QStringList{QStringLiteral("The remote port \"%1\" is not a number from 1 to 65535.").arg(bad)})
            << bad;
    }

    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    form->network->remotePort->setText(QString::number(peer.localPort()));
    dialogs.clear();
    form->network->Connect->click();
    ASSERT_TRUE(form->network->connected());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // Time stamps are off, so the line can be compared exactly.
    form->receive->timeStampsBox->setChecked(false);
    form->receive->receiveBox->clear();
    form->network->NMUDP->setRemoteHost(QStringLiteral("127.0.0.1"));
    // 70000 bytes is more than 65507, the largest UDP payload over IPv4 (65535 minus the 20-byte
    // IP header and the 8-byte UDP header). The system refuses it.
    send(QString(70000, QLatin1Char('a')));
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("\r\nUDP: 70000 bytes not sent: a datagram holds at most 65507 bytes.\r\n"));
    pump(50);
    // The refused datagram never reached the peer.
    EXPECT_FALSE(peer.hasPendingDatagrams());
}

// The three entries of the menu "通讯端口" choose their channel and carry the mark.
TEST_F(UdpTest, MenuEntriesChooseTheChannel)
{
    // Only the form is made; no channel is chosen until a menu item is triggered.
    createForm();
    struct Entry {
        QAction* item;
        const char* text;
        int mode;
    };
    // The items are triggered in turn, so each switch starts from a different channel.
    for (const Entry& e : {Entry{form->port->udpItem, "UDP", ChannelUdp}, Entry{form->port->tcpServerItem, "TCPServer", ChannelTcpServer},
                           Entry{form->port->tcpClientItem, "TCPClient", ChannelTcpClient}}) {
        e.item->trigger();
        EXPECT_EQ(form->ChannelMode, e.mode) << e.text;
        EXPECT_EQ(form->port->portList->currentText(), QString::fromLatin1(e.text));
        EXPECT_TRUE(form->network->PanelNet->isVisibleTo(form.get()));
        // All three items are checked each time: only the triggered one carries the mark.
        for (QAction* other : {form->port->tcpClientItem, form->port->tcpServerItem, form->port->udpItem})
            EXPECT_EQ(other->isChecked(), other == e.item) << e.text;
    }
}

}  // namespace
