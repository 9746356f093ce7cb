// Rebuilding the port list and its menu from device records, and choosing entries.
#include <QAbstractItemView>
#include <QHostInfo>

#include "PortListFixture.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"

namespace {
// Expected list text for each adapter of twoAdapters: the device node, then the vendor and model
// names joined by single spaces.
const QString kCh340 = QStringLiteral("/dev/ttyUSB3 QinHeng Electronics CH340 serial converter");
const QString kPl2303 = QStringLiteral("/dev/ttyUSB12 Prolific Technology, Inc. PL2303 Serial Port");
} // namespace

// Tests run on the fixture's form, with device records fed through source(); twoAdapters gives the
// setup most tests here start from.
class PortListForm : public PortListFixture {
protected:
    void twoAdapters()
    {
        // Four records plus the registered list ttyS0 and ttyUSB3: the rebuild drops the legacy
        // slot ttyS1 (UART type 0) and the virtual terminal tty1, adds ttyS0 from the registered
        // list, and lists ttyUSB3 once although it is both found and registered.
        source()->set({usbAdapter("/dev/ttyUSB12", "Prolific Technology, Inc.", "PL2303 Serial Port"),
                       usbAdapter("/dev/ttyUSB3", "QinHeng Electronics", "CH340 serial converter"),
                       SerialDeviceRecord{"/dev/ttyS1", "port", 0, {}}, // legacy slot, no UART
                       SerialDeviceRecord{"/dev/tty1", "", -1, {}}},
                      {"/dev/ttyS0", "/dev/ttyUSB3"});
    }
};

TEST_F(PortListForm, RebuildListsPortsThenChannelsAndSelectsThePortInUse)
{
    twoAdapters();
    // Setting the port without opening stores only the name, so the rebuild has to pick the entry
    // whose node is ttyUSB12 by matching names.
    form->ComPort->setPort("/dev/ttyUSB12"); // closed: only a name
    form->port->rebuildPortList();

    // USB adapters first, ttyUSB3 before ttyUSB12 by number, then the on-board ttyS0; the three
    // network channels follow the serial entries.
    const QStringList serial = {kCh340, kPl2303, "/dev/ttyS0"};
    EXPECT_EQ(listItems(), serial + QStringList({"TCPClient", "TCPServer", "UDP"}));
    EXPECT_EQ(form->port->portList->currentText(), kPl2303);
    EXPECT_EQ(form->ChannelMode, ChannelSerial);
    EXPECT_FALSE(form->port->serialPanel->isHidden());
    EXPECT_TRUE(form->network->PanelNet->isHidden());
    EXPECT_EQ(form->ComPort->Port(), "/dev/ttyUSB12");
    EXPECT_FALSE(form->ComPort->Connected());
    // The drop-down must fit the longest entry at 6.5 pixels per character: kPl2303 has 58
    // characters, so at least 377 pixels.
    EXPECT_GE(form->port->portList->view()->minimumWidth(), int(kPl2303.size() * 6.5));

    // The port menu mirrors only the serial entries, each action carrying its index in the list (0
    // to 2) as data; network channels get no item.
    const QList<QAction*> items = portItems();
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->text(), serial[i]);
        EXPECT_EQ(items[i]->data().toInt(), i);
    }
    EXPECT_EQ(tickedItems(), QStringList{kPl2303});

    // A second rebuild replaces the items instead of adding to them; a port in
    // use that is gone stays the one in use, shown by its name as missing.
    form->ComPort->setPort("/dev/ttyUSB7");
    // ttyUSB7 matches no listed device, so the rebuild adds it with the missing marker, giving
    // four menu items, and keeps it current without opening it.
    form->port->rebuildPortList();
    EXPECT_EQ(portItems().size(), 4);
    EXPECT_EQ(form->port->portList->currentText(), "/dev/ttyUSB7 (不存在)");
    EXPECT_EQ(form->ComPort->Port(), "/dev/ttyUSB7");
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(tickedItems(), QStringList{"/dev/ttyUSB7 (不存在)"});
}

// With no serial entry the first network channel is chosen, which switches the panels and fills in
// the local host name and address.
TEST_F(PortListForm, NoSerialPortChoosesTcpClient)
{
    form->port->rebuildPortList();
    EXPECT_EQ(listItems(), QStringList({"TCPClient", "TCPServer", "UDP"}));
    EXPECT_TRUE(portItems().isEmpty());
    EXPECT_EQ(form->port->portList->currentText(), "TCPClient");
    EXPECT_EQ(form->ChannelMode, ChannelTcpClient);
    EXPECT_FALSE(form->network->PanelNet->isHidden());
    EXPECT_TRUE(form->port->serialPanel->isHidden());
    EXPECT_EQ(tickedItems(), QStringList{"TCPClient"});
    // The host name is cut to 64 characters, and the same value is the tooltip of the address box
    // and part of the status line.
    EXPECT_EQ(form->network->localHostName, QHostInfo::localHostName().left(64));
    EXPECT_EQ(form->network->localIP->toolTip(), form->network->localHostName);
    EXPECT_EQ(form->network->statusText(),
              "TCPClient 本机(" + form->network->localHostName + ")IP=" + form->network->localIP->currentText());
}

