#pragma once
// What the data plot holds: per channel a ring of points (arrival time in seconds, row
// number, value) that grows in chunks as points arrive, the oldest overwritten once it
// is full. Beside each ring a ring of min/max per block of points
// lets a painter find the extremes of any range without reading every point.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

struct PlotRow;

class PlotStore {
public:
    static constexpr qsizetype DefaultCapacity = 1000000;
    static constexpr qsizetype Block = 64;
    // Points per chunk of a ring: a channel's first point takes one chunk, not the whole ring.
    static constexpr int ChunkShift = 14;
    static constexpr qsizetype ChunkPoints = qsizetype(1) << ChunkShift;

    explicit PlotStore(qsizetype capacity = DefaultCapacity);

    // One parsed line, arrived at `seconds`; its row number is rowCount() before the call.
    void addRow(const PlotRow& row, double seconds);
    void clear();

    qsizetype capacity() const { return capacity_; }
    int channelCount() const { return int(channels_.size()); }
    QString channelName(int channel) const { return channels_[size_t(channel)].name; }
    qint64 rowCount() const { return rows_; }
    double lastSeconds() const { return lastSeconds_; }
    qint64 pointCount() const;        // points held, every channel together
    qint64 allocatedBytes() const;    // what the rings and their summaries take

    // Points of a channel by index, 0 the oldest held.
    qsizetype size(int channel) const { return channels_[size_t(channel)].size; }
    double x(int channel, qsizetype i, bool timeAxis) const
    {
        const Point& p = at(channel, i);
        return timeAxis ? p.t : double(p.n);
    }
    double seconds(int channel, qsizetype i) const { return at(channel, i).t; }
    qint64 row(int channel, qsizetype i) const { return at(channel, i).n; }
    double value(int channel, qsizetype i) const { return at(channel, i).v; }
    // First index whose x is at least `x` (size() when none).
    qsizetype lowerBound(int channel, double x, bool timeAxis) const;
    // The same, known to be at `from` or later.
    qsizetype lowerBoundFrom(int channel, qsizetype from, double x, bool timeAxis) const;
    // The start of the first block whose first point's x is at least `x` (size() when
    // none): within a block of lowerBound, found from the block summaries alone, without
    // reading the points (a painter whose pixel columns span many blocks).
    qsizetype blockLowerBound(int channel, double x, bool timeAxis) const;
    // Smallest and largest value of the indices [from, to); (inf, -inf) when empty.
    std::pair<double, double> minMax(int channel, qsizetype from, qsizetype to) const;

private:
    struct Point {
        double t;
        qint64 n;
        double v;
    };
    struct Channel {
        QString name;
        std::vector<std::unique_ptr<Point[]>> chunks;   // the ring's slots, ChunkPoints each
        std::vector<std::pair<double, double>> blocks;   // min, max of each block of Block points
        // Time and row of each block's first point: a search reads these first, then one block.
        std::vector<std::pair<double, qint64>> blockStarts;
        qint64 total = 0;                                // points ever added
        qsizetype size = 0;                              // points held
        qsizetype first = 0;                             // slot of the oldest point held
    };
    // The first block (absolute number) starting at x or later, among those whose first
    // point is held; one past the last when none.
    qint64 firstBlockFrom(const Channel& c, double x, bool timeAxis) const;
    const Point& at(int channel, qsizetype i) const
    {
        const Channel& c = channels_[size_t(channel)];
        qsizetype slot = c.first + i;
        if (slot >= capacity_)
            slot -= capacity_;
        return slotAt(c, slot);
    }
    static const Point& slotAt(const Channel& c, qsizetype slot)
    {
        return c.chunks[size_t(slot >> ChunkShift)][size_t(slot & (ChunkPoints - 1))];
    }
    static Point& slotAt(Channel& c, qsizetype slot)
    {
        return c.chunks[size_t(slot >> ChunkShift)][size_t(slot & (ChunkPoints - 1))];
    }

    qsizetype capacity_;
    qsizetype blockCount_;   // blocks of a ring: one more than it holds whole
    std::vector<Channel> channels_;
    qint64 rows_ = 0;
    double lastSeconds_ = 0;
};
