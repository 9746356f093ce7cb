/*
 * Runs a single bounded GET at a time. Get resets its state and starts the request. It then waits
 * in a local event loop until the reply finishes, the 30 s deadline or Abort ends it, or the body
 * bound trips. Handlers on the reply mark the connection and collect the body. After the loop the
 * flags are checked in order: too large, then aborted, then a network or status error.
 */
#include "update/httpclient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient::~HttpClient()
{
    if (reply_)
        reply_->abort();
}

HttpClient::Result HttpClient::Get(const QUrl& url)
{
    // reply_ stays set until the end of Get, so a call made from inside the nested loop fails
    // here.
    if (reply_)
        return Result::Failed;
    body_.clear();
    contentType_.clear();
    connected_ = false;
    aborted_ = false;
    tooLarge_ = false;
    if (!manager_) {
        manager_ = new QNetworkAccessManager(this);
        // Direct connections only; no system proxy is used.
        manager_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(TimeOut);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("tarvic"));
    ++requests_;
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    // Whatever the server sends, no more than the bound waits in memory unread.
    reply->setReadBufferSize(MaxBodyBytes + 1);

    // tooLarge_ is checked first after the loop, ahead of the cancellation this abort causes.
    auto overLimit = [this, reply] {
        tooLarge_ = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::requestSent, this, [this] { connected_ = true; });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, overLimit] {
        connected_ = true;
        // A declared length over the bound fails before any of it is read.
        bool known = false;
        const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > MaxBodyBytes)
            overLimit();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, overLimit] {
        connected_ = true;
        // Reads at most one byte past the bound: with a bound of 65536 and 65000 held, up to 537
        // bytes, and reaching 65537 trips the limit.
        body_ += reply->read(MaxBodyBytes + 1 - body_.size());
        if (body_.size() > MaxBodyBytes)
            overLimit();
    });

    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { Abort(); });
    deadline.start(MaxDuration);
    // A reply that is already finished needs no loop.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    // The loop also ends when the program quits; nothing may stay running then.
    if (!reply->isFinished()) {
        aborted_ = true;
        reply->abort();
    }
    // Bytes still buffered after the finish are collected under the same bound.
    if (!tooLarge_ && reply->bytesAvailable() > 0) {
        body_ += reply->read(MaxBodyBytes + 1 - body_.size());
        if (body_.size() > MaxBodyBytes)
            tooLarge_ = true;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    contentType_ = reply->rawHeader(QByteArrayLiteral("Content-Type"));
    const QNetworkReply::NetworkError error = reply->error();
    // Disconnecting the handlers keeps late signals from the deleted reply away from body_ and the
    // flags.
    reply->disconnect(this);
    reply->deleteLater();
    reply_ = nullptr;
    connected_ = false;

    if (tooLarge_) {
        body_.clear();
        return Result::TooLarge;
    }
    if (aborted_) {
        body_.clear();
        return Result::Aborted;
    }
    // Example: a 404 reply is Failed even without a network error.
    if (error != QNetworkReply::NoError || status < 200 || status > 299) {
        body_.clear();
        return Result::Failed;
    }
    return Result::Ok;
}

void HttpClient::Abort()
{
    if (!reply_)
        return;
    aborted_ = true;
    reply_->abort();
}

void HttpClient::Disconnect()
{
    // With the manager's cached connections closed, the next Get opens a new connection.
    Abort();
    if (manager_)
        manager_->clearConnectionCache();
}
