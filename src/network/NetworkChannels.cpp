// The network channels: the panel's controls, starting and stopping the chosen channel,
// writing to it, and what happens on each event of its sockets (state lines, the
// connected flag, received bytes handed to the window's receive path).
#include "network/NetworkChannels.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

#include "services/Dialogs.h"
#include "services/globals.h"
#include "network/netport.h"
#include "network/netstatus.h"
#include "services/named.h"

namespace {

using netstatus::addressText;

// The local address a connection had, kept for the lines shown after it is gone.
const char* const kLocalAddress = "tarvicLocalAddress";

}  // namespace

// The object is a child of the panel's parent, so it is destroyed with it. The port edits'
// handlers close the sockets, and those sockets are created right after the panel and before any
// edit can happen.
NetworkChannels::NetworkChannels(QWidget* panelParent, Host host)
    : QObject(panelParent), host_(std::move(host))
{
    setObjectName(QStringLiteral("NetworkChannels"));
    buildPanel(panelParent);
    connectSockets();
}

NetworkChannels::~NetworkChannels()
{
    // A socket that closes while it is destroyed still reports the close; the window
    // behind the host may be half gone by then, so every socket is silenced first.
    const auto all = findChildren<QObject*>();
    // findChildren searches recursively, so every QObject under this one has its signals blocked,
    // not just the direct children.
    for (QObject* o : all)
        o->blockSignals(true);
}

void NetworkChannels::buildPanel(QWidget* parent)
{
    // The panel stays hidden until showChosen is called.
    PanelNet = named(new QFrame(parent), "PanelNet");
    PanelNet->setFrameShape(QFrame::StyledPanel);
    PanelNet->setFrameShadow(QFrame::Raised);
    auto* gn = new QGridLayout(PanelNet);
    gn->setContentsMargins(2, 1, 2, 1);
    gn->setSpacing(2);
    Label3 = named(new QLabel(QStringLiteral("远程 "), PanelNet), "Label3");
    remoteIP = named(new QLineEdit(QStringLiteral("127.0.0.1"), PanelNet), "remoteIP");
    remotePort = named(new QLineEdit(QStringLiteral("80"), PanelNet), "remotePort");
    Label13 = named(new QLabel(QStringLiteral("本地 "), PanelNet), "Label13");
    localIP = named(new QComboBox(PanelNet), "localIP");
    // The combo is editable so any address can be typed; fillLocalAddresses fills its list.
    localIP->setEditable(true);
    localIP->setEditText(QStringLiteral("127.0.0.1"));
    localPort = named(new QLineEdit(QStringLiteral("777"), PanelNet), "localPort");
    Connect = named(new QPushButton(QStringLiteral("连接"), PanelNet), "Connect");
    disConnect = named(new QPushButton(QStringLiteral("断开"), PanelNet), "disConnect");
    remotePort->setFixedWidth(48);
    localPort->setFixedWidth(48);
    gn->addWidget(Label3, 0, 0);
    gn->addWidget(remoteIP, 0, 1);
    gn->addWidget(remotePort, 0, 2);
    gn->addWidget(Label13, 1, 0);
    gn->addWidget(localIP, 1, 1);
    gn->addWidget(localPort, 1, 2);
    gn->addWidget(Connect, 2, 1);
    gn->addWidget(disConnect, 2, 2);
    PanelNet->hide();

    connect(Connect, &QPushButton::clicked, this, [this] { ConnectClick(); });
    connect(disConnect, &QPushButton::clicked, this, [this] { disConnectClick(); });
    // A changed port stops the channel; the next "连接" uses the new one.
    connect(remotePort, &QLineEdit::textChanged, this, [this] { disConnectClick(); });
    // Because of these handlers, setting port text from a settings file also stops the current
    // channel.
    connect(localPort, &QLineEdit::textChanged, this, [this] { disConnectClick(); });
}

