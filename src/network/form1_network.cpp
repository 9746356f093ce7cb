// The network panel: starting and stopping the chosen channel, the menu entries of
// the three channels, and writing to the channel.
#include "app/TForm1.h"

#include <QHostInfo>
#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>

#include "network/UdpEndpoint.h"
#include "network/netport.h"
#include "network/netstatus.h"

void TForm1::setupNetwork()
{
    // The three sockets are children of netSockets_.root and are destroyed with it.
    ClientSocket = new QTcpSocket(&netSockets_.root);
    ClientSocket->setObjectName(QStringLiteral("ClientSocket"));
    // The read buffer cap means each readyRead takes at most netReadChunk bytes; the rest wait in
    // the system.
    ClientSocket->setReadBufferSize(netReadChunk);
    ServerSocket = new QTcpServer(&netSockets_.root);
    ServerSocket->setObjectName(QStringLiteral("ServerSocket"));
    NMUDP = new UdpEndpoint(&netSockets_.root);
    NMUDP->setObjectName(QStringLiteral("NMUDP"));

    // Connections the server accepts are wired one by one in ServerSocketClientConnect, not here.
    connect(ClientSocket, &QTcpSocket::connected, this, [this] { ClientSocketConnect(); });
    connect(ClientSocket, &QTcpSocket::disconnected, this, [this] { ClientSocketDisconnect(); });
    connect(ClientSocket, &QTcpSocket::readyRead, this, [this] { ClientSocketRead(); });
    connect(ClientSocket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A peer that closes is a disconnect, reported by its own event.
        if (e != QAbstractSocket::RemoteHostClosedError)
            ClientSocketError();
    });
    connect(ServerSocket, &QTcpServer::newConnection, this, [this] {
        // One newConnection may stand for several clients, so the loop takes every one that is
        // pending.
        while (ServerSocket->hasPendingConnections())
            ServerSocketClientConnect(ServerSocket->nextPendingConnection());
    });
    connect(NMUDP, &UdpEndpoint::dataReceived, this,
            [this](const QByteArray& data, const QString& sender, quint16 port) {
                NMUDPDataReceived(data, sender, port);
            });
    connect(NMUDP, &UdpEndpoint::invalidHost, this, [this] { NMUDPInvalidHost(); });
    // netWrite returned 0 for these datagrams, so their bytes are added to sentByteCount only when
    // they go out.
    connect(NMUDP, &UdpEndpoint::sentAfterLookup, this, [this](qint64 n) { sentByteCount += qint32(n); });
    connect(NMUDP, &UdpEndpoint::refused, this, [this](qint64 n, UdpEndpoint::Refusal why) { NMUDPRefused(n, why); });

    connect(Connect, &QPushButton::clicked, this, [this] { ConnectClick(); });
    connect(disConnect, &QPushButton::clicked, this, [this] { disConnectClick(); });
    // Any edit of either port field stops the running channel through disConnectClick.
    connect(remotePort, &QLineEdit::textChanged, this, [this] { remotePortChange(); });
    connect(localPort, &QLineEdit::textChanged, this, [this] { localPortChange(); });
    connect(TCPClient1, &QAction::triggered, this, [this] { TCPClient1Click(); });
    connect(TCPServer1, &QAction::triggered, this, [this] { TCPServer1Click(); });
    connect(UDP1, &QAction::triggered, this, [this] { UDP1Click(); });
}

QString TForm1::netHostName() const
{
    return QHostInfo::localHostName();
}

void TForm1::closeNetwork()
{
    // A null ClientSocket means setupNetwork has not run and there is nothing to close.
    if (!ClientSocket)
        return;
    // Closing on purpose: the sockets' own close reports would only repeat it.
    {
        // The blocker ends with the block, so ClientSocketDisconnect does not overwrite the state
        // line now, yet the next connection is reported again.
        const QSignalBlocker quiet(ClientSocket);
        ClientSocket->abort();
    }
    // The list is emptied first, so later calls of dropServerConnection find nothing and schedule
    // no second deletion.
    const QList<QTcpSocket*> clients = std::exchange(serverConnections, {});
    for (QTcpSocket* c : clients) {
        // Blocking before abort keeps disconnected from reaching ServerSocketClientDisconnect.
        c->blockSignals(true);
        c->abort();
        c->deleteLater();
    }
    ServerSocket->close();
    NMUDP->close();
    netConnected = false;
}

std::optional<quint16> TForm1::checkedRemotePort()
{
    // An empty result means the text is not a usable port; the warning is shown and the caller
    // starts nothing.
    const auto port = netport::remotePort(remotePort->text());
    if (!port)
        dialogs().messageBox(this, netport::remoteOutOfRangeMessage(languageIsEnglish, remotePort->text()),
                             QString(), Dialogs::OkOnly, Dialogs::Warning);
    return port;
}

void TForm1::ConnectClick()
{
    // Stopping first means a second click restarts the channel instead of adding to it.
    disConnectClick();
    switch (ChannelMode) {
    case ChannelTcpClient: {
        const auto port = checkedRemotePort();
        if (!port)
            return;
        // The idle line stays until ClientSocketConnect or ClientSocketError replaces it.
        netStatusText = netstatus::idle(languageIsEnglish, netHostName(), localIP->currentText());
        clientHost_ = remoteIP->text();
        clientPort_ = *port;
        clientLocalAddress_.clear();
        // The outcome arrives as ClientSocketConnect or ClientSocketError.
        ClientSocket->connectToHost(clientHost_, clientPort_);
        break;
    }
    case ChannelTcpServer:
        startTcpServer();
        break;
    case ChannelUdp:
        startUdp();
        break;
    default:
        break;
    }
}

