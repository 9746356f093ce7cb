// The port panel: its controls and menu items, opening and closing the serial port, the
// DTR/RTS boxes and the input-line texts, the port list with its menu, choosing a serial
// port or a network channel, the baud list with custom rates, the settings dialog, the
// port's device going and coming back, and the port's entries of the settings file.
#include "serial/PortPanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <climits>
#include <utility>

#include "serial/TComPort.h"
#include "serial/portlist.h"
#include "serial/udevmonitor.h"
#include "services/Dialogs.h"
#include "services/globals.h"
#include "services/named.h"

namespace {

const QString kTcpClient = QStringLiteral("TCPClient");
const QString kTcpServer = QStringLiteral("TCPServer");
const QString kUdp = QStringLiteral("UDP");

constexpr int kDefaultBaudPosition = 13; // 115200

// The settings file's keys of the panel.
constexpr int kDtrKey = 1061;
constexpr int kRtsKey = 1062;
constexpr int kOpenAtStartKey = 1063;
constexpr int kChannelKey = 1080;
constexpr int kBaudRateKey = 1081;

QString yesNo(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

bool isYes(const QString& value)
{
    return value == QLatin1String("Y");
}

} // namespace

ComLed::ComLed(QWidget* parent) : QLabel(parent)
{
    setFixedSize(16, 16);
    setLit(false);
}

void ComLed::setLit(bool lit)
{
    lit_ = lit;
    setStyleSheet(lit ? QStringLiteral("background:#ff0000;border:1px solid #600;border-radius:8px;")
                      : QStringLiteral("background:#400000;border:1px solid #200;border-radius:8px;"));
}

PortPanel::PortPanel(QWidget* column, TComPort* comPort, Host host)
    : QObject(column), comPort_(comPort), host_(std::move(host))
{
    setObjectName(QStringLiteral("PortPanel"));
    buildControls(column);
    connectPort();

    portListSource = PortListSource::create();
    portMonitor = new SerialDeviceMonitor(this);
    connect(portMonitor, &SerialDeviceMonitor::serialPortArrived, this, [this] { serialDeviceArrived(); });

    connect(refreshButton, &QToolButton::clicked, this, [this] { rebuildPortList(); });
    connect(portList, &QComboBox::activated, this, [this] { applyPortList(); });
    // A typed path (a pty, a /dev/serial/by-id link) counts once it is finished.
    connect(portList->lineEdit(), &QLineEdit::textEdited, this, [this] { portTextEdited_ = true; });
    connect(portList->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (portTextEdited_)
            applyPortList();
    });
    connect(baudList, &QComboBox::activated, this, [this] { applyBaudList(); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { showSettingsDialog(); });
    connect(openButton, &QPushButton::clicked, this, [this] { openOrClose(); });
    connect(dtrBox, &QCheckBox::toggled, this, [this] {
        if (comPort_->Connected())
            comPort_->SetDTR(dtrBox->isChecked());
    });
    connect(rtsBox, &QCheckBox::toggled, this, [this] {
        if (comPort_->Connected())
            comPort_->SetRTS(rtsBox->isChecked());
    });

    // Until the first rebuild the list holds the registered ports, in the list's order:
    // the first one is the port a first start takes, which must be a plugged-in adapter
    // rather than an on-board UART whenever there is one.
    QStringList registered = portListSource->registeredPorts();
    sortPortEntries(registered, usbAttachedPorts(portListSource->devices()));
    portList->addItems(registered);
    if (portList->count() > 0)
        portList->setCurrentIndex(0);
}

void PortPanel::buildControls(QWidget* column)
{
    portLabel = named(new QLabel(QStringLiteral("端口号 "), column), "Label23");
    portLabel->setCursor(Qt::PointingHandCursor);
    portLabel->installEventFilter(this);
    portList = named(new QComboBox(column), "ComComboBox1");
    portList->setEditable(true);
    portList->setInsertPolicy(QComboBox::NoInsert);

    serialPanel = named(new QFrame(column), "PanelCom");
    serialPanel->setFrameShape(QFrame::StyledPanel);
    serialPanel->setFrameShadow(QFrame::Raised);
    auto* gc = new QGridLayout(serialPanel);
    gc->setContentsMargins(2, 1, 2, 1);
    gc->setSpacing(2);
    lamp = named(new ComLed(serialPanel), "ComLed1");
    refreshButton = named(new QToolButton(serialPanel), "Image2");
    refreshButton->setText(QStringLiteral("⟳"));
    refreshButton->setToolTip(QStringLiteral("刷新"));
    refreshButton->setAutoRaise(true);
    openButton = named(new QPushButton(QStringLiteral("打开串口"), serialPanel), "Button_Open");
    settingsButton = named(new QPushButton(QStringLiteral("更多串口设置"), serialPanel), "BitBtn4");
    baudLabel = named(new QLabel(QStringLiteral("波特率:  "), serialPanel), "Label18");
    baudList = named(new QComboBox(serialPanel), "ComComboBox2");
    for (int i = 0; i < TComPort::BaudRateCount; ++i)
        baudList->addItem(TComPort::baudRateText(i));
    baudList->setCurrentIndex(kDefaultBaudPosition);
    baudList->setMaxVisibleItems(26);
    customBaudInput = named(new QLineEdit(baudList), "CustomBaudInput");
    customBaudInput->setReadOnly(true);
    customBaudInput->setToolTip(QStringLiteral("输入自定义波特率"));
    customBaudInput->setStyleSheet(QStringLiteral("background:#ffff00;"));
    customBaudInput->setGeometry(0, 0, 70, 22);
    customBaudInput->hide();
    rtsBox = named(new QCheckBox(QStringLiteral("RTS"), serialPanel), "CheckBox2");
    dtrBox = named(new QCheckBox(QStringLiteral("DTR"), serialPanel), "CheckBox1");
    dtrBox->setChecked(true);
    dtrBox->setEnabled(false);
    rtsBox->setEnabled(false);
    gc->addWidget(lamp, 0, 0);
    gc->addWidget(openButton, 0, 1);
    gc->addWidget(refreshButton, 0, 2);
    gc->addWidget(settingsButton, 0, 3);
    gc->addWidget(baudLabel, 1, 0, 1, 2);
    gc->addWidget(baudList, 1, 2, 1, 2);
    gc->addWidget(dtrBox, 2, 1);
    gc->addWidget(rtsBox, 2, 3);

    // The more-settings boxes live hidden; the settings dialog shows their values.
    moreSettings = named(new QGroupBox(column), "GroupBox1");
    dataBitsList = named(new QComboBox(moreSettings), "ComComboBox3");
    dataBitsList->addItems(DataBitsNames);
    stopBitsList = named(new QComboBox(moreSettings), "ComComboBox4");
    stopBitsList->addItems(StopBitsNames);
    parityList = named(new QComboBox(moreSettings), "ComComboBox5");
    parityList->addItems(ParityNames);
    flowList = named(new QComboBox(moreSettings), "ComComboBox6");
    flowList->addItems(FlowControlNames);
    dataBitsList->setCurrentIndex(3);
    flowList->setCurrentIndex(2);
    moreSettings->hide();
}

void PortPanel::connectPort()
{
    connect(comPort_, &TComPort::AfterOpen, this, [this] { portOpened(); });
    connect(comPort_, &TComPort::AfterClose, this, [this] { portClosed(); });
    connect(comPort_, &TComPort::CTSChange, this,
            [this](bool on) { ctsText = on ? QStringLiteral("CTS=1 ") : QStringLiteral("CTS=0 "); });
    connect(comPort_, &TComPort::DSRChange, this,
            [this](bool on) { dsrText = on ? QStringLiteral("DSR=1 ") : QStringLiteral("DSR=0 "); });
    connect(comPort_, &TComPort::RLSDChange, this,
            [this](bool on) { rlsdText = on ? QStringLiteral("RLSD=1 ") : QStringLiteral("RLSD=0 "); });
    connect(comPort_, &TComPort::DeviceLost, this, [this] { portDeviceLost(); });

    // While the port in use is lost, look once a second whether its device is back:
    // pseudo-terminals, and machines without udev, announce no arrival.
    lostPortTimer_ = new QTimer(this);
    lostPortTimer_->setObjectName(QStringLiteral("lostPortTimer"));
    lostPortTimer_->setInterval(1000);
    connect(lostPortTimer_, &QTimer::timeout, this, [this] {
        const bool there = portDeviceExists(lostPort_);
        if (there && !lostPortThere_)
            serialDeviceArrived();
        lostPortThere_ = there;
    });
}

void PortPanel::buildPortMenu(QMenuBar* bar)
{
    portMenu = named(bar->addMenu(QStringLiteral("通讯端口")), "N1");
    portMenu->menuAction()->setObjectName(portMenu->objectName());
    refreshItem = menuItem(portMenu, "N36", QStringLiteral("刷新串口列表"));
    portMenu->addSeparator();
    tcpClientItem = menuItem(portMenu, "TCPClient1", QStringLiteral("TCPClient"), true);
    tcpServerItem = menuItem(portMenu, "TCPServer1", QStringLiteral("TCPServer"), true);
    udpItem = menuItem(portMenu, "UDP1", QStringLiteral("UDP"), true);
    portMenuSeparator = portMenu->addSeparator();

    connect(refreshItem, &QAction::triggered, this, [this] { rebuildPortList(); });
    connect(tcpClientItem, &QAction::triggered, this, [this] { chooseNetworkEntry(tcpClientItem, kTcpClient); });
    connect(tcpServerItem, &QAction::triggered, this, [this] { chooseNetworkEntry(tcpServerItem, kTcpServer); });
    connect(udpItem, &QAction::triggered, this, [this] { chooseNetworkEntry(udpItem, kUdp); });
}

void PortPanel::addSettingsItems(QMenu* menu)
{
    settingsItem = menuItem(menu, "N23", QStringLiteral("更多串口设置"));
    // The check mark flips by itself; it is stored with the settings and used at start-up.
    openAtStartItem = menuItem(menu, "Open_immediately", QStringLiteral("启动时立即打开串口"), true);
    connect(settingsItem, &QAction::triggered, this, [this] { showSettingsDialog(); });
}

bool PortPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == portLabel && event->type() == QEvent::MouseButtonRelease) {
        rebuildPortList();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* PortPanel::dialogParent() const
{
    return serialPanel->window();
}

// ---- Opening and closing ----

void PortPanel::showPortOpenError()
{
    dialogs().messageBox(dialogParent(),
        host_.english()
            ? QStringLiteral("Current Serial port Error!!!\r\n1.The USB is loose？\r\n2.The Baudrate is too high？\r\n"
                             "3.The mainboard COM Should be Lower than 115200BPS..\r\nPlease test: 115200,8,1,None,None\r\n"
                             "4.it is occupied by other programs?")
            : QStringLiteral("当前串口号无法打开!请检查后重新打开!\r\n1.usb串口松了？\r\n2.波特率设置太高？\r\n"
                             "3.主板串口不能大于115200BPS且停止位不能用1.5位.USB串口无此限制.\r\n"
                             "请试一下: 115200,8,1,None,None\r\n4.是否被其他程序占用了？"));
}

bool PortPanel::portDeviceExists(const QString& port)
{
    return port.startsWith(QLatin1Char('/')) && QFileInfo::exists(port);
}

void PortPanel::forgetLostPort()
{
    lostPort_.clear();
    lostPortTimer_->stop();
}

void PortPanel::portDeviceLost()
{
    // A file send or a programmer finds the port closed at its next write and reports
    // it as a write failure.
    host_.stopRepeats();
    lostPort_ = comPort_->Port();
    lostPortThere_ = portDeviceExists(lostPort_);
    lostPortTimer_->start();
    host_.print(host_.english() ? QStringLiteral("\r\nThe serial device has gone: ") + lostPort_ + QStringLiteral("\r\n")
                                : QStringLiteral("\r\n串口设备已断开: ") + lostPort_ + QStringLiteral("\r\n"));
}

bool PortPanel::reopenLostPort()
{
    if (lostPort_.isEmpty() || host_.channelMode() != ChannelSerial || comPort_->Connected()
        || comPort_->Port() != lostPort_ || !portDeviceExists(lostPort_))
        return false;
    try {
        comPort_->Open();
        driveLinesFromBoxes();
    } catch (const std::exception&) {
        return false; // tried again when it is announced once more
    }
    if (!comPort_->Connected())
        return false;
    host_.print(host_.english()
                    ? QStringLiteral("\r\nThe serial device is back and open again: ") + lostPort_ + QStringLiteral("\r\n")
                    : QStringLiteral("\r\n串口设备已恢复, 重新打开: ") + lostPort_ + QStringLiteral("\r\n"));
    forgetLostPort();
    host_.sendButtons(true);
    return true;
}

void PortPanel::openOrClose()
{
    forgetLostPort();   // the user decides now
    try {
        if (comPort_->Connected()) {
            host_.stopRun();
            comPort_->Close();
            host_.sendButtons(false);
            dtrBox->setEnabled(false);
            rtsBox->setEnabled(false);
            host_.stopRepeats();
            return;
        }
        const QString name = typedPortPath(portList->currentText());
        if (name.isEmpty())
            return;
        comPort_->setPort(name);
        comPort_->Open();
        driveLinesFromBoxes();
        host_.sendButtons(true);
        dtrBox->setEnabled(true);
        rtsBox->setEnabled(true);
    } catch (const std::exception&) {
        host_.stopRepeats();
        host_.stopRun();
        abandonPort();
        showPortOpenError();
    }
}

void PortPanel::abandonPort()
{
    try {
        comPort_->Close();
    } catch (const std::exception&) {
    }
    host_.sendButtons(false);
}

void PortPanel::lineBoxesFollowPort()
{
    const bool open = comPort_->Connected();
    dtrBox->setEnabled(open);
    rtsBox->setEnabled(open);
}

void PortPanel::portOpened()
{
    openButton->setText(host_.english() ? QStringLiteral("CloseCom") : QStringLiteral("关闭串口"));
    lamp->setLit(true);
}

void PortPanel::portClosed()
{
    openButton->setText(host_.english() ? QStringLiteral("OpenCom") : QStringLiteral("打开串口"));
    lamp->setLit(false);
}

void PortPanel::setEnglish(bool english)
{
    if (comPort_->Connected())
        openButton->setText(english ? QStringLiteral("CloseCom") : QStringLiteral("关闭串口"));
    else
        openButton->setText(english ? QStringLiteral("OpenCom") : QStringLiteral("打开串口"));
}

void PortPanel::driveLinesFromBoxes()
{
    // Setting DTR can fail and close the port; RTS then stays as it is.
    if (comPort_->Connected())
        comPort_->SetDTR(dtrBox->isChecked());
    if (comPort_->Connected())
        comPort_->SetRTS(rtsBox->isChecked());
}

void PortPanel::portFollowsList()
{
    if (portList->count() > 0)
        comPort_->setPort(portNameOf(portList->currentText()));
}

void PortPanel::openAtStartUp()
{
    if (!openAtStartItem->isChecked() || host_.channelMode() != ChannelSerial)
        return;
    // Only the saved port is opened; when its device is not there, nothing is (the
    // status bar shows it missing, and the name stays for the next start).
    if (portDeviceExists(portNameOf(portList->currentText())))
        openOrClose();
    host_.sendButtons(true);
    dtrBox->setEnabled(true);
    rtsBox->setEnabled(true);
}

// ---- The port list and its menu ----

void PortPanel::setPortListText(const QString& text)
{
    const int at = portList->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) {
        portList->setCurrentIndex(at);
    } else {
        portList->setCurrentIndex(-1);
        portList->setEditText(text);
    }
}

