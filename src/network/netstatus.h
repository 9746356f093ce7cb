#pragma once
// The state lines of the network channels, as status bar panel 4 shows them.
// Addresses are dotted text, ports decimal; `en` picks the English line.
#include <QHostAddress>
#include <QString>

namespace netstatus {

// Dotted IPv4 text, also for IPv4 addresses carried as IPv6 (::ffff:a.b.c.d) on a
// dual-stack socket; other addresses as Qt writes them.
QString addressText(const QHostAddress& a);

// A chosen but idle channel: "Local(pc1)IP=192.168.1.5".
QString idle(bool en, const QString& hostName, const QString& localIp);

QString clientConnected(bool en, const QString& local, int localPort, const QString& host, int port);
QString clientDisconnected(bool en, const QString& local, const QString& host, int port);
QString clientError(bool en, const QString& local, const QString& host, int port);

QString serverListening(bool en, const QString& local, int localPort);
QString serverClientConnected(bool en, const QString& local, int localPort, const QString& remote,
                              int remotePort);
QString serverClientDisconnected(bool en, const QString& local, int serverPort);
QString serverClientError(bool en, const QString& local, int serverPort);

QString udpStarted(bool en, const QString& hostName, const QString& localIp, int localPort,
                   const QString& remoteHost, int remotePort);
QString udpInvalidHost(bool en, const QString& localIp, int localPort, const QString& remoteHost,
                       int remotePort);

}  // namespace netstatus
