/*
 * Widget-free helpers behind the waveform redraw. usableCount bounds the byte count, pickRange
 * chooses the slice and may correct the caller's page, points turns that slice into plot points,
 * and fitAxis picks the left axis.
 */
#include "waveform/waverange.h"

#include <algorithm>
#include <cmath>

#include <algorithm>

namespace wave {

quint32 usableCount(quint32 receivedCount, qsizetype historySize)
{
    // A negative history size counts as 0; 900 received with 600 held gives 600.
    return quint32(std::min<quint64>(receivedCount, quint64(std::max<qsizetype>(historySize, 0))));
}

Range pickRange(quint32 count, bool realTime, quint32& page)
{
    // Real time ignores page: 1200 bytes give 700..1200, and 300 bytes give 0..300.
    if (realTime)
        return count > PageSize ? Range{count - PageSize, count} : Range{0, count};
    if (count <= PageSize) {
        page = 0;
        return {0, count};
    }
    // The product is taken in 64 bits so it cannot wrap; page 5 with 1200 bytes becomes 1199 / 500
    // = 2.
    if (quint64(page) * PageSize >= count)
        page = (count - 1) / PageSize;
    const quint32 start = page * PageSize;
    return {start, std::min(start + PageSize, count)};
}

bool hasNextPage(quint32 page, quint32 count)
{
    return (quint64(page) + 1) * PageSize < count;
}

QList<QPointF> points(const QByteArray& history, Range r, bool isSigned)
{
    QList<QPointF> out;
    const quint32 end = std::min<quint64>(r.end, quint64(history.size()));
    if (r.start >= end)
        return out;
    out.reserve(end - r.start);
    const auto* bytes = reinterpret_cast<const unsigned char*>(history.constData());
    for (quint32 i = r.start; i < end; ++i) {
        // Reading through signed char turns 0xFF into -1; x is 1 for the range's first byte.
        const int y = isSigned ? int(static_cast<signed char>(bytes[i])) : int(bytes[i]);
        out.append(QPointF(i - r.start + 1, y));
    }
    return out;
}

Axis fitAxis(double lo, double hi)
{
    if (hi < lo)
        std::swap(lo, hi);
    // At least 1, so a flat line (lo == hi) still spans 2 and gets a nonzero step.
    const double pad = std::max(1.0, (hi - lo) * 0.02);
    Axis axis{lo - pad, hi + pad, 1};
    // The step is the first of 1, 2, 5 or 10 times the power of ten that reaches a sixth of the
    // span: 265.2 / 6 = 44.2 gives 50.
    const double rough = (axis.max - axis.min) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        axis.step = m * magnitude;
        if (axis.step >= rough)
            break;
    }
    return axis;
}

} // namespace wave