void PortPanel::rebuildPortList()
{
    const QList<SerialDeviceRecord> devices = portListSource->devices();
    const QStringList found = serialPortEntries(devices);
    const QStringList registered = portListSource->registeredPorts();
    // The port in use stays listed even when it is nothing udev reports (a pty, a
    // symlink), and also when its device has gone (marked missing): a rebuild must
    // never switch the port to another device.
    const QString current = comPort_->Port();
    const PortListBuild list = buildPortList(found, registered, current, portDeviceExists(current),
                                             missingPortNote(host_.english()), usbAttachedPorts(devices));

    QStringList items = list.entries;
    items << kTcpClient << kTcpServer << kUdp;
    // At least as wide as the longest entry really is in the list's font.
    int textWidth = 0;
    for (const QString& entry : items)
        textWidth = qMax(textWidth, portList->view()->fontMetrics().horizontalAdvance(entry));
    portList->view()->setMinimumWidth(qMax(portDropDownWidth(items), textWidth + 24));
    portList->clear();
    portList->addItems(items);

    // The menu: fixed items up to the separator, then one item per port.
    const QList<QAction*> old = portMenu->actions();
    for (qsizetype i = old.indexOf(portMenuSeparator) + 1; i < old.size(); ++i) {
        portMenu->removeAction(old[i]);
        old[i]->deleteLater(); // may be the item whose click is still on the stack
    }
    QList<QAction*> portItems;
    for (int i = 0; i < list.entries.size(); ++i) {
        QAction* portItem = portMenu->addAction(list.entries[i]);
        portItem->setCheckable(true);
        portItem->setData(i);
        connect(portItem, &QAction::triggered, this, [this, portItem] { choosePortItem(portItem); });
        portItems << portItem;
    }

    const int mode = host_.channelMode();
    if (mode == ChannelSerial) {
        if (!list.entries.isEmpty()) {
            const int at = qMax(0, list.current);
            portList->setCurrentIndex(at);
            portItems[at]->setChecked(true);
        } else {
            host_.setChannelMode(ChannelTcpClient);
            setPortListText(kTcpClient);
        }
    } else {
        setPortListText(mode == ChannelTcpServer ? kTcpServer
                        : mode == ChannelUdp     ? kUdp
                                                 : kTcpClient);
    }
    rebuildingPortList_ = true;
    applyPortList();
    rebuildingPortList_ = false;
}

