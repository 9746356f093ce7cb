#pragma once
// The UDP channel's endpoint: one local port, and a remote host and port that every
// datagram goes to. A remote host given by name is looked up in the background;
// datagrams sent meanwhile wait for the answer, so the window never blocks on a lookup.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUdpSocket>

class UdpEndpoint : public QObject {
    Q_OBJECT

public:
    explicit UdpEndpoint(QObject* parent = nullptr);

    // Binds `port` on `address` (port 0: a free port). False when the port cannot be
    // opened; error() tells why.
    bool open(const QHostAddress& address, quint16 port);
    // Releases the port; waiting datagrams and lookups are dropped.
    void close();
    bool isOpen() const;
    // The port actually bound (0 while closed).
    quint16 localPort() const;
    QAbstractSocket::SocketError error() const { return socket_.error(); }

    QString remoteHost() const { return remoteHost_; }
    quint16 remotePort() const { return remotePort_; }
    void setRemoteHost(const QString& host) { remoteHost_ = host; }
    void setRemotePort(quint16 port) { remotePort_ = port; }

    // Sends one datagram to the remote host and port. Returns the bytes that went out
    // now; 0 for no bytes and for a datagram that waits for its host's lookup (it is
    // reported by sentAfterLookup once it goes); -1 when the endpoint is closed or the
    // system refuses the datagram (reported by refused).
    qint64 sendBuffer(const QByteArray& bytes);

    // Why the system refused a datagram.
    enum Refusal { TooLarge, NoRemotePort, NotSent };

signals:
    // One datagram of at least one byte; the sender as dotted IPv4 text where it is IPv4.
    void dataReceived(const QByteArray& data, const QString& senderAddress, quint16 senderPort);
    // The remote host's name could not be looked up; its waiting datagrams are dropped.
    void invalidHost();
    // A datagram that waited for its host's lookup has gone out.
    void sentAfterLookup(qint64 bytes);
    // The system refused a datagram of `bytes` bytes; nothing of it went out.
    void refused(qint64 bytes, UdpEndpoint::Refusal why);

private:
    struct Waiting {
        QByteArray bytes;
        quint16 port;
    };
    void readDatagrams();
    void lookedUp(const QString& host, const QList<QHostAddress>& addresses);
    qint64 sendTo(const QHostAddress& address, quint16 port, const QByteArray& bytes);

    QUdpSocket socket_;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    QHash<QString, QHostAddress> resolved_;        // host names looked up since open()
    QHash<QString, QList<Waiting>> waiting_;       // datagrams waiting for their host
    QSet<int> lookups_;                            // lookups in flight
};