void NetworkChannels::connectSockets()
{
    ClientSocket = new QTcpSocket(this);
    ClientSocket->setObjectName(QStringLiteral("ClientSocket"));
    // A bounded read buffer keeps the socket from buffering more than readChunk bytes ahead of the
    // readAll in the read handler.
    ClientSocket->setReadBufferSize(readChunk);
    ServerSocket = new QTcpServer(this);
    ServerSocket->setObjectName(QStringLiteral("ServerSocket"));
    NMUDP = new UdpEndpoint(this);
    NMUDP->setObjectName(QStringLiteral("NMUDP"));

    connect(ClientSocket, &QTcpSocket::connected, this, [this] { ClientSocketConnect(); });
    connect(ClientSocket, &QTcpSocket::disconnected, this, [this] { ClientSocketDisconnect(); });
    connect(ClientSocket, &QTcpSocket::readyRead, this, [this] { ClientSocketRead(); });
    connect(ClientSocket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A peer that closes is a disconnect, reported by its own event.
        if (e != QAbstractSocket::RemoteHostClosedError)
            ClientSocketError();
    });
    connect(ServerSocket, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting clients, so all of them are
        // taken.
        while (ServerSocket->hasPendingConnections())
            ServerSocketClientConnect(ServerSocket->nextPendingConnection());
    });
    connect(NMUDP, &UdpEndpoint::dataReceived, this,
            [this](const QByteArray& data, const QString& sender, quint16 port) {
                NMUDPDataReceived(data, sender, port);
            });
    connect(NMUDP, &UdpEndpoint::invalidHost, this, [this] { NMUDPInvalidHost(); });
    // Bytes the endpoint sends only after resolving the host are reported to the host as sent
    // later.
    connect(NMUDP, &UdpEndpoint::sentAfterLookup, this, [this](qint64 n) { host_.sentLater(n); });
    connect(NMUDP, &UdpEndpoint::refused, this, [this](qint64 n, UdpEndpoint::Refusal why) { NMUDPRefused(n, why); });
}

QString NetworkChannels::hostName() const
{
    return QHostInfo::localHostName();
}

QWidget* NetworkChannels::dialogParent() const
{
    // Message boxes are parented to the panel's top-level window.
    return PanelNet->window();
}

void NetworkChannels::close()
{
    // Closing on purpose: the sockets' own close reports would only repeat it.
    {
        // The blocker lasts only for the abort of the client socket.
        const QSignalBlocker quiet(ClientSocket);
        ClientSocket->abort();
    }
    // The list is emptied before the sockets are aborted, so a later dropServerConnection finds
    // nothing and does not schedule a second delete.
    const QList<QTcpSocket*> clients = std::exchange(serverConnections, {});
    for (QTcpSocket* c : clients) {
        c->blockSignals(true);
        c->abort();
        c->deleteLater();
    }
    // Stops listening; connections that were already accepted were aborted above.
    ServerSocket->close();
    NMUDP->close();
    setConnected(false);
}

std::optional<quint16> NetworkChannels::checkedRemotePort()
{
    const auto port = netport::remotePort(remotePort->text());
    // Out-of-range input shows a warning and returns empty, which callers treat as "do not start".
    if (!port)
        dialogs().messageBox(dialogParent(), netport::remoteOutOfRangeMessage(host_.english(), remotePort->text()),
                             QString(), Dialogs::OkOnly, Dialogs::Warning);
    return port;
}

