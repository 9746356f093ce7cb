// The port list and its menu, choosing a serial port or a network channel, the
// baud list with custom rates, the setup dialog, and device arrival.
#include "app/TForm1.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"
#include "isp/ProgrammerPages.h"
#include "network/NetworkChannels.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSignalBlocker>
#include <QRegularExpression>

#include <climits>

namespace {

const QString kTcpClient = QStringLiteral("TCPClient");
const QString kTcpServer = QStringLiteral("TCPServer");
const QString kUdp = QStringLiteral("UDP");

constexpr int kDefaultBaudPosition = 13; // 115200

} // namespace

void TForm1::setupPortList()
{
    if (!portListSource)
        portListSource = PortListSource::create();
    portMonitor = new SerialDeviceMonitor(this);
    connect(portMonitor, &SerialDeviceMonitor::serialPortArrived, this, [this] { serialDeviceArrived(); });

    connect(Image2, &QToolButton::clicked, this, [this] { Label23Click(); });
    connect(N36, &QAction::triggered, this, [this] { Label23Click(); });
    connect(ComComboBox1, &QComboBox::activated, this, [this] { ComComboBox1Change(); });
    connect(TCPClient1, &QAction::triggered, this, [this] { TCPClient1Click(); });
    connect(TCPServer1, &QAction::triggered, this, [this] { TCPServer1Click(); });
    connect(UDP1, &QAction::triggered, this, [this] { UDP1Click(); });
    // A typed path (a pty, a /dev/serial/by-id link) counts once it is finished.
    connect(ComComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { portTextEdited_ = true; });
    connect(ComComboBox1->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (portTextEdited_)
            ComComboBox1Change();
    });
    connect(ComComboBox2, &QComboBox::activated, this, [this] { ComComboBox2Change(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(N23, &QAction::triggered, this, [this] { BitBtn4Click(); });

    // Until the first rebuild the list holds the registered ports, in the list's order:
    // the first one is the port a first start takes, which must be a plugged-in adapter
    // rather than an on-board UART whenever there is one.
    QStringList registered = portListSource->registeredPorts();
    sortPortEntries(registered, usbAttachedPorts(portListSource->devices()));
    ComComboBox1->addItems(registered);
    if (ComComboBox1->count() > 0)
        ComComboBox1->setCurrentIndex(0);
}

void TForm1::setPortListSource(std::unique_ptr<PortListSource> source)
{
    if (source)
        portListSource = std::move(source);
}

void TForm1::setPortListText(const QString& text)
{
    const int at = ComComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) {
        ComComboBox1->setCurrentIndex(at);
    } else {
        ComComboBox1->setCurrentIndex(-1);
        ComComboBox1->setEditText(text);
    }
}

void TForm1::Label23Click()
{
    const QList<SerialDeviceRecord> devices = portListSource->devices();
    const QStringList found = serialPortEntries(devices);
    const QStringList registered = portListSource->registeredPorts();
    // The port in use stays listed even when it is nothing udev reports (a pty, a
    // symlink), and also when its device has gone (marked missing): a rebuild must
    // never switch the port to another device.
    const QString current = ComPort->Port();
    const PortListBuild list = buildPortList(found, registered, current, portDeviceExists(current),
                                             missingPortNote(languageIsEnglish), usbAttachedPorts(devices));

    QStringList items = list.entries;
    items << kTcpClient << kTcpServer << kUdp;
    // At least as wide as the longest entry really is in the list's font.
    int textWidth = 0;
    for (const QString& item : items)
        textWidth = qMax(textWidth, ComComboBox1->view()->fontMetrics().horizontalAdvance(item));
    ComComboBox1->view()->setMinimumWidth(qMax(portDropDownWidth(items), textWidth + 24));
    ComComboBox1->clear();
    ComComboBox1->addItems(items);

    // The menu: fixed items up to the separator, then one item per port.
    const QList<QAction*> old = N1->actions();
    for (qsizetype i = old.indexOf(portMenuSeparator) + 1; i < old.size(); ++i) {
        N1->removeAction(old[i]);
        old[i]->deleteLater(); // may be the item whose click is still on the stack
    }
    QList<QAction*> portItems;
    for (int i = 0; i < list.entries.size(); ++i) {
        QAction* item = N1->addAction(list.entries[i]);
        item->setCheckable(true);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] { MenuComItemClick(item); });
        portItems << item;
    }

    if (ChannelMode == ChannelSerial) {
        if (!list.entries.isEmpty()) {
            const int at = qMax(0, list.current);
            ComComboBox1->setCurrentIndex(at);
            portItems[at]->setChecked(true);
        } else {
            ChannelMode = ChannelTcpClient;
            setPortListText(kTcpClient);
        }
    } else {
        setPortListText(ChannelMode == ChannelTcpServer ? kTcpServer
                        : ChannelMode == ChannelUdp     ? kUdp
                                                        : kTcpClient);
    }
    rebuildingPortList_ = true;
    ComComboBox1Change();
    rebuildingPortList_ = false;
}