void PortPanel::applyPortList()
{
    const QString text = portList->currentText();
    portTextEdited_ = false;
    const QString port = typedPortPath(text);

    // 1. Menu marks: the fixed channel items by caption, port items by port name.
    const QList<QAction*> items = portMenu->actions();
    const qsizetype lastFixed = items.indexOf(portMenuSeparator);
    for (qsizetype i = items.size() - 1; i >= 2; --i) {
        QAction* entry = items[i];
        if (entry->isSeparator())
            continue;
        entry->setChecked(i < lastFixed ? entry->text() == text
                                        : !port.isEmpty() && portNameOf(entry->text()) == port);
    }

    // 2. The channel.
    const int mode = text == kTcpClient   ? ChannelTcpClient
                     : text == kTcpServer ? ChannelTcpServer
                     : text == kUdp       ? ChannelUdp
                                          : ChannelSerial;
    host_.setChannelMode(mode);

    // A programmer run holds the port: a rebuild that keeps its port chosen (another
    // device came or went) is no new choice and leaves the run alone.
    if (rebuildingPortList_ && host_.portHeld() && mode == ChannelSerial && port == comPort_->Port())
        return;

    // 3. Whatever was going on stops.
    serialPanel->hide();
    host_.stopRun();
    host_.stopRepeats();
    host_.leaveNetwork();

    // Another choice than the lost port: it is not opened again when it comes back.
    if (!rebuildingPortList_ && (mode != ChannelSerial || port != lostPort_))
        forgetLostPort();

    // 4. Serial: an open port moves to the new device at once (the user's choice only:
    // a rebuild never opens a device).
    if (mode == ChannelSerial) {
        serialPanel->show();
        if (rebuildingPortList_ && comPort_->Connected() && comPort_->Port() != port) {
            try {
                comPort_->Close();
            } catch (const std::exception&) {
            }
        }
        const bool reopen = comPort_->Connected() && comPort_->Port() != port;
        try {
            comPort_->setPort(port);
            if (reopen)
                driveLinesFromBoxes();
        } catch (const std::exception&) {
            abandonPort();
            showPortOpenError();
        }
        return;
    }

    // 5. Network: the serial port closes, the window brings up the chosen channel.
    try {
        comPort_->Close();
    } catch (const std::exception&) {
    }
    host_.networkChosen(text, openAtStartItem->isChecked());
}

