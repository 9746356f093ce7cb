#pragma once
// Colours of the receive options and the status bar.
#include <QColor>

// Status bar colour for the received-byte count: warmer as the window fills up.
// An invalid colour means the normal button-face colour. The steps leave out their
// round upper bounds (500000, 1000000, 2000000 stay button face), as users know them.
QColor receivedCountColour(qint32 count);

// Colour of an option control that is switched on.
inline QColor optionOnColour() { return QColor(255, 255, 0); }