void TForm1::ComComboBox1Change()
{
    const QString text = ComComboBox1->currentText();
    portTextEdited_ = false;
    const QString port = typedPortPath(text);

    // 1. Menu marks: the fixed channel items by caption, port items by port name.
    const QList<QAction*> items = N1->actions();
    const qsizetype lastFixed = items.indexOf(portMenuSeparator);
    for (qsizetype i = items.size() - 1; i >= 2; --i) {
        QAction* item = items[i];
        if (item->isSeparator())
            continue;
        item->setChecked(i < lastFixed ? item->text() == text
                                       : !port.isEmpty() && portNameOf(item->text()) == port);
    }

    // 2. The channel.
    ChannelMode = text == kTcpClient   ? ChannelTcpClient
                  : text == kTcpServer ? ChannelTcpServer
                  : text == kUdp       ? ChannelUdp
                                       : ChannelSerial;

    // A programmer run holds the port: a rebuild that keeps its port chosen (another
    // device came or went) is no new choice and leaves the run alone.
    if (rebuildingPortList_ && programmer && programmer->runActive() && ChannelMode == ChannelSerial && port == ComPort->Port())
        return;

    // 3. Whatever was going on stops.
    PanelCom->hide();
    network->PanelNet->hide();
    stopRequested = true;
    stopTimedAndLoopSend();
    network->close();
    netConnected = false;

    // Another choice than the lost port: it is not opened again when it comes back.
    if (!rebuildingPortList_ && (ChannelMode != ChannelSerial || port != lostPort_))
        forgetLostPort();

    // 4. Serial: an open port moves to the new device at once (the user's choice only:
    // a rebuild never opens a device).
    if (ChannelMode == ChannelSerial) {
        PanelCom->show();
        if (rebuildingPortList_ && ComPort->Connected() && ComPort->Port() != port) {
            try {
                ComPort->Close();
            } catch (const std::exception&) {
            }
        }
        const bool reopen = ComPort->Connected() && ComPort->Port() != port;
        try {
            ComPort->setPort(port);
            if (reopen)
                driveLinesFromBoxes();
        } catch (const std::exception&) {
            abandonPort();
            showPortOpenError();
        }
        return;
    }

    // 5. Network.
    try {
        ComPort->Close();
    } catch (const std::exception&) {
    }
    network->PanelNet->show();
    fileSend->sendButton->setEnabled(true);
    sendPanel->setSendEnabled(true);
    network->Connect->setEnabled(true);
    if (ChannelMode == ChannelTcpServer)
        network->Connect->setText(languageIsEnglish ? QStringLiteral("listen") : QStringLiteral("侦听"));
    else
        network->Connect->setText(languageIsEnglish ? QStringLiteral("Connect") : QStringLiteral("连接"));
    network->localPort->setEnabled(ChannelMode != ChannelTcpClient);
    network->remoteIP->setEnabled(ChannelMode != ChannelTcpServer);
    network->remotePort->setEnabled(ChannelMode != ChannelTcpServer);

    // 6. This machine, for the status line.
    fillLocalAddresses();
    netStatusText = text + (languageIsEnglish ? QStringLiteral(" Local(") : QStringLiteral(" 本机(")) + localHostName
                    + QStringLiteral(")IP=") + network->localIP->currentText();
    if (Open_immediately->isChecked())
        network->Connect->click();
}

