#pragma once
// The network channels: TCP client, TCP server and UDP, chosen instead of the serial
// port. The component owns the network panel (remote and local address and port,
// "连接"/"侦听" and "断开"), the three sockets with the connections the server has
// taken, and what it remembers of them. What it needs of the window comes through its
// Host: the language, the chosen channel, where received bytes and lines go, and the
// connection state the status bar shows.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "config/settingsowner.h"
#include "network/UdpEndpoint.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTcpServer;
class QTcpSocket;
class QWidget;

class NetworkChannels : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    // What the channels need of the window they serve.
    struct Host {
        std::function<bool()> english;                      // interface language of the moment
        std::function<int()> channelMode;                   // the chosen channel (ChannelKind)
        std::function<void(const QByteArray&)> received;    // bytes that came in, for the receive path
        std::function<void(const QString&)> print;          // a line into the receive window
        std::function<void(const QString&)> status;         // the channel's state line changed (may be empty)
        std::function<void(bool)> connected;                // the channel can send now, or no longer (may be empty)
        std::function<void()> peerArrived;                  // a peer connected: sending may start
        std::function<void(qint64)> sentLater;              // a datagram that waited for its host's lookup went out
    };

    // panelParent: the column the network panel starts in (the window places the panel).
    NetworkChannels(QWidget* panelParent, Host host);
    ~NetworkChannels() override;

    // The channel's state line (status bar panel 4 while a network channel is chosen) and
    // whether it can send; both kept here and told to the host as they change.
    const QString& statusText() const { return statusText_; }
    bool connected() const { return connected_; }
    void setStatus(const QString& text)
    {
        statusText_ = text;
        if (host_.status)
            host_.status(text);
    }
    void setConnected(bool on)
    {
        connected_ = on;
        if (host_.connected)
            host_.connected(on);
    }

    // Deactivates and closes the server (with its connections), the client socket and
    // the UDP endpoint; the channel is no longer connected.
    void close();

    // Writes bytes to the chosen network channel (TCP client, first client of the TCP
    // server, or UDP). Returns the number of bytes handed to the socket now, -1 on
    // failure, PeerNotReading when a TCP peer has left queueLimit bytes unread (nothing
    // taken). A UDP datagram that waits for its host's lookup gives 0 and is reported
    // through the host once it goes.
    qint64 write(const QByteArray& bytes);
    static constexpr qint64 PeerNotReading = -2;
    // Most bytes waiting in a TCP socket for a peer that does not read.
    static constexpr qint64 queueLimit = 32 * 1024 * 1024;

    // "连接" ("侦听" for the server): starts the chosen channel after stopping it.
    void ConnectClick();
    // "断开": stops the channel (nothing while the serial port is chosen).
    void disConnectClick();

    // Settings entries: the remote host (1068), remote port (1069) and local port (1070).
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // A network entry of the port list has been chosen (the chosen channel is already
    // set): the panel shows, "连接" ("侦听" for the server) is usable, the fields the
    // channel uses are, and the state line names the entry with this machine's name
    // and address.
    void showChosen(const QString& entry);
    // This machine's host name as the state line shows it (at most 64 bytes).
    QString localHostName;

    // ---- The network panel; each control keeps its design name ----
    QFrame* PanelNet = nullptr;            // network panel, in place of the serial panel
    QLabel* Label3 = nullptr;              // "远程": remote host and port
    QLineEdit* remoteIP = nullptr;         // remote host
    QLineEdit* remotePort = nullptr;       // remote port
    QLabel* Label13 = nullptr;             // "本地": local address and port
    QComboBox* localIP = nullptr;          // this machine's addresses (shown only)
    QLineEdit* localPort = nullptr;        // local port (TCP server, UDP)
    QPushButton* Connect = nullptr;        // "连接" ("侦听" for the server): start the channel
    QPushButton* disConnect = nullptr;     // "断开": stop the channel

    // ---- The sockets ----
    QTcpSocket* ClientSocket = nullptr;  // TCP client channel
    QTcpServer* ServerSocket = nullptr;  // TCP server channel
    UdpEndpoint* NMUDP = nullptr;        // UDP channel
    // Connections of ServerSocket in the order the clients came; sends go to the first.
    QList<QTcpSocket*> serverConnections;
    // Address the TCP server and the UDP endpoint bind to: every IPv4 interface of this
    // machine (localIP only informs). Tests bind the loopback address.
    QHostAddress netBindAddress{QHostAddress::AnyIPv4};

    // Most bytes a TCP socket takes from the system per read event. A fast peer then
    // waits in the system's flow control instead of the window swallowing megabytes at
    // once and freezing while it shows them; chunks this small also stay below the size
    // at which the display shows its conversion progress bar.
    static constexpr qint64 readChunk = 8 * 1024;

private:
    void buildPanel(QWidget* parent);
    void connectSockets();

    // ---- Socket events ----
    void ClientSocketConnect();
    void ClientSocketDisconnect();
    void ClientSocketRead();
    void ClientSocketError();
    void ServerSocketListen();
    void ServerSocketClientConnect(QTcpSocket* client);
    void ServerSocketClientDisconnect(QTcpSocket* client);
    void ServerSocketClientRead(QTcpSocket* client);
    void ServerSocketClientError(QTcpSocket* client);
    void NMUDPDataReceived(const QByteArray& data, const QString& senderAddress, quint16 senderPort);
    void NMUDPInvalidHost();
    // A datagram the system refused: one line in the receive window says why.
    void NMUDPRefused(qint64 bytes, UdpEndpoint::Refusal why);

    // Fills localIP with this machine's IPv4 addresses and reads the host name.
    void fillLocalAddresses();
    void startTcpServer();
    // The remote port field's port; a message and no value when it is out of range.
    std::optional<quint16> checkedRemotePort();
    void startUdp();
    void dropServerConnection(QTcpSocket* client);
    QString hostName() const;
    QWidget* dialogParent() const;

    Host host_;
    QString statusText_;
    bool connected_ = false;
    bool peerStallReported_ = false;
    // Host and port the client socket was last told to connect to, and the local address
    // it had while connected (the lines after a disconnect still show it).
    QString clientHost_;
    quint16 clientPort_ = 0;
    QString clientLocalAddress_;
};
