/*
 * Draws the channels of a PlotStore as lines, against row number, time, or the values of one
 * chosen x channel. paintEvent reduces each channel to a min/max pair per pixel column, using
 * block summaries when columns are dense. It fits the y range and the left margin in at most two
 * passes, draws grid and labels, and hands the lines to paintColumns or paintAgainstChannel. While
 * following_ is set the x range tracks the newest data over span_. Wheel and drag first freeze the
 * view in x0_/x1_ and heldRowEnd_ through holdRange. Pointer moves emit cursorMoved with the
 * readings nearest the cursor.
 */
#include "plot/PlotCanvas.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <tuple>

#include "plot/PlotStore.h"

namespace {

// CPU time used by the calling thread so far, in milliseconds; paintEvent subtracts two readings
// to get a paint's CPU cost.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// channelColor indexes with channel & 15, so channel 16 reuses channel 0's colour.
const QColor kColors[16] = {QColor(220, 30, 30),  QColor(30, 140, 30),  QColor(30, 80, 220),  QColor(200, 120, 0),
                            QColor(150, 40, 180), QColor(0, 150, 160),  QColor(120, 80, 40),  QColor(90, 90, 90),
                            QColor(255, 90, 150), QColor(110, 190, 40), QColor(60, 160, 255), QColor(230, 190, 0),
                            QColor(200, 110, 230), QColor(0, 200, 120), QColor(170, 40, 40),  QColor(40, 40, 140)};

// Half the distance from lo to hi: finite for any two finite values (hi - lo is not
// when they lie near both ends of the double range).
double halfSpan(double lo, double hi)
{
    // Halving before subtracting keeps the result finite: lo = -1.5e308, hi = 1.5e308 gives
    // 1.5e308 where hi - lo would be infinite.
    return hi * 0.5 - lo * 0.5;
}

// About five round steps over [lo, hi].
double tickStep(double lo, double hi)
{
    const double half = halfSpan(lo, hi);
    // An empty, reversed or non-finite range falls back to a step of 1.
    if (!(half > 0) || !std::isfinite(half))
        return 1;
    // raw is a fifth of the span. For 0..37: half = 18.5, raw = 7.4, mag = 1; 7.4 exceeds 5, so
    // the step is 10, giving marks 0, 10, 20, 30.
    const double raw = half / 2.5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * mag)
            return m * mag;
    return 10 * mag;
}

// A value on an axis whose neighbouring marks lie `step` apart, with as many digits as
// that step needs and no more; `largest` the largest magnitude on the axis.
QString axisNumber(double v, double step, double largest)
{
    // Without a usable step, six significant digits.
    if (!(step > 0) || !std::isfinite(step))
        return QString::number(v, 'g', 6);
    if (std::abs(v) < step * 1e-6)
        v = 0;   // a mark at zero computed as 1e-17
    const int stepDigit = int(std::floor(std::log10(step)));
    const int topDigit = largest > 0 ? int(std::floor(std::log10(largest))) : stepDigit;
    // Fixed notation with as many decimals as the step's leading digit needs: step 0.05 gives
    // stepDigit -2, so 0.15 prints as "0.15".
    if (topDigit < 10 && stepDigit >= -6)
        return QString::number(v, 'f', std::max(0, -stepDigit));
    // For very large or very fine axes, significant digits from the largest value down to the
    // step: largest 5e10, step 1e9 gives 10 - 9 + 1 = 2 digits.
    return QString::number(v, 'g', std::clamp(topDigit - stepDigit + 1, 1, 17));
}

// The shortest text that reads back as the same double: a value as it was received.
QString exactNumber(double v)
{
    char buf[32];
    // to_chars with no format writes the shortest text that reads back as the same double.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, end - buf);
}

// lo..hi as a range a painter can divide by: finite, not empty.
bool usable(double lo, double hi)
{
    // The halfSpan test also rejects ranges so narrow that halving both ends loses their
    // difference, since toPixels and xAt divide by it.
    return std::isfinite(lo) && std::isfinite(hi) && lo < hi && halfSpan(lo, hi) > 0;
}