void NetworkChannels::ConnectClick()
{
    // Any running channel is closed first. In serial mode disConnectClick returns at once, and the
    // switch below does nothing either.
    disConnectClick();
    switch (host_.channelMode()) {
    case ChannelTcpClient: {
        const auto port = checkedRemotePort();
        if (!port)
            return;
        // The idle line stays until the connect attempt succeeds or fails.
        setStatus(netstatus::idle(host_.english(), hostName(), localIP->currentText()));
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

void NetworkChannels::startTcpServer()
{
    const bool en = host_.english();
    // A TCP server needs a local port that parses, while UDP falls back to netport::orDefault.
    const auto port = netport::parse(localPort->text());
    if (!port) {
        dialogs().messageBox(dialogParent(), netport::notANumberMessage(en, localPort->text()), QString(),
                             Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    // If listening fails, the warning is shown and Connect stays enabled, as disConnectClick left
    // it.
    if (!ServerSocket->listen(netBindAddress, *port)) {
        dialogs().messageBox(dialogParent(), netport::cannotOpenMessage(en, true, *port, ServerSocket->serverError()),
                             QString(), Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    ServerSocketListen();
}

void NetworkChannels::startUdp()
{
    const bool en = host_.english();
    const auto remote = checkedRemotePort();
    if (!remote)
        return;
    // The remote host and port are set before opening, so the first send already has a target.
    const quint16 local = netport::orDefault(localPort->text());
    NMUDP->setRemotePort(*remote);
    NMUDP->setRemoteHost(remoteIP->text());
    if (!NMUDP->open(netBindAddress, local)) {
        dialogs().messageBox(dialogParent(), netport::cannotOpenMessage(en, false, local, NMUDP->error()), QString(),
                             Dialogs::OkOnly, Dialogs::Warning);
        return;
    }
    setStatus(netstatus::udpStarted(en, hostName(), localIP->currentText(), NMUDP->localPort(), NMUDP->remoteHost(),
                                    NMUDP->remotePort()));
    // UDP counts as connected as soon as the socket is open; no reply from a peer is needed.
    setConnected(true);
    Connect->setEnabled(false);
}

void NetworkChannels::disConnectClick()
{
    // The serial channel is not handled here, so its state is left unchanged.
    if (host_.channelMode() == ChannelSerial)
        return;
    close();
    setStatus(netstatus::idle(host_.english(), hostName(), localIP->currentText()));
    // The remote endpoint is reset until the next start sets it from the fields.
    NMUDP->setRemotePort(0);
    NMUDP->setRemoteHost(QStringLiteral("0"));
    setConnected(false);
    Connect->setEnabled(true);
}

void NetworkChannels::showChosen(const QString& entry)
{
    const bool en = host_.english();
    const int mode = host_.channelMode();
    PanelNet->show();
    Connect->setEnabled(true);
    // In server mode the button starts listening, so its caption says so.
    if (mode == ChannelTcpServer)
        Connect->setText(en ? QStringLiteral("listen") : QStringLiteral("侦听"));
    else
        Connect->setText(en ? QStringLiteral("Connect") : QStringLiteral("连接"));
    // A TCP client uses only the remote fields, a server only the local port, and UDP uses all
    // three.
    localPort->setEnabled(mode != ChannelTcpClient);
    remoteIP->setEnabled(mode != ChannelTcpServer);
    remotePort->setEnabled(mode != ChannelTcpServer);

    // This machine, for the status line.
    fillLocalAddresses();
    // The line shows the name that fillLocalAddresses just read, and the first address in the
    // list.
    setStatus(entry + (en ? QStringLiteral(" Local(") : QStringLiteral(" 本机(")) + localHostName
              + QStringLiteral(")IP=") + localIP->currentText());
}

void NetworkChannels::fillLocalAddresses()
{
    QByteArray host = QHostInfo::localHostName().toUtf8();
    // The name is cut to 64 bytes of its UTF-8 form before it is used for the tooltip and the
    // status line.
    if (host.size() > 64)
        host.truncate(64);
    localHostName = QString::fromUtf8(host);
    localIP->setToolTip(localHostName);

    // The interfaces' own IPv4 addresses, outside ones first: resolving the host
    // name often only yields a loopback alias and may wait for a name server.
    QStringList outside, loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        // Interfaces that are down are skipped.
        if (!(nif.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& address : nif.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (ip.isLoopback() ? loopback : outside) << ip.toString();
        }
    }
    QStringList addresses = outside + loopback;
    // removeDuplicates keeps the first occurrence, so the non-loopback addresses stay ahead of the
    // loopback ones.
    addresses.removeDuplicates();
    localIP->clear();
    localIP->addItems(addresses);
    // The first, preferably non-loopback, address becomes the shown choice.
    if (!addresses.isEmpty())
        localIP->setCurrentIndex(0);
}

qint64 NetworkChannels::write(const QByteArray& bytes)
{
    // The result is -1 when there is no channel, no connected socket, or the mode is not a network
    // mode.
    QTcpSocket* target = nullptr;
    switch (host_.channelMode()) {
    case ChannelTcpClient:
        target = ClientSocket;
        break;
    case ChannelTcpServer:
        // Only the first client in the connection list gets what is sent.
        target = serverConnections.isEmpty() ? nullptr : serverConnections.first();
        break;
    case ChannelUdp:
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
    // When the queue is empty, a block larger than the bound is still accepted, so one oversized
    // send is never refused outright.
    if (queued + bytes.size() > queueLimit && queued > 0) {
        if (!peerStallReported_) {
            peerStallReported_ = true;
            // The backlog is shown in whole megabytes, rounded down: 5.5 MB is printed as 5.
            host_.print(host_.english()
                            ? QStringLiteral("\r\nThe peer is not reading: %1 MB wait to be sent. Sending pauses until it reads.\r\n")
                                  .arg(queued / (1024 * 1024))
                            : QStringLiteral("\r\n对方没有接收数据: %1 MB 待发送, 暂停发送, 直到对方接收.\r\n")
                                  .arg(queued / (1024 * 1024)));
        }
        return PeerNotReading;
    }
    // The warning is armed again only after the queue falls below half the bound, so a queue that
    // hovers near the bound is not reported again and again.
    if (queued < queueLimit / 2)
        peerStallReported_ = false;
    const qint64 n = target->write(bytes);
    // Hand the bytes to the system now, not at the next turn of the event loop.
    target->flush();
    return n;
}

// ---- TCP client ----

void NetworkChannels::ClientSocketConnect()
{
    // Saved because the status lines after the connection ends still need this address.
    clientLocalAddress_ = addressText(ClientSocket->localAddress());
    setStatus(netstatus::clientConnected(host_.english(), clientLocalAddress_, ClientSocket->localPort(), clientHost_,
                                         clientPort_));
    setConnected(true);
    Connect->setEnabled(false);
    // The host is told a peer is present only once the connection is actually up.
    host_.peerArrived();
}

void NetworkChannels::ClientSocketDisconnect()
{
    // Bytes that came with the close are still shown.
    ClientSocketRead();
    const QString local = clientLocalAddress_.isEmpty() ? QStringLiteral("0.0.0.0") : clientLocalAddress_;
    setStatus(netstatus::clientDisconnected(host_.english(), local, clientHost_, clientPort_));
    setConnected(false);
    Connect->setEnabled(true);
}

void NetworkChannels::ClientSocketRead()
{
    const QByteArray bytes = ClientSocket->readAll();
    // An empty read is not passed on.
    if (!bytes.isEmpty())
        host_.received(bytes);
}

void NetworkChannels::ClientSocketError()
{
    const QString local = clientLocalAddress_.isEmpty() ? QStringLiteral("0.0.0.0") : clientLocalAddress_;
    setStatus(netstatus::clientError(host_.english(), local, clientHost_, clientPort_));
    setConnected(false);
    Connect->setEnabled(true);
}

// ---- TCP server ----

void NetworkChannels::ServerSocketListen()
{
    setStatus(netstatus::serverListening(host_.english(), addressText(ServerSocket->serverAddress()),
                                         ServerSocket->serverPort()));
    // While listening, Connect stays disabled until disConnectClick or a client error enables it
    // again.
    Connect->setEnabled(false);
}

void NetworkChannels::ServerSocketClientConnect(QTcpSocket* client)
{
    if (!client)
        return;
    // The first client added is the one that write sends to.
    serverConnections.append(client);
    client->setReadBufferSize(readChunk);
    // The local address is stored on the socket because a closed socket may no longer report it.
    client->setProperty(kLocalAddress, addressText(client->localAddress()));
    connect(client, &QTcpSocket::readyRead, this, [this, client] { ServerSocketClientRead(client); });
    connect(client, &QTcpSocket::disconnected, this, [this, client] { ServerSocketClientDisconnect(client); });
    connect(client, &QAbstractSocket::errorOccurred, this, [this, client](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            ServerSocketClientError(client);
    });

    setStatus(netstatus::serverClientConnected(host_.english(), addressText(client->localAddress()),
                                               client->localPort(), addressText(client->peerAddress()),
                                               client->peerPort()));
    setConnected(true);
    host_.peerArrived();
}

void NetworkChannels::ServerSocketClientDisconnect(QTcpSocket* client)
{
    // Any data still in the buffer is read before the socket is dropped.
    ServerSocketClientRead(client);
    setStatus(netstatus::serverClientDisconnected(host_.english(), client->property(kLocalAddress).toString(),
                                                  ServerSocket->serverPort()));
    // Any client leaving stops sending, even while others are still connected.
    setConnected(false);
    dropServerConnection(client);
}

void NetworkChannels::ServerSocketClientRead(QTcpSocket* client)
{
    const QByteArray bytes = client->readAll();
    if (!bytes.isEmpty())
        host_.received(bytes);
}

void NetworkChannels::ServerSocketClientError(QTcpSocket* client)
{
    setStatus(netstatus::serverClientError(host_.english(), client->property(kLocalAddress).toString(),
                                           ServerSocket->serverPort()));
    setConnected(false);
    Connect->setEnabled(true);
    // A socket that is still connected stays in the list; its own disconnect later removes it.
    if (client->state() == QAbstractSocket::UnconnectedState)
        dropServerConnection(client);
}

void NetworkChannels::dropServerConnection(QTcpSocket* client)
{
    // removeAll returns 0 when the socket is already gone (for example after close emptied the
    // list), so a socket is scheduled for deletion at most once.
    if (!serverConnections.removeAll(client))
        return;
    client->blockSignals(true);
    // Signals are blocked before the deferred delete so the dying socket reports nothing more.
    client->deleteLater();
}

// ---- UDP ----

void NetworkChannels::NMUDPDataReceived(const QByteArray& data, const QString& senderAddress, quint16 senderPort)
{
    // Empty datagrams are ignored and do not change the reply target.
    if (data.isEmpty())
        return;
    host_.received(data);
    // Replies go to whoever sent last, on the remote port the user gave.
    remoteIP->setText(senderAddress);
    NMUDP->setRemoteHost(remoteIP->text());
}

void NetworkChannels::NMUDPRefused(qint64 bytes, UdpEndpoint::Refusal why)
{
    const bool en = host_.english();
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
    host_.print(en ? QStringLiteral("\r\nUDP: %1 bytes not sent: %2.\r\n").arg(bytes).arg(reason)
                   : QStringLiteral("\r\nUDP: %1字节未发送: %2.\r\n").arg(bytes).arg(reason));
}

void NetworkChannels::NMUDPInvalidHost()
{
    // The failure line shows the endpoint the send was aimed at; the channel is then marked
    // unconnected and Connect enabled again.
    setStatus(netstatus::udpInvalidHost(host_.english(), localIP->currentText(), NMUDP->localPort(),
                                        NMUDP->remoteHost(), NMUDP->remotePort()));
    setConnected(false);
    Connect->setEnabled(true);
}

void NetworkChannels::saveSettings(std::map<int, QString>& s) const
{
    // These are the same keys that applySetting reads back.
    s[1068] = remoteIP->text();
    s[1069] = remotePort->text();
    s[1070] = localPort->text();
}

// Returns false for any other key, so the caller can offer that entry elsewhere. field[1] holds
// the value.
bool NetworkChannels::applySetting(const ini::Entry& e)
{
    switch (e.key) {
    case 1068:
        remoteIP->setText(e.field[1]);
        return true;
    case 1069:
        // Changing the port text here stops any running channel through the textChanged handler.
        remotePort->setText(e.field[1]);
        return true;
    case 1070:
        localPort->setText(e.field[1]);
        return true;
    default:
        return false;
    }
}
