#pragma once
// Which received bytes the waveform shows, and as which points.
#include <QByteArray>
#include <QList>
#include <QPointF>

namespace wave {

constexpr quint32 PageSize = 500;

struct Range {
    quint32 start = 0;  // first byte position shown (0-based)
    quint32 end = 0;    // one past the last
};

// The bytes a redraw may use: the received count, but never more than the history holds
// (the history can be cut back or cleared behind the counter).
quint32 usableCount(quint32 receivedCount, qsizetype historySize);

// Real time: the newest PageSize bytes, `page` untouched. Otherwise the page `page`; with at
// most PageSize bytes the page becomes 0, and a page starting at or past the end of the data
// falls back to the last page.
Range pickRange(quint32 count, bool realTime, quint32& page);

// "500>" may advance while a later page holds at least one byte.
bool hasNextPage(quint32 page, quint32 count);

// One point per byte of `history` in [r.start, r.end): x = 1, 2, ..., y = the byte's value,
// read as signed (-128..127) or unsigned (0..255). Positions past the history are not read.
QList<QPointF> points(const QByteArray& history, Range r, bool isSigned);

// The left axis for values from lo to hi: the data fill the plot but for a margin of
// 2 % (at least 1) at either end, and the labels stand every `step` (1, 2 or 5 times a
// power of ten, five or six of them), counted from 0.
struct Axis {
    double min = 0;
    double max = 0;
    double step = 1;
};
Axis fitAxis(double lo, double hi);

} // namespace wave
