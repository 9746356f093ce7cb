// A TCP peer that never reads, under a long timed send: the queue of unsent bytes stops
// at a bound, the user is told once, and every byte counted as sent reaches the peer
// once it reads again.
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetFixture.h"
#include "network/NetworkChannels.h"

namespace {

// A loopback listener that accepts nothing until asked: the connection is made by the
// system, and nobody reads from it.
class DeafListener {
public:
    DeafListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~DeafListener()
    {
        if (conn_ >= 0)
            ::close(conn_);
        ::close(fd_);
    }
    quint16 port() const { return port_; }
    // Starts listening to the connection: reads what has come so far.
    QByteArray readSome()
    {
        if (conn_ < 0)
            conn_ = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        QByteArray got;
        char buf[65536];
        for (ssize_t n; conn_ >= 0 && (n = ::read(conn_, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }

private:
    int fd_ = -1, conn_ = -1;
    quint16 port_ = 0;
};

} // namespace

class StalledPeer : public NetFixture {};

TEST_F(StalledPeer, TheQueueStopsAtTheBoundAndTheUserIsToldOnce)
{
    DeafListener peer;
    createOn(ChannelTcpClient);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.port()));
    form->network->Connect->click();
    ASSERT_TRUE(waitFor([&] { return form->network->connected(); }));
    form->receive->timeStampsBox->setChecked(false);
    const QString text(256 * 1024, QLatin1Char('t'));
    form->sendPanel->sendBox->setPlainText(text);
    form->sendPanel->intervalEdit->setText(QStringLiteral("1"));
    form->sendPanel->timedSendBox->setChecked(true);

    const QString told = QStringLiteral("The peer is not reading");
    ASSERT_TRUE(waitFor([&] { return form->receive->receiveBox->toPlainText().contains(told); }, 30000));
    FormFixture::pump(1000);   // the send goes on ticking
    EXPECT_TRUE(form->sendPanel->timedSendBox->isChecked());
    EXPECT_EQ(form->receive->receiveBox->toPlainText().count(told), 1);
    EXPECT_LE(form->network->ClientSocket->bytesToWrite(), NetworkChannels::queueLimit);
    EXPECT_GE(form->network->ClientSocket->bytesToWrite(), NetworkChannels::queueLimit - text.size());
    const qint64 counted = form->sentByteCount;
    EXPECT_GT(counted, NetworkChannels::queueLimit / 2);
    FormFixture::pump(300);
    EXPECT_EQ(form->sentByteCount, counted);   // nothing more taken, nothing counted

    // The peer reads again: every counted byte arrives, and sending goes on.
    form->sendPanel->timedSendBox->setChecked(false);
    qint64 got = 0;
    EXPECT_TRUE(waitFor([&] {
        got += peer.readSome().size();
        return got >= counted;
    }, 30000));
    EXPECT_EQ(got, counted);
    form->sendPanel->sendButton->click();
    EXPECT_EQ(form->sentByteCount, counted + text.size());
}
