#pragma once
// termios2 encoding of LineSettings, apart so it can be checked without a device.
// Include <asm/termbits.h> (never <termios.h>) before using these.

#include "serial/comport_sys.h"

struct termios2;

namespace comport {

// Raw mode plus the settings, on top of what the driver had (t).
void encodeLineSettings(termios2& t, const LineSettings& s);
LineSettings decodeLineSettings(const termios2& t);

} // namespace comport
