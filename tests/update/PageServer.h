#pragma once
// A small HTTP server on 127.0.0.1 that answers every request with one prepared reply,
// served by the test's own event loop (the check waits in a nested loop, so it runs).
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class PageServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/plain";   // empty: no Content-Type header
        QByteArray body;
        bool withLength = true;   // false: no Content-Length, the end of the connection ends the body
        bool silent = false;      // take the request and never answer
        int dripMs = 0;           // > 0: send the answer one byte per this many milliseconds
    };
    Reply reply;

    PageServer();
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path = QStringLiteral("/news.txt")) const;
    int connections() const { return connections_; }
    QList<QByteArray> requests() const { return requests_; }

private:
    void answer(QTcpSocket* socket);
    QTcpServer server_;
    int connections_ = 0;
    QList<QByteArray> requests_;
};

// A port on 127.0.0.1 that takes no new connection: a listener whose accept queue is
// full, so a client stays in the connecting state until it gives up.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    quint16 port() const { return port_; }
    bool ok() const { return port_ != 0; }

private:
    int listener_ = -1;
    QList<int> fillers_;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
quint16 closedPort();
