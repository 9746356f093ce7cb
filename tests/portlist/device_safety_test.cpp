// The program opens only the port the user chose: at start-up, at every rebuild of the
// port list, when the device goes away and when it comes back. The list always holds
// other devices; every attempt to open anything is recorded by the device guard.
#include <QFile>
#include <QTemporaryDir>

#include "PortListFixture.h"
#include "PtyPair.h"
#include "config/inifile.h"
#include "display/RxMemo.h"
#include "serial/ptyguard.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

} // namespace

class DeviceSafety : public FormFixture {
protected:
    QStringList openAttempts;

    void SetUp() override
    {
        FormFixture::SetUp();
        // Other devices, real-looking and one really there (/dev/ttyS0 of this machine).
        PortListSource::setFactory([] {
            return std::make_unique<FixedPortListSource>(
                QList<SerialDeviceRecord>{usbAdapter("/dev/ttyUSB0"), usbAdapter("/dev/ttyACM0")},
                QStringList{"/dev/ttyS0", "/dev/ttyUSB0"});
        });
        TComPort::setDeviceGuard([this](const QString& path) {
            openAttempts << path;
            return isPseudoTerminalOrNoDevice(path);
        });
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        TComPort::setDeviceGuard(isPseudoTerminalOrNoDevice);
    }

    static SerialDeviceRecord usbAdapter(const QString& node)
    {
        return SerialDeviceRecord{node, QStringLiteral("usb-serial"), -1,
                                  {{QStringLiteral("ID_MODEL_FROM_DATABASE"), QStringLiteral("Adapter")}}};
    }
    QString iniPath() const { return folder.filePath(QStringLiteral("tarvic51.ini")); }
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts the window as a user whose settings say: open at start-up, this port.
    void startWithSavedPort(const QString& port)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini::encode(u8(";saved\r\nN1063=,Y\r\nN1081=,250000\r\nN1080=,") + port + u8("\r\n")));
        f.close();
        createForm();
        dialogs.clear();
        form->getNEWSTimerTimer();   // the first tick: open at start-up, then rebuild
    }
    QString statusPort()
    {
        form->Rfreues100msTimer();
        return form->status->panels[3]->text();
    }
    void openTyped(PtyPair& pty)
    {
        createForm();
        form->port->rebuildPortList();
        form->port->portList->setEditText(pty.devicePath());
        form->port->applyPortList();
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }
};

TEST_F(DeviceSafety, StartUpOpensTheSavedTypedPortAndNothingElse)
{
    PtyPair pty;
    startWithSavedPort(pty.devicePath());
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_EQ(form->port->portList->currentText(), pty.devicePath());
    EXPECT_EQ(form->ComPort->CustomBaudRate(), 250000);
    EXPECT_EQ(openAttempts, QStringList{pty.devicePath()});
    EXPECT_TRUE(dialogs.shown.isEmpty());
    form->settings->save();
    EXPECT_TRUE(iniBytes().contains("N1080=," + pty.devicePath().toUtf8() + "\r\n"));
}

TEST_F(DeviceSafety, ASavedPortThatIsNotThereOpensNothingAndIsKept)
{
    const QString ports[] = {
        QStringLiteral("/tmp/no-such-pty-here"),
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A5XK3RJT-if00-port0"),
        QStringLiteral("COM7"),   // a file of the Windows program
    };
    for (const QString& port : ports) {
        SCOPED_TRACE(port.toStdString());
        form.reset();
        openAttempts.clear();
        startWithSavedPort(port);
        EXPECT_TRUE(openAttempts.isEmpty()) << openAttempts.join(' ').toStdString();
        EXPECT_FALSE(form->ComPort->Connected());
        EXPECT_EQ(form->ComPort->Port(), port);
        EXPECT_EQ(form->port->portList->currentText(), port + u8(" (不存在)"));
        EXPECT_TRUE(statusPort().startsWith(port + u8(" 不存在  "))) << statusPort().toStdString();
        EXPECT_TRUE(dialogs.shown.isEmpty());
        // Clicking the button names the missing port's error; it still opens nothing else.
        form->port->openButton->click();
        EXPECT_EQ(dialogs.count("message"), 1);
        EXPECT_FALSE(form->ComPort->Connected());
        form->settings->save();
        EXPECT_TRUE(iniBytes().contains("N1080=," + port.toUtf8() + "\r\n"));
        for (const QString& tried : openAttempts)
            EXPECT_EQ(tried, port);
    }
    form->language->setEnglish(true);
    EXPECT_TRUE(statusPort().startsWith(QStringLiteral("COM7 Missing  ")));
}

