#pragma once
// Where the main window's port list comes from. The system's source reads udev and
// sysfs; tests install one that hands in fixed device records.

#include <functional>
#include <memory>

#include <QList>
#include <QStringList>

#include "serial/portlist.h"

class PortListSource {
public:
    virtual ~PortListSource() = default;
    // Every tty device of the machine (filtered by the port list).
    virtual QList<SerialDeviceRecord> devices() = 0;
    // The ports the kernel has bound to a serial driver, sorted as text.
    virtual QStringList registeredPorts() = 0;

    using Factory = std::function<std::unique_ptr<PortListSource>()>;
    // The source a new window uses: the system's, or what setFactory installed.
    static std::unique_ptr<PortListSource> create();
    // Installs a factory for windows created from now on; an empty one restores the system's.
    static void setFactory(Factory factory);
};

// A source of fixed records (tests, and machines where the real one is unwanted).
class FixedPortListSource : public PortListSource {
public:
    FixedPortListSource(QList<SerialDeviceRecord> devices = {}, QStringList registered = {})
        : m_devices(std::move(devices)), m_registered(std::move(registered)) {}
    QList<SerialDeviceRecord> devices() override { return m_devices; }
    QStringList registeredPorts() override { return m_registered; }
    void set(QList<SerialDeviceRecord> devices, QStringList registered = {})
    {
        m_devices = std::move(devices);
        m_registered = std::move(registered);
    }

private:
    QList<SerialDeviceRecord> m_devices;
    QStringList m_registered;
};