void PortPanel::choosePortItem(QAction* chosen)
{
    const QList<QAction*> items = portMenu->actions();
    for (qsizetype i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    chosen->setChecked(true);
    setPortListText(chosen->text());
    applyPortList();
}

void PortPanel::chooseNetworkEntry(QAction* chosen, const QString& text)
{
    const QList<QAction*> items = portMenu->actions();
    for (int i = 2; i < items.size(); ++i)
        items[i]->setChecked(false);
    {
        // The change handler runs once, below.
        const QSignalBlocker quiet(portList);
        const int index = portList->findText(text);
        if (index >= 0)
            portList->setCurrentIndex(index);
        else if (portList->isEditable())
            portList->setEditText(text);
    }
    chosen->setChecked(true);
    applyPortList();
}

void PortPanel::markChosenPortMissing(bool missing)
{
    // Never under the user's typing, and only the entry of the port in use.
    if (host_.channelMode() != ChannelSerial || portTextEdited_ || portList->currentIndex() < 0)
        return;
    const int at = portList->currentIndex();
    const QString entry = portList->itemText(at);
    if (portNameOf(entry) != comPort_->Port())
        return;
    const QString marked = markPortEntry(entry, missing, host_.english());
    if (marked == entry)
        return;
    portList->setItemText(at, marked);
    const QList<QAction*> items = portMenu->actions();
    for (qsizetype i = items.indexOf(portMenuSeparator) + 1; i < items.size(); ++i)
        if (items[i]->text() == entry)
            items[i]->setText(marked);
}

void PortPanel::serialDeviceArrived()
{
    rebuildPortList();
    if (!comPort_->Connected()) {
        reopenLostPort();
        return;
    }
    // A driver that came back may have been reset: start the port afresh.
    try {
        comPort_->Close();
    } catch (const std::exception&) {
    }
    try {
        comPort_->Open();
        driveLinesFromBoxes();
    } catch (const std::exception&) {
    }
}

// ---- The baud list and the settings dialog ----

int PortPanel::chosenBaudRate() const
{
    return baudList->currentIndex() == 0 ? comPort_->CustomBaudRate() : TComPort::baudRateAt(comPort_->BaudRate());
}

QString PortPanel::baudRateSetting() const
{
    return QString::number(chosenBaudRate());
}

void PortPanel::fallBackTo115200()
{
    try {
        comPort_->setBaudRate(kDefaultBaudPosition);
    } catch (const std::exception&) {
        // The device takes no setting at all (it has gone away): close it, so
        // the rate shown is the one the next open uses.
        try {
            comPort_->Close();
        } catch (const std::exception&) {
        }
        try {
            comPort_->setBaudRate(kDefaultBaudPosition);
        } catch (const std::exception&) {
        }
    }
}

void PortPanel::applyBaudList()
{
    const int position = baudList->currentIndex();
    if (position >= 1 && position < TComPort::BaudRateCount) {
        customBaudInput->hide();
        try {
            comPort_->setBaudRate(position);
        } catch (const std::exception&) {
            baudList->setCurrentIndex(kDefaultBaudPosition);
            fallBackTo115200();
        }
        return;
    }
    if (position != 0)
        return;

    // An answer that is not used leaves the list showing the rate the port runs at.
    auto showComponentRate = [this] {
        const int current = comPort_->BaudRate();
        baudList->setCurrentIndex(current);
        if (current == 0)
            customBaudInput->setText(QString::number(comPort_->CustomBaudRate()));
        customBaudInput->setVisible(current == 0);
    };

    QString answer;
    const bool confirmed = dialogs().inputQuery(dialogParent(), QStringLiteral("Custom baudrate"),
                                                QStringLiteral("Please input  the custom baud rate:         "), answer);
    const QString typed = confirmed ? answer.trimmed() : QString();
    if (typed.isEmpty()) {
        dialogs().showMessage(dialogParent(), QStringLiteral("It's none!"));
        showComponentRate();
        return;
    }
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(typed).hasMatch()) {
        dialogs().showMessage(dialogParent(), QStringLiteral("please input a number!"));
        showComponentRate();
        return;
    }
    bool fits = false;
    qint64 rate = typed.toLongLong(&fits);
    if (!fits) // more digits than any rate has: only the sign matters
        rate = typed.startsWith(QLatin1Char('-')) ? LLONG_MIN : LLONG_MAX;
    customBaudInput->setText(QString::number(rate));
    if (rate > TComPort::MaxCustomBaudRate) {
        rate = TComPort::MaxCustomBaudRate;
        customBaudInput->setText(QString::number(rate));
        dialogs().showMessage(dialogParent(), QStringLiteral("The highest baudrate is 50M BPS"));
    } else if (rate < TComPort::MinCustomBaudRate) {
        rate = TComPort::MinCustomBaudRate;
        customBaudInput->setText(QString::number(rate));
        dialogs().showMessage(dialogParent(), QStringLiteral("The lowest baudrate is 110 BPS"));
    }

    customBaudInput->show();
    try {
        comPort_->setCustomBaudRate(int(rate));
        comPort_->setBaudRate(0);
    } catch (const std::exception&) {
        dialogs().showMessage(dialogParent(),
                              QStringLiteral("This Port does not support the baudrate,Please try 115200BPS!"));
        baudList->setCurrentIndex(kDefaultBaudPosition);
        fallBackTo115200();
        customBaudInput->hide();
    }
}