TEST_F(DeviceSafety, VanishedPortClosesSaysSoAndNoRebuildOpensAnotherDevice)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        PtyPair pty;
        form.reset();
        openAttempts.clear();
        openTyped(pty);
        form->language->setEnglish(english);
        form->sendPanel->intervalEdit->setText(QStringLiteral("10"));
        form->sendPanel->timedSendBox->setChecked(true);   // timed send runs
        ASSERT_TRUE(form->sendPanel->timedSendTimer->isActive());
        dialogs.clear();

        pty.kill();   // the adapter is pulled
        ASSERT_TRUE(waitFor([&] { return !form->ComPort->Connected(); }));
        EXPECT_EQ(form->port->openButton->text(), english ? QStringLiteral("OpenCom") : u8("打开串口"));
        EXPECT_FALSE(form->port->lamp->isLit());
        EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
        EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
        const QString gone = english ? QStringLiteral("The serial device has gone: ") + pty.devicePath()
                                     : u8("串口设备已断开: ") + pty.devicePath();
        EXPECT_EQ(form->receive->receiveBox->toPlainText().count(gone), 1);
        EXPECT_TRUE(dialogs.shown.isEmpty());

        // The refresh button and another device plugged in: the list is rebuilt, the
        // lost port stays chosen, shown as missing, and nothing else is opened.
        form->port->refreshButton->click();
        form->port->portMonitor->deviceEvent("add", usbAdapter("/dev/ttyUSB1"));
        EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
        EXPECT_EQ(form->port->portList->currentText(),
                  pty.devicePath() + (english ? QStringLiteral(" (missing)") : u8(" (不存在)")));
        EXPECT_FALSE(form->ComPort->Connected());
        EXPECT_EQ(openAttempts, QStringList{pty.devicePath()});
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
}

