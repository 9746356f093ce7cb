// The port panel alone: a bare column, a menu bar of its own, no main window. The
// serial port is opened on socat pty pairs only; the port list comes from device records.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "PtyPair.h"
#include "RecordingDialogs.h"
#include "serial/PortPanel.h"
#include "serial/TComPort.h"
#include "services/globals.h"
#include "WaitUntil.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Builds a USB adapter record carrying vendor and model properties; the panel lists it as "node
// vendor model", e.g. "/dev/ttyUSB3 QinHeng Electronics CH340 serial converter".
SerialDeviceRecord adapter(const char* node, const char* vendor, const char* model)
{
    return SerialDeviceRecord{QLatin1String(node), QStringLiteral("usb-serial"), -1,
                              {{QStringLiteral("ID_VENDOR_FROM_DATABASE"), QLatin1String(vendor)},
                               {QStringLiteral("ID_MODEL_FROM_DATABASE"), QLatin1String(model)}}};
}

// The panel is built on a bare widget, its own menu bar and a settings menu, and every Host
// callback it is given writes into the fields below, so a test can check what the panel asked of
// its window.
class PortPanelAlone : public ::testing::Test {
protected:
    QWidget column;
    QMenuBar bar;
    QMenu settingsMenu;
    TComPort comPort;
    // Records each message or input box the panel shows, instead of showing it.
    RecordingDialogs dialogs;

    // What the fake window is and what the panel asked of it.
    bool english = false;
    // Read and written by the panel through the Host callbacks, so a test sees the channel the
    // panel picked.
    int mode = ChannelSerial;
    QStringList printed;
    QList<bool> sendButtons;       // each time the send buttons were set
    int repeatStops = 0;           // timed and loop send stopped
    int runStops = 0;              // a file send or a programmer run told to stop
    int networkLeaves = 0;
    QStringList networkChoices;    // the entry, and " now" when it starts at once
    // Held by pointer so that TearDown can destroy the panel before it resets the factory the
    // panel was built with.
    std::unique_ptr<PortPanel> panel;

    // The machine's devices as the panel will see them.
    QList<SerialDeviceRecord> devices;
    QStringList registered;
    // Set by the factory lambda each time the panel asks for a source; null until build() runs.
    FixedPortListSource* source = nullptr;

    // Destroys the panel first, then clears the factory so that later tests do not get sources
    // built from this fixture's lists.
    void TearDown() override
    {
        panel.reset();
        PortListSource::setFactory({});
    }

    void build()
    {
        // The lambda reads devices and registered when it is called, not when it is installed, so
        // a test must fill them before build() for the first list to use them.
        PortListSource::setFactory([this] {
            auto fixed = std::make_unique<FixedPortListSource>(devices, registered);
            source = fixed.get();
            return fixed;
        });
        // The Host callbacks are passed by position, so their order must match PortPanel::Host;
        // the eighth always answers false.
        panel = std::make_unique<PortPanel>(&column, &comPort, PortPanel::Host{
            [this] { return english; },
            [this] { return mode; },
            [this](int m) { mode = m; },
            [this](const QString& line) { printed << line; },
            [this](bool on) { sendButtons << on; },
            [this] { ++repeatStops; },
            [this] { ++runStops; },
            [] { return false; },
            [this] { ++networkLeaves; },
            [this](const QString& entry, bool now) { networkChoices << entry + (now ? " now" : ""); },
        });
        // The port menu comes after the panel, and portItems() relies on its separator.
        panel->buildPortMenu(&bar);
        panel->addSettingsItems(&settingsMenu);
    }

    // Clears only the recorded calls and dialogs; mode, english and the port itself carry over
    // into the next loop pass.
    void forgetCalls()
    {
        printed.clear();
        sendButtons.clear();
        repeatStops = runStops = networkLeaves = 0;
        networkChoices.clear();
        dialogs.clear();
    }