void PortPanel::showSettingsDialog()
{
    customBaudInput->hide();
    bool taken = false;
    try {
        taken = comPort_->ShowSetupDialog(dialogParent());
    } catch (const std::exception&) {
        // The values were taken, but the device refused some or could not be opened.
        taken = true;
        showPortOpenError();
    }
    if (!taken) {
        // Cancelled: nothing changed.
        customBaudInput->setVisible(baudList->currentIndex() == 0 && comPort_->BaudRate() == 0);
        return;
    }

    baudList->setCurrentIndex(comPort_->BaudRate());
    applyBaudList();

    // The list shows the port the component now has (while the serial channel is chosen).
    if (host_.channelMode() != ChannelSerial)
        return;
    const QString port = comPort_->Port();
    int at = -1;
    for (int i = 0; i < portList->count() && at < 0; ++i)
        if (portNameOf(portList->itemText(i)) == port)
            at = i;
    if (at >= 0)
        portList->setCurrentIndex(at);
    else if (!port.isEmpty())
        setPortListText(port);
}

// ---- The status bar ----

QString PortPanel::refreshState()
{
    const bool open = comPort_->Connected();
    // A chosen port whose device is not there says so rather than just "closed".
    const bool missing = !open && !comPort_->Port().isEmpty() && !portDeviceExists(comPort_->Port());
    if (host_.english())
        portStateText = open ? QStringLiteral(" Opened  ") : missing ? QStringLiteral(" Missing  ") : QStringLiteral(" Closed  ");
    else
        portStateText = open ? QStringLiteral(" 已打开  ") : missing ? QStringLiteral(" 不存在  ") : QStringLiteral(" 已关闭  ");
    markChosenPortMissing(missing);

    const QString baud = baudList->currentIndex() == 0 ? QString::number(comPort_->CustomBaudRate())
                                                       : TComPort::baudRateText(comPort_->BaudRate());
    return comPort_->Port() + portStateText + baud + QStringLiteral("bps,")
           + DataBitsNames.value(comPort_->DataBits() - 5) + QLatin1Char(',')
           + StopBitsNames.value(int(comPort_->stopBits())) + QLatin1Char(',')
           + ParityNames.value(int(comPort_->parity())) + QLatin1Char(',')
           + FlowControlNames.value(int(comPort_->flowPreset()));
}

