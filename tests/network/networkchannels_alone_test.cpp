// The network channels alone: a bare column, no main window, real sockets on the
// loopback address as the peers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RecordingDialogs.h"
#include "services/globals.h"
#include "network/NetworkChannels.h"
#include "WaitUntil.h"

namespace {

// The fixture acts as the host itself. Each Host callback writes what it is given into a field
// here, and each one also bumps hostCalls, so a test can check whether anything at all reached the
// host.
class NetworkChannelsAlone : public ::testing::Test {
protected:
    QWidget column;
    RecordingDialogs dialogs;
    // The second Host callback returns this value. A test sets it before clicking Connect to
    // choose which kind of channel starts.
    int mode = ChannelTcpClient;
    QByteArray received;
    // Holds the size of every delivery, so a test can check that no single chunk was larger than
    // readChunk.
    QList<int> chunkSizes;
    QStringList printed;
    QString status;
    bool connected = false;
    int peersArrived = 0;
    // Sums the counts reported later through the last callback. The UDP test adds it to write's
    // own result, so the total is right whether the bytes were counted at once or after a lookup.
    qint64 sentLater = 0;
    int hostCalls = 0;
    std::unique_ptr<NetworkChannels> net;

    void SetUp() override
    {
        // The callbacks are passed by position, so their order must follow the order of
        // NetworkChannels::Host's members. Each uses the comma operator to bump hostCalls and
        // still return its value: the first returns true and the second returns mode.
        net.reset(new NetworkChannels(&column, NetworkChannels::Host{
                                                   [this] { return ++hostCalls, true; },
                                                   [this] { return ++hostCalls, mode; },
                                                   [this](const QByteArray& b) {
                                                       ++hostCalls;
                                                       received += b;
                                                       chunkSizes << int(b.size());
                                                   },
                                                   [this](const QString& line) { ++hostCalls, printed << line; },
                                                   [this](const QString& text) { ++hostCalls, status = text; },
                                                   [this](bool on) { ++hostCalls, connected = on; },
                                                   [this] { ++hostCalls, ++peersArrived; },
                                                   [this](qint64 n) { ++hostCalls, sentLater += n; },
                                               }));
        // This is set before any Connect click, so whatever the component listens on or binds in
        // these tests uses the loopback address.
        net->netBindAddress = QHostAddress::LocalHost;
    }
};

TEST_F(NetworkChannelsAlone, BuildsItsPanelWithTheDesignNames)
{
    ASSERT_NE(net->PanelNet, nullptr);
    EXPECT_EQ(net->PanelNet->parentWidget(), &column);
    EXPECT_TRUE(net->PanelNet->isHidden());
    for (const char* name : {"Label3", "remoteIP", "remotePort", "Label13", "localIP", "localPort", "Connect", "disConnect"})
        EXPECT_NE(net->PanelNet->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(net->Connect->text(), QStringLiteral("连接"));
    EXPECT_EQ(net->remotePort->text(), QStringLiteral("80"));
    EXPECT_EQ(net->localPort->text(), QStringLiteral("777"));
}

TEST_F(NetworkChannelsAlone, TcpClientTalksToALocalServerBothWaysAndSeesItLeave)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    net->remoteIP->setText(QStringLiteral("127.0.0.1"));
    net->remotePort->setText(QString::number(peer.serverPort()));
    net->Connect->click();

    // Both conditions are needed. The connected callback shows the component's side is up, and the
    // pending connection makes nextPendingConnection below return a socket.
    ASSERT_TRUE(waitUntil([&] { return connected && peer.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> side(peer.nextPendingConnection());
    EXPECT_EQ(peersArrived, 1);
    EXPECT_FALSE(net->Connect->isEnabled());
    // The local part of the status is the client's own port, which the server side sees as
    // peerPort. The remote part is the listening port.
    EXPECT_TRUE(status.contains(QStringLiteral("127.0.0.1:%1").arg(side->peerPort()))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("127.0.0.1:%1").arg(peer.serverPort()))) << status.toStdString();

    // Outgoing: handed to the system at once, arrives whole.
    EXPECT_EQ(net->write("hello\r\n"), 7);
    QByteArray atPeer;
    // TCP may split the 7 bytes over several reads. Appending and then measuring in one expression
    // keeps every piece.
    ASSERT_TRUE(waitUntil([&] { return (atPeer += side->readAll()).size() >= 7; }));
    EXPECT_EQ(atPeer, QByteArray("hello\r\n"));

    // Incoming: a burst larger than one read arrives in order, in bounded chunks.
    QByteArray burst;
    // The burst is 50000 bytes of A to Z repeated. Comparing it whole afterwards proves the chunks
    // arrived in order with nothing lost or doubled.
    for (int i = 0; i < 50000; ++i)
        burst += char('A' + i % 26);
    side->write(burst);
    side->flush();
    ASSERT_TRUE(waitUntil([&] { return received.size() >= burst.size(); }));
    EXPECT_EQ(received, burst);
    for (int n : chunkSizes)
        EXPECT_LE(n, NetworkChannels::readChunk);

    // The peer leaves: the channel stops and may be started again.
    side->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !connected; }));
    EXPECT_TRUE(net->Connect->isEnabled());
    // Once the peer has left, write refuses with -1 instead of queuing. The check on the next line
    // shows a peer leaving raises no dialog.
    EXPECT_EQ(net->write("late"), -1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(NetworkChannelsAlone, UdpRoundTripRepliesToTheLastSender)
{
    // This must be set before the click, because the component asks the host for the mode when it
    // starts.
    mode = ChannelUdp;
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    QUdpSocket probe;  // a free local port for the component
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 local = probe.localPort();
    probe.close();

    net->remoteIP->setText(QStringLiteral("127.0.0.1"));
    net->remotePort->setText(QString::number(peer.localPort()));
    net->localPort->setText(QString::number(local));
    net->Connect->click();
    // No wait is needed here: UDP has no handshake, so the channel reports connected during the
    // click itself.
    ASSERT_TRUE(connected);
    EXPECT_FALSE(net->Connect->isEnabled());

    // Counted now, or once its host is looked up.
    const qint64 now = net->write("ping");
    ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(now + sentLater, 4);
    QByteArray datagram(int(peer.pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    peer.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
    EXPECT_EQ(datagram, QByteArray("ping"));
    // The datagram comes from the port typed into localPort, which shows the component bound that
    // port for sending.
    EXPECT_EQ(fromPort, local);

    ASSERT_EQ(peer.writeDatagram("pong", QHostAddress::LocalHost, local), 4);
    ASSERT_TRUE(waitUntil([&] { return received == "pong"; }));
    // Replies now go to the address that sent last.
    EXPECT_EQ(net->remoteIP->text(), QStringLiteral("127.0.0.1"));

    // Too large for one datagram: refused with a line saying why, the channel stays.
    net->write(QByteArray(70000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return !printed.isEmpty(); }));
    // 65507 is the largest UDP payload over IPv4: 65535 minus the 20-byte IP header and the 8-byte
    // UDP header. A 70000-byte write is refused with this line, but the channel stays up.
    EXPECT_EQ(printed.last(), QStringLiteral("\r\nUDP: 70000 bytes not sent: a datagram holds at most 65507 bytes.\r\n"));
    EXPECT_TRUE(connected);

    // Stopping UDP completes inside the call, so the checks that follow need no wait.
    net->disConnectClick();
    EXPECT_FALSE(connected);
    EXPECT_TRUE(net->Connect->isEnabled());
    EXPECT_EQ(net->write("after"), -1);
}

TEST_F(NetworkChannelsAlone, ServerSendsToItsFirstClientAndGoesQuietWhenDestroyed)
{
    mode = ChannelTcpServer;
    QTcpServer probe;  // a free local port for the component
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    net->localPort->setText(QString::number(port));
    net->Connect->click();
    ASSERT_TRUE(net->ServerSocket->isListening());

    QTcpSocket first, second;
    first.connectToHost(QHostAddress::LocalHost, port);
    // The test waits for each client before connecting the next. This makes sure `first` is the
    // earliest connection, which is the one that write sends to.
    ASSERT_TRUE(waitUntil([&] { return net->serverConnections.size() == 1; }));
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return net->serverConnections.size() == 2; }));
    EXPECT_EQ(peersArrived, 2);
    EXPECT_TRUE(connected);

