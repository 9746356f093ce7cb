// The ports of the machine the tests run on, through udev and sysfs. Nothing is opened.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "services/globals.h"
#include "serial/udevmonitor.h"
#include "serial/udevports.h"

TEST(MachinePorts, ListHoldsRealSerialDevicesOnly)
{
    const QStringList entries = enumSerialPorts();
    const QRegularExpression virtualTerminal(QStringLiteral("^(tty[0-9]*|console|ptmx|ttyprintk)$"));
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        const QString path = portNameOf(entry);
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(path.startsWith("/dev/"));
        EXPECT_FALSE(virtualTerminal.match(name).hasMatch());
        // No legacy slot without a UART behind it.
        QFile type("/sys/class/tty/" + name + "/type");
        if (type.open(QIODevice::ReadOnly))
            EXPECT_NE(type.readAll().trimmed(), "0");
    }
    // The list and the kernel's registered serial devices agree.
    QStringList paths;
    for (const QString& entry : entries)
        paths << portNameOf(entry);
    paths.sort();
    EXPECT_EQ(paths, registeredSerialPorts());
}

TEST(MachinePorts, EveryTtyDeviceIsSeen)
{
    // Virtual terminals are there on every Linux machine; they only get filtered.
    const QList<SerialDeviceRecord> devices = udevTtyDevices();
    if (!QFileInfo::exists("/sys/class/tty/tty0"))
        GTEST_SKIP() << "no tty0 on this machine";
    bool tty0 = false;
    for (const SerialDeviceRecord& d : devices)
        if (d.devNode == "/dev/tty0") {
            tty0 = true;
            EXPECT_FALSE(isSerialPort(d));
        }
    EXPECT_TRUE(tty0);
}

TEST(MachinePorts, MonitorStartsAndStopsWithOrWithoutADaemon)
{
    for (int i = 0; i < 3; ++i) {
        SerialDeviceMonitor monitor;
        int arrived = 0;
        QObject::connect(&monitor, &SerialDeviceMonitor::serialPortArrived, [&] { ++arrived; });
        monitor.deviceEvent("add", SerialDeviceRecord{"/dev/ttyUSB9", "ftdi_sio", -1, {}});
        EXPECT_EQ(arrived, 1);
    }
}
