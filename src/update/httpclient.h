#pragma once
// The HTTP client of the version check: one GET at a time, the reply body kept in
// memory and bounded, waited for in a nested event loop so the window keeps working.
// The network manager is made only when the first request is sent, so a program that
// never checks holds no network object at all.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class HttpClient : public QObject {
    Q_OBJECT

public:
    enum class Result { Ok, Failed, Aborted, TooLarge };

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Time without progress after which a request fails (milliseconds).
    int TimeOut = 5000;
    // Longest a whole request may take, however slowly the bytes come.
    int MaxDuration = 30000;
    // Largest body accepted; a longer one fails the request.
    qsizetype MaxBodyBytes = 64 * 1024;

    // Fetches url and returns when the reply is complete, has failed or was aborted.
    // Only an answer with a 2xx status within the size bound is Ok. A second call
    // while one runs fails at once.
    Result Get(const QUrl& url);

    QByteArray Body() const { return body_; }
    QByteArray ContentType() const { return contentType_; }

    // A request is running (looking up the host, connecting or transferring).
    bool Busy() const { return !reply_.isNull(); }
    // The request has gone out over a connection and its reply is not complete.
    bool Connected() const { return Busy() && connected_; }
    // Ends a running request; Get returns Aborted.
    void Abort();
    // Abort, and close idle connections kept for reuse.
    void Disconnect();

    // Requests handed to the network since this client was made.
    int RequestCount() const { return requests_; }

private:
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    QByteArray contentType_;
    bool connected_ = false;
    bool aborted_ = false;
    bool tooLarge_ = false;
    int requests_ = 0;
};
