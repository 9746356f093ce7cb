// TCP client channel against a real loopback server.
#include <QTest>

#include "NetFixture.h"
#include "network/NetworkChannels.h"

namespace {

// The bool parameter chooses the window language: true runs in English and false in Chinese, as
// the suite names below show.
class TcpClientTest : public NetFixture, public ::testing::WithParamInterface<bool> {
protected:
    QTcpServer peer;
    // nextPendingConnection makes the server the socket's parent, so this socket is deleted along
    // with `peer`.
    QTcpSocket* peerSide = nullptr;

    // Connects the window's client to the peer server and takes the peer's side.
    void connectToPeer(bool english)
    {
        // The server listens first so that its port is known before the window's remote port field
        // is filled in.
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
        createOn(ChannelTcpClient, english);
        form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
        form->network->remotePort->setText(QString::number(peer.serverPort()));
        form->network->Connect->click();
        ASSERT_TRUE(waitFor([&] { return form->network->connected() && peer.hasPendingConnections(); }));
        peerSide = peer.nextPendingConnection();
    }
};

TEST_P(TcpClientTest, ConnectsCarriesDataBothWaysAndSeesThePeerClose)
{
    const bool en = GetParam();
    connectToPeer(en);
    const QString remote = QStringLiteral("127.0.0.1:%1").arg(peer.serverPort());
    // The status line is compared exactly. The first %1 is the client's local port, which the
    // server side sees as peerPort. The remote endpoint is appended after it.
    EXPECT_EQ(form->network->statusText(),
              (en ? QStringLiteral("TCPclient【●Connected】LocalIP=127.0.0.1:%1->RemoteIP=")
                  : QStringLiteral("TCPclient【●已连接】本地IP=127.0.0.1:%1->远程IP="))
                      .arg(peerSide->peerPort())
                  + remote);
    EXPECT_FALSE(form->network->Connect->isEnabled());
    EXPECT_TRUE(form->sendPanel->sendButton->isEnabled());

    // The escape "\0" in the typed text becomes a single zero byte. So "ab\0c" goes out as 4
    // bytes, and the sent counter shows 4.
    send(QStringLiteral("ab\\0c"));
    EXPECT_EQ(readBytes(peerSide, 4), QByteArray("ab\0c", 4));
    EXPECT_EQ(form->sentByteCount, 4);

    // The zero byte and the CR LF are kept raw, both in the history and in the 5-byte count.
    peerSide->write(QByteArray("x\0y\r\n", 5));
    ASSERT_TRUE(waitFor([&] { return received().size() >= 5; }));
    EXPECT_EQ(received(), QByteArray("x\0y\r\n", 5));
    EXPECT_EQ(form->rx.receivedByteCount, 5);

    // Bytes sent right before the close are still shown.
    peerSide->write("z");
    peerSide->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !form->network->connected(); }));
    EXPECT_EQ(received(), QByteArray("x\0y\r\nz", 6));
    EXPECT_EQ(form->network->statusText(),
              (en ? QStringLiteral("TCPclient〖Disconnct〗-本地IP=127.0.0.1:???" "->RemoteIP=")
                  : QStringLiteral("TCPclient〖已断开〗-本地IP=127.0.0.1:???" "->远程IP="))
                  + remote);
    EXPECT_TRUE(form->network->Connect->isEnabled());

    // Sending on the closed channel adds nothing to the sent count.
    send(QStringLiteral("lost"));
    EXPECT_EQ(form->sentByteCount, 4);
}

TEST_P(TcpClientTest, RefusedConnectionShowsTheErrorLine)
{
    const bool en = GetParam();
    const quint16 port = closedPort();
    createOn(ChannelTcpClient, en);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(port));
    form->network->Connect->click();
    // The error shows in the status line as a marker in the current language. The test waits for
    // that marker instead of a fixed delay.
    ASSERT_TRUE(waitFor([&] { return form->network->statusText().contains(en ? u"〖Error〗" : u"〖服务器错误〗"); }));
    EXPECT_EQ(form->network->statusText(),
              (en ? QStringLiteral("TCPclient〖Error〗-本地IP=0.0.0.0:???" "->RemoteIP=127.0.0.1:%1")
                  : QStringLiteral("TCPclient〖服务器错误〗-本地IP=0.0.0.0:???" "->远程IP=127.0.0.1:%1"))
                  .arg(port));
    EXPECT_FALSE(form->network->connected());
    EXPECT_TRUE(form->network->Connect->isEnabled());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, TcpClientTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "English" : "Chinese"; });

// Typing in a port field drops the connection at once; the remote address does not.
struct FieldEdit {
    const char* name;
    // This is a pointer to a member, so each case picks one line edit on the window's
    // NetworkChannels. `drops` says whether typing in that field should close the connection.
    QLineEdit* NetworkChannels::*field;
    bool drops;
};

class TcpClientEditTest : public NetFixture, public ::testing::WithParamInterface<FieldEdit> {};

TEST_P(TcpClientEditTest, EditingAFieldWhileConnected)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    createOn(ChannelTcpClient);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.serverPort()));
    form->network->Connect->click();
    ASSERT_TRUE(waitFor([&] { return form->network->connected() && peer.hasPendingConnections(); }));
    QTcpSocket* peerSide = peer.nextPendingConnection();

    QLineEdit* field = form->network->*GetParam().field;
    // The field is enabled and focused so that keyClicks arrives as real typing. Pressing End
    // appends the digit to the value, for example turning a localPort of 777 into 7771.
    field->setEnabled(true);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("1"));

    if (GetParam().drops) {
        EXPECT_FALSE(form->network->connected());
        EXPECT_TRUE(form->network->Connect->isEnabled());
        // Once the connection drops, the status falls back to the idle line with the machine's
        // host name and the chosen local address.
        EXPECT_EQ(form->network->statusText(),
                  QStringLiteral("Local(") + host() + QStringLiteral(")IP=") + form->network->localIP->currentText());
        EXPECT_TRUE(waitFor([&] { return peerSide->state() == QAbstractSocket::UnconnectedState; }));
    } else {
        EXPECT_TRUE(form->network->connected());
        // Pumping for 50 ms gives a dropped connection time to show on the peer's side before its
        // state is checked.
        FormFixture::pump(50);
        EXPECT_EQ(peerSide->state(), QAbstractSocket::ConnectedState);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, TcpClientEditTest,
                         ::testing::Values(FieldEdit{"remotePort", &NetworkChannels::remotePort, true},
                                           FieldEdit{"localPort", &NetworkChannels::localPort, true},
                                           FieldEdit{"remoteIP", &NetworkChannels::remoteIP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class TcpClientPortTest : public NetFixture {};

TEST_F(TcpClientPortTest, RemotePortOutOfRangeStartsNothing)
{
    createOn(ChannelTcpClient, false);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QStringLiteral("70000"));
    form->network->Connect->click();
    // The same range check runs inside the window, with the message in Chinese because the window
    // was created with english set to false.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("远程端口\"70000\"不是1到65535之间的数字。")});
    EXPECT_EQ(form->network->ClientSocket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(form->network->Connect->isEnabled());
}

}  // namespace
