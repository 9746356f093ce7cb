#include "network/netstatus.h"

namespace netstatus {

namespace {

// The words of one state line: its head up to the local address, and the arrow before
// the peer (none for lines that name no peer). English, then Chinese.
struct Words {
    const char* headEn;
    const char* headZh;
    const char* arrowEn = nullptr;
    const char* arrowZh = nullptr;
};

// The client and UDP lines after a disconnect or an error keep "本地IP" in English too.
constexpr Words kClientConnected{"TCPclient【●Connected】LocalIP=", "TCPclient【●已连接】本地IP=", "->RemoteIP=",
                                 "->远程IP="};
constexpr Words kClientDisconnected{"TCPclient〖Disconnct〗-本地IP=", "TCPclient〖已断开〗-本地IP=", "->RemoteIP=",
                                    "->远程IP="};
constexpr Words kClientError{"TCPclient〖Error〗-本地IP=", "TCPclient〖服务器错误〗-本地IP=", "->RemoteIP=",
                             "->远程IP="};
constexpr Words kServerListening{"TCPserver〖Listen〗LocalIP=", "TCPserver〖侦听中〗本地IP="};
constexpr Words kServerClientConnected{"TCPserver【●Connected】LocalIP=", "TCPserver【●已连接】本地IP=",
                                       "<-RemoteIP=", "<-远程IP="};
constexpr Words kServerClientDisconnected{"TCPserver〖Disconnet〗LocalIP=", "TCPserver〖已断开〗本地IP="};
constexpr Words kServerClientError{"TCPserver〖Error〗LocalIP=", "TCPserver〖连接错误〗本地IP="};
// UDP names the host and its address after the head, and has no "=" after "IP".
constexpr Words kUdpStarted{"UDP【●Start】Local(", "UDP【●已开始】本地(", "<->RemoteIP", "<->远程IP"};
constexpr Words kUdpInvalidHost{"UDP〖RemoteIPError〗-本地IP=", "UDP〖远程IP错误〗-本地IP=", "->RemoteIP=", "->远程IP="};

// head + local ":" localPort [+ arrow + remote ":" remotePort]
QString line(const Words& w, bool en, const QString& local, const QString& localPort, const QString& remote = {},
             int remotePort = 0)
{
    QString s = QString::fromUtf8(en ? w.headEn : w.headZh) + local + QLatin1Char(':') + localPort;
    if (w.arrowEn)
        s += QString::fromUtf8(en ? w.arrowEn : w.arrowZh) + remote + QLatin1Char(':') + QString::number(remotePort);
    return s;
}

QString n(int v) { return QString::number(v); }

// A connection that is gone has no local port any more.
const QString kGonePort = QStringLiteral("???");

}  // namespace

QString addressText(const QHostAddress& a)
{
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}

QString idle(bool en, const QString& hostName, const QString& localIp)
{
    return (en ? QStringLiteral("Local(") : QStringLiteral("本机(")) + hostName + QStringLiteral(")IP=") + localIp;
}

QString clientConnected(bool en, const QString& local, int localPort, const QString& host, int port)
{
    return line(kClientConnected, en, local, n(localPort), host, port);
}

QString clientDisconnected(bool en, const QString& local, const QString& host, int port)
{
    return line(kClientDisconnected, en, local, kGonePort, host, port);
}

QString clientError(bool en, const QString& local, const QString& host, int port)
{
    return line(kClientError, en, local, kGonePort, host, port);
}

QString serverListening(bool en, const QString& local, int localPort)
{
    // The note is the same Chinese text in both languages.
    return line(kServerListening, en, local, n(localPort)) + QStringLiteral(" (本机所有IP都在侦听,连通后才能显示本地IP)");
}

QString serverClientConnected(bool en, const QString& local, int localPort, const QString& remote,
                              int remotePort)
{
    return line(kServerClientConnected, en, local, n(localPort), remote, remotePort);
}

QString serverClientDisconnected(bool en, const QString& local, int serverPort)
{
    return line(kServerClientDisconnected, en, local, n(serverPort));
}

QString serverClientError(bool en, const QString& local, int serverPort)
{
    return line(kServerClientError, en, local, n(serverPort));
}

QString udpStarted(bool en, const QString& hostName, const QString& localIp, int localPort,
                   const QString& remoteHost, int remotePort)
{
    return line(kUdpStarted, en, hostName + QStringLiteral(")IP") + localIp, n(localPort), remoteHost, remotePort);
}

QString udpInvalidHost(bool en, const QString& localIp, int localPort, const QString& remoteHost,
                       int remotePort)
{
    return line(kUdpInvalidHost, en, localIp, n(localPort), remoteHost, remotePort);
}

}  // namespace netstatus