// ---- The settings file ----

void PortPanel::saveSettings(std::map<int, QString>& s) const
{
    s[kDtrKey] = yesNo(dtrBox->isChecked());
    s[kRtsKey] = yesNo(rtsBox->isChecked());
    s[kOpenAtStartKey] = yesNo(openAtStartItem->isChecked());
    const int mode = host_.channelMode();
    if (mode == ChannelSerial)
        s[kChannelKey] = comPort_->Port();
    else if (mode >= ChannelTcpClient && mode <= ChannelUdp)
        s[kChannelKey] = QString::number(mode);
    s[kBaudRateKey] = baudRateSetting();
}

bool PortPanel::applySetting(const ini::Entry& entry)
{
    const QString& value = entry.field[1];
    switch (entry.key) {
    case kDtrKey:
        dtrBox->setChecked(isYes(value));
        return true;
    case kRtsKey:
        rtsBox->setChecked(isYes(value));
        return true;
    case kOpenAtStartKey:
        openAtStartItem->setChecked(isYes(value));
        return true;
    case kChannelKey:
        applyChannelSetting(value);
        return true;
    case kBaudRateKey:
        applyBaudRateSetting(value);
        return true;
    default:
        return false;
    }
}

void PortPanel::applyChannelSetting(const QString& value)
{
    const int mode = ini::toInt(value, ChannelSerial);
    host_.setChannelMode(mode);
    // Selecting an entry here does not run the port list's change handler.
    const QSignalBlocker block(portList);
    auto select = [this](auto matches) {
        for (int i = 0; i < portList->count(); ++i)
            if (matches(portList->itemText(i))) {
                portList->setCurrentIndex(i);
                return true;
            }
        return false;
    };
    switch (mode) {
    case ChannelSerial: {
        comPort_->setPort(value);
        const QString port = comPort_->Port();
        const bool listed = select([&](const QString& entry) {
            return entry.compare(port, Qt::CaseInsensitive) == 0
                   || portNameOf(entry).compare(port, Qt::CaseInsensitive) == 0;
        });
        // A saved port nothing lists (a typed pty or by-id path, a name of the Windows
        // program, a device not plugged in) goes into the list and is the one chosen:
        // whatever opens the port at start-up opens this one, or nothing.
        if (!listed && !port.isEmpty()) {
            const QString entry = markPortEntry(port, !portDeviceExists(port), host_.english());
            int at = portList->findText(kTcpClient);
            if (at < 0)
                at = portList->count();
            portList->insertItem(at, entry);
            portList->setCurrentIndex(at);
        }
        break;
    }
    case ChannelTcpClient:
    case ChannelTcpServer:
    case ChannelUdp: {
        static const char* const names[] = {"", "TCPclient", "TCPserver", "UDP"};
        const QString name = QLatin1String(names[mode]);
        select([&](const QString& entry) { return entry.compare(name, Qt::CaseInsensitive) == 0; });
        tcpClientItem->setChecked(mode == ChannelTcpClient);
        tcpServerItem->setChecked(mode == ChannelTcpServer);
        udpItem->setChecked(mode == ChannelUdp);
        break;
    }
    default:
        break;   // an unknown mode number is kept as it is
    }
}

