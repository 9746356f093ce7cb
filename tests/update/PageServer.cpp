/*
 * Local servers for update-check tests. PageServer accepts connections on a free loopback port
 * and, for each socket, gathers bytes until the blank line that ends the headers, records that
 * request once and writes the prepared reply either whole or one byte per drip interval.
 * StalledListener fills a listen queue with connects that are never accepted, so new connects stay
 * pending. closedPort returns a loopback port that was free a moment before.
 */
#include "PageServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

PageServer::PageServer()
{
    // Port 0 lets the system choose a free port, which port() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            // Parenting each socket to the server deletes it along with the server.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

QString PageServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void PageServer::answer(QTcpSocket* socket)
{
    // A request can arrive over several readyRead calls, so the bytes so far are kept in a
    // property on the socket.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // The answered flag keeps more bytes after the headers, such as a body, from producing a
    // second reply.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    requests_ << request;
    if (reply.silent)
        return;
    // When no Content-Length is sent, Connection: close and the disconnect after writing mark
    // where the body ends.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nConnection: close\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.withLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    const QByteArray all = head + "\r\n" + reply.body;
    if (reply.dripMs <= 0) {
        socket->write(all);
        socket->disconnectFromHost();
        return;
    }
    auto* drip = new QTimer(socket);
    // The byte counter is captured by value in the mutable lambda. The timer is a child of the
    // socket, so it dies with it, and it stops once every byte is written; this path does not
    // disconnect.
    connect(drip, &QTimer::timeout, socket, [socket, all, drip, sent = qsizetype(0)]() mutable {
        if (sent < all.size())
            socket->write(all.mid(sent++, 1));
        else
            drip->stop();
    });
    drip->start(reply.dripMs);
}

StalledListener::StalledListener()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // If any step fails, port_ stays 0 and ok() reports false.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    // Connections nobody accepts fill the queue; later ones get no answer to their SYN.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking connects return at once instead of waiting for a handshake that may never
        // finish.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_ << fd;
    }
    ::usleep(100 * 1000);
    port_ = ntohs(addr.sin_port);
}

StalledListener::~StalledListener()
{
    for (int fd : fillers_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

// Closing the probe leaves nothing listening on the port it was given, so connects there are
// refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