TEST_F(DeviceSafety, TheSameDeviceComingBackIsOpenedAgainWithTheSameSettings)
{
    PtyPair pty;
    openTyped(pty);
    form->port->baudList->setCurrentIndex(22);   // 921600
    form->port->applyBaudList();
    form->port->dtrBox->setChecked(false);
    pty.kill();
    ASSERT_TRUE(waitFor([&] { return !form->ComPort->Connected(); }));

    // Announced by udev (any serial device arriving): opened at once.
    pty.restart();
    form->port->portMonitor->deviceEvent("add", usbAdapter("/dev/ttyUSB1"));
    ASSERT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_EQ(form->ComPort->BaudRate(), 22);
    EXPECT_EQ(form->port->lamp->isLit(), true);
    EXPECT_EQ(form->receive->receiveBox->toPlainText().count(u8("串口设备已恢复, 重新打开: ") + pty.devicePath()), 1);
    form->ComPort->WriteStr("back");
    EXPECT_EQ(pty.readPeer(4, 3000), "back");

    // Not announced at all (a pseudo-terminal): found by looking once a second.
    pty.kill();
    ASSERT_TRUE(waitFor([&] { return !form->ComPort->Connected(); }));
    PtyPair::pump(1200);
    pty.restart();
    EXPECT_TRUE(waitFor([&] { return form->ComPort->Connected(); }, 4000));
    pty.writePeer("again");
    EXPECT_TRUE(waitFor([&] { return form->rx.rxRawHistory.endsWith("again"); }));

    // A port the user left for another one is not taken back when it returns.
    pty.kill();
    ASSERT_TRUE(waitFor([&] { return !form->ComPort->Connected(); }));
    form->port->portList->setEditText(QStringLiteral("TCPClient"));
    form->port->applyPortList();
    pty.restart();
    form->port->portMonitor->deviceEvent("add", usbAdapter("/dev/ttyUSB1"));
    PtyPair::pump(1500);
    EXPECT_FALSE(form->ComPort->Connected());
    for (const QString& tried : openAttempts)
        EXPECT_EQ(tried, pty.devicePath());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(DeviceSafety, AFirstStartChoosesThePluggedInAdapterNotTheOnBoardUart)
{
    // Registered: the on-board UART and the adapter; udev reports the adapter.
    createForm();
    EXPECT_EQ(form->ComPort->Port(), QStringLiteral("/dev/ttyUSB0"));
    form->getNEWSTimerTimer();
    EXPECT_EQ(form->ComPort->Port(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(portNameOf(form->port->portList->currentText()), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(form->port->portList->itemText(form->port->portList->findText(QStringLiteral("TCPClient")) - 1),
              QStringLiteral("/dev/ttyS0"));
    EXPECT_TRUE(openAttempts.isEmpty()) << openAttempts.join(' ').toStdString();
}

TEST_F(DeviceSafety, AMissingPortThatComesBackLosesItsMarkAndGetsItAgainWhenItGoes)
{
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("adapter"));
    PtyPair pty;
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        form.reset();
        openAttempts.clear();
        QFile::remove(link);
        startWithSavedPort(link);   // saved with "open at start-up": the device is not there
        form->buttons.englishBox->setChecked(english);
        const QString marked = link + (english ? QStringLiteral(" (missing)") : u8(" (不存在)"));
        auto ticked = [this] {
            QStringList t;
            for (QAction* a : form->port->portMenu->actions())
                if (a->isChecked())
                    t << a->text();
            return t;
        };
        // The mark follows the language the window has switched to.
        EXPECT_TRUE(waitFor([&] { return form->port->portList->currentText() == marked; }))
            << form->port->portList->currentText().toStdString();
        EXPECT_EQ(ticked(), QStringList{marked});

        // The device comes back: the entry and its menu item read the bare path, as the
        // status bar says closed; nothing opens it.
        ASSERT_TRUE(QFile::link(pty.devicePath(), link));
        EXPECT_TRUE(waitFor([&] { return form->port->portList->currentText() == link; }))
            << form->port->portList->currentText().toStdString();
        EXPECT_EQ(ticked(), QStringList{link});
        EXPECT_TRUE(statusPort().startsWith(link + (english ? QStringLiteral(" Closed  ") : u8(" 已关闭  "))))
            << statusPort().toStdString();
        EXPECT_EQ(form->ComPort->Port(), link);
        EXPECT_TRUE(openAttempts.isEmpty()) << openAttempts.join(' ').toStdString();

        // A rebuild lists it once, unmarked, and it is what the open button opens.
        form->port->refreshButton->click();
        EXPECT_EQ(form->port->portList->currentText(), link);
        int entries = 0;
        for (int i = 0; i < form->port->portList->count(); ++i)
            entries += portNameOf(form->port->portList->itemText(i)) == link;
        EXPECT_EQ(entries, 1);
        form->port->openButton->click();
        EXPECT_TRUE(form->ComPort->Connected());
        EXPECT_EQ(openAttempts, QStringList{link});
        form->port->openButton->click();

        // Gone again: marked again.
        ASSERT_TRUE(QFile::remove(link));
        EXPECT_TRUE(waitFor([&] { return form->port->portList->currentText() == marked; }))
            << form->port->portList->currentText().toStdString();
        EXPECT_EQ(ticked(), QStringList{marked});
    }
}
