#pragma once
// Where the update page is. Nothing is fetched unless someone asked for it: the
// address chosen when the program was built (empty unless a packager set one) can be
// replaced by an entry of the configuration file, and an empty address means no check.
#include <QString>

#include <optional>

namespace update {

// The address built into the program (the TARVIC_UPDATE_URL build setting).
QString builtInAddress();

// The address the check uses: the configuration file's entry when the file has one
// (even an empty one, which switches the check off), else the built-in address.
QString effectiveAddress(const std::optional<QString>& configured);

// Tests stand in their own built-in address; nullopt restores the real one.
void setBuiltInAddressOverride(const std::optional<QString>& address);

} // namespace update