    EXPECT_EQ(net->write("to-first"), 8);
    QByteArray atFirst;
    ASSERT_TRUE(waitUntil([&] { return (atFirst += first.readAll()).size() >= 8; }));
    EXPECT_EQ(atFirst, QByteArray("to-first"));
    // This gives any stray bytes 50 ms to reach `second` before the test checks that none came.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(second.bytesAvailable(), 0);

    // Incoming data from any client reaches the host, even though outgoing data goes only to the
    // first client.
    second.write("from-second");
    ASSERT_TRUE(waitUntil([&] { return received == "from-second"; }));

    // Gone with clients connected: the closes it causes reach no host.
    const int callsBefore = hostCalls;
    // Destroying the component closes both client connections. hostCalls must not change, both
    // while this runs and after the resulting close events are pumped, so no callback runs on a
    // component that is being destroyed.
    net.reset();
    ASSERT_TRUE(waitUntil([&] { return first.state() == QAbstractSocket::UnconnectedState; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(hostCalls, callsBefore);
}

TEST_F(NetworkChannelsAlone, OutOfRangeRemotePortStartsNothing)
{
    // 70000 is above 65535. The port is rejected with a dialog before any socket is started, as
    // the next three checks show.
    net->remotePort->setText(QStringLiteral("70000"));
    net->Connect->click();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("The remote port \"70000\" is not a number from 1 to 65535.")});
    EXPECT_EQ(net->ClientSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(net->Connect->isEnabled());
    EXPECT_FALSE(connected);
}

}  // namespace
