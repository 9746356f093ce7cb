// The port list from device records: which devices count, their descriptions,
// merging the registered ports, order, and finding the port in use.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "services/globals.h"
#include "serial/portlist.h"
#include "serial/udevports.h"

namespace {

// Builds a record in field order node, driver, UART type and udev properties; the cases pass 0 for
// a legacy slot without a UART and 4 for an on-board UART.
SerialDeviceRecord device(const QString& node, const QString& driver, int uartType = -1,
                          QMap<QString, QString> properties = {})
{
    return SerialDeviceRecord{node, driver, uartType, std::move(properties)};
}

// An adapter whose names sit in the FROM_DATABASE properties, which the listing prefers over the
// device's own strings.
SerialDeviceRecord usbAdapter(const QString& node, const QString& vendor, const QString& model)
{
    return device(node, QStringLiteral("usb-serial"), -1,
                  {{QStringLiteral("ID_VENDOR_FROM_DATABASE"), vendor},
                   {QStringLiteral("ID_MODEL_FROM_DATABASE"), model}});
}

} // namespace

TEST(PortRecords, TwoAdaptersGiveEntriesWithTheirDatabaseNames)
{
    const QStringList entries = serialPortEntries({
        usbAdapter("/dev/ttyUSB12", "Prolific Technology, Inc.", "PL2303 Serial Port"),
        usbAdapter("/dev/ttyUSB3", "QinHeng Electronics", "CH340 serial converter"),
    });
    // The input has ttyUSB12 first; the output puts ttyUSB3 first because the numbers compare by
    // value, not as text where 12 would precede 3.
    EXPECT_EQ(entries, QStringList({"/dev/ttyUSB3 QinHeng Electronics CH340 serial converter",
                                    "/dev/ttyUSB12 Prolific Technology, Inc. PL2303 Serial Port"}));
}

