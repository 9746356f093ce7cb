#include "plot/PlotStore.h"

#include <algorithm>
#include <limits>

#include "plot/PlotParser.h"

PlotStore::PlotStore(qsizetype capacity)
    : capacity_(std::max<qsizetype>(Block, (capacity + Block - 1) / Block * Block))
{
}

void PlotStore::clear()
{
    channels_.clear();   // the rings go with their channels
    rows_ = 0;
    lastSeconds_ = 0;
}

void PlotStore::addRow(const PlotRow& row, double seconds)
{
    for (int k = 0; k < row.count; ++k) {
        const PlotValue& pv = row.values[size_t(k)];
        while (int(channels_.size()) <= pv.channel)
            channels_.emplace_back();
        Channel& c = channels_[size_t(pv.channel)];
        if (c.ring.empty()) {
            c.name = pv.name;
            c.ring.resize(size_t(capacity_));
            // One block more than the ring holds: the newest block, still filling, never
            // shares its slot with the oldest one still read.
            c.blocks.resize(size_t(capacity_ / Block + 1));
        }
        const qint64 a = c.total++;
        const qsizetype slot = qsizetype(a % capacity_);
        c.ring[size_t(slot)] = Point{seconds, rows_, pv.value};
        if (c.size == capacity_)
            c.first = slot + 1 == capacity_ ? 0 : slot + 1;   // the oldest was overwritten
        auto& block = c.blocks[size_t((a / Block) % qint64(c.blocks.size()))];
        if (a % Block == 0)
            block = {pv.value, pv.value};
        else
            block = {std::min(block.first, pv.value), std::max(block.second, pv.value)};
        c.size = std::min<qsizetype>(c.size + 1, capacity_);
    }
    ++rows_;
    lastSeconds_ = seconds;
}

qint64 PlotStore::pointCount() const
{
    qint64 n = 0;
    for (const Channel& c : channels_)
        n += c.size;
    return n;
}

qsizetype PlotStore::lowerBound(int channel, double xv, bool timeAxis) const
{
    qsizetype lo = 0, hi = size(channel);
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (x(channel, mid, timeAxis) < xv)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qsizetype PlotStore::lowerBoundFrom(int channel, qsizetype from, double xv, bool timeAxis, qsizetype hint) const
{
    const qsizetype n = size(channel);
    if (from >= n || x(channel, from, timeAxis) >= xv)
        return std::min(from, n);
    // x(lo) < xv; find hi with x(hi) >= xv by the hint and doubling steps, then halve.
    qsizetype lo = from, step = std::max<qsizetype>(hint, 1), hi = from + step;
    if (hi < n && x(channel, hi, timeAxis) < xv) {
        // Past the hint: go on in small steps first, the column is likely just a bit wider.
        lo = hi;
        step = std::max<qsizetype>(step / 16, 1);
        hi = lo + step;
    }
    while (hi < n && x(channel, hi, timeAxis) < xv) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    hi = std::min(hi, n);
    if (hi - 1 > lo && x(channel, hi - 1, timeAxis) < xv)
        return hi;   // the hint was just right
    ++lo;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (x(channel, mid, timeAxis) < xv)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::pair<double, double> PlotStore::minMax(int channel, qsizetype from, qsizetype to) const
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const Channel& c = channels_[size_t(channel)];
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, c.size);
    if (from >= to)
        return {lo, hi};
    // Absolute point numbers; slots follow them without a division per point.
    qint64 a = c.total - c.size + from;
    const qint64 end = c.total - c.size + to;
    qsizetype slot = c.first + from;
    if (slot >= capacity_)
        slot -= capacity_;
    auto point = [&] {
        const double v = c.ring[size_t(slot)].v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++a;
        if (++slot == capacity_)
            slot = 0;
    };
    while (a < end && a % Block != 0)
        point();
    // Whole blocks from their summaries (the capacity is a multiple of Block).
    const qsizetype blocks = qsizetype(c.blocks.size());
    qsizetype b = qsizetype((a / Block) % blocks);
    while (a + Block <= end) {
        const auto& m = c.blocks[size_t(b)];
        lo = std::min(lo, m.first);
        hi = std::max(hi, m.second);
        if (++b == blocks)
            b = 0;
        a += Block;
        slot += Block;
        if (slot >= capacity_)
            slot -= capacity_;
    }
    while (a < end)
        point();
    return {lo, hi};
}