    QStringList listItems() const
    {
        QStringList items;
        for (int i = 0; i < panel->portList->count(); ++i)
            items << panel->portList->itemText(i);
        return items;
    }

    // Captions of the menu's port items and of its ticked items.
    QStringList portItems() const
    {
        // Takes the actions after the separator; if the separator were absent, indexOf gives -1
        // and mid(0) returns every action.
        const QList<QAction*> all = panel->portMenu->actions();
        QStringList captions;
        for (QAction* a : all.mid(all.indexOf(panel->portMenuSeparator) + 1))
            captions << a->text();
        return captions;
    }
    // Walks the whole menu, so a ticked channel item such as UDP counts as well as a ticked port.
    QStringList tickedItems() const
    {
        QStringList ticked;
        for (QAction* a : panel->portMenu->actions())
            if (a->isChecked())
                ticked << a->text();
        return ticked;
    }

    // setCurrentIndex alone does not emit activated, so the signal is raised by hand to act like a
    // user's pick. A failed ASSERT only returns from this helper, not from the test.
    void choose(const QString& entry)
    {
        const int at = panel->portList->findText(entry);
        ASSERT_GE(at, 0) << entry.toStdString();
        panel->portList->setCurrentIndex(at);
        emit panel->portList->activated(at);
    }
};

TEST_F(PortPanelAlone, BuildsItsControlsAndMenuItemsWithTheDesignNames)
{
    build();
    for (const char* name : {"Label23", "ComComboBox1", "PanelCom", "ComLed1", "Image2", "Button_Open", "BitBtn4",
                             "Label18", "ComComboBox2", "CustomBaudInput", "CheckBox1", "CheckBox2", "GroupBox1",
                             "ComComboBox3", "ComComboBox4", "ComComboBox5", "ComComboBox6"})
        EXPECT_NE(column.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"N1", "N36", "TCPClient1", "TCPServer1", "UDP1"})
        EXPECT_NE(bar.findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"N23", "Open_immediately"})
        EXPECT_NE(settingsMenu.findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    // The panel starts closed, in Chinese, at 115200 with DTR ticked but disabled and the extra
    // settings hidden.
    EXPECT_EQ(panel->openButton->text(), u8("打开串口"));
    EXPECT_FALSE(panel->lamp->isLit());
    EXPECT_FALSE(panel->dtrBox->isEnabled());
    EXPECT_TRUE(panel->dtrBox->isChecked());
    EXPECT_EQ(panel->baudList->currentText(), QStringLiteral("115200"));
    EXPECT_TRUE(panel->moreSettings->isHidden());
}