TEST_F(PortListForm, ChoosingANetworkEntrySetsUpThePanelAndStopsSending)
{
    // One network choice with the expected mode, Connect caption in the chosen language, which
    // address fields are editable and how the status line starts.
    struct Case {
        const char* entry;
        int mode;
        bool english;
        const char* caption;
        bool localPort, remote;
        const char* statusStart;
    };
    // TCPServer only needs a local port, TCPClient only the remote address and port, UDP both.
    const Case cases[] = {
        {"TCPClient", ChannelTcpClient, false, "连接", false, true, "TCPClient 本机("},
        {"TCPServer", ChannelTcpServer, false, "侦听", true, false, "TCPServer 本机("},
        {"UDP", ChannelUdp, false, "连接", true, true, "UDP 本机("},
        {"TCPServer", ChannelTcpServer, true, "listen", true, false, "TCPServer Local("},
        {"UDP", ChannelUdp, true, "Connect", true, true, "UDP Local("},
    };
    twoAdapters();
    form->port->rebuildPortList();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.english ? " en" : " cn"));
        // Each pass first puts the form into a sending, connected state with Connect disabled, so
        // the checks below prove that choosing the entry alone stops the timers, requests a stop,
        // drops the connection and re-enables the controls.
        form->language->setEnglish(c.english);
        form->sendPanel->timedSendBox->setChecked(true);
        form->sendPanel->timedSendTimer->start(60000);
        form->multi->loopTimer->start(60000);
        form->stopRequested = false;
        form->network->setConnected(true);
        form->network->Connect->setEnabled(false);

        choosePort(c.entry);
        EXPECT_EQ(form->ChannelMode, c.mode);
        EXPECT_EQ(form->network->Connect->text(), c.caption);
        EXPECT_TRUE(form->network->Connect->isEnabled());
        EXPECT_TRUE(form->sendPanel->sendButton->isEnabled());
        EXPECT_TRUE(form->fileSend->sendButton->isEnabled());
        EXPECT_EQ(form->network->localPort->isEnabled(), c.localPort);
        EXPECT_EQ(form->network->remoteIP->isEnabled(), c.remote);
        EXPECT_EQ(form->network->remotePort->isEnabled(), c.remote);
        EXPECT_TRUE(form->network->statusText().startsWith(c.statusStart)) << form->network->statusText().toStdString();
        EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
        EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        EXPECT_FALSE(form->multi->loopTimer->isActive());
        EXPECT_TRUE(form->stopRequested);
        EXPECT_FALSE(form->network->connected());
        EXPECT_EQ(tickedItems(), QStringList{c.entry});
    }

    // "Open at start-up" ticked: the channel starts at once.
    int connects = 0;
    // With open at start-up ticked, choosing a network entry clicks Connect itself; counting the
    // clicks shows one per choice.
    QObject::connect(form->network->Connect, &QPushButton::clicked, [&] { ++connects; });
    form->port->openAtStartItem->setChecked(true);
    choosePort("TCPClient");
    choosePort("UDP");
    EXPECT_EQ(connects, 2);
    form->port->openAtStartItem->setChecked(false);

    // A rebuild keeps the network channel that is chosen.
    form->port->rebuildPortList();
    // The rebuild reselects the chosen UDP entry rather than the first serial entry.
    EXPECT_EQ(form->port->portList->currentText(), "UDP");
    EXPECT_EQ(form->ChannelMode, ChannelUdp);
    EXPECT_EQ(tickedItems(), QStringList{"UDP"});
}

TEST_F(PortListForm, PortItemOfTheMenuChoosesThatPort)
{
    twoAdapters();
    form->port->rebuildPortList();
    choosePort("TCPServer");
    ASSERT_EQ(form->ChannelMode, ChannelTcpServer);

    // Index 1 of the menu is the PL2303 entry because the menu follows list order; triggering it
    // switches from TCPServer back to serial mode on that port.
    QAction* item = portItems().at(1);
    item->trigger();
    EXPECT_EQ(form->port->portList->currentText(), kPl2303);
    EXPECT_EQ(form->ChannelMode, ChannelSerial);
    EXPECT_EQ(form->ComPort->Port(), "/dev/ttyUSB12");
    EXPECT_FALSE(form->port->serialPanel->isHidden());
    EXPECT_TRUE(form->network->PanelNet->isHidden());
    EXPECT_EQ(tickedItems(), QStringList{kPl2303});
}

TEST_F(PortListForm, RefreshIsBoundToLabelPictureAndMenu)
{
    // Label click, refresh button and menu item must each rebuild the list: the list is cleared
    // first, so only a rebuild brings the entries back.
    for (auto click : std::initializer_list<std::function<void()>>{
             [&] { QTest::mouseClick(form->port->portLabel, Qt::LeftButton); },
             [&] { form->port->refreshButton->click(); },
             [&] { form->port->refreshItem->trigger(); }}) {
        source()->set({usbAdapter("/dev/ttyUSB3", "QinHeng Electronics", "CH340 serial converter")});
        form->port->portList->clear();
        click();
        EXPECT_EQ(listItems(), QStringList({kCh340, "TCPClient", "TCPServer", "UDP"}));
        source()->set({});
    }
}
