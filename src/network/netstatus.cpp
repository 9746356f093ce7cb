#include "network/netstatus.h"

namespace netstatus {

namespace {
QString n(int v) { return QString::number(v); }
}

QString idle(bool en, const QString& hostName, const QString& localIp)
{
    return (en ? QStringLiteral("Local(") : QStringLiteral("本机(")) + hostName + QStringLiteral(")IP=") + localIp;
}

QString clientConnected(bool en, const QString& local, int localPort, const QString& host, int port)
{
    return (en ? QStringLiteral("TCPclient【●Connected】LocalIP=") : QStringLiteral("TCPclient【●已连接】本地IP="))
           + local + ':' + n(localPort) + (en ? QStringLiteral("->RemoteIP=") : QStringLiteral("->远程IP="))
           + host + ':' + n(port);
}

// The client lines after a disconnect or an error keep "本地IP" in English too, and show
// "???" for the local port, which no longer exists.
QString clientDisconnected(bool en, const QString& local, const QString& host, int port)
{
    return (en ? QStringLiteral("TCPclient〖Disconnct〗-本地IP=") : QStringLiteral("TCPclient〖已断开〗-本地IP="))
           + local + QStringLiteral(":???") + (en ? QStringLiteral("->RemoteIP=") : QStringLiteral("->远程IP="))
           + host + ':' + n(port);
}

QString clientError(bool en, const QString& local, const QString& host, int port)
{
    return (en ? QStringLiteral("TCPclient〖Error〗-本地IP=") : QStringLiteral("TCPclient〖服务器错误〗-本地IP="))
           + local + QStringLiteral(":???") + (en ? QStringLiteral("->RemoteIP=") : QStringLiteral("->远程IP="))
           + host + ':' + n(port);
}

QString serverListening(bool en, const QString& local, int localPort)
{
    return (en ? QStringLiteral("TCPserver〖Listen〗LocalIP=") : QStringLiteral("TCPserver〖侦听中〗本地IP="))
           + local + ':' + n(localPort) + QStringLiteral(" (本机所有IP都在侦听,连通后才能显示本地IP)");
}

QString serverClientConnected(bool en, const QString& local, int localPort, const QString& remote,
                              int remotePort)
{
    return (en ? QStringLiteral("TCPserver【●Connected】LocalIP=") : QStringLiteral("TCPserver【●已连接】本地IP="))
           + local + ':' + n(localPort) + (en ? QStringLiteral("<-RemoteIP=") : QStringLiteral("<-远程IP="))
           + remote + ':' + n(remotePort);
}

QString serverClientDisconnected(bool en, const QString& local, int serverPort)
{
    return (en ? QStringLiteral("TCPserver〖Disconnet〗LocalIP=") : QStringLiteral("TCPserver〖已断开〗本地IP="))
           + local + ':' + n(serverPort);
}

QString serverClientError(bool en, const QString& local, int serverPort)
{
    return (en ? QStringLiteral("TCPserver〖Error〗LocalIP=") : QStringLiteral("TCPserver〖连接错误〗本地IP="))
           + local + ':' + n(serverPort);
}

QString udpStarted(bool en, const QString& hostName, const QString& localIp, int localPort,
                   const QString& remoteHost, int remotePort)
{
    return (en ? QStringLiteral("UDP【●Start】Local(") : QStringLiteral("UDP【●已开始】本地(")) + hostName
           + QStringLiteral(")IP") + localIp + ':' + n(localPort)
           + (en ? QStringLiteral("<->RemoteIP") : QStringLiteral("<->远程IP")) + remoteHost + ':' + n(remotePort);
}

QString udpInvalidHost(bool en, const QString& localIp, int localPort, const QString& remoteHost,
                       int remotePort)
{
    return (en ? QStringLiteral("UDP〖RemoteIPError〗-本地IP=") : QStringLiteral("UDP〖远程IP错误〗-本地IP="))
           + localIp + ':' + n(localPort) + (en ? QStringLiteral("->RemoteIP=") : QStringLiteral("->远程IP="))
           + remoteHost + ':' + n(remotePort);
}

}  // namespace netstatus