void PortPanel::applyBaudRateSetting(const QString& value)
{
    int position = -1;
    for (int i = 0; i < TComPort::BaudRateCount; ++i)
        if (value == QString::number(TComPort::baudRateAt(i))) {
            position = i;
            break;
        }
    const QSignalBlocker block(baudList);
    if (position == 0) {
        baudList->setCurrentIndex(kDefaultBaudPosition);
        return;
    }
    if (position > 0) {
        baudList->setCurrentIndex(position);
        applyBaudList();
        return;
    }
    // A rate that is not in the list: custom.
    baudList->setCurrentIndex(0);
    customBaudInput->show();
    try {
        // Outside the rates the component can run at is a refusal too.
        const int rate = ini::toInt(value, 115200);
        if (rate < TComPort::MinCustomBaudRate || rate > TComPort::MaxCustomBaudRate)
            throw EComPort(QStringLiteral("baud rate %1 out of range").arg(rate), EINVAL);
        comPort_->setBaudRate(0);
        comPort_->setCustomBaudRate(rate);
        customBaudInput->setText(QString::number(comPort_->CustomBaudRate()));
    } catch (const std::exception&) {
        dialogs().messageBox(dialogParent(), QStringLiteral("This Port does not support the baudrate,Please try 115200BPS!"));
        baudList->setCurrentIndex(kDefaultBaudPosition);
        try {
            comPort_->setBaudRate(kDefaultBaudPosition);
        } catch (const std::exception&) {
        }
        customBaudInput->hide();
    }
}
