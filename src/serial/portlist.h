#pragma once
// The serial-port list without devices: records of tty devices in, list entries out.
// The udev side (udevports.h) turns the machine's devices into these records.

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// What the system knows about one tty device.
struct SerialDeviceRecord {
    QString devNode;     // "/dev/ttyUSB0"
    QString driver;      // driver bound to the device behind the tty; empty for virtual terminals
    int uartType = -1;   // the serial core's port type; 0: no UART behind it; -1: not a serial-core port
    QMap<QString, QString> properties; // udev properties (ID_VENDOR_FROM_DATABASE, ID_MODEL_ENC, ...)
};

// A real serial device: a driver serves it, and a legacy port slot has a UART behind it.
bool isSerialPort(const SerialDeviceRecord& device);

// Vendor and model as the device database (or else the device itself) names them;
// empty when nothing is known.
QString portDescription(const SerialDeviceRecord& device);

// One entry per real serial device: the path, and a blank and the description when
// there is one. Sorted like the port list (USB-attached ones first).
QStringList serialPortEntries(const QList<SerialDeviceRecord>& devices);

// Undoes udev's \xHH escapes (ID_MODEL_ENC and friends).
QString decodeUdevString(const QString& encoded);

// A port on the USB bus: udev says so (ID_BUS, or a USB device above it in sysfs).
bool isUsbAttached(const SerialDeviceRecord& device);
// The device nodes of the USB-attached ports among the records.
QSet<QString> usbAttachedPorts(const QList<SerialDeviceRecord>& devices);

// Port-list order: adapters a user plugs in first (ttyUSB*, ttyACM*, by-id USB links,
// and every node in usbPorts), then on-board UARTs (ttyS*, ttyAMA* ...) and the rest,
// so that the first entry is never a UART nobody chose while an adapter is there.
// Within each group by the base name of the path, then by its number, so that
// ttyUSB2 comes before ttyUSB10.
bool portEntryLess(const QString& a, const QString& b, const QSet<QString>& usbPorts = {});
void sortPortEntries(QStringList& entries, const QSet<QString>& usbPorts = {});

// The device a port-list text names: portNameOf's name for a listed path or a "COM"
// name; a bare name typed by hand ("ttyUSB0", "pts/3") stands for that name under
// /dev. Empty for an empty text and for the network entries.
QString typedPortPath(const QString& text);

// The last entry whose port name is `port`; -1 if none is.
int findPortEntry(const QStringList& entries, const QString& port);

struct PortListBuild {
    QStringList entries; // serial entries, sorted
    int current = -1;    // entry of the port in use; -1 when it is not listed
};

// The serial part of the port list: the devices found, then the registered ports
// they did not cover, then the port in use when nothing lists it (a typed pty or
// symlink; followed by a blank and missingNote when its device is not there), all sorted
// (usbPorts: the nodes udev puts on the USB bus, see sortPortEntries).
PortListBuild buildPortList(const QStringList& found, const QStringList& registered,
                            const QString& currentPort, bool currentExists,
                            const QString& missingNote = QString(), const QSet<QString>& usbPorts = {});

// The mark after a listed port whose device is not there: "(missing)" / "(不存在)".
QString missingPortNote(bool english);
// The entry marked missing or not, as `missing` says; the mark of either language is
// taken off, the new one is in the language asked for.
QString markPortEntry(const QString& entry, bool missing, bool english);

// Width of the port list's drop-down: 6.5 pixels per character of the longest item.
int portDropDownWidth(const QStringList& items);
