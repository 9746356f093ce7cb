#include "plot/PlotCanvas.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "plot/PlotStore.h"

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

const QColor kColors[16] = {QColor(220, 30, 30),  QColor(30, 140, 30),  QColor(30, 80, 220),  QColor(200, 120, 0),
                            QColor(150, 40, 180), QColor(0, 150, 160),  QColor(120, 80, 40),  QColor(90, 90, 90),
                            QColor(255, 90, 150), QColor(110, 190, 40), QColor(60, 160, 255), QColor(230, 190, 0),
                            QColor(200, 110, 230), QColor(0, 200, 120), QColor(170, 40, 40),  QColor(40, 40, 140)};

// About five round steps over [lo, hi].
double tickStep(double lo, double hi)
{
    const double range = hi - lo;
    if (!(range > 0))
        return 1;
    const double raw = range / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * mag)
            return m * mag;
    return 10 * mag;
}

QString number(double v)
{
    if (std::abs(v) < 1e-12)
        v = 0;
    return QString::number(v, 'g', 6);
}

} // namespace

PlotCanvas::PlotCanvas(const PlotStore& store, QWidget* parent) : QWidget(parent), store_(store)
{
    setMouseTracking(true);
    setMinimumSize(200, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

QColor PlotCanvas::channelColor(int channel)
{
    return kColors[channel & 15];
}

void PlotCanvas::setTimeAxis(bool time)
{
    if (time == timeAxis_)
        return;
    timeAxis_ = time;
    following_ = true;
    update();
}

void PlotCanvas::setSpan(double span)
{
    span_ = std::max(span, 1e-9);
    update();
}

void PlotCanvas::setFollowing(bool on)
{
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

void PlotCanvas::setChannelShown(int channel, bool shown)
{
    if (channel < 0)
        return;
    if (int(hidden_.size()) <= channel)
        hidden_.resize(size_t(channel + 1), false);
    hidden_[size_t(channel)] = !shown;
    update();
}

bool PlotCanvas::channelShown(int channel) const
{
    return channel < 0 || channel >= int(hidden_.size()) || !hidden_[size_t(channel)];
}

std::pair<double, double> PlotCanvas::xRange() const
{
    if (!following_)
        return {x0_, x1_};
    const double last = timeAxis_ ? store_.lastSeconds() : double(std::max<qint64>(store_.rowCount() - 1, 0));
    const double end = std::max(last, span_);
    return {end - span_, end};
}

void PlotCanvas::holdRange()
{
    const auto [a, b] = xRange();
    x0_ = a;
    x1_ = b;
}

QRect PlotCanvas::plotArea() const
{
    return rect().adjusted(64, 8, -10, -24);
}

double PlotCanvas::xAt(double px) const
{
    const QRect area = plotArea();
    const auto [a, b] = xRange();
    return a + (px - area.left()) * (b - a) / std::max(1, area.width());
}

QStringList PlotCanvas::readingsAt(double x) const
{
    QStringList out;
    for (int c = 0; c < store_.channelCount(); ++c) {
        if (!channelShown(c) || store_.size(c) == 0)
            continue;
        qsizetype i = store_.lowerBound(c, x, timeAxis_);
        if (i == store_.size(c) || (i > 0 && x - store_.x(c, i - 1, timeAxis_) < store_.x(c, i, timeAxis_) - x))
            --i;
        out << store_.channelName(c) + QLatin1Char('=') + number(store_.value(c, i));
    }
    return out;
}

void PlotCanvas::paintEvent(QPaintEvent*)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuMs();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect area = plotArea();
    p.fillRect(area, Qt::white);
    const int columns = std::max(1, area.width());
    const auto [xa, xb] = xRange();
    const double dx = (xb - xa) / columns;

    // Min and max of every pixel column, channel by channel.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<std::pair<double, double>>> cols(size_t(store_.channelCount()));
    double lo = inf, hi = -inf;
    for (int c = 0; c < store_.channelCount(); ++c) {
        if (!channelShown(c) || store_.size(c) == 0)
            continue;
        auto& col = cols[size_t(c)];
        col.assign(size_t(columns), {inf, -inf});
        qsizetype from = store_.lowerBound(c, xa, timeAxis_);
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
    if (autoScale_) {
        if (lo > hi) {
            lo = 0;
            hi = 1;
        } else if (lo == hi) {
            lo -= 1;
            hi += 1;
        } else {
            const double pad = (hi - lo) * 0.05;
            lo -= pad;
            hi += pad;
        }
        y0_ = lo;
        y1_ = hi;
    }
    const double ya = y0_, yb = y1_;
    auto px = [&](double x) { return area.left() + (x - xa) / (xb - xa) * area.width(); };
    auto py = [&](double y) { return area.bottom() - (y - ya) / (yb - ya) * area.height(); };

    // Grid and labels.
    p.setPen(QColor(225, 225, 225));
    const QFontMetrics fm = p.fontMetrics();
    const double ys = tickStep(ya, yb);
    // Counted steps: a step below the values' precision must not stall the loop.
    for (int i = 0; i < 40; ++i) {
        const double y = std::ceil(ya / ys) * ys + i * ys;
        if (y > yb)
            break;
        const int yy = int(py(y));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(area.left(), yy, area.right(), yy);
        p.setPen(Qt::black);
        p.drawText(QRect(0, yy - 8, area.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, number(y));
    }
    const double xs = tickStep(xa, xb);
    for (int i = 0; i < 40; ++i) {
        const double x = std::ceil(xa / xs) * xs + i * xs;
        if (x > xb)
            break;
        const int xx = int(px(x));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(xx, area.top(), xx, area.bottom());
        p.setPen(Qt::black);
        p.drawText(QRect(xx - 40, area.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop, number(x));
    }
    p.setPen(Qt::gray);
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // The channels: one vertical stroke per column from its min to its max, joined.
    p.setClipRect(area);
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
        if (line.size() == 1)
            p.drawPoint(line.first());
        else
            p.drawPolyline(line);
    }
    if (cursorPx_ >= area.left() && cursorPx_ <= area.right()) {
        p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        p.drawLine(cursorPx_, area.top(), cursorPx_, area.bottom());
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    paintMsMax_ = std::max(paintMsMax_, ms);
    paintMsTotal_ += ms;
    paintCpuMsMax_ = std::max(paintCpuMsMax_, threadCpuMs() - cpu0);
    ++paints_;
}

void PlotCanvas::wheelEvent(QWheelEvent* e)
{
    const double factor = std::pow(0.8, e->angleDelta().y() / 120.0);
    const QRect area = plotArea();
    if (e->modifiers() & Qt::ControlModifier) {
        const double at = y0_ + (area.bottom() - e->position().y()) * (y1_ - y0_) / std::max(1, area.height());
        autoScale_ = false;
        y0_ = at - (at - y0_) * factor;
        y1_ = at + (y1_ - at) * factor;
    } else {
        const double at = xAt(e->position().x());
        holdRange();
        following_ = false;
        x0_ = at - (at - x0_) * factor;
        x1_ = at + (x1_ - at) * factor;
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
        dragFrom_ = at;
        holdRange();
        following_ = false;
        const double xu = (x1_ - x0_) / std::max(1, area.width());
        x0_ -= d.x() * xu;
        x1_ -= d.x() * xu;
        if (d.y() != 0) {
            autoScale_ = false;
            const double yu = (y1_ - y0_) / std::max(1, area.height());
            y0_ += d.y() * yu;
            y1_ += d.y() * yu;
        }
    }
    cursorPx_ = at.x();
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
    resetView();
}

void PlotCanvas::leaveEvent(QEvent*)
{
    cursorPx_ = -1;
    update();
}
