#pragma once
// Watches for serial devices being plugged in, on the thread that creates it.
// Without a udev daemon nothing is ever reported, and nothing else changes.

#include <QObject>
#include <QString>

#include "serial/portlist.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

class SerialDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceMonitor(QObject* parent = nullptr);
    ~SerialDeviceMonitor() override;

    // True while udev events are being received.
    bool listening() const { return m_notifier != nullptr; }

    // One device event as udev reports it; an added serial port is announced.
    // Removals and every other kind of device are ignored.
    void deviceEvent(const QString& action, const SerialDeviceRecord& device);

signals:
    void serialPortArrived(const QString& devNode);

private:
    void onReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
