/*
 * Listens on udev's netlink socket for tty events and emits serialPortArrived for each serial port
 * that is added. The constructor creates the udev context, then the monitor, then a
 * QSocketNotifier, and stops at the first failure, so listening() stays false. onReadable turns
 * the waiting events into records and passes them to deviceEvent, which is public and can also be
 * called directly.
 */
#include "serial/udevmonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include "serial/udevports.h"

SerialDeviceMonitor::SerialDeviceMonitor(QObject* parent) : QObject(parent)
{
    m_udev = udev_new();
    if (!m_udev)
        return;
    // "udev": events after the daemon has set the device up (node, names, links).
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return;
    // When either call fails, the monitor is released and set to null, so the destructor does not
    // release it a second time.
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SerialDeviceMonitor::onReadable);
}

SerialDeviceMonitor::~SerialDeviceMonitor()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void SerialDeviceMonitor::onReadable()
{
    // The socket is non-blocking: take every event that is waiting.
    while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
        const QString action = QString::fromUtf8(udev_device_get_action(d));
        const SerialDeviceRecord record = recordOfUdevDevice(d, nullptr);
        // The record and action are copied out before the device is released, because both are
        // read from d.
        udev_device_unref(d);
        deviceEvent(action, record);
    }
}

void SerialDeviceMonitor::deviceEvent(const QString& action, const SerialDeviceRecord& device)
{
    if (action == QLatin1String("add") && isSerialPort(device))
        emit serialPortArrived(device.devNode);
}
