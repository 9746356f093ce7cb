// What the window does on each event of its sockets: state lines, the connected flag,
// and received bytes into the receive display.
#include "app/TForm1.h"

#include <QTcpServer>
#include <QTcpSocket>

#include "network/UdpEndpoint.h"
#include "network/netstatus.h"

namespace {

using netstatus::addressText;

// The local address a connection had, kept for the lines shown after it is gone.
const char* const kLocalAddress = "tarvicLocalAddress";

}  // namespace

// ---- TCP client ----

void TForm1::ClientSocketConnect()
{
    // The local address is saved while the socket still has it; the disconnect and error lines use
    // this copy.
    clientLocalAddress_ = addressText(ClientSocket->localAddress());
    netStatusText = netstatus::clientConnected(languageIsEnglish, clientLocalAddress_, ClientSocket->localPort(),
                                               clientHost_, clientPort_);
    netConnected = true;
    Connect->setEnabled(false);
    Button4->setEnabled(true);
    Button_Send->setEnabled(true);
}

void TForm1::ClientSocketDisconnect()
{
    // Bytes that came with the close are still shown.
    ClientSocketRead();
    const QString local = clientLocalAddress_.isEmpty() ? QStringLiteral("0.0.0.0") : clientLocalAddress_;
    netStatusText = netstatus::clientDisconnected(languageIsEnglish, local, clientHost_, clientPort_);
    netConnected = false;
    Connect->setEnabled(true);
}

void TForm1::ClientSocketRead()
{
    const QByteArray bytes = ClientSocket->readAll();
    if (!bytes.isEmpty())
        displayCOMdata(bytes, int(bytes.size()));
}

void TForm1::ClientSocketError()
{
    // Errors other than the peer closing land here; setupNetwork filters that one out.
    const QString local = clientLocalAddress_.isEmpty() ? QStringLiteral("0.0.0.0") : clientLocalAddress_;
    netStatusText = netstatus::clientError(languageIsEnglish, local, clientHost_, clientPort_);
    netConnected = false;
    Connect->setEnabled(true);
}

// ---- TCP server ----

void TForm1::ServerSocketListen()
{
    netStatusText = netstatus::serverListening(languageIsEnglish, addressText(ServerSocket->serverAddress()),
                                               ServerSocket->serverPort());
    // Listening disables Connect, but netConnected stays false until a client arrives.
    Connect->setEnabled(false);
}

void TForm1::ServerSocketClientConnect(QTcpSocket* client)
{
    // nextPendingConnection can return null; nothing is registered then.
    if (!client)
        return;
    serverConnections.append(client);
    client->setReadBufferSize(netReadChunk);
    // The local address is stored on the socket as a property because the disconnect and error
    // lines are built after localAddress() no longer gives it.
    client->setProperty(kLocalAddress, addressText(client->localAddress()));
    // Each lambda captures its own client, so the same handlers serve every connection.
    connect(client, &QTcpSocket::readyRead, this, [this, client] { ServerSocketClientRead(client); });
    connect(client, &QTcpSocket::disconnected, this, [this, client] { ServerSocketClientDisconnect(client); });
    connect(client, &QAbstractSocket::errorOccurred, this, [this, client](QAbstractSocket::SocketError e) {
        // A peer closing arrives as disconnected; filtering it here keeps it from also being
        // reported as an error.
        if (e != QAbstractSocket::RemoteHostClosedError)
            ServerSocketClientError(client);
    });

    netStatusText = netstatus::serverClientConnected(languageIsEnglish, addressText(client->localAddress()),
                                                     client->localPort(), addressText(client->peerAddress()),
                                                     client->peerPort());
    netConnected = true;
    Button4->setEnabled(true);
    Button_Send->setEnabled(true);
}

void TForm1::ServerSocketClientDisconnect(QTcpSocket* client)
{
    ServerSocketClientRead(client);
    netStatusText = netstatus::serverClientDisconnected(
        languageIsEnglish, client->property(kLocalAddress).toString(), ServerSocket->serverPort());
    // Any client leaving stops sending, even while others are still connected.
    netConnected = false;
    // Dropping comes last because it schedules the socket for deletion, after its bytes and its
    // property have been read.
    dropServerConnection(client);
}

void TForm1::ServerSocketClientRead(QTcpSocket* client)
{
    const QByteArray bytes = client->readAll();
    if (!bytes.isEmpty())
        displayCOMdata(bytes, int(bytes.size()));
}

void TForm1::ServerSocketClientError(QTcpSocket* client)
{
    netStatusText = netstatus::serverClientError(languageIsEnglish, client->property(kLocalAddress).toString(),
                                                 ServerSocket->serverPort());
    netConnected = false;
    Connect->setEnabled(true);
    // A socket that is still connected stays in the list; its later disconnected event removes it.
    if (client->state() == QAbstractSocket::UnconnectedState)
        dropServerConnection(client);
}

void TForm1::dropServerConnection(QTcpSocket* client)
{
    // A zero count means the socket was already dropped, for example by an error and then its
    // disconnect, so it is not scheduled for deletion twice.
    if (!serverConnections.removeAll(client))
        return;
    // Signals are blocked so a socket waiting for deletion no longer reaches the handlers that
    // captured it.
    client->blockSignals(true);
    client->deleteLater();
}

// ---- UDP ----

void TForm1::NMUDPDataReceived(const QByteArray& data, const QString& senderAddress, quint16 senderPort)
{
    if (data.isEmpty())
        return;
    displayCOMdata(data, int(data.size()));
    // Replies go to whoever sent last, on the remote port the user gave.
    remoteIP->setText(senderAddress);
    NMUDP->setRemoteHost(remoteIP->text());
}

void TForm1::NMUDPRefused(qint64 bytes, UdpEndpoint::Refusal why)
{
    const bool en = languageIsEnglish;
    QString reason;
    switch (why) {
    case UdpEndpoint::TooLarge:
        // 65507 is the largest IPv4 UDP payload: 65535 minus the 20-byte IP header and the 8-byte
        // UDP header.
        reason = en ? QStringLiteral("a datagram holds at most 65507 bytes") : QStringLiteral("一个数据报最多65507字节");
        break;
    case UdpEndpoint::NoRemotePort:
        reason = en ? QStringLiteral("the remote port is 0") : QStringLiteral("远程端口为0");
        break;
    case UdpEndpoint::NotSent:
        reason = en ? QStringLiteral("the system refused it") : QStringLiteral("系统拒绝发送");
        break;
    }
    winprint(en ? QStringLiteral("\r\nUDP: %1 bytes not sent: %2.\r\n").arg(bytes).arg(reason)
                : QStringLiteral("\r\nUDP: %1字节未发送: %2.\r\n").arg(bytes).arg(reason));
}

void TForm1::NMUDPInvalidHost()
{
    netStatusText = netstatus::udpInvalidHost(languageIsEnglish, localIP->currentText(), NMUDP->localPort(),
                                              NMUDP->remoteHost(), NMUDP->remotePort());
    // The endpoint stays bound; enabling Connect lets the user restart, which closes and rebinds
    // it.
    netConnected = false;
    Connect->setEnabled(true);
}