TEST_F(PortPanelAlone, OpensAndClosesWithTheLampAndTheButtonInBothLanguages)
{
    build();
    PtyPair pty;
    for (const bool en : {false, true}) {
        SCOPED_TRACE(en ? "English" : "Chinese");
        // english is what the Host reports to the panel; setEnglish tells the panel to relabel its
        // controls now.
        english = en;
        panel->setEnglish(en);
        const QString openCaption = en ? QStringLiteral("OpenCom") : u8("打开串口");
        const QString closeCaption = en ? QStringLiteral("CloseCom") : u8("关闭串口");
        EXPECT_EQ(panel->openButton->text(), openCaption);
        forgetCalls();

        // The path is only typed, not applied; the open button takes the typed text as the port.
        panel->portList->setEditText(pty.devicePath());
        panel->openButton->click();
        ASSERT_TRUE(comPort.Connected());
        EXPECT_EQ(comPort.Port(), pty.devicePath());
        EXPECT_TRUE(panel->lamp->isLit());
        EXPECT_EQ(panel->openButton->text(), closeCaption);
        // Opening sets the send buttons exactly once, to usable.
        EXPECT_EQ(sendButtons, QList<bool>{true});
        EXPECT_TRUE(panel->dtrBox->isEnabled());
        EXPECT_TRUE(panel->rtsBox->isEnabled());
        EXPECT_EQ(repeatStops + runStops, 0);
        // A pty has no modem lines: the three read as off once the port is open.
        EXPECT_EQ(panel->lineStates(), QStringLiteral("CTS=0 DSR=0 RLSD=0 "));
        // The state line is path, state word with two trailing spaces, then rate, data bits, stop
        // bits and two None fields.
        EXPECT_EQ(panel->refreshState(), pty.devicePath() + (en ? QStringLiteral(" Opened  ") : u8(" 已打开  "))
                                             + QStringLiteral("115200bps,8,1,None,None"));
        // The language changes while it is open.
        panel->setEnglish(!en);
        EXPECT_EQ(panel->openButton->text(), !en ? QStringLiteral("CloseCom") : u8("关闭串口"));
        panel->setEnglish(en);

        panel->openButton->click();
        EXPECT_FALSE(comPort.Connected());
        EXPECT_FALSE(panel->lamp->isLit());
        EXPECT_EQ(panel->openButton->text(), openCaption);
        // Closing adds one false after the true from opening and stops both the repeated send and
        // any run, once each.
        EXPECT_EQ(sendButtons, QList<bool>({true, false}));
        EXPECT_FALSE(panel->dtrBox->isEnabled());
        EXPECT_FALSE(panel->rtsBox->isEnabled());
        EXPECT_EQ(repeatStops, 1);
        EXPECT_EQ(runStops, 1);
        EXPECT_TRUE(panel->refreshState().startsWith(pty.devicePath()
                                                     + (en ? QStringLiteral(" Closed  ") : u8(" 已关闭  "))));
        EXPECT_TRUE(dialogs.shown.isEmpty());

        // A port that is not there: the message in the language, everything stops.
        forgetCalls();
        // The suffix makes a path that does not exist, so opening fails.
        panel->portList->setEditText(pty.devicePath() + QStringLiteral("-missing"));
        panel->openButton->click();
        EXPECT_FALSE(comPort.Connected());
        EXPECT_FALSE(panel->lamp->isLit());
        EXPECT_EQ(panel->openButton->text(), openCaption);
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.lastMessage().startsWith(en ? QStringLiteral("Current Serial port Error!!!")
                                                        : u8("当前串口号无法打开!")));
        // A failed open disables the send buttons once, even though they were never enabled in
        // this pass.
        EXPECT_EQ(sendButtons, QList<bool>{false});
        EXPECT_EQ(repeatStops, 1);
        EXPECT_EQ(runStops, 1);
    }
}