void TForm1::fillLocalAddresses()
{
    QByteArray host = QHostInfo::localHostName().toUtf8();
    if (host.size() > 64)
        host.truncate(64);
    localHostName = QString::fromUtf8(host);
    network->localIP->setToolTip(localHostName);

    // The interfaces' own IPv4 addresses, outside ones first: resolving the host
    // name often only yields a loopback alias and may wait for a name server.
    QStringList outside, loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (!(nif.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (ip.isLoopback() ? loopback : outside) << ip.toString();
        }
    }
    QStringList addresses = outside + loopback;
    addresses.removeDuplicates();
    network->localIP->clear();
    network->localIP->addItems(addresses);
    if (!addresses.isEmpty())
        network->localIP->setCurrentIndex(0);
}

void TForm1::MenuComItemClick(QAction* item)
{
    const QList<QAction*> items = N1->actions();
    for (qsizetype i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    item->setChecked(true);
    setPortListText(item->text());
    ComComboBox1Change();
}

void TForm1::fallBackTo115200()
{
    try {
        ComPort->setBaudRate(kDefaultBaudPosition);
    } catch (const std::exception&) {
        // The device takes no setting at all (it has gone away): close it, so
        // the rate shown is the one the next open uses.
        try {
            ComPort->Close();
        } catch (const std::exception&) {
        }
        try {
            ComPort->setBaudRate(kDefaultBaudPosition);
        } catch (const std::exception&) {
        }
    }
}

void TForm1::ComComboBox2Change()
{
    const int position = ComComboBox2->currentIndex();
    if (position >= 1 && position < TComPort::BaudRateCount) {
        CustomBaudInput->hide();
        try {
            ComPort->setBaudRate(position);
        } catch (const std::exception&) {
            ComComboBox2->setCurrentIndex(kDefaultBaudPosition);
            fallBackTo115200();
        }
        return;
    }
    if (position != 0)
        return;

    // An answer that is not used leaves the list showing the rate the port runs at.
    auto showComponentRate = [this] {
        const int current = ComPort->BaudRate();
        ComComboBox2->setCurrentIndex(current);
        if (current == 0)
            CustomBaudInput->setText(QString::number(ComPort->CustomBaudRate()));
        CustomBaudInput->setVisible(current == 0);
    };

    QString answer;
    const bool confirmed = dialogs().inputQuery(this, QStringLiteral("Custom baudrate"),
                                                QStringLiteral("Please input  the custom baud rate:         "), answer);
    const QString typed = confirmed ? answer.trimmed() : QString();
    if (typed.isEmpty()) {
        dialogs().showMessage(this, QStringLiteral("It's none!"));
        showComponentRate();
        return;
    }
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(typed).hasMatch()) {
        dialogs().showMessage(this, QStringLiteral("please input a number!"));
        showComponentRate();
        return;
    }
    bool fits = false;
    qint64 rate = typed.toLongLong(&fits);
    if (!fits) // more digits than any rate has: only the sign matters
        rate = typed.startsWith(QLatin1Char('-')) ? LLONG_MIN : LLONG_MAX;
    CustomBaudInput->setText(QString::number(rate));
    if (rate > TComPort::MaxCustomBaudRate) {
        rate = TComPort::MaxCustomBaudRate;
        CustomBaudInput->setText(QString::number(rate));
        dialogs().showMessage(this, QStringLiteral("The highest baudrate is 50M BPS"));
    } else if (rate < TComPort::MinCustomBaudRate) {
        rate = TComPort::MinCustomBaudRate;
        CustomBaudInput->setText(QString::number(rate));
        dialogs().showMessage(this, QStringLiteral("The lowest baudrate is 110 BPS"));
    }

    CustomBaudInput->show();
    try {
        ComPort->setCustomBaudRate(int(rate));
        ComPort->setBaudRate(0);
    } catch (const std::exception&) {
        dialogs().showMessage(this, QStringLiteral("This Port does not support the baudrate,Please try 115200BPS!"));
        ComComboBox2->setCurrentIndex(kDefaultBaudPosition);
        fallBackTo115200();
        CustomBaudInput->hide();
    }
}

