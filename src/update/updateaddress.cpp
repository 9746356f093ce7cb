/*
 * Chooses the update address: a configured entry wins even when empty, else the test override,
 * else the trimmed build-time value.
 */
#include "update/updateaddress.h"

// Set by the build (CMake cache variable TARVIC_UPDATE_URL).
#include "update/builtinaddress.h"

namespace update {

namespace {
std::optional<QString> g_override;
}

QString builtInAddress()
{
    if (g_override)
        return *g_override;
    return QString::fromUtf8(TARVIC_UPDATE_URL).trimmed();
}

QString effectiveAddress(const std::optional<QString>& configured)
{
    // Example: a configured "  " becomes empty, which switches the check off.
    return configured ? configured->trimmed() : builtInAddress();
}

void setBuiltInAddressOverride(const std::optional<QString>& address)
{
    g_override = address;
}

} // namespace update
