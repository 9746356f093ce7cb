// Typed device paths, switching ports while open, and device arrival.
#include "PortListFixture.h"
#include "PtyPair.h"
#include "serial/portlist.h"
#include "network/NetworkChannels.h"

#include <QFileInfo>

class TypedPort : public PortListFixture {
protected:
    void openOn(PtyPair& pty)
    {
        typePort(pty.devicePath());
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }

    // True when nobody holds the device (ports are opened exclusively).
    static bool isFree(const QString& path)
    {
        TComPort probe;
        probe.setPort(path);
        try {
            probe.Open();
        } catch (const EComPort&) {
            return false;
        }
        probe.Close();
        return true;
    }
};

TEST_F(TypedPort, TypedPtyOpensSendsAndReceives)
{
    PtyPair pty;
    typePort(pty.devicePath());
    EXPECT_EQ(form->ChannelMode, ChannelSerial);
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_FALSE(form->ComPort->Connected()); // choosing does not open

    form->port->openButton->click();
    ASSERT_TRUE(form->ComPort->Connected());
    form->sendPanel->newLineBox->setChecked(false);
    form->sendPanel->send(QStringLiteral("ping"), false);
    EXPECT_EQ(pty.readPeer(4, 3000), "ping");
    pty.writePeer("pong");
    EXPECT_TRUE(waitFor([&] { return form->rx.rxRawHistory.contains("pong"); }));
}

// A name typed without a leading "/" is that name under /dev; one that does not exist
// gets the open-failure message instead of nothing at all.
TEST_F(TypedPort, BareNameMeansTheNameUnderDev)
{
    PtyPair pty;
    const QString target = QFileInfo(pty.devicePath()).canonicalFilePath();  // /dev/pts/N
    ASSERT_TRUE(target.startsWith(QStringLiteral("/dev/pts/"))) << qPrintable(target);
    typePort(target.mid(5));
    form->port->openButton->click();
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), target);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    form->port->openButton->click();
    ASSERT_FALSE(form->ComPort->Connected());

    typePort(QStringLiteral("ttyNoSuchPort42"));
    form->port->openButton->click();
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), QStringLiteral("/dev/ttyNoSuchPort42"));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("当前串口号无法打开!")));

    // The network entries stay what they are.
    for (const char* entry : {"TCPClient", "UDP"})
        EXPECT_EQ(typedPortPath(QLatin1String(entry)), QString()) << entry;
    EXPECT_EQ(typedPortPath(QStringLiteral("/dev/ttyUSB0 USB-Serial")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(typedPortPath(QStringLiteral("  ")), QString());
}

TEST_F(TypedPort, SwitchingPortsWhileOpenMovesToTheNewOneAtOnce)
{
    PtyPair first, second;
    openOn(first);
    ASSERT_FALSE(isFree(first.devicePath()));

    typePort(second.devicePath());
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), second.devicePath());
    EXPECT_TRUE(isFree(first.devicePath()));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    form->ComPort->WriteStr("x");
    EXPECT_EQ(second.readPeer(1, 3000), "x");

    // Text put there by the program is not a choice of the user.
    form->port->portList->setEditText(first.devicePath());
    emit form->port->portList->lineEdit()->editingFinished();
    EXPECT_EQ(form->ComPort->Port(), second.devicePath());
    form->port->portList->setEditText(second.devicePath());

    // A path that is not there while open: closed, with the port error.
    typePort(second.devicePath() + "-missing");
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(dialogs.count("message"), 1);
    EXPECT_TRUE(isFree(second.devicePath()));
}

TEST_F(TypedPort, NetworkEntryClosesTheSerialPort)
{
    PtyPair pty;
    form->port->rebuildPortList();
    openOn(pty);
    choosePort("TCPClient");
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_FALSE(form->port->lamp->isLit());
    EXPECT_TRUE(isFree(pty.devicePath()));
    EXPECT_FALSE(form->network->PanelNet->isHidden());
}

TEST_F(TypedPort, BusyPortInUseStaysListedAcrossRebuilds)
{
    source()->set({usbAdapter("/dev/ttyUSB0", "FTDI", "FT232R")});
    PtyPair pty;
    openOn(pty); // now busy for everyone else
    form->port->rebuildPortList();
    EXPECT_EQ(form->port->portList->currentText(), pty.devicePath());
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_TRUE(listItems().contains(pty.devicePath()));
}

TEST_F(TypedPort, ArrivalRebuildsAndReopensAnOpenPort)
{
    const SerialDeviceRecord ftdi = usbAdapter("/dev/ttyUSB0", "FTDI", "FT232R");
    const SerialDeviceRecord ch340 = usbAdapter("/dev/ttyUSB1", "QinHeng Electronics", "CH340 serial converter");
    source()->set({ftdi});
    form->port->rebuildPortList();
    PtyPair pty;
    openOn(pty);
    int opens = 0, closes = 0;
    QObject::connect(form->ComPort, &TComPort::AfterOpen, [&] { ++opens; });
    QObject::connect(form->ComPort, &TComPort::AfterClose, [&] { ++closes; });
    source()->set({ftdi, ch340});

    // Removals and devices that are no serial ports do nothing.
    form->port->portMonitor->deviceEvent("remove", ch340);
    form->port->portMonitor->deviceEvent("add", SerialDeviceRecord{"/dev/tty7", "", -1, {}});
    form->port->portMonitor->deviceEvent("add", SerialDeviceRecord{"/dev/ttyS3", "port", 0, {}});
    EXPECT_EQ(listItems().size(), 4); // unchanged: ttyUSB0 and the channels
    EXPECT_EQ(opens + closes, 0);

    form->port->portMonitor->deviceEvent("add", ch340);
    EXPECT_TRUE(listItems().contains("/dev/ttyUSB1 QinHeng Electronics CH340 serial converter"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_EQ(form->port->portList->currentText(), pty.devicePath());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    form->ComPort->WriteStr("y");
    EXPECT_EQ(pty.readPeer(1, 3000), "y");

    // A closed port stays closed; a reopen that fails is not reported.
    form->port->openButton->click();
    ASSERT_FALSE(form->ComPort->Connected());
    form->port->portMonitor->deviceEvent("add", ch340);
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(opens, 1);
}