void TForm1::BitBtn4Click()
{
    CustomBaudInput->hide();
    bool taken = false;
    try {
        taken = ComPort->ShowSetupDialog(this);
    } catch (const std::exception&) {
        // The values were taken, but the device refused some or could not be opened.
        taken = true;
        showPortOpenError();
    }
    if (!taken) {
        // Cancelled: nothing changed.
        CustomBaudInput->setVisible(ComComboBox2->currentIndex() == 0 && ComPort->BaudRate() == 0);
        return;
    }

    ComComboBox2->setCurrentIndex(ComPort->BaudRate());
    ComComboBox2Change();

    // The list shows the port the component now has (while the serial channel is chosen).
    if (ChannelMode != ChannelSerial)
        return;
    const QString port = ComPort->Port();
    int at = -1;
    for (int i = 0; i < ComComboBox1->count() && at < 0; ++i)
        if (portNameOf(ComComboBox1->itemText(i)) == port)
            at = i;
    if (at >= 0)
        ComComboBox1->setCurrentIndex(at);
    else if (!port.isEmpty())
        setPortListText(port);
}

void TForm1::markChosenPortMissing(bool missing)
{
    // Never under the user's typing, and only the entry of the port in use.
    if (ChannelMode != ChannelSerial || portTextEdited_ || ComComboBox1->currentIndex() < 0)
        return;
    const int at = ComComboBox1->currentIndex();
    const QString entry = ComComboBox1->itemText(at);
    if (portNameOf(entry) != ComPort->Port())
        return;
    const QString marked = markPortEntry(entry, missing, languageIsEnglish);
    if (marked == entry)
        return;
    ComComboBox1->setItemText(at, marked);
    const QList<QAction*> items = N1->actions();
    for (qsizetype i = items.indexOf(portMenuSeparator) + 1; i < items.size(); ++i)
        if (items[i]->text() == entry)
            items[i]->setText(marked);
}

void TForm1::serialDeviceArrived()
{
    Label23Click();
    if (!ComPort->Connected()) {
        reopenLostPort();
        return;
    }
    // A driver that came back may have been reset: start the port afresh.
    try {
        ComPort->Close();
    } catch (const std::exception&) {
    }
    try {
        ComPort->Open();
        driveLinesFromBoxes();
    } catch (const std::exception&) {
    }
}

void TForm1::chooseNetworkEntry(QAction* item, const QString& text)
{
    const QList<QAction*> items = N1->actions();
    for (int i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    {
        // The change handler runs once, below.
        const QSignalBlocker quiet(ComComboBox1);
        const int index = ComComboBox1->findText(text);
        if (index >= 0)
            ComComboBox1->setCurrentIndex(index);
        else if (ComComboBox1->isEditable())
            ComComboBox1->setEditText(text);
    }
    item->setChecked(true);
    ComComboBox1Change();
}

void TForm1::TCPClient1Click()
{
    chooseNetworkEntry(TCPClient1, QStringLiteral("TCPClient"));
}

void TForm1::TCPServer1Click()
{
    chooseNetworkEntry(TCPServer1, QStringLiteral("TCPServer"));
}

void TForm1::UDP1Click()
{
    chooseNetworkEntry(UDP1, QStringLiteral("UDP"));
}
