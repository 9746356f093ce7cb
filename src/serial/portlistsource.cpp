/*
 * Chooses the PortListSource each window gets. create() calls the installed factory and falls back
 * to the udev- and sysfs-based SystemPortListSource when no factory is set or the factory returns
 * null. The factory is kept in a function-local static that every caller shares.
 */
#include "serial/portlistsource.h"

#include "serial/udevports.h"

namespace {

class SystemPortListSource : public PortListSource {
public:
    QList<SerialDeviceRecord> devices() override { return udevTtyDevices(); }
    QStringList registeredPorts() override { return registeredSerialPorts(); }
};

PortListSource::Factory& factory()
{
    static PortListSource::Factory f;
    return f;
}

} // namespace

std::unique_ptr<PortListSource> PortListSource::create()
{
    if (factory())
        if (auto source = factory()())
            return source;
    return std::make_unique<SystemPortListSource>();
}

void PortListSource::setFactory(Factory f)
{
    factory() = std::move(f);
}
