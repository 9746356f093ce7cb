#include "display/StatusColours.h"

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
    for (const Step& s : kSteps)
        if (count >= s.low && count <= s.high)
            return QColor(s.colour);
    return QColor();
}
