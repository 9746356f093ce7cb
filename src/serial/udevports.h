#pragma once
// The machine's serial devices, read through libudev and sysfs. Works without a
// running udev daemon: the devices are still found (sysfs), only the names that
// the daemon would have added may be missing.

#include <QList>
#include <QString>
#include <QStringList>

#include "serial/portlist.h"

struct udev;
struct udev_device;
struct udev_hwdb;

// Every tty device of the machine as a record (virtual terminals included; the
// port list filters them with isSerialPort).
QList<SerialDeviceRecord> udevTtyDevices();

// The port list's serial entries, ascending: path and description.
QStringList enumSerialPorts();

// The tty devices the kernel has bound to a serial driver, read from sysfs under
// sysRoot ("/sys"), as device paths sorted as text. Slots of legacy ports without
// a UART are left out.
QStringList registeredSerialPorts(const QString& sysRoot = QStringLiteral("/sys"));

// One udev device as a record; hwdb (may be null) fills in database names the
// daemon has not added.
SerialDeviceRecord recordOfUdevDevice(udev_device* device, udev_hwdb* hwdb);