void TForm1::startTcpServer()
{
    const bool en = languageIsEnglish;
    // The server refuses text that is not a number, while UDP falls back through
    // netport::orDefault without a message.
    const auto port = netport::parse(localPort->text());
    if (!port) {
        dialogs().messageBox(this, netport::notANumberMessage(en, localPort->text()), QString(),
                             Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    if (!ServerSocket->listen(netBindAddress, *port)) {
        dialogs().messageBox(this, netport::cannotOpenMessage(en, true, *port, ServerSocket->serverError()),
                             QString(), Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    // ServerSocketListen is called directly after a successful listen rather than through a
    // signal.
    ServerSocketListen();
}

void TForm1::startUdp()
{
    const bool en = languageIsEnglish;
    const auto remote = checkedRemotePort();
    if (!remote)
        return;
    const quint16 local = netport::orDefault(localPort->text());
    // open() clears lookups and the name cache but keeps the remote host and port, so setting them
    // before it is fine.
    NMUDP->setRemotePort(*remote);
    NMUDP->setRemoteHost(remoteIP->text());
    if (!NMUDP->open(netBindAddress, local)) {
        dialogs().messageBox(this, netport::cannotOpenMessage(en, false, local, NMUDP->error()), QString(),
                             Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    // NMUDP->localPort gives the port actually bound, which differs from the field when 0 asked
    // for a free port.
    netStatusText = netstatus::udpStarted(en, netHostName(), localIP->currentText(), NMUDP->localPort(),
                                          NMUDP->remoteHost(), NMUDP->remotePort());
    // UDP counts as connected as soon as it is bound; no peer has to answer.
    netConnected = true;
    Connect->setEnabled(false);
}

void TForm1::disConnectClick()
{
    // With the serial port chosen this does nothing, so edits of the port fields then leave
    // everything as it is.
    if (ChannelMode == ChannelSerial)
        return;
    closeNetwork();
    netStatusText = netstatus::idle(languageIsEnglish, netHostName(), localIP->currentText());
    // The remote port and host are reset here; startUdp sets them again before the next open.
    NMUDP->setRemotePort(0);
    NMUDP->setRemoteHost(QStringLiteral("0"));
    netConnected = false;
    Connect->setEnabled(true);
}

void TForm1::remotePortChange()
{
    disConnectClick();
}

void TForm1::localPortChange()
{
    disConnectClick();
}

void TForm1::chooseNetworkEntry(QAction* item, const QString& text)
{
    const QList<QAction*> items = N1->actions();
    // Every action of N1 from the third on is unchecked; the first two keep their state.
    for (int i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    {
        // The change handler runs once, below.
        const QSignalBlocker quiet(ComComboBox1);
        const int index = ComComboBox1->findText(text);
        if (index >= 0)
            ComComboBox1->setCurrentIndex(index);
        else if (ComComboBox1->isEditable())
            ComComboBox1->setEditText(text);
    }
    item->setChecked(true);
    ComComboBox1Change();
}

void TForm1::TCPClient1Click()
{
    chooseNetworkEntry(TCPClient1, QStringLiteral("TCPClient"));
}

void TForm1::TCPServer1Click()
{
    chooseNetworkEntry(TCPServer1, QStringLiteral("TCPServer"));
}

void TForm1::UDP1Click()
{
    chooseNetworkEntry(UDP1, QStringLiteral("UDP"));
}

qint64 TForm1::netWrite(const QByteArray& bytes)
{
    QTcpSocket* target = nullptr;
    switch (ChannelMode) {
    case ChannelTcpClient:
        target = ClientSocket;
        break;
    case ChannelTcpServer:
        // Only the first client in the connection list gets what is sent.
        target = serverConnections.isEmpty() ? nullptr : serverConnections.first();
        break;
    case ChannelUdp:
        // UDP goes straight to the endpoint; the queue bound below applies only to TCP.
        return NMUDP->sendBuffer(bytes);
    default:
        return -1;
    }
    if (!target || target->state() != QAbstractSocket::ConnectedState)
        return -1;
    // A peer that stops reading would let the socket's queue grow without end under
    // timed or loop send: past the bound nothing more is taken, and the user is told
    // once (again only after the queue has drained to half).
    const qint64 queued = target->bytesToWrite();
    // The queued > 0 test lets a single block larger than netQueueLimit through while the queue is
    // empty, so it does not stay refused for good.
    if (queued + bytes.size() > netQueueLimit && queued > 0) {
        if (!netPeerStallReported_) {
            netPeerStallReported_ = true;
            winprint(languageIsEnglish
                         ? QStringLiteral("\r\nThe peer is not reading: %1 MB wait to be sent. Sending pauses until it reads.\r\n")
                               .arg(queued / (1024 * 1024))
                         : QStringLiteral("\r\n对方没有接收数据: %1 MB 待发送, 暂停发送, 直到对方接收.\r\n")
                               .arg(queued / (1024 * 1024)));
        }
        return NetPeerNotReading;
    }
    // The flag resets only below half the limit, so a queue that hovers around the bound does not
    // print the message over and over.
    if (queued < netQueueLimit / 2)
        netPeerStallReported_ = false;
    const qint64 n = target->write(bytes);
    // Hand the bytes to the system now, not at the next turn of the event loop.
    target->flush();
    return n;
}
