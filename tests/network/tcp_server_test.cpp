// TCP server channel with real loopback clients.
#include "NetFixture.h"
#include "network/NetworkChannels.h"

namespace {

// Fixture for the TCP server channel: listen() starts the server and returns its port, and
// newClient() adds one loopback client. Tests call listen() first, then newClient() with the port
// it returned.
class TcpServerTest : public NetFixture {
protected:
    // Starts listening on a free loopback port; returns it.
    quint16 listen(bool english = true)
    {
        // The flag chooses the language of the status lines; the Chinese test passes false.
        createOn(ChannelTcpServer, english);
        // Port "0" lets the system choose a free port, so tests never clash over a fixed number.
        // serverPort() then reports the port that was actually chosen.
        form->network->localPort->setText(QStringLiteral("0"));
        form->network->Connect->click();
        // An EXPECT rather than an ASSERT, because the helper must still return a value. If
        // listening failed, the checks that follow fail as well.
        EXPECT_TRUE(form->network->ServerSocket->isListening());
        return form->network->ServerSocket->serverPort();
    }

    // A client that has connected and been taken into the server's connection list.
    QTcpSocket* newClient(quint16 port)
    {
        // The client is parented to the form, so it goes when the form goes; no test deletes its
        // clients.
        auto* c = new QTcpSocket(form.get());
        // The count is taken before connecting, so the wait below is met by exactly one new entry.
        // The connect is asynchronous, and the server accepts only while waitFor processes events.
        const qsizetype before = form->network->serverConnections.size();
        c->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitFor([&] { return form->network->serverConnections.size() == before + 1; }));
        return c;
    }
};

TEST_F(TcpServerTest, ListeningStateAndNothingSentWithoutAClient)
{
    const quint16 port = listen();
    EXPECT_EQ(form->network->statusText(),
              QStringLiteral("TCPserver〖Listen〗LocalIP=127.0.0.1:%1 (本机所有IP都在侦听,连通后才能显示本地IP)").arg(port));
    EXPECT_FALSE(form->network->Connect->isEnabled());
    EXPECT_FALSE(form->network->connected());

    // A snapshot of the receive box, to prove that a send with no client echoes nothing.
    const QString before = form->receive->receiveBox->toPlainText();
    send(QStringLiteral("nobody"));
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), before);
}

TEST_F(TcpServerTest, TwoClientsShownSendOnlyToTheFirstAndStopWhenOneLeaves)
{
    const quint16 port = listen();
    QTcpSocket* first = newClient(port);
    EXPECT_TRUE(form->network->connected());
    // From the server's side the client's local port is the remote port, so first->localPort()
    // fills the second placeholder.
    EXPECT_EQ(form->network->statusText(), QStringLiteral("TCPserver【●Connected】LocalIP=127.0.0.1:%1<-RemoteIP=127.0.0.1:%2")
                                       .arg(port)
                                       .arg(first->localPort()));
    QTcpSocket* second = newClient(port);

    // Data from every client is shown, NUL bytes included.
    first->write(QByteArray("one\0", 4));
    // The test waits on the byte count because data arrives asynchronously. Four bytes, not three,
    // show that the NUL is kept.
    ASSERT_TRUE(waitFor([&] { return received().size() == 4; }));
    second->write("two");
    // 4 + 3 = 7. Waiting between the writes fixes the order of "one" and "two".
    ASSERT_TRUE(waitFor([&] { return received().size() == 7; }));
    EXPECT_EQ(received(), QByteArray("one\0two", 7));

    send(QStringLiteral("hi"));
    EXPECT_EQ(readBytes(first, 2), "hi");
    // Gives any stray bytes 100 ms to reach the second client before it is checked for zero.
    pump(100);
    EXPECT_EQ(second->bytesAvailable(), 0);

    // The second client leaving stops sending for both.
    const QString local = QStringLiteral("127.0.0.1:%1").arg(port);
    second->disconnectFromHost();
    // One client leaving clears connected(), although the first client is still in the list (size
    // 1).
    ASSERT_TRUE(waitFor([&] { return !form->network->connected(); }));
    EXPECT_EQ(form->network->statusText(), QStringLiteral("TCPserver〖Disconnet〗LocalIP=") + local);
    EXPECT_EQ(form->network->serverConnections.size(), 1);
    send(QStringLiteral("held"));
    // The count is still the 2 bytes of "hi"; "held" added nothing.
    EXPECT_EQ(form->sentByteCount, 2);

    // A new client brings sending back, still to the first in the list.
    QTcpSocket* third = newClient(port);
    EXPECT_TRUE(form->network->connected());
    send(QStringLiteral("again"));
    EXPECT_EQ(readBytes(first, 5), "again");
    pump(100);
    EXPECT_EQ(third->bytesAvailable(), 0);
    // The 2 bytes of "hi" plus the 5 bytes of "again" make 7.
    EXPECT_EQ(form->sentByteCount, 7);
}

