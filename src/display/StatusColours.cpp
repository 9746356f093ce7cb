/*
 * Looks up the status colour for a received-byte count in a table of ranges, and paints chosen
 * palette roles of a control, setting the palette only when a role really changes.
 */
#include "display/StatusColours.h"

#include <QWidget>

namespace {
struct Step {
    qint64 low, high;  // inclusive
    QRgb colour;
};
constexpr Step kSteps[] = {
    {2000001, INT64_MAX, qRgb(255, 99, 71)},
    {1000001, 1999999, qRgb(255, 160, 122)},
    {500001, 999999, qRgb(255, 218, 185)},
    {200001, 499999, qRgb(255, 235, 205)},
};
}

QColor receivedCountColour(qint32 count)
{
    // The ranges do not overlap, so their order does not matter: 750000 gets qRgb(255, 218, 185),
    // while 150000 or 500000 matches none and returns an invalid colour.
    for (const Step& s : kSteps)
        if (count >= s.low && count <= s.high)
            return QColor(s.colour);
    return QColor();
}

void paintControl(QWidget* w, const QColor& colour, std::initializer_list<QPalette::ColorRole> roles)
{
    if (!w)
        return;
    QPalette p = w->palette();
    bool changed = false;
    for (QPalette::ColorRole role : roles) {
        if (p.color(role) != colour) {
            p.setColor(role, colour);
            changed = true;
        }
    }
    if (changed)
        w->setPalette(p);
    if (!w->autoFillBackground())
        w->setAutoFillBackground(true);
}
