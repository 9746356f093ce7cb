/*
 * Sends and receives UDP datagrams through one bound socket, looking up a remote host given by
 * name in the background. sendBuffer tries the host as a literal address, then the cache of names
 * already looked up, and otherwise queues the datagram under that name and starts at most one
 * lookup per name. lookedUp sends the queue to the chosen address and caches it. close aborts
 * lookups in flight and drops the queues and the cache, so each open() starts with none. Failed
 * writes are reported through refused, and incoming datagrams leave through dataReceived.
 */
#include "network/UdpEndpoint.h"

#include <QHostInfo>
#include <QNetworkDatagram>

#include "network/netstatus.h"

UdpEndpoint::UdpEndpoint(QObject* parent)
    : QObject(parent)
{
    // Each readyRead runs readDatagrams, which drains every datagram pending at that moment.
    connect(&socket_, &QUdpSocket::readyRead, this, &UdpEndpoint::readDatagrams);
}

bool UdpEndpoint::open(const QHostAddress& address, quint16 port)
{
    // Rebinding closes first, so answers to lookups made before cannot send into the new binding
    // and no cached name carries over.
    close();
    return socket_.bind(address, port);
}

void UdpEndpoint::close()
{
    // Lookups in flight are aborted by their id so their answers do not send datagrams queued
    // before the close.
    for (int id : std::as_const(lookups_))
        QHostInfo::abortHostLookup(id);
    lookups_.clear();
    waiting_.clear();
    resolved_.clear();
    // After abort the socket is no longer bound, so isOpen is false and sendBuffer returns -1
    // until the next open.
    socket_.abort();
}

bool UdpEndpoint::isOpen() const
{
    return socket_.state() == QAbstractSocket::BoundState;
}

quint16 UdpEndpoint::localPort() const
{
    return isOpen() ? socket_.localPort() : 0;
}

qint64 UdpEndpoint::sendBuffer(const QByteArray& bytes)
{
    if (!isOpen())
        return -1;
    if (bytes.isEmpty())
        return 0;   // an empty datagram would still reach the peer
    // The trimmed text is the key for both the cache and the queue, so " host " and "host" share
    // one lookup.
    const QString host = remoteHost_.trimmed();
    QHostAddress literal;
    if (literal.setAddress(host))
        return sendTo(literal, remotePort_, bytes);
    if (const auto it = resolved_.constFind(host); it != resolved_.constEnd())
        return sendTo(*it, remotePort_, bytes);

    // Each waiting datagram keeps the port current at send time, so a port change during the
    // lookup does not redirect it.
    QList<Waiting>& queue = waiting_[host];
    queue.append({bytes, remotePort_});
    // Only the first datagram for a name starts a lookup. Three sends to one name before its
    // answer give one lookup, and the answer sends all three in order.
    if (queue.size() == 1) {
        // The host is captured by value because remoteHost_ may change before the answer. A failed
        // lookup passes an empty list, which lookedUp turns into invalidHost.
        const int id = QHostInfo::lookupHost(host, this, [this, host](const QHostInfo& info) {
            lookups_.remove(info.lookupId());
            lookedUp(host, info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
        lookups_.insert(id);
    }
    return 0;  // nothing has gone out yet
}

void UdpEndpoint::lookedUp(const QString& host, const QList<QHostAddress>& addresses)
{
    // The queue is taken out before sending. On failure nothing is cached, so the next send to
    // that name starts a new lookup.
    const QList<Waiting> queue = waiting_.take(host);
    // The socket is bound to IPv4; take an IPv4 answer when there is one.
    QHostAddress target;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            target = a;
            break;
        }
    }
    if (target.isNull() && !addresses.isEmpty())
        target = addresses.first();
    if (target.isNull()) {
        emit invalidHost();
        return;
    }
    resolved_.insert(host, target);
    for (const Waiting& w : queue) {
        // Failures are already reported by sendTo through refused; only datagrams that went out
        // are counted by sentAfterLookup.
        const qint64 n = sendTo(target, w.port, w.bytes);
        if (n > 0)
            emit sentAfterLookup(n);
    }
}

qint64 UdpEndpoint::sendTo(const QHostAddress& address, quint16 port, const QByteArray& bytes)
{
    // Port 0 reaches nobody; the system would take the datagram and drop it.
    const qint64 n = port == 0 ? -1 : socket_.writeDatagram(bytes, address, port);
    if (n < 0) {
        // Port 0 is tested first because then no write was tried and socket_.error() would
        // describe some earlier call.
        const Refusal why = port == 0                                                 ? NoRemotePort
                            : socket_.error() == QAbstractSocket::DatagramTooLargeError ? TooLarge
                                                                                      : NotSent;
        emit refused(bytes.size(), why);
    }
    return n;
}

void UdpEndpoint::readDatagrams()
{
    // isOpen is checked on each pass because a slot of dataReceived may close the endpoint in the
    // middle of the drain.
    while (isOpen() && socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        if (!d.isValid())
            break;
        // Empty datagrams are skipped, so dataReceived always carries at least one byte.
        if (d.data().isEmpty())
            continue;
        emit dataReceived(d.data(), netstatus::addressText(d.senderAddress()), quint16(d.senderPort()));
    }
}