TEST_F(TcpServerTest, ChineseLines)
{
    const quint16 port = listen(false);
    EXPECT_EQ(form->network->statusText(),
              QStringLiteral("TCPserver〖侦听中〗本地IP=127.0.0.1:%1 (本机所有IP都在侦听,连通后才能显示本地IP)").arg(port));
    QTcpSocket* c = newClient(port);
    EXPECT_EQ(form->network->statusText(),
              QStringLiteral("TCPserver【●已连接】本地IP=127.0.0.1:%1<-远程IP=127.0.0.1:%2").arg(port).arg(c->localPort()));
    c->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !form->network->connected(); }));
    EXPECT_EQ(form->network->statusText(), QStringLiteral("TCPserver〖已断开〗本地IP=127.0.0.1:%1").arg(port));
}

TEST_F(TcpServerTest, StoppingClosesTheClientsAndThePort)
{
    const quint16 port = listen();
    QTcpSocket* c = newClient(port);
    // The server and its list close at once, as the immediate checks show. The client only sees
    // the close later, hence the waitFor.
    form->network->disConnect->click();
    EXPECT_FALSE(form->network->ServerSocket->isListening());
    EXPECT_TRUE(form->network->serverConnections.isEmpty());
    EXPECT_TRUE(waitFor([&] { return c->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(form->network->Connect->isEnabled());
}

// A local port that cannot be used gives a message; the server stays inactive.
struct BadPort {
    // The value "in use" is not sent as typed; the test replaces it with the occupant's busy port.
    const char* name;
    bool english;
    const char* expected;   // part of the message
};

class TcpServerBadPortTest : public NetFixture, public ::testing::WithParamInterface<BadPort> {};

TEST_P(TcpServerBadPortTest, GivesAMessageAndStaysInactive)
{
    // Holds a loopback port, so the "in use" case has a busy port to name.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    createOn(ChannelTcpServer, GetParam().english);
    const QString name = QString::fromLatin1(GetParam().name);
    form->network->localPort->setText(name == u"in use" ? QString::number(occupant.serverPort()) : name);
    form->network->Connect->click();

    // Exactly one message dialog, whatever the cause.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().contains(QString::fromUtf8(GetParam().expected))) << dialogs.lastMessage().toStdString();
    EXPECT_FALSE(form->network->ServerSocket->isListening());
    EXPECT_FALSE(form->network->connected());
    EXPECT_TRUE(form->network->Connect->isEnabled());
    // A failed start leaves the status on the local host and IP line.
    EXPECT_EQ(form->network->statusText(), (GetParam().english ? QStringLiteral("Local(") : QStringLiteral("本机(")) + host()
                                       + QStringLiteral(")IP=") + form->network->localIP->currentText());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, TcpServerBadPortTest,
    ::testing::Values(BadPort{"abc", true, "The local port \"abc\" is not a number from 0 to 65535."},
                      BadPort{"70000", true, "not a number from 0 to 65535"},
                      BadPort{"", false, "不是0到65535之间的数字"},
                      BadPort{"in use", true, "already in use"}),
    [](const auto& info) {
        const std::string n = info.param.name;
        // Test names are built from the parameter: "" gives "empty", "in use" gives "inUse", and
        // "70000" gives "p70000".
        return n.empty() ? std::string("empty") : n == "in use" ? std::string("inUse") : "p" + n;
    });

}  // namespace
