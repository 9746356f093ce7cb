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
    channels_.clear();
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
        c.ring[size_t(a % capacity_)] = Point{seconds, rows_, pv.value};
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

double PlotStore::x(int channel, qsizetype i, bool timeAxis) const
{
    const Point& p = at(channel, i);
    return timeAxis ? p.t : double(p.n);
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

std::pair<double, double> PlotStore::minMax(int channel, qsizetype from, qsizetype to) const
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const Channel& c = channels_[size_t(channel)];
    const qint64 start = c.total - c.size;
    qint64 a = start + std::max<qsizetype>(from, 0);
    const qint64 end = start + std::min(to, c.size);
    const qint64 blocks = qint64(c.blocks.size());
    while (a < end) {
        if (a % Block == 0 && a + Block <= end) {
            const auto& b = c.blocks[size_t((a / Block) % blocks)];
            lo = std::min(lo, b.first);
            hi = std::max(hi, b.second);
            a += Block;
        } else {
            const double v = c.ring[size_t(a % capacity_)].v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++a;
        }
    }
    return {lo, hi};
}
