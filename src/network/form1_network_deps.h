#pragma once
// Headers and declarations that form1_network.inc needs; included before class TForm1.
#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <optional>

#include "network/UdpEndpoint.h"

class QTcpServer;
class QTcpSocket;

// Parent of the window's sockets. The window's widgets are destroyed after its own
// members, and a socket that closes while it is destroyed still reports the close;
// so this owner silences them first, before any handler could run on a half-gone window.
class NetSocketOwner {
public:
    NetSocketOwner() = default;
    NetSocketOwner(const NetSocketOwner&) = delete;
    NetSocketOwner& operator=(const NetSocketOwner&) = delete;
    ~NetSocketOwner()
    {
        const auto all = root.findChildren<QObject*>();
        for (QObject* o : all)
            o->blockSignals(true);
    }
    QObject root;
};
