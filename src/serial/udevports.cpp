/*
 * Reads the machine's tty devices into SerialDeviceRecords through libudev and sysfs.
 * udevTtyDevices enumerates the "tty" subsystem and converts each device with recordOfUdevDevice.
 * That function copies the node, the parent's driver, the sysfs "type" and the udev properties,
 * then fills in missing vendor and model names from the hardware database or the USB device's own
 * strings. registeredSerialPorts reads plain sysfs files under a given root. Every udev object
 * taken here is released before its function returns.
 */
#include "serial/udevports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libudev.h>

namespace {

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QString sysattr(udev_device* d, const char* name)
{
    // A null device gives an empty string, and surrounding whitespace is trimmed so that values
    // compare and convert directly.
    return d ? text(udev_device_get_sysattr_value(d, name)).trimmed() : QString();
}

// Vendor and model names of the hardware database for one modalias.
void lookUpDatabase(udev_hwdb* hwdb, const QString& modalias, SerialDeviceRecord& r)
{
    if (!hwdb || modalias.isEmpty())
        return;
    udev_list_entry* e = udev_hwdb_get_properties_list_entry(hwdb, modalias.toUtf8().constData(), 0);
    for (; e; e = udev_list_entry_get_next(e)) {
        const QString key = text(udev_list_entry_get_name(e));
        // Only the two name keys are taken, and only when absent, so values udev already set are
        // kept.
        if ((key == QLatin1String("ID_VENDOR_FROM_DATABASE") || key == QLatin1String("ID_MODEL_FROM_DATABASE"))
            && !r.properties.contains(key))
            r.properties.insert(key, text(udev_list_entry_get_value(e)));
    }
}

void fillMissingNames(udev_device* device, udev_hwdb* hwdb, SerialDeviceRecord& r)
{
    // Both names must be present to skip the lookup; when only one is, the lookup still runs but
    // keeps the existing key.
    const bool haveDatabase = r.properties.contains(QStringLiteral("ID_VENDOR_FROM_DATABASE"))
                              && r.properties.contains(QStringLiteral("ID_MODEL_FROM_DATABASE"));
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        if (!haveDatabase) {
            // Example: idVendor "1a2b" and idProduct "3c4d" give the lookup key "usb:v1A2Bp3C4D".
            const QString vid = sysattr(usb, "idVendor").toUpper(), pid = sysattr(usb, "idProduct").toUpper();
            if (!vid.isEmpty() && !pid.isEmpty())
                lookUpDatabase(hwdb, QStringLiteral("usb:v%1p%2").arg(vid, pid), r);
        }
        // The strings the device reports about itself.
        if (!r.properties.contains(QStringLiteral("ID_VENDOR_ENC")))
            if (const QString s = sysattr(usb, "manufacturer"); !s.isEmpty())
                r.properties.insert(QStringLiteral("ID_VENDOR_ENC"), s);
        if (!r.properties.contains(QStringLiteral("ID_MODEL_ENC")))
            if (const QString s = sysattr(usb, "product"); !s.isEmpty())
                r.properties.insert(QStringLiteral("ID_MODEL_ENC"), s);
        // USB-attached devices stop here, so a PCI ancestor is never consulted for them.
        return;
    }
    if (haveDatabase)
        return;
    if (udev_device* pci = udev_device_get_parent_with_subsystem_devtype(device, "pci", nullptr))
        lookUpDatabase(hwdb, sysattr(pci, "modalias"), r);
}

QString readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // At most 4096 bytes are read; a missing or unreadable file gives an empty string.
    return QString::fromUtf8(f.read(4096));
}

} // namespace

SerialDeviceRecord recordOfUdevDevice(udev_device* device, udev_hwdb* hwdb)
{
    SerialDeviceRecord r;
    if (!device)
        return r;
    r.devNode = text(udev_device_get_devnode(device));
    // The driver is read from the parent device, not the tty itself; a tty without a parent keeps
    // an empty driver.
    if (udev_device* parent = udev_device_get_parent(device))
        r.driver = text(udev_device_get_driver(parent));
    bool ok = false;
    const int type = sysattr(device, "type").toInt(&ok);
    // A "type" of "4" gives 4; a missing or non-numeric attribute gives -1.
    r.uartType = ok ? type : -1;
    for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e; e = udev_list_entry_get_next(e))
        r.properties.insert(text(udev_list_entry_get_name(e)), text(udev_list_entry_get_value(e)));
    // Virtual terminals need no names.
    if (!r.driver.isEmpty())
        fillMissingNames(device, hwdb, r);
    return r;
}

QList<SerialDeviceRecord> udevTtyDevices()
{
    QList<SerialDeviceRecord> devices;
    udev* u = udev_new();
    if (!u)
        return devices;
    udev_hwdb* hwdb = udev_hwdb_new(u); // null without a database file: names from the devices only
    if (udev_enumerate* en = udev_enumerate_new(u)) {
        udev_enumerate_add_match_subsystem(en, "tty");
        if (udev_enumerate_scan_devices(en) >= 0) {
            for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e)) {
                // Each device is released right after its record is built, because the record
                // holds copies of its strings.
                udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(e));
                if (!d)
                    continue;
                devices << recordOfUdevDevice(d, hwdb);
                udev_device_unref(d);
            }
        }
        udev_enumerate_unref(en);
    }
    if (hwdb)
        udev_hwdb_unref(hwdb);
    udev_unref(u);
    return devices;
}

QStringList enumSerialPorts()
{
    return serialPortEntries(udevTtyDevices());
}

QStringList registeredSerialPorts(const QString& sysRoot)
{
    QStringList ports;
    const QDir ttys(sysRoot + QStringLiteral("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QString dir = ttys.filePath(name);
        // Bound to a driver: the device behind the tty has one.
        if (!QFileInfo::exists(dir + QStringLiteral("/device/driver")))
            continue;
        // A legacy port slot nobody answers at.
        if (readSmallFile(dir + QStringLiteral("/type")).trimmed() == QLatin1String("0"))
            continue;
        QString devName = name;
        // The node name comes from DEVNAME when uevent has one, with the last such line winning,
        // and otherwise from the directory name; "ttyS0" with DEVNAME=ttyS0 gives "/dev/ttyS0".
        for (const QString& line : readSmallFile(dir + QStringLiteral("/uevent")).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("DEVNAME=")))
                devName = line.mid(8).trimmed();
        ports << QStringLiteral("/dev/") + devName;
    }
    // Plain text order puts "/dev/ttyS10" before "/dev/ttyS2"; buildPortList sorts again by its
    // own rules.
    ports.sort();
    return ports;
}
