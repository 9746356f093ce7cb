#include "plot/PlotStore.h"

#include <malloc.h>

#include <algorithm>
#include <limits>

#include "plot/PlotParser.h"

PlotStore::PlotStore(qsizetype capacity)
    : capacity_(std::max<qsizetype>(Block, (capacity + Block - 1) / Block * Block)),
      // One block more than the ring holds: the newest block, still filling, never shares
      // its slot with the oldest one still read.
      blockCount_(capacity_ / Block + 1)
{
}

void PlotStore::clear()
{
    channels_.clear();   // the rings go with their channels
    channels_.shrink_to_fit();
    rows_ = 0;
    lastSeconds_ = 0;
    // Freed chunks may sit in the allocator's free lists: hand them back to the system.
    malloc_trim(0);
}

void PlotStore::addRow(const PlotRow& row, double seconds)
{
    for (int k = 0; k < row.count; ++k) {
        const PlotValue& pv = row.values[size_t(k)];
        while (int(channels_.size()) <= pv.channel)
            channels_.emplace_back();
        Channel& c = channels_[size_t(pv.channel)];
        if (c.total == 0)
            c.name = pv.name;
        const qint64 a = c.total++;
        const qsizetype slot = qsizetype(a % capacity_);
        // Until the ring is full it grows: a chunk at a time, a block summary at a time.
        if (a < capacity_ && (slot & (ChunkPoints - 1)) == 0)
            c.chunks.emplace_back(new Point[size_t(std::min(ChunkPoints, capacity_ - slot))]);
        slotAt(c, slot) = Point{seconds, rows_, pv.value};
        if (c.size == capacity_)
            c.first = slot + 1 == capacity_ ? 0 : slot + 1;   // the oldest was overwritten
        const size_t b = size_t((a / Block) % blockCount_);
        if (b == c.blocks.size()) {
            c.blocks.emplace_back();
            c.blockStarts.emplace_back();
        }
        auto& block = c.blocks[b];
        if (a % Block == 0) {
            block = {pv.value, pv.value};
            c.blockStarts[b] = {seconds, rows_};
        } else
            block = {std::min(block.first, pv.value), std::max(block.second, pv.value)};
        c.size = std::min<qsizetype>(c.size + 1, capacity_);
    }
    ++rows_;
    lastSeconds_ = seconds;
}

qint64 PlotStore::allocatedBytes() const
{
    qint64 n = 0;
    for (const Channel& c : channels_) {
        for (qsizetype k = 0; k < qsizetype(c.chunks.size()); ++k)
            n += std::min(ChunkPoints, capacity_ - k * ChunkPoints) * qint64(sizeof(Point));
        n += qint64(c.blocks.capacity() * sizeof(c.blocks[0]) + c.blockStarts.capacity() * sizeof(c.blockStarts[0]));
    }
    return n;
}

qint64 PlotStore::pointCount() const
{
    qint64 n = 0;
    for (const Channel& c : channels_)
        n += c.size;
    return n;
}

namespace {

// The first of lo..hi-1 for which `before` is false (hi when there is none); `before`
// holds for a first stretch of the range only, like "lies before x" on ascending values.
template <typename Before>
qint64 firstNotBefore(qint64 lo, qint64 hi, Before before)
{
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

qint64 PlotStore::firstBlockFrom(const Channel& c, double xv, bool timeAxis) const
{
    // The blocks whose first point is held, by absolute point number; their first points
    // ascend like all points.
    const qint64 base = c.total - c.size;
    const qint64 blocks = blockCount_;
    return firstNotBefore(base / Block + 1, (c.total - 1) / Block + 1, [&](qint64 block) {
        const auto& s = c.blockStarts[size_t(block % blocks)];
        return (timeAxis ? s.first : double(s.second)) < xv;
    });
}

qsizetype PlotStore::lowerBound(int channel, double xv, bool timeAxis) const
{
    const Channel& c = channels_[size_t(channel)];
    if (c.size == 0)
        return 0;
    // The block starting at xv or later, then the point within the block before it.
    const qint64 base = c.total - c.size;
    const qint64 block = firstBlockFrom(c, xv, timeAxis);
    return qsizetype(firstNotBefore(std::max(base, (block - 1) * Block) - base,
                                    std::min(c.total, block * Block) - base,
                                    [&](qint64 i) { return x(channel, qsizetype(i), timeAxis) < xv; }));
}

qsizetype PlotStore::blockLowerBound(int channel, double xv, bool timeAxis) const
{
    const Channel& c = channels_[size_t(channel)];
    if (c.size == 0)
        return 0;
    const qint64 base = c.total - c.size;
    return qsizetype(std::min(c.total, firstBlockFrom(c, xv, timeAxis) * Block) - base);
}

qsizetype PlotStore::lowerBoundFrom(int channel, qsizetype from, double xv, bool timeAxis) const
{
    const qsizetype n = size(channel);
    if (from >= n || x(channel, from, timeAxis) >= xv)
        return std::min(from, n);
    return lowerBound(channel, xv, timeAxis);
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
        const double v = slotAt(c, slot).v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++a;
        if (++slot == capacity_)
            slot = 0;
    };
    while (a < end && a % Block != 0)
        point();
    // Whole blocks from their summaries (the capacity is a multiple of Block).
    const qsizetype blocks = blockCount_;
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
