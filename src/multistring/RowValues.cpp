/*
 * Parses row field text as decimal integers and clamps it into the order and delay ranges.
 */
#include "multistring/RowValues.h"

#include <algorithm>

namespace rowvalues {

qint64 toInteger(const QString& text, qint64 fallback)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : fallback;
}

int clampedOrder(const QString& text)
{
    // For example, "150" gives 99 and "x" gives the default 0.
    return static_cast<int>(std::clamp<qint64>(toInteger(text, OrderDefault), OrderMin, OrderMax));
}

int clampedDelay(const QString& text)
{
    return static_cast<int>(std::clamp<qint64>(toInteger(text, DelayDefault), DelayMin, DelayMax));
}

} // namespace rowvalues