TEST_F(PortPanelAlone, ListsAdaptersFirstAndMarksTheChosenPortMissingWhileItsDeviceIsAway)
{
    devices = {adapter("/dev/ttyUSB12", "Prolific Technology, Inc.", "PL2303 Serial Port"),
               adapter("/dev/ttyUSB3", "QinHeng Electronics", "CH340 serial converter"),
               SerialDeviceRecord{"/dev/ttyAMA2", "uart-pl011", -1, {}},
               SerialDeviceRecord{"/dev/ttyS1", "port", 0, {}},   // a legacy slot with no UART
               SerialDeviceRecord{"/dev/tty1", "", -1, {}},       // a console
               adapter("/dev/ttyACM0", "Arduino SA", "Uno R3")};
    // Only two ports are registered; the other records become known to the panel at a rebuild.
    registered = {"/dev/ttyAMA2", "/dev/ttyUSB3"};
    build();
    // Before the first rebuild: the registered ports, the adapter first and chosen.
    EXPECT_EQ(listItems(), QStringList({"/dev/ttyUSB3", "/dev/ttyAMA2"}));
    // Copies the chosen list entry into the port object without opening it.
    panel->portFollowsList();
    EXPECT_EQ(comPort.Port(), QStringLiteral("/dev/ttyUSB3"));

    PtyPair pty;
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("adapter"));
    // The link's path does not exist yet, so the chosen port is missing.
    comPort.setPort(link);   // chosen, never opened; its device is not there
    const QString usb3 = QStringLiteral("/dev/ttyUSB3 QinHeng Electronics CH340 serial converter");
    const QString usb12 = QStringLiteral("/dev/ttyUSB12 Prolific Technology, Inc. PL2303 Serial Port");
    const QString acm0 = QStringLiteral("/dev/ttyACM0 Arduino SA Uno R3");
    for (const bool en : {false, true}) {
        SCOPED_TRACE(en ? "English" : "Chinese");
        english = en;
        const QString marked = link + (en ? QStringLiteral(" (missing)") : u8(" (不存在)"));
        forgetCalls();
        // A rebuild lists the adapters first: ttyUSB3 comes before ttyUSB12, so the numbers
        // compare by value and not as text, where "12" would sort before "3". ttyS1 and tty1 are
        // left out.
        panel->refreshButton->click();

        const QStringList serial = {acm0, usb3, usb12, marked, "/dev/ttyAMA2"};
        EXPECT_EQ(listItems(), serial + QStringList({"TCPClient", "TCPServer", "UDP"}));
        EXPECT_EQ(portItems(), serial);
        EXPECT_EQ(panel->portList->currentText(), marked);
        EXPECT_EQ(tickedItems(), QStringList{marked});
        // A chosen port that is missing keeps the serial channel; no network entry is picked in
        // its place.
        EXPECT_EQ(mode, ChannelSerial);
        EXPECT_FALSE(panel->serialPanel->isHidden());
        EXPECT_EQ(comPort.Port(), link);
        EXPECT_TRUE(panel->refreshState().startsWith(link + (en ? QStringLiteral(" Missing  ") : u8(" 不存在  "))));

        // The device comes: the entry and its item read the bare path; nothing opens it.
        ASSERT_TRUE(QFile::link(pty.devicePath(), link));
        EXPECT_TRUE(panel->refreshState().startsWith(link + (en ? QStringLiteral(" Closed  ") : u8(" 已关闭  "))));
        EXPECT_EQ(panel->portList->currentText(), link);
        EXPECT_EQ(tickedItems(), QStringList{link});
        EXPECT_FALSE(comPort.Connected());

        // It goes again: marked again.
        ASSERT_TRUE(QFile::remove(link));
        // Called for its effect: it checks the port again and puts the mark back.
        panel->refreshState();
        EXPECT_EQ(panel->portList->currentText(), marked);
        EXPECT_EQ(tickedItems(), QStringList{marked});
        EXPECT_TRUE(networkChoices.isEmpty());
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
}