// lo..hi widened by 5 % each side (a single value by 1, or its 1e-9 when larger),
// staying within the finite doubles.
std::pair<double, double> padded(double lo, double hi)
{
    constexpr double top = std::numeric_limits<double>::max();
    // lo > hi is the empty case: paintEvent passes inf and -inf when no point is in view, giving
    // 0..1.
    if (lo > hi)
        return {0, 1};
    // Example: 10..20 gets pad 0.5, becoming 9.5..20.5; a lone 3 becomes 2..4, and a lone 1e12
    // gets a pad of 1000.
    const double pad = lo == hi ? std::max(1.0, std::abs(lo) * 1e-9) : halfSpan(lo, hi) * 0.1;
    return {std::max(lo - pad, -top), std::min(hi + pad, top)};
}

// Where v falls between lo and hi, scaled to `length` pixels; kept within a range the
// painter copes with when v lies far outside.
double toPixels(double v, double lo, double hi, int length)
{
    // v - lo is also taken in halves, and the halves cancel against halfSpan; the clamp to ±1e5
    // pixels keeps far-off points drawable.
    const double at = (v * 0.5 - lo * 0.5) / halfSpan(lo, hi) * length;
    return std::clamp(at, -1e5, 1e5);
}

} // namespace

PlotCanvas::PlotCanvas(const PlotStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    // Tracking makes mouseMoveEvent fire without a button held, which drives the cursor readout;
    // the opaque flag is set because paintEvent fills every pixel itself.
    setMouseTracking(true);
    setMinimumSize(200, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

QColor PlotCanvas::channelColor(int channel)
{
    return kColors[channel & 15];
}

std::vector<std::pair<double, QString>> PlotCanvas::axisMarks(double lo, double hi)
{
    std::vector<std::pair<double, QString>> marks;
    const double step = tickStep(lo, hi);
    const double largest = std::max(std::abs(lo), std::abs(hi));
    // Counted steps: a step below the values' precision must not stall the loop.
    for (int i = 0; i < 40; ++i) {
        // Each mark is computed from the first multiple of step at or above lo, not by adding step
        // repeatedly, so rounding does not accumulate.
        const double v = std::ceil(lo / step) * step + i * step;
        if (!(v <= hi))
            break;
        marks.emplace_back(v, axisNumber(v, step, largest));
    }
    return marks;
}

void PlotCanvas::setTimeAxis(bool time)
{
    // Choosing the time or row axis also drops any x channel; it returns early only when neither
    // would change.
    if (time == timeAxis_ && xChannel_.isEmpty())
        return;
    timeAxis_ = time;
    xChannel_.clear();
    following_ = true;
    update();
}

void PlotCanvas::setXChannel(const QString& name)
{
    if (name == xChannel_)
        return;
    xChannel_ = name;
    following_ = true;
    update();
}

void PlotCanvas::setSpan(double span)
{
    // The floor keeps the followed x range from becoming empty.
    span_ = std::max(span, 1e-9);
    update();
}

void PlotCanvas::setFollowing(bool on)
{
    // Freeze the range being shown before following stops, so the view does not jump.
    if (!on)
        holdRange();
    following_ = on;
    update();
}

void PlotCanvas::setAutoScale(bool on)
{
    autoScale_ = on;
    update();
}

void PlotCanvas::resetView()
{
    following_ = true;
    autoScale_ = true;
    update();
}

void PlotCanvas::setChannelShown(const QString& name, bool shown)
{
    if (shown)
        hidden_.remove(name);
    else
        hidden_.insert(name);
    update();
}

bool PlotCanvas::channelShown(const QString& name) const
{
    return !hidden_.contains(name);
}

bool PlotCanvas::channelShown(int channel) const
{
    // Indexes outside the store count as shown.
    return channel < 0 || channel >= store_.channelCount() || channelShown(store_.channelName(channel));
}

int PlotCanvas::xChannelIndex() const
{
    if (xChannel_.isEmpty())
        return -1;
    for (int c = 0; c < store_.channelCount(); ++c)
        if (store_.channelName(c) == xChannel_)
            return c;
    // -1 means no x channel is chosen; -2 means one is named but absent, and callers then draw
    // nothing.
    return -2;   // not there (yet): nothing to draw against
}

std::pair<qsizetype, qsizetype> PlotCanvas::rowWindow(int channel) const
{
    // The window ends at the newest row when following, otherwise at the row held when following
    // stopped. Its length is span_ rows, at most MaxXyRows.
    const qint64 last = following_ ? store_.rowCount() - 1 : heldRowEnd_;
    const double rows = std::min(span_, double(MaxXyRows));
    // Bounds sit half a row off, so whole rows are included: last = 99, span 10 gives rows 90 to
    // 99.
    return {store_.lowerBound(channel, double(last) - rows + 0.5, false),
            store_.lowerBound(channel, double(last) + 0.5, false)};
}

std::pair<double, double> PlotCanvas::channelRange() const
{
    const int xc = xChannelIndex();
    // No x channel data yet: a placeholder 0..1.
    if (xc < 0 || store_.size(xc) == 0)
        return {0, 1};
    const auto [from, to] = rowWindow(xc);
    const auto [lo, hi] = store_.minMax(xc, from, to);
    return padded(lo, hi);
}

std::pair<double, double> PlotCanvas::xRange() const
{
    if (!following_)
        return {x0_, x1_};
    if (!xChannel_.isEmpty())
        return channelRange();
    // Followed range ends at the newest time or row, but never before span_, so early data starts
    // at 0: 50 rows with span 100 gives 0..100, 500 rows give 399..499.
    const double last = timeAxis_ ? store_.lastSeconds() : double(std::max<qint64>(store_.rowCount() - 1, 0));
    const double end = std::max(last, span_);
    return {end - span_, end};
}

void PlotCanvas::holdRange()
{
    // heldRowEnd_ is taken only while following, so holding again keeps the row end from when
    // following stopped.
    if (following_)
        heldRowEnd_ = store_.rowCount() - 1;
    const auto [a, b] = xRange();
    x0_ = a;
    x1_ = b;
}

QRect PlotCanvas::plotArea() const
{
    // Room on the left for the value labels as paintEvent last sized them, 24 pixels below for the
    // x labels.
    return rect().adjusted(leftMargin_, 8, -10, -24);
}

double PlotCanvas::xAt(double px) const
{
    const QRect area = plotArea();
    const auto [a, b] = xRange();
    // f is the pointer's fraction of the plot width; adding h twice walks that fraction of the
    // range without forming b - a.
    const double f = (px - area.left()) / std::max(1, area.width());
    // In halves: b - a itself may overflow.
    const double h = halfSpan(a, b) * f;
    return a + h + h;
}

QString PlotCanvas::cursorText(double x) const
{
    const auto [a, b] = xRange();
    // Data units per pixel, rounded down to a power of ten: 0.037 per pixel gives a step of 0.01,
    // so the cursor shows two decimals.
    const double perPixel = halfSpan(a, b) * 2 / std::max(1, plotArea().width());
    const double step = perPixel > 0 && std::isfinite(perPixel) ? std::pow(10.0, std::floor(std::log10(perPixel))) : 0;
    return axisNumber(x, step, std::max(std::abs(a), std::abs(b)));
}

QStringList PlotCanvas::readingsAt(double x) const
{
    QStringList out;
    const int xc = xChannelIndex();
    if (xc == -2)
        return out;
    if (xc >= 0) {
        // The row in the window whose x channel value is nearest.
        const auto [from, to] = rowWindow(xc);
        qsizetype best = -1;
        // Linear scan of the window for the x value nearest the cursor; ties keep the earlier row.
        for (qsizetype i = from; i < to; ++i)
            if (best < 0 || std::abs(store_.value(xc, i) - x) < std::abs(store_.value(xc, best) - x))
                best = i;
        if (best < 0)
            return out;
        const qint64 row = store_.row(xc, best);
        for (int c = 0; c < store_.channelCount(); ++c) {
            if (!channelShown(c) || store_.size(c) == 0)
                continue;
            // Each channel is read at that exact row; channels with no value in it are left out.
            const qsizetype i = store_.lowerBound(c, double(row), false);
            if (i < store_.size(c) && store_.row(c, i) == row)
                out << store_.channelName(c) + QLatin1Char('=') + exactNumber(store_.value(c, i));
        }
        return out;
    }
    for (int c = 0; c < store_.channelCount(); ++c) {
        if (!channelShown(c) || store_.size(c) == 0)
            continue;
        qsizetype i = store_.lowerBound(c, x, timeAxis_);
        // lowerBound gives the first point at or after x; step back when past the end or when the
        // previous point is strictly nearer.
        if (i == store_.size(c) || (i > 0 && x - store_.x(c, i - 1, timeAxis_) < store_.x(c, i, timeAxis_) - x))
            --i;
        out << store_.channelName(c) + QLatin1Char('=') + exactNumber(store_.value(c, i));
    }
    return out;
}

void PlotCanvas::paintLegend(QPainter& p) const
{
    QStringList names;
    std::vector<int> channels;
    for (int c = 0; c < store_.channelCount(); ++c) {
        // The x channel is left out of the legend.
        if (channelShown(c) && store_.channelName(c) != xChannel_) {
            names << store_.channelName(c);
            channels.push_back(c);
        }
    }
    if (names.isEmpty())
        return;
    const QFontMetrics fm = p.fontMetrics();
    int textWidth = 0;
    for (const QString& name : names)
        textWidth = std::max(textWidth, fm.horizontalAdvance(name));
    const QRect area = plotArea();
    const int lineHeight = fm.height() + 2;
    // The box never exceeds the plot width less 8; longer names are elided.
    const int width = std::min(area.width() - 8, 26 + textWidth + 8);
    const QRect box(area.right() - 4 - width, area.top() + 4, width, int(names.size()) * lineHeight + 6);
    p.save();
    p.setPen(Qt::gray);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(box);
    for (qsizetype k = 0; k < names.size(); ++k) {
        const int y = box.top() + 3 + int(k) * lineHeight;
        p.fillRect(QRect(box.left() + 6, y + lineHeight / 2 - 2, 16, 4), channelColor(channels[size_t(k)]));
        p.setPen(Qt::black);
        p.drawText(QRect(box.left() + 26, y, box.width() - 30, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(names[k], Qt::ElideRight, box.width() - 30));
    }
    p.restore();
}

void PlotCanvas::paintEvent(QPaintEvent*)
{
    QElapsedTimer clock;
    clock.start();
    // Wall time and thread CPU time of this paint, for the statistics at the end.
    const double cpu0 = threadCpuMs();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const auto [xa, xb] = xRange();
    const int xc = xChannelIndex();
    const double inf = std::numeric_limits<double>::infinity();
    const QFontMetrics fm = p.fontMetrics();

    // Min and max of every pixel column, channel by channel (x from a channel: of the
    // window's rows). A second pass when the value labels need another margin.
    std::vector<std::vector<std::pair<double, double>>> cols(size_t(store_.channelCount()));
    QRect area;
    double ya = y0_, yb = y1_;
    std::vector<std::pair<double, QString>> yMarks;
    // The margin depends on the label widths, which depend on the y range, which depends on the
    // columns, which depend on the margin; a second pass with the new margin is allowed, and no
    // third, so it cannot oscillate.
    for (int pass = 0; pass < 2; ++pass) {
        area = plotArea();
        const int columns = std::max(1, area.width());
        const double dx = halfSpan(xa, xb) * 2 / columns;
        double lo = inf, hi = -inf;
        for (int c = 0; c < store_.channelCount(); ++c) {
            cols[size_t(c)].clear();
            // A channel skipped here keeps an empty column list; when nothing is counted, lo and
            // hi stay infinite and padded gives 0..1.
            if (!channelShown(c) || store_.size(c) == 0 || xc == -2 || c == xc)
                continue;
            // Against an x channel only the y extremes of the row window are needed; the points
            // are drawn later.
            if (xc >= 0) {
                const auto [from, to] = rowWindow(c);
                const auto [mn, mx] = store_.minMax(c, from, to);
                lo = std::min(lo, mn);
                hi = std::max(hi, mx);
                continue;
            }
            auto& col = cols[size_t(c)];
            // inf/-inf marks an empty column, which paintColumns skips.
            col.assign(size_t(columns), {inf, -inf});
            qsizetype from = store_.lowerBound(c, xa, timeAxis_);
            // Points up to half a column past xb still fall into the last column.
            const qsizetype last = store_.lowerBound(c, xb + dx * 0.5, timeAxis_);
            // Columns of many blocks end on a block boundary, found from the block summaries
            // alone, and their extremes come from the summaries too: no point is read. The
            // boundary moves by less than a block, a small part of one pixel column.
            const bool byBlocks = (last - from) / columns >= 8 * PlotStore::Block;
            for (int k = 0; k < columns && from < last; ++k) {
                const double right = xa + (k + 1) * dx;
                qsizetype to = last;
                if (k < columns - 1)
                    to = std::min(last, byBlocks ? std::max(from, store_.blockLowerBound(c, right, timeAxis_))
                                                 : store_.lowerBoundFrom(c, from, right, timeAxis_));
                if (to > from) {
                    col[size_t(k)] = store_.minMax(c, from, to);
                    lo = std::min(lo, col[size_t(k)].first);
                    hi = std::max(hi, col[size_t(k)].second);
                }
                from = to;
            }
        }
        // Without auto scale, y0_ and y1_ keep what wheel or drag set.
        if (autoScale_) {
            std::tie(y0_, y1_) = padded(lo, hi);
        }
        ya = y0_;
        yb = y1_;
        // The value labels, and the margin the widest needs.
        yMarks = axisMarks(ya, yb);
        int widest = 0;
        for (const auto& mark : yMarks)
            widest = std::max(widest, fm.horizontalAdvance(mark.second));
        // At least 64 pixels, and at most a third of the widget when that is larger.
        const int margin = std::clamp(widest + 10, 64, std::max(64, width() / 3));
        if (margin == leftMargin_ || pass == 1)
            break;
        leftMargin_ = margin;
    }
    p.fillRect(area, Qt::white);
    // Values map upwards from the bottom edge of the plot area.
    auto py = [&](double y) { return area.bottom() - toPixels(y, ya, yb, area.height()); };

    // Grid and labels.
    for (const auto& [y, text] : yMarks) {
        const int yy = int(py(y));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(area.left(), yy, area.right(), yy);
        p.setPen(Qt::black);
        p.drawText(QRect(0, yy - 8, area.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    int labelsEnd = std::numeric_limits<int>::min();
    for (const auto& [x, text] : axisMarks(xa, xb)) {
        const int xx = area.left() + int(toPixels(x, xa, xb, area.width()));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(xx, area.top(), xx, area.bottom());
        // Centred under its mark, moved inwards at the edges rather than cut; a label
        // that would run into the one before is left out.
        const int w = fm.horizontalAdvance(text) + 2;
        // Label kept inside the widget; it is dropped when it would start within 6 pixels of the
        // previous label's end.
        const int left = std::clamp(xx - w / 2, 0, std::max(0, width() - w));
        if (left < labelsEnd + 6)
            continue;
        labelsEnd = left + w;
        p.setPen(Qt::black);
        p.drawText(QRect(left, area.bottom() + 2, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    p.setPen(Qt::gray);
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // Lines outside the area would cross the labels.
    p.setClipRect(area);
    if (xc >= 0)
        paintAgainstChannel(p, area, xc, xa, xb, ya, yb);
    else
        paintColumns(p, area, xa, xb, ya, yb, cols);
    // cursorPx_ is -1 after the pointer leaves, so no cursor line is drawn.
    if (cursorPx_ >= area.left() && cursorPx_ <= area.right()) {
        p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        p.drawLine(cursorPx_, area.top(), cursorPx_, area.bottom());
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    // Paint statistics: longest and total wall time, longest CPU time, number of paints.
    paintMsMax_ = std::max(paintMsMax_, ms);
    paintMsTotal_ += ms;
    paintCpuMsMax_ = std::max(paintCpuMsMax_, threadCpuMs() - cpu0);
    ++paints_;
}

// The channels: one vertical stroke per column from its min to its max, joined.
void PlotCanvas::paintColumns(QPainter& p, const QRect& area, double, double, double ya, double yb,
                              const std::vector<std::vector<std::pair<double, double>>>& cols) const
{
    auto py = [&](double y) { return area.bottom() - toPixels(y, ya, yb, area.height()); };
    const int columns = std::max(1, area.width());
    QPolygonF line;
    line.reserve(columns * 2);
    for (int c = 0; c < int(cols.size()); ++c) {
        if (cols[size_t(c)].empty())
            continue;
        line.clear();
        double prev = 0;
        bool any = false;
        for (int k = 0; k < columns; ++k) {
            const auto [mn, mx] = cols[size_t(c)][size_t(k)];
            if (mn > mx)
                continue;
            // Centre of pixel column k.
            const double x = area.left() + k + 0.5;
            // Enter the stroke at the end nearer the previous column.
            if (!any || std::abs(prev - mn) <= std::abs(prev - mx)) {
                line << QPointF(x, py(mn));
                if (mx != mn)
                    line << QPointF(x, py(mx));
                prev = mx;
            } else {
                line << QPointF(x, py(mx));
                if (mx != mn)
                    line << QPointF(x, py(mn));
                prev = mn;
            }
            any = true;
        }
        p.setPen(QPen(channelColor(c), 1));
        // A polyline of one point draws nothing, so a lone point is drawn as a point.
        if (line.size() == 1)
            p.drawPoint(line.first());
        else
            p.drawPolyline(line);
    }
}

// Each channel against the x channel: the points of the rows both have, joined in row
// order; a point on the same pixel as the one before is left out.
void PlotCanvas::paintAgainstChannel(QPainter& p, const QRect& area, int xc, double xa, double xb, double ya,
                                     double yb) const
{
    const auto [xFrom, xTo] = rowWindow(xc);
    QPolygonF line;
    for (int c = 0; c < store_.channelCount(); ++c) {
        if (c == xc || !channelShown(c) || store_.size(c) == 0)
            continue;
        line.clear();
        auto [i, to] = rowWindow(c);
        qsizetype j = xFrom;
        QPoint last(INT_MIN, INT_MIN);
        // Both windows are walked in step like a merge, in row order; only rows present in both
        // become points.
        while (i < to && j < xTo) {
            const qint64 ri = store_.row(c, i), rj = store_.row(xc, j);
            if (ri < rj) {
                ++i;
            } else if (rj < ri) {
                ++j;
            } else {
                const QPointF at(area.left() + toPixels(store_.value(xc, j), xa, xb, area.width()),
                                 area.bottom() - toPixels(store_.value(c, i), ya, yb, area.height()));
                // Points rounding to the same pixel as the previous one add nothing visible.
                if (at.toPoint() != last) {
                    line << at;
                    last = at.toPoint();
                }
                ++i;
                ++j;
            }
        }
        p.setPen(QPen(channelColor(c), 1));
        if (line.size() == 1)
            p.drawPoint(line.first());
        else if (line.size() > 1)
            p.drawPolyline(line);
    }
}

void PlotCanvas::wheelEvent(QWheelEvent* e)
{
    // One wheel notch (120) scales by 0.8: forward zooms in, backward by 1.25.
    const double factor = std::pow(0.8, e->angleDelta().y() / 120.0);
    const QRect area = plotArea();
    // Around the point under the pointer; a range that would overflow or collapse stays.
    auto zoom = [factor](double at, double& lo, double& hi) {
        // Each end moves towards or away from `at` by the factor, computed in halves: at = 5, lo =
        // 0, factor 0.8 gives lo = 1.
        const double a = at + (lo * 0.5 - at * 0.5) * factor * 2;
        const double b = at + (hi * 0.5 - at * 0.5) * factor * 2;
        if (usable(a, b)) {
            lo = a;
            hi = b;
        }
    };
    if (e->modifiers() & Qt::ControlModifier) {
        // With Ctrl the y range zooms about the value under the pointer, which turns auto scale
        // off.
        const double f = (area.bottom() - e->position().y()) / std::max(1, area.height());
        const double h = halfSpan(y0_, y1_) * f;
        autoScale_ = false;
        zoom(y0_ + h + h, y0_, y1_);
    } else {
        const double at = xAt(e->position().x());
        // Hold first, so x0_/x1_ contain the view being shown before following stops.
        holdRange();
        following_ = false;
        zoom(at, x0_, x1_);
    }
    update();
    e->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = e->position().toPoint();
    }
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (dragging_) {
        const QRect area = plotArea();
        const QPoint d = at - dragFrom_;
        // Deltas are taken from the previous move, so each move pans only by its own distance.
        dragFrom_ = at;
        holdRange();
        following_ = false;
        auto pan = [](double& lo, double& hi, double pixels, int length) {
            // Pixels turned into data units by units per pixel; the shift is skipped when it would
            // make the range unusable.
            const double shift = halfSpan(lo, hi) * 2 / std::max(1, length) * pixels;
            if (usable(lo - shift, hi - shift)) {
                lo -= shift;
                hi -= shift;
            }
        };
        pan(x0_, x1_, d.x(), area.width());
        // Only vertical movement turns auto scale off; y pixels grow downwards, hence -d.y().
        if (d.y() != 0) {
            autoScale_ = false;
            pan(y0_, y1_, -d.y(), area.height());
        }
    }
    cursorPx_ = at.x();
    // The readout follows the pointer on every move, during a drag too.
    const double x = xAt(at.x());
    emit cursorMoved(x, readingsAt(x));
    update();
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
}

void PlotCanvas::mouseDoubleClickEvent(QMouseEvent*)
{
    // Brings back following and auto scale; hidden channels and the span stay as they are.
    resetView();
}

void PlotCanvas::leaveEvent(QEvent*)
{
    cursorPx_ = -1;
    update();
}
