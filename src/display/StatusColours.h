#pragma once
// Colours of the receive options and the status bar.
#include <QColor>
#include <QPalette>

class QWidget;

// Status bar colour for the received-byte count: warmer as the window fills up.
// An invalid colour means the normal button-face colour. The steps leave out their
// round upper bounds (500000, 1000000, 2000000 stay button face), as users know them.
QColor receivedCountColour(qint32 count);

// Colour of an option control that is switched on.
inline QColor optionOnColour() { return QColor(255, 255, 0); }

// Paints the given colour roles of a control (and makes it fill its background);
// a control that has the colour already is left alone.
void paintControl(QWidget* w, const QColor& colour, std::initializer_list<QPalette::ColorRole> roles);