TEST(PortRecords, WhichDevicesAreListedAndHowTheyAreNamed)
{
    struct Case {
        const char* what;
        SerialDeviceRecord record;
        // An empty expected entry means the record must produce no entry at all.
        QString entry; // empty: not listed
    };
    // Naming rules shown here: escaped ENC strings are decoded (\x20 to a space) and preferred
    // over underscored ones, underscores otherwise turn into spaces, database names beat both, and
    // a model that starts with the vendor's name is used alone, so Arduino appears once.
    const Case cases[] = {
        {"on-board UART, no names", device("/dev/ttyS0", "port", 4), "/dev/ttyS0"},
        {"legacy slot without a UART", device("/dev/ttyS1", "port", 0), ""},
        {"virtual terminal", device("/dev/tty0", "", -1), ""},
        {"console", device("/dev/console", "", -1), ""},
        {"no device node", device("", "cdc_acm", -1), ""},
        {"device strings only (escaped)",
         device("/dev/ttyUSB0", "ftdi_sio", -1,
                {{"ID_VENDOR_ENC", "FTDI"}, {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
                 {"ID_VENDOR", "FTDI"}, {"ID_MODEL", "FT232R_USB_UART"}}),
         "/dev/ttyUSB0 FTDI FT232R USB UART"},
        {"underscored strings only", device("/dev/ttyUSB1", "pl2303", -1, {{"ID_MODEL", "USB_Serial"}}),
         "/dev/ttyUSB1 USB Serial"},
        {"database beats the device's strings",
         device("/dev/ttyUSB2", "ch341-uart", -1,
                {{"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"}, {"ID_VENDOR_ENC", "1a86"},
                 {"ID_MODEL_FROM_DATABASE", "CH340 serial converter"}, {"ID_MODEL_ENC", "USB2.0-Serial"}}),
         "/dev/ttyUSB2 QinHeng Electronics CH340 serial converter"},
        {"CDC-ACM whose model repeats the maker",
         device("/dev/ttyACM0", "cdc_acm", -1, {{"ID_VENDOR_ENC", "Arduino"}, {"ID_MODEL_ENC", "Arduino\\x20Uno"}}),
         "/dev/ttyACM0 Arduino Uno"},
    };
    // Each record is listed on its own, so one case cannot affect another's result.
    for (const Case& c : cases) {
        const QStringList entries = serialPortEntries({c.record});
        if (c.entry.isEmpty())
            EXPECT_TRUE(entries.isEmpty()) << c.what << ": " << entries.join('|').toStdString();
        else
            EXPECT_EQ(entries, QStringList{c.entry}) << c.what;
    }
}

TEST(PortRecords, RegisteredPortsTheProbeMissedAreAppendedThenAllSorted)
{
    const QStringList found = serialPortEntries({
        usbAdapter("/dev/ttyUSB10", "FTDI", "FT232R"),
        usbAdapter("/dev/ttyUSB0", "QinHeng Electronics", "CH340"),
        device("/dev/ttyACM0", "cdc_acm"),
    });
    // ttyUSB1 is not covered by ttyUSB10: whole names are compared.
    const QStringList registered = {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB10", "/dev/ttyUSB2"};
    // No port in use here (empty name, false flag), so nothing is marked missing or selected.
    const PortListBuild list = buildPortList(found, registered, QString(), false);
    // ttyACM0 and ttyUSB10 match probe entries by whole node and are not repeated; ttyUSB1,
    // ttyUSB2 and ttyS0 are added bare. ttyACM and ttyUSB names go first even without a USB set,
    // ttyUSB by number 0, 1, 2, 10, and ttyS0 last.
    EXPECT_EQ(list.entries, QStringList({"/dev/ttyACM0", "/dev/ttyUSB0 QinHeng Electronics CH340", "/dev/ttyUSB1",
                                         "/dev/ttyUSB2", "/dev/ttyUSB10 FTDI FT232R", "/dev/ttyS0"}));
    // current is the index of the port in use within entries, or -1 when there is none.
    EXPECT_EQ(list.current, -1);
}

TEST(PortRecords, OrderIsBaseNameThenNumber)
{
    QStringList entries = {"/dev/ttyUSB10", "/dev/ttyS10", "/dev/serial/by-id/usb-FTDI-if00-port0",
                           "/dev/ttyUSB2 CH340", "/dev/ttyS2", "/dev/ttyACM1", "/dev/ttyAMA0", "/dev/ttyUSB"};
    sortPortEntries(entries);
    // Without a USB set, ttyACM and ttyUSB names form the first group; a node without a number
    // precedes its numbered ones, the text after the node does not change the order, and the rest
    // sort by the text before the number, so /dev/serial/... precedes /dev/ttyAMA0 and ttyS2
    // precedes ttyS10.
    EXPECT_EQ(entries, QStringList({"/dev/ttyACM1", "/dev/ttyUSB", "/dev/ttyUSB2 CH340", "/dev/ttyUSB10",
                                    "/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/ttyAMA0", "/dev/ttyS2",
                                    "/dev/ttyS10"}));
}

// The first entry is what a first start takes: an adapter the user plugged in, never an
// on-board UART while there is one.
TEST(PortRecords, AdaptersComeBeforeOnBoardUartsEachGroupByNameThenNumber)
{
    // An on-board UART: the 8250 driver with UART type 4.
    const auto uart = [](const char* node) { return device(node, "serial8250", 4); };
    struct Case {
        const char* what;
        QList<SerialDeviceRecord> devices;
        QStringList registered;
        QStringList order;
    };
    // The third case detects USB beyond names: ID_BUS=usb or a DEVPATH through a usb controller
    // marks an adapter, while ttyS4 on the platform bus stays a UART. The fourth has no records,
    // so only the ttyACM and ttyUSB names decide.
    const Case cases[] = {
        {"a PC with two UARTs and one adapter",
         {uart("/dev/ttyS0"), uart("/dev/ttyS1"), usbAdapter("/dev/ttyUSB0", "FTDI", "FT232R")},
         {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"},
         {"/dev/ttyUSB0 FTDI FT232R", "/dev/ttyS0", "/dev/ttyS1"}},
        {"ACM and USB adapters, then the UARTs, each group by name then number",
         {uart("/dev/ttyS10"), uart("/dev/ttyS2"), device("/dev/ttyAMA0", "uart-pl011", 1),
          device("/dev/ttyUSB10", "ftdi_sio"), device("/dev/ttyUSB2", "ch341-uart"), device("/dev/ttyACM1", "cdc_acm")},
         {},
         {"/dev/ttyACM1", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyAMA0", "/dev/ttyS2", "/dev/ttyS10"}},
        {"USB devices of other names, known by their bus",
         {uart("/dev/ttyS0"),
          device("/dev/ttyCH341USB0", "ch341", -1, {{"ID_BUS", "usb"}}),
          device("/dev/ttyXR0", "xr_serial", -1,
                 {{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyXR0"}}),
          device("/dev/ttyS4", "serial8250", 4, {{"DEVPATH", "/devices/platform/serial8250/tty/ttyS4"}})},
         {},
         {"/dev/ttyCH341USB0", "/dev/ttyXR0", "/dev/ttyS0", "/dev/ttyS4"}},
        {"registered ports udev did not report: adapters by their names",
         {},
         {"/dev/ttyS0", "/dev/ttyAMA0", "/dev/ttyUSB3", "/dev/ttyACM0"},
         {"/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyAMA0", "/dev/ttyS0"}},
        {"only on-board UARTs", {uart("/dev/ttyS1"), device("/dev/ttyAMA0", "uart-pl011", 1), uart("/dev/ttyS0")}, {},
         {"/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS1"}},
    };
    for (const Case& c : cases) {
        // The USB set comes from the records and is passed to both the build and the sort, so
        // adapters with other node names join the first group.
        const QSet<QString> usb = usbAttachedPorts(c.devices);
        const PortListBuild list = buildPortList(serialPortEntries(c.devices), c.registered, QString(), false,
                                                 QString(), usb);
        EXPECT_EQ(list.entries, c.order) << c.what << ": " << list.entries.join('|').toStdString();
        // The ordering itself, from the reverse order.
        QStringList reversed(c.order.rbegin(), c.order.rend());
        sortPortEntries(reversed, usb);
        EXPECT_EQ(reversed, c.order) << c.what;
    }
}

TEST(PortRecords, ThePortInUseIsFoundByWholeNameAndKeptWhenNothingListsIt)
{
    const QStringList found = {"/dev/ttyS1 a", "/dev/ttyS10 b"};
    // Whole-name matching: ttyS1 selects index 0 although it is also a prefix of the ttyS10 entry.
    EXPECT_EQ(buildPortList(found, {}, "/dev/ttyS1", true).current, 0);
    EXPECT_EQ(buildPortList(found, {}, "/dev/ttyS10", true).current, 1);
    EXPECT_EQ(buildPortList(found, {}, QString(), true).current, -1);
    // With two entries for one node the last one wins.
    EXPECT_EQ(findPortEntry({"/dev/ttyUSB0 x", "/dev/ttyUSB0 y"}, "/dev/ttyUSB0"), 1); // the last one

    // A pty typed by the user: listed, in order; once gone, still listed by its name,
    // marked missing, and still the one in use.
    const PortListBuild kept = buildPortList(found, {}, "/dev/pts/7", true, "(missing)");
    // With the flag true the typed pty is listed bare; it sorts before /dev/ttyS1 and becomes
    // current.
    EXPECT_EQ(kept.entries, QStringList({"/dev/pts/7", "/dev/ttyS1 a", "/dev/ttyS10 b"}));
    EXPECT_EQ(kept.current, 0);
    const PortListBuild gone = buildPortList(found, {}, "/dev/pts/7", false, "(missing)");
    // With the flag false the same name gets the marker passed last, and the index still points at
    // it.
    EXPECT_EQ(gone.entries, QStringList({"/dev/pts/7 (missing)", "/dev/ttyS1 a", "/dev/ttyS10 b"}));
    EXPECT_EQ(gone.current, 0);
    // A saved name of the Windows program is kept the same way.
    const PortListBuild windows = buildPortList(found, {}, "COM7", false, "(missing)");
    EXPECT_TRUE(windows.entries.contains("COM7 (missing)"));
    // portNameOf strips the marker, giving back COM7 as the port to use.
    EXPECT_EQ(portNameOf(windows.entries[windows.current]), "COM7");
    // Without any port at all nothing is invented.
    EXPECT_TRUE(buildPortList({}, {}, QString(), false).entries.isEmpty());
}

TEST(PortRecords, DecodesUdevEscapes)
{
    EXPECT_EQ(decodeUdevString("FT232R\\x20USB\\x20UART"), "FT232R USB UART");
    // Each \xHH is one byte and the bytes are then read as UTF-8, so two escapes can form one
    // accented letter.
    EXPECT_EQ(decodeUdevString("Caf\\xc3\\xa9\\x20Serial"), QString::fromUtf8("Café Serial"));
    // A malformed escape, such as \xZZ or a single hex digit at the end, is left as written.
    EXPECT_EQ(decodeUdevString("odd\\xZZ\\x2"), "odd\\xZZ\\x2");
}

TEST(PortRecords, DropDownWidthIsSixAndAHalfPixelsPerCharacter)
{
    // Width is the longest entry's length times 6.5, truncated: TCPClient has 9 characters, giving
    // 58.5, so 58.
    EXPECT_EQ(portDropDownWidth({"TCPClient", "UDP"}), 58);
    // The CH340 entry has 55 characters.
    EXPECT_EQ(portDropDownWidth({"/dev/ttyUSB0 QinHeng Electronics CH340 serial converter"}), int(55 * 6.5));
}

// A small sysfs tree: what the kernel has bound to a serial driver.
TEST(PortRecords, RegisteredPortsFromSysfs)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    // Builds class/tty/<name> under the temporary root, with a device/driver directory only when a
    // driver is bound, a type file only when a type is given, and a uevent whose DEVNAME defaults
    // to the name.
    auto tty = [&](const QString& name, bool driver, const QString& type, const QString& devName = QString()) {
        const QString dir = sys.path() + "/class/tty/" + name;
        ASSERT_TRUE(QDir().mkpath(driver ? dir + "/device/driver" : dir));
        auto write = [&](const QString& file, const QString& content) {
            QFile f(dir + "/" + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content.toUtf8());
        };
        if (!type.isNull())
            write("type", type + "\n");
        write("uevent", "MAJOR=4\nMINOR=64\nDEVNAME=" + (devName.isEmpty() ? name : devName) + "\n");
    };
    // ttyUSB10 has a driver but no type file and is still listed.
    tty("ttyUSB10", true, QString());
    tty("ttyS0", true, "4");
    tty("ttyS1", true, "0");       // no UART at that address
    tty("tty0", false, QString()); // virtual
    tty("ttyACM0", true, QString());
    // rfcomm-x is listed under its DEVNAME, /dev/serial/rf0, not under its directory name.
    tty("rfcomm-x", true, QString(), "serial/rf0");
    // ttyS1 with type 0 and the driverless tty0 are left out; the rest come back in plain text
    // order.
    EXPECT_EQ(registeredSerialPorts(sys.path()),
              QStringList({"/dev/serial/rf0", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB10"}));
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(registeredSerialPorts(sys.path() + "/missing").isEmpty());
}