TEST_F(PortPanelAlone, ChoosingANetworkEntryClosesThePortAndHandsTheChannelToTheWindow)
{
    build();
    PtyPair pty;
    // With no serial ports the first list entry is TCPClient; openAtStartItem is unticked, so the
    // choice is recorded without " now".
    panel->refreshButton->click();   // no serial port: the TCP client is chosen
    EXPECT_EQ(listItems(), QStringList({"TCPClient", "TCPServer", "UDP"}));
    EXPECT_EQ(mode, ChannelTcpClient);
    EXPECT_EQ(networkChoices, QStringList{"TCPClient"});
    EXPECT_TRUE(panel->serialPanel->isHidden());

    struct Case {
        const char* entry;
        int mode;
        bool startAtOnce;
    };
    // startAtOnce is set through openAtStartItem and decides whether the panel asks the window to
    // start the network channel at once.
    const Case cases[] = {
        {"UDP", ChannelUdp, false},
        {"TCPServer", ChannelTcpServer, true},
        {"TCPClient", ChannelTcpClient, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The previous pass hid the serial panel and changed the mode, so both are reset before
        // the port is opened again.
        mode = ChannelSerial;
        panel->serialPanel->show();
        panel->portList->setEditText(pty.devicePath());
        panel->openButton->click();
        ASSERT_TRUE(comPort.Connected());
        panel->openAtStartItem->setChecked(c.startAtOnce);
        forgetCalls();

        // Choosing a network entry closes the open port, stops sends and runs, and leaves the
        // current network channel, once each.
        choose(QLatin1String(c.entry));
        EXPECT_EQ(mode, c.mode);
        EXPECT_FALSE(comPort.Connected());
        EXPECT_FALSE(panel->lamp->isLit());
        EXPECT_TRUE(panel->serialPanel->isHidden());
        EXPECT_EQ(networkLeaves, 1);
        EXPECT_EQ(runStops, 1);
        EXPECT_EQ(repeatStops, 1);
        EXPECT_EQ(networkChoices, QStringList{QLatin1String(c.entry) + (c.startAtOnce ? " now" : "")});
        EXPECT_EQ(tickedItems(), QStringList{QLatin1String(c.entry)});
    }

    // The menu's channel items choose the same way; a port typed into the list brings
    // the serial panel back without opening anything.
    panel->openAtStartItem->setChecked(false);
    forgetCalls();
    // The menu item moves the list's entry to UDP as well, so both stay in step.
    panel->udpItem->trigger();
    EXPECT_EQ(mode, ChannelUdp);
    EXPECT_EQ(panel->portList->currentText(), QStringLiteral("UDP"));
    panel->portList->setEditText(pty.devicePath());
    // Applying a typed path returns to the serial channel with no network choice recorded, so
    // networkChoices still holds only UDP.
    panel->applyPortList();
    EXPECT_EQ(mode, ChannelSerial);
    EXPECT_FALSE(panel->serialPanel->isHidden());
    EXPECT_EQ(comPort.Port(), pty.devicePath());
    EXPECT_FALSE(comPort.Connected());
    EXPECT_EQ(networkChoices, QStringList{"UDP"});
}

TEST_F(PortPanelAlone, ADeviceLostWhileOpenIsSaidOnceAndOpenedAgainWhenItIsBack)
{
    build();
    PtyPair pty;
    panel->portList->setEditText(pty.devicePath());
    // setCurrentIndex does not reach the port; applyBaudList pushes the list position to comPort,
    // which later reads back 22.
    panel->baudList->setCurrentIndex(22);   // 921600
    panel->applyBaudList();
    panel->openButton->click();
    ASSERT_TRUE(comPort.Connected());
    forgetCalls();

    pty.kill();   // the adapter is pulled
    // Loss is noticed only while events run, so the test waits in the event loop instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return !comPort.Connected(); }));
    EXPECT_FALSE(panel->lamp->isLit());
    EXPECT_EQ(panel->openButton->text(), u8("打开串口"));
    EXPECT_EQ(printed, QStringList{u8("\r\n串口设备已断开: ") + pty.devicePath() + QStringLiteral("\r\n")});
    EXPECT_EQ(repeatStops, 1);
    EXPECT_EQ(runStops, 0);   // a file send or a run finds the port closed at its next write
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A rebuild keeps the lost port chosen, marked missing, and opens nothing.
    panel->rebuildPortList();
    EXPECT_EQ(panel->portList->currentText(), pty.devicePath() + u8(" (不存在)"));
    EXPECT_EQ(comPort.Port(), pty.devicePath());
    EXPECT_FALSE(comPort.Connected());

    // Back: found by looking once a second (a pty announces nothing), opened again with
    // the same rate, the send buttons usable again.
    printed.clear();
    sendButtons.clear();
    pty.restart();
    // Four seconds leave room for several once-a-second checks after the pty returns.
    ASSERT_TRUE(waitUntil([&] { return comPort.Connected(); }, 4000));
    EXPECT_TRUE(panel->lamp->isLit());
    EXPECT_EQ(panel->openButton->text(), u8("关闭串口"));
    // BaudRate holds the list position, 22, not the rate in bits per second.
    EXPECT_EQ(comPort.BaudRate(), 22);
    EXPECT_EQ(printed, QStringList{u8("\r\n串口设备已恢复, 重新打开: ") + pty.devicePath() + QStringLiteral("\r\n")});
    EXPECT_EQ(sendButtons, QList<bool>{true});
    comPort.WriteStr("back");
    // Reads four bytes from the other end within three seconds, proving the reopened port really
    // writes.
    EXPECT_EQ(pty.readPeer(4, 3000), "back");

    // Closed by the user, then lost nothing: a device coming back later opens nothing.
    panel->openButton->click();
    pty.kill();
    pty.restart();
    PtyPair::pump(1500);
    EXPECT_FALSE(comPort.Connected());
}

TEST_F(PortPanelAlone, KeepsItsSettingsEntries)
{
    build();
    PtyPair pty;
    struct Case {
        const char* baudRate;   // as the file holds it
        int position;           // of the list afterwards
        bool custom;            // the custom field shows
        const char* saved;      // as it is saved again
        bool refused;           // the refusal box comes up
    };
    const Case cases[] = {
        {"921600", 22, false, "921600", false},
        {"250000", 0, true, "250000", false},
        {"50", 13, false, "115200", true},
        {"0", 13, false, "115200", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudRate);
        forgetCalls();
        // Each case starts from 115200 at position 13, so a fallback to 13 comes from the applied
        // entry and not from the case before.
        panel->baudList->setCurrentIndex(13);
        panel->applyBaudList();
        const std::pair<int, QString> read[] = {
            {1061, "N"}, {1062, "Y"}, {1063, "Y"}, {1080, pty.devicePath()}, {1081, QLatin1String(c.baudRate)}};
        for (const auto& [key, value] : read) {
            ini::Entry entry;
            entry.key = key;
            entry.field[1] = value;
            EXPECT_TRUE(panel->applySetting(entry)) << key;
        }
        EXPECT_FALSE(panel->dtrBox->isChecked());
        EXPECT_TRUE(panel->rtsBox->isChecked());
        EXPECT_TRUE(panel->openAtStartItem->isChecked());
        EXPECT_EQ(mode, ChannelSerial);
        EXPECT_EQ(comPort.Port(), pty.devicePath());
        EXPECT_EQ(panel->portList->currentText(), pty.devicePath());
        EXPECT_EQ(panel->baudList->currentIndex(), c.position);
        // Only the custom rate, 250000, shows the custom field; "50" is refused with a box and "0"
        // falls back without one, both to 115200.
        EXPECT_EQ(panel->customBaudInput->isHidden(), !c.custom);
        EXPECT_EQ(dialogs.messages().size(), c.refused ? 1 : 0);
        // Even with open at start set to Y, applying settings opens nothing.
        EXPECT_FALSE(comPort.Connected());

        std::map<int, QString> saved;
        panel->saveSettings(saved);
        const std::map<int, QString> expected = {{1061, "N"}, {1062, "Y"}, {1063, "Y"}, {1080, pty.devicePath()},
                                                 {1081, QLatin1String(c.saved)}};
        EXPECT_EQ(saved, expected);
    }

    // A network channel is saved as its number; other keys are not the panel's.
    ini::Entry channel;
    // Key 1080 holds either a port path or a channel number; "2" selects the TCP server and ticks
    // its menu item.
    channel.key = 1080;
    channel.field[1] = QStringLiteral("2");
    ASSERT_TRUE(panel->applySetting(channel));
    EXPECT_EQ(mode, ChannelTcpServer);
    EXPECT_TRUE(panel->tcpServerItem->isChecked());
    std::map<int, QString> saved;
    panel->saveSettings(saved);
    EXPECT_EQ(saved[1080], QStringLiteral("2"));
    // Keys next to the panel's own are refused, so applySetting answers false for keys it does not
    // handle.
    for (const int key : {1060, 1064, 1079, 1082}) {
        ini::Entry other;
        other.key = key;
        EXPECT_FALSE(panel->applySetting(other)) << key;
    }
}

} // namespace
