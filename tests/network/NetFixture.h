#pragma once
// The main window on a network channel, with loopback peers made of real sockets.
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "FormFixture.h"
#include "display/RxMemo.h"
#include "network/UdpEndpoint.h"
#include "network/NetworkChannels.h"

class NetFixture : public FormFixture {
protected:
    // Builds the window and chooses `channel` through its menu item. The server and
    // the UDP endpoint bind the loopback address only.
    void createOn(int channel, bool english = true)
    {
        createForm();
        form->network->netBindAddress = QHostAddress::LocalHost;
        form->language->setEnglish(english);
        QAction* item = channel == ChannelTcpClient   ? form->port->tcpClientItem
                        : channel == ChannelTcpServer ? form->port->tcpServerItem
                                                      : form->port->udpItem;
        item->trigger();
        ASSERT_EQ(form->ChannelMode, channel);
    }

    // Sends `text` (plain text with escapes) the way the Send button does.
    void send(const QString& text)
    {
        form->sendPanel->send(text, false);
    }

    QByteArray received() const { return form->rx.rxRawHistory; }

    // Reads from `s` until `n` bytes came or the wait gives up.
    static QByteArray readBytes(QAbstractSocket* s, int n)
    {
        QByteArray got;
        waitFor([&] {
            got += s->readAll();
            return got.size() >= n;
        });
        return got;
    }

    // A loopback port with nothing listening on it.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    static QString host() { return QHostInfo::localHostName(); }
};
